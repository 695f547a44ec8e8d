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

enum class SenderCommand { Help, Drive, Once, Replay, Record };

// The fields that `once` sends. The three singles the dashboard reads are kept
// as bit patterns so NaNs, signalling ones included, go out exactly as asked.
struct OnceSettings {
    std::uint8_t gear = 1;  // neutral
    std::uint32_t speedBits = 0, rpmBits = 0, turboBits = 0;
    std::size_t length = og::PacketSize;
    std::uint32_t time = 0;
    std::array<char, 4> car = og::fixedText<4>("XRT");
    std::int32_t id = 0;
};

struct SenderOptions {
    SenderCommand command = SenderCommand::Help;
    std::string host = "127.0.0.1";
    std::uint16_t port = 4000;        // record: the port to listen on
    bool broadcast = false;
    bool quiet = false;
    // drive
    int rate = 100;                   // datagrams per second
    std::optional<double> duration;   // seconds; none: until stopped (record too)
    std::string record;               // capture file to write, empty for none
    // once
    OnceSettings once;
    // replay
    std::string replayFile;           // "-" for standard input
    // record
    std::string recordFile;           // "-" for standard output
};

// Arguments after the program name; throws UsageError.
SenderOptions parseArguments(const std::vector<std::string>& args);

// A single as a bit pattern: a decimal number, nan, -nan, snan, inf, -inf, or
// 0x followed by up to 8 hex digits of raw bits. Throws UsageError.
std::uint32_t parseSingle(std::string_view text);
// A speed in m/s; a suffix "km/h" (or "kmh") converts from km/h, "m/s" is allowed.
std::uint32_t parseSpeed(std::string_view text);
// R, N, or a forward gear 1..254, as the datagram's gear byte (0 R, 1 N, 2 first).
std::uint8_t parseGear(std::string_view text);

// The datagram that `once` sends, cut or zero-padded to its length.
std::vector<std::uint8_t> oncePayload(const OnceSettings& once);

std::string helpText();
