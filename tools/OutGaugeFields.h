#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

// Every field of the simulator's 96-byte OutGauge datagram, as the sender fills it.
struct OutGaugeFields {
    std::uint32_t time = 0;                 // milliseconds
    std::array<char, 4> car{};              // short car name, zero padded
    std::uint16_t flags = 0;
    std::uint8_t gear = 1;                  // 0 reverse, 1 neutral, 2 first, ...
    std::uint8_t playerId = 0;
    float speed = 0;                        // m/s
    float rpm = 0;
    float turbo = 0;                        // bar
    float engTemp = 0;                      // degrees C
    float fuel = 0;                         // 0..1
    float oilPressure = 0;                  // bar
    float oilTemp = 0;                      // degrees C
    std::uint32_t dashLights = 0;           // lights the car has
    std::uint32_t showLights = 0;           // lights that are on
    float throttle = 0, brake = 0, clutch = 0;  // 0..1
    std::array<char, 16> display1{}, display2{};
    std::int32_t id = 0;
};

namespace og {
inline constexpr std::size_t PacketSize = 96;
// Live for Speed with OutGauge ID 0 leaves the id out.
inline constexpr std::size_t PacketSizeWithoutId = 92;
inline constexpr std::size_t MaxPayload = 65507;  // largest UDP payload over IPv4

inline constexpr std::size_t TimeOffset = 0, CarOffset = 4, FlagsOffset = 8, GearOffset = 10,
                             PlayerIdOffset = 11, SpeedOffset = 12, RpmOffset = 16, TurboOffset = 20,
                             EngTempOffset = 24, FuelOffset = 28, OilPressureOffset = 32,
                             OilTempOffset = 36, DashLightsOffset = 40, ShowLightsOffset = 44,
                             ThrottleOffset = 48, BrakeOffset = 52, ClutchOffset = 56,
                             Display1Offset = 60, Display2Offset = 76, IdOffset = 92;

// Flag and light bits of the format.
inline constexpr std::uint16_t FlagTurbo = 0x2000, FlagKm = 0x4000, FlagBar = 0x8000;
inline constexpr std::uint32_t LightShift = 1u << 0, LightHandbrake = 1u << 2, LightTc = 1u << 4,
                               LightOilWarn = 1u << 8, LightBattery = 1u << 9, LightAbs = 1u << 10;

using Packet = std::array<std::uint8_t, PacketSize>;

void putU32(std::span<std::uint8_t> bytes, std::size_t offset, std::uint32_t value);
std::uint32_t getU32(std::span<const std::uint8_t> bytes, std::size_t offset);
std::uint32_t floatBits(float value);
float floatFromBits(std::uint32_t bits);

// Little-endian, whatever the host's byte order.
Packet buildPacket(const OutGaugeFields& fields);

// Sets the three singles the dashboard reads from raw bits, so NaNs, signalling
// ones included, go out exactly as given (a float copy may quieten them).
void putReadingBits(std::span<std::uint8_t> bytes, std::uint32_t speedBits, std::uint32_t rpmBits,
                    std::uint32_t turboBits);

// Copies text into a fixed, zero-padded char field (cut to fit, always zero-terminated
// when shorter than the field).
template <std::size_t N>
std::array<char, N> fixedText(std::string_view text) {
    std::array<char, N> out{};
    for (std::size_t i = 0; i < N && i < text.size(); ++i) out[i] = text[i];
    return out;
}

// The payload cut or zero-padded to length bytes.
std::vector<std::uint8_t> sizedPayload(std::span<const std::uint8_t> packet, std::size_t length);
// The fields' packet as a datagram of length bytes.
std::vector<std::uint8_t> datagram(const OutGaugeFields& fields, std::size_t length = PacketSize);
}  // namespace og
