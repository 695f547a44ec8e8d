/*
 * Builds a packet from known field values and reads it back to fix the 96-byte wire layout, then
 * checks how a payload is cut or stretched to a requested size. Both cases start from filled(), so
 * a value changed there has to be changed in the expected table as well.
 */
#include <gtest/gtest.h>

#include "OutGaugeFields.h"

namespace {

OutGaugeFields filled() {
    OutGaugeFields f;
    // Four different bytes, so a wrong byte order would show up.
    f.time = 0x04030201;
    f.car = og::fixedText<4>("XRT");
    f.flags = 0xC001;
    f.gear = 5;
    f.playerId = 7;
    f.speed = 10.0f;       // 0x41200000
    f.rpm = 7999.9f;
    f.turbo = -0.5f;       // 0xBF000000
    f.engTemp = 90;
    f.fuel = 0.5f;
    f.oilPressure = 2;
    f.oilTemp = 100;
    f.dashLights = 0x00000701;
    f.showLights = 0x80000001;
    f.throttle = 1;
    f.brake = 0.25f;
    f.clutch = 0.75f;
    f.display1 = og::fixedText<16>("Lap 1");
    f.display2 = og::fixedText<16>("0123456789abcdefXYZ");  // cut to 16
    f.id = -2;
    return f;
}

struct FieldCase {
    const char* name;
    std::size_t offset;
    std::uint32_t value;
};

TEST(OutGaugeFields, PacketIsLittleEndianAtTheFormatsOffsets) {
    const og::Packet p = og::buildPacket(filled());
    static_assert(std::tuple_size_v<og::Packet> == 96);
    // Text is compared as a little-endian word too: "XRT" is 58 52 54 and a zero, which reads as
    // 0x00545258.
    const FieldCase words[] = {
        {"time", 0, 0x04030201},
        {"car", 4, 0x00545258},
        {"speed", 12, 0x41200000},
        {"rpm", 16, og::floatBits(7999.9f)},
        {"turbo", 20, 0xBF000000},
        {"engine temperature", 24, og::floatBits(90.0f)},
        {"fuel", 28, 0x3F000000},
        {"oil pressure", 32, 0x40000000},
        {"oil temperature", 36, og::floatBits(100.0f)},
        {"dash lights", 40, 0x00000701},
        {"show lights", 44, 0x80000001},
        {"throttle", 48, 0x3F800000},
        {"brake", 52, 0x3E800000},
        {"clutch", 56, 0x3F400000},
        {"display1", 60, 0x2070614C},  // "Lap "
        {"display2 end", 88, 0x66656463},  // "cdef": cut at 16 characters
        {"id", 92, 0xFFFFFFFE},
    };
    for (const auto& c : words) EXPECT_EQ(og::getU32(p, c.offset), c.value) << c.name;
    // The flags 0xC001 go out low byte first.
    EXPECT_EQ(p[8], 0x01);
    EXPECT_EQ(p[9], 0xC0);
    EXPECT_EQ(p[og::GearOffset], 5);
    EXPECT_EQ(p[og::PlayerIdOffset], 7);
    // display1 starts at 60, so this is its fifth character, after "Lap ".
    EXPECT_EQ(p[64], '1');
    EXPECT_EQ(p[65], 0);  // the rest of display1 is zero
}

TEST(OutGaugeFields, SizedPayloadCutsOrPadsWithZeros) {
    og::Packet p = og::buildPacket(filled());
    const auto shortOne = og::sizedPayload(p, 12);
    ASSERT_EQ(shortOne.size(), 12u);
    EXPECT_TRUE(std::equal(shortOne.begin(), shortOne.end(), p.begin()));
    EXPECT_TRUE(og::sizedPayload(p, 0).empty());

    // Beyond the 96 packet bytes, the remaining 8097 must be zero.
    const auto longOne = og::sizedPayload(p, 8193);
    ASSERT_EQ(longOne.size(), 8193u);
    EXPECT_TRUE(std::equal(p.begin(), p.end(), longOne.begin()));
    EXPECT_TRUE(std::all_of(longOne.begin() + 96, longOne.end(), [](std::uint8_t b) { return b == 0; }));
}

}  // namespace
