#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

class DatagramBuffer;

// The one 96-byte buffer holding the latest datagram. Each datagram overwrites
// it from offset 0, so bytes past a short datagram keep earlier values.
// Multi-byte fields are little-endian whatever the host's byte order.
struct OutGaugePacket {
    static constexpr std::size_t Size = 96;
    static constexpr std::size_t GearOffset = 10;
    static constexpr std::size_t SpeedOffset = 12;
    static constexpr std::size_t RpmOffset = 16;
    static constexpr std::size_t TurboOffset = 20;

    std::array<std::uint8_t, Size> bytes{};

    // One read of up to 96 bytes from the payload into offset 0.
    void store(DatagramBuffer& payload) noexcept;

    std::uint8_t gear() const noexcept { return bytes[GearOffset]; }
    // Raw binary32 bit patterns of the three single fields.
    std::uint32_t speedBits() const noexcept { return load32(SpeedOffset); }
    std::uint32_t rpmBits() const noexcept { return load32(RpmOffset); }
    std::uint32_t turboBits() const noexcept { return load32(TurboOffset); }

private:
    std::uint32_t load32(std::size_t offset) const noexcept {
        return std::uint32_t(bytes[offset]) | std::uint32_t(bytes[offset + 1]) << 8 |
               std::uint32_t(bytes[offset + 2]) << 16 | std::uint32_t(bytes[offset + 3]) << 24;
    }
};
