#include "OutGaugeFields.h"

#include <algorithm>
#include <bit>
#include <cstring>

#include "OutGaugePacket.h"

static_assert(og::GearOffset == OutGaugePacket::GearOffset && og::SpeedOffset == OutGaugePacket::SpeedOffset &&
              og::RpmOffset == OutGaugePacket::RpmOffset && og::TurboOffset == OutGaugePacket::TurboOffset &&
              og::PacketSize == OutGaugePacket::Size);

namespace og {

void PutU32(std::span<std::uint8_t> bytes, std::size_t offset, std::uint32_t value) {
    for (int i = 0; i < 4; ++i) bytes[offset + i] = std::uint8_t(value >> (8 * i));
}

std::uint32_t GetU32(std::span<const std::uint8_t> bytes, std::size_t offset) {
    return std::uint32_t(bytes[offset]) | std::uint32_t(bytes[offset + 1]) << 8 |
           std::uint32_t(bytes[offset + 2]) << 16 | std::uint32_t(bytes[offset + 3]) << 24;
}

std::uint32_t FloatBits(float value) { return std::bit_cast<std::uint32_t>(value); }
float FloatFromBits(std::uint32_t bits) { return std::bit_cast<float>(bits); }

Packet BuildPacket(const OutGaugeFields& f) {
    Packet p{};
    PutU32(p, TimeOffset, f.Time);
    std::memcpy(p.data() + CarOffset, f.Car.data(), f.Car.size());
    p[FlagsOffset] = std::uint8_t(f.Flags);
    p[FlagsOffset + 1] = std::uint8_t(f.Flags >> 8);
    p[GearOffset] = f.Gear;
    p[PlayerIdOffset] = f.PlayerId;
    const std::pair<std::size_t, float> singles[] = {
        {SpeedOffset, f.Speed},       {RpmOffset, f.Rpm},         {TurboOffset, f.Turbo},
        {EngTempOffset, f.EngTemp},   {FuelOffset, f.Fuel},       {OilPressureOffset, f.OilPressure},
        {OilTempOffset, f.OilTemp},   {ThrottleOffset, f.Throttle}, {BrakeOffset, f.Brake},
        {ClutchOffset, f.Clutch}};
    for (auto [offset, value] : singles) PutU32(p, offset, FloatBits(value));
    PutU32(p, DashLightsOffset, f.DashLights);
    PutU32(p, ShowLightsOffset, f.ShowLights);
    std::memcpy(p.data() + Display1Offset, f.Display1.data(), f.Display1.size());
    std::memcpy(p.data() + Display2Offset, f.Display2.data(), f.Display2.size());
    PutU32(p, IdOffset, std::uint32_t(f.Id));
    return p;
}

void PutReadingBits(std::span<std::uint8_t> bytes, std::uint32_t speedBits, std::uint32_t rpmBits,
                    std::uint32_t turboBits) {
    PutU32(bytes, SpeedOffset, speedBits);
    PutU32(bytes, RpmOffset, rpmBits);
    PutU32(bytes, TurboOffset, turboBits);
}

std::vector<std::uint8_t> SizedPayload(std::span<const std::uint8_t> packet, std::size_t length) {
    std::vector<std::uint8_t> out(length, 0);
    std::copy_n(packet.begin(), std::min(length, packet.size()), out.begin());
    return out;
}

std::vector<std::uint8_t> Datagram(const OutGaugeFields& fields, std::size_t length) {
    return SizedPayload(BuildPacket(fields), length);
}

}  // namespace og
