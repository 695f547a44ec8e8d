/*
 * Turns a set of telemetry fields into the bytes of a datagram. buildPacket() writes each field at
 * its fixed offset, putReadingBits() can then replace three of the floats with raw bit patterns,
 * and sizedPayload() cuts or pads the result; datagram() joins the first and last of these steps.
 */
#include "OutGaugeFields.h"

#include <algorithm>
#include <bit>
#include <cstring>

#include "OutGaugePacket.h"

// Stops the build if these offsets drift from those in OutGaugePacket.
static_assert(og::GearOffset == OutGaugePacket::GearOffset && og::SpeedOffset == OutGaugePacket::SpeedOffset &&
              og::RpmOffset == OutGaugePacket::RpmOffset && og::TurboOffset == OutGaugePacket::TurboOffset &&
              og::PacketSize == OutGaugePacket::Size);

namespace og {

// Lowest byte first: 0x11223344 is stored as 44 33 22 11. There is no bounds check, so offset + 4
// must fit in bytes.
void putU32(std::span<std::uint8_t> bytes, std::size_t offset, std::uint32_t value) {
    for (int i = 0; i < 4; ++i) bytes[offset + i] = std::uint8_t(value >> (8 * i));
}

std::uint32_t getU32(std::span<const std::uint8_t> bytes, std::size_t offset) {
    // Each byte is widened before its shift; as a plain int, a high byte shifted by 24 would reach
    // the sign bit.
    return std::uint32_t(bytes[offset]) | std::uint32_t(bytes[offset + 1]) << 8 |
           std::uint32_t(bytes[offset + 2]) << 16 | std::uint32_t(bytes[offset + 3]) << 24;
}

std::uint32_t floatBits(float value) { return std::bit_cast<std::uint32_t>(value); }
float floatFromBits(std::uint32_t bits) { return std::bit_cast<float>(bits); }

Packet buildPacket(const OutGaugeFields& f) {
    Packet p{};
    putU32(p, TimeOffset, f.time);
    std::memcpy(p.data() + CarOffset, f.car.data(), f.car.size());
    p[FlagsOffset] = std::uint8_t(f.flags);
    p[FlagsOffset + 1] = std::uint8_t(f.flags >> 8);
    p[GearOffset] = f.gear;
    p[PlayerIdOffset] = f.playerId;
    const std::pair<std::size_t, float> singles[] = {
        {SpeedOffset, f.speed},       {RpmOffset, f.rpm},         {TurboOffset, f.turbo},
        {EngTempOffset, f.engTemp},   {FuelOffset, f.fuel},       {OilPressureOffset, f.oilPressure},
        {OilTempOffset, f.oilTemp},   {ThrottleOffset, f.throttle}, {BrakeOffset, f.brake},
        {ClutchOffset, f.clutch}};
    for (auto [offset, value] : singles) putU32(p, offset, floatBits(value));
    putU32(p, DashLightsOffset, f.dashLights);
    putU32(p, ShowLightsOffset, f.showLights);
    std::memcpy(p.data() + Display1Offset, f.display1.data(), f.display1.size());
    std::memcpy(p.data() + Display2Offset, f.display2.data(), f.display2.size());
    putU32(p, IdOffset, std::uint32_t(f.id));
    return p;
}

// Call it after buildPacket(), which fills the same twelve bytes from the float fields.
void putReadingBits(std::span<std::uint8_t> bytes, std::uint32_t speedBits, std::uint32_t rpmBits,
                    std::uint32_t turboBits) {
    putU32(bytes, SpeedOffset, speedBits);
    putU32(bytes, RpmOffset, rpmBits);
    putU32(bytes, TurboOffset, turboBits);
}

std::vector<std::uint8_t> sizedPayload(std::span<const std::uint8_t> packet, std::size_t length) {
    std::vector<std::uint8_t> out(length, 0);
    // Copies no more than either side holds: length 100 gives 96 bytes and four zeros, 92 drops
    // the id, 0 gives an empty payload.
    std::copy_n(packet.begin(), std::min(length, packet.size()), out.begin());
    return out;
}

std::vector<std::uint8_t> datagram(const OutGaugeFields& fields, std::size_t length) {
    return sizedPayload(buildPacket(fields), length);
}

}  // namespace og
