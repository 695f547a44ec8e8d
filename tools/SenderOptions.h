#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "OutGaugeFields.h"

// A bad command line; the program prints it with a hint to --help and exits with 2.
class UsageError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

enum class SenderCommand { Help, Drive, Once, Replay };

// The fields that `once` sends. The three singles the dashboard reads are kept
// as bit patterns so NaNs, signalling ones included, go out exactly as asked.
struct OnceSettings {
    std::uint8_t Gear = 1;  // neutral
    std::uint32_t SpeedBits = 0, RpmBits = 0, TurboBits = 0;
    std::size_t Length = og::PacketSize;
    std::uint32_t Time = 0;
    std::array<char, 4> Car = og::FixedText<4>("XRT");
    std::int32_t Id = 0;
};

struct SenderOptions {
    SenderCommand Command = SenderCommand::Help;
    std::string Host = "127.0.0.1";
    std::uint16_t Port = 4000;
    bool Broadcast = false;
    bool Quiet = false;
    // drive
    int Rate = 100;                   // datagrams per second
    std::optional<double> Duration;   // seconds; none: until stopped
    std::string Record;               // capture file to write, empty for none
    // once
    OnceSettings Once;
    // replay
    std::string ReplayFile;           // "-" for standard input
};

// Arguments after the program name; throws UsageError.
SenderOptions ParseArguments(const std::vector<std::string>& args);

// A single as a bit pattern: a decimal number, nan, -nan, snan, inf, -inf, or
// 0x followed by up to 8 hex digits of raw bits. Throws UsageError.
std::uint32_t ParseSingle(std::string_view text);
// A speed in m/s; a suffix "km/h" (or "kmh") converts from km/h, "m/s" is allowed.
std::uint32_t ParseSpeed(std::string_view text);
// R, N, or a forward gear 1..254, as the datagram's gear byte (0 R, 1 N, 2 first).
std::uint8_t ParseGear(std::string_view text);

// The datagram that `once` sends, cut or zero-padded to its length.
std::vector<std::uint8_t> OncePayload(const OnceSettings& once);

std::string HelpText();
