#include <gtest/gtest.h>

#include <bit>
#include <cfenv>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "InvalidFloatOperation.h"
#include "OutGaugeFields.h"
#include "OutGaugePacket.h"
#include "DatagramBuffer.h"
#include "TelemetryReadings.h"

namespace {

constexpr std::uint32_t bitsOf(float f) { return std::bit_cast<std::uint32_t>(f); }

constexpr std::uint32_t QuietNaN = 0x7FC00000u;
constexpr std::uint32_t SignallingNaN = 0x7F800001u;
constexpr std::uint32_t NegativeQuietNaN = 0xFFC12345u;
constexpr std::uint32_t NegativeSignallingNaN = 0xFFA00000u;
constexpr std::uint32_t PlusInfinity = 0x7F800000u;
constexpr std::uint32_t MinusInfinity = 0xFF800000u;

// Stores one full datagram through a buffer, as the datagram handler does.
class Readings : public ::testing::Test {
protected:
    void deliver(std::uint8_t gear, std::uint32_t speed, std::uint32_t rpm, std::uint32_t turbo) {
        OutGaugeFields fields;
        fields.gear = gear;
        auto payload = og::datagram(fields);
        og::putReadingBits(payload, speed, rpm, turbo);
        deliver(payload);
    }
    void deliver(const std::vector<std::uint8_t>& payload) {
        DatagramBuffer payloadBuffer(payload.data(), payload.size());
        packet.store(payloadBuffer);
    }

    OutGaugePacket packet;
};

// --- road speed ------------------------------------------------------------

struct SpeedCase {
    std::uint32_t speed;
    std::int32_t kmh;
};

class SpeedKmh : public Readings, public ::testing::WithParamInterface<SpeedCase> {};

TEST_P(SpeedKmh, DividesBySpeedDivisorAndTruncates) {
    deliver(1, GetParam().speed, 0, 0);
    EXPECT_EQ(deriveReadings(packet).speedKmh, GetParam().kmh);
}

INSTANTIATE_TEST_SUITE_P(
    Table, SpeedKmh,
    ::testing::Values(
        SpeedCase{bitsOf(0.0f), 0}, SpeedCase{bitsOf(-0.0f), 0}, SpeedCase{bitsOf(0.5f), 1},
        SpeedCase{bitsOf(1.0f), 3}, SpeedCase{bitsOf(2.5f), 8}, SpeedCase{bitsOf(10.0f), 35},
        SpeedCase{bitsOf(27.77777862548828125f), 100}, SpeedCase{bitsOf(50.0f), 179},
        SpeedCase{bitsOf(100.0f), 359}, SpeedCase{bitsOf(-10.0f), -35},
        SpeedCase{bitsOf(-0.5f), -1},
        SpeedCase{0x00000001u, 0},  // smallest denormal
        // Largest speeds whose quotient still truncates into 64 bits: low 32 bits only.
        SpeedCase{0x5E0E38E3u, -772527274}, SpeedCase{0xDE0E38E3u, 772527274},
        // The quotient is rounded to 64 bits before truncating: just below
        // 782340675003969 exactly, it rounds up to it.
        SpeedCase{0x5745A606u, std::int32_t(std::uint32_t(782340675003969ULL))}));

// --- engine speed ----------------------------------------------------------

struct RpmCase {
    std::uint32_t rpm;
    std::int32_t expected;
};

class Rpm : public Readings, public ::testing::WithParamInterface<RpmCase> {};

TEST_P(Rpm, TruncatesToLow32BitsOf64) {
    deliver(1, 0, GetParam().rpm, 0);
    EXPECT_EQ(deriveReadings(packet).rpm, GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Table, Rpm,
    ::testing::Values(RpmCase{bitsOf(0.9999f), 0}, RpmCase{bitsOf(7999.9f), 7999},
                      RpmCase{bitsOf(8000.0f), 8000}, RpmCase{bitsOf(-0.5f), 0},
                      RpmCase{bitsOf(-1.5f), -1}, RpmCase{bitsOf(3000000000.0f), -1294967296},
                      RpmCase{bitsOf(4294967296.0f), 0}, RpmCase{bitsOf(-3000000000.0f), 1294967296},
                      RpmCase{bitsOf(2147483648.0f), std::numeric_limits<std::int32_t>::min()},
                      RpmCase{0x00000001u, 0},  // denormal
                      // -2^63 itself fits in 64 bits; its low 32 bits are 0.
                      RpmCase{bitsOf(-0x1p63f), 0},
                      // Largest single below 2^63, and its low 32 bits.
                      RpmCase{bitsOf(0x1.fffffep62f), 0}, RpmCase{bitsOf(0x1.000002p32f), 512}));

// --- gear ------------------------------------------------------------------

// Anchors where the number of digits or the sign changes, then every byte
// against the standard library's decimal text.
TEST_F(Readings, GearTextIsGearMinusOneInPlainDecimal) {
    const struct {
        std::uint8_t gear;
        const char* text;
    } anchors[] = {{0, "-1"}, {1, "0"}, {2, "1"},    {7, "6"},     {10, "9"},
                   {11, "10"}, {100, "99"}, {101, "100"}, {255, "254"}};
    for (const auto& a : anchors) {
        deliver(a.gear, 0, 0, 0);
        EXPECT_EQ(deriveReadings(packet).gearText, a.text) << int(a.gear);
    }
    for (int gear = 0; gear < 256; ++gear) {
        deliver(std::uint8_t(gear), 0, 0, 0);
        EXPECT_EQ(deriveReadings(packet).gearText, std::to_string(gear - 1));
    }
}

// --- invalid values ----------------------------------------------------------

struct InvalidCase {
    const char* name;
    std::uint32_t speed;
    std::uint32_t rpm;
};

class Invalid : public Readings, public ::testing::WithParamInterface<InvalidCase> {};

// No readings come out, the error carries the system's message, and the
// floating-point environment is as it was: the value was refused before any
// conversion could raise a flag or leave a rounding mode behind.
TEST_P(Invalid, RaisesInvalidOpAndLeavesFloatingPointAlone) {
    deliver(3, GetParam().speed, GetParam().rpm, 0);
    std::feclearexcept(FE_ALL_EXCEPT);
    try {
        deriveReadings(packet);
        FAIL() << "no error";
    } catch (const InvalidFloatOperation& e) {
        EXPECT_STREQ(e.what(), "Invalid floating point operation");
        EXPECT_STREQ(e.className(), "EInvalidOp");
    }
    EXPECT_EQ(std::fetestexcept(FE_INVALID), 0);
    EXPECT_EQ(std::fegetround(), FE_TONEAREST);

    // The next valid datagram is derived normally, rounding to nearest.
    deliver(3, bitsOf(10.0f), bitsOf(7999.9f), 0);
    const TelemetryReadings r = deriveReadings(packet);
    EXPECT_EQ(r.speedKmh, 35);
    EXPECT_EQ(r.rpm, 7999);
    volatile double third = 1.0;
    EXPECT_EQ(third / 3.0, 1.0 / 3.0);
}

INSTANTIATE_TEST_SUITE_P(
    Table, Invalid,
    ::testing::Values(
        InvalidCase{"RpmQuietNaN", 0, QuietNaN},
        InvalidCase{"RpmSignallingNaN", 0, SignallingNaN},
        InvalidCase{"RpmNegativeNaN", 0, NegativeQuietNaN},
        InvalidCase{"RpmPlusInfinity", 0, PlusInfinity},
        InvalidCase{"RpmMinusInfinity", 0, MinusInfinity},
        InvalidCase{"RpmTwoToThe63", 0, bitsOf(0x1p63f)},
        InvalidCase{"RpmBelowMinusTwoToThe63", 0, bitsOf(-0x1.000002p63f)},
        InvalidCase{"RpmLargestSingle", 0, bitsOf(std::numeric_limits<float>::max())},
        InvalidCase{"SpeedQuietNaN", QuietNaN, 0},
        InvalidCase{"SpeedSignallingNaN", SignallingNaN, 0},
        InvalidCase{"SpeedNegativeSignallingNaN", NegativeSignallingNaN, 0},
        InvalidCase{"SpeedPlusInfinity", PlusInfinity, 0},
        InvalidCase{"SpeedMinusInfinity", MinusInfinity, 0},
        // Smallest speeds whose quotient reaches 2^63 (and below -2^63).
        InvalidCase{"SpeedQuotientTwoToThe63", 0x5E0E38E4u, 0},
        InvalidCase{"SpeedQuotientBelowMinusTwoToThe63", 0xDE0E38E4u, 0},
        InvalidCase{"SpeedTwoToThe63", bitsOf(0x1p63f), 0},
        InvalidCase{"SpeedLargestSingle", bitsOf(-std::numeric_limits<float>::max()), 0}),
    [](const auto& info) { return std::string(info.param.name); });

// --- turbo -------------------------------------------------------------------

TEST_F(Readings, TurboIsTheSinglesExactValue) {
    deliver(1, 0, 0, bitsOf(0.1f));
    const double turbo = deriveReadings(packet).turbo();
    EXPECT_EQ(turbo, 0.100000001490116119384765625);
    EXPECT_NE(turbo, 0.1);
}

struct TurboCase {
    std::uint32_t bits;
    bool raises;
};

class Turbo : public Readings, public ::testing::WithParamInterface<TurboCase> {};

void PrintTo(const TurboCase& c, std::ostream* os) { *os << std::hex << "0x" << c.bits; }

// Quiet NaNs and infinities pass through with the widened single's bits, sign
// and NaN payload kept. A signalling NaN fails only at the turbo step: gear,
// rpm and speed are already derived by then. Neither raises a flag.
TEST_P(Turbo, WidensTheSingleOrRaisesForASignallingNaN) {
    const std::uint32_t bits = GetParam().bits;
    deliver(8, bitsOf(10.0f), bitsOf(3000.0f), bits);
    const TelemetryReadings r = deriveReadings(packet);
    EXPECT_EQ(r.gearText, "7");
    EXPECT_EQ(r.speedKmh, 35);
    EXPECT_EQ(r.rpm, 3000);
    std::feclearexcept(FE_ALL_EXCEPT);
    if (GetParam().raises) {
        EXPECT_THROW(r.turbo(), InvalidFloatOperation);
    } else {
        const double expected = static_cast<double>(std::bit_cast<float>(bits));
        EXPECT_EQ(std::bit_cast<std::uint64_t>(r.turbo()), std::bit_cast<std::uint64_t>(expected));
    }
    EXPECT_EQ(std::fetestexcept(FE_INVALID), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Table, Turbo,
    ::testing::Values(TurboCase{QuietNaN, false}, TurboCase{NegativeQuietNaN, false},
                      TurboCase{PlusInfinity, false}, TurboCase{MinusInfinity, false},
                      TurboCase{bitsOf(-0.0f), false}, TurboCase{0x00000001u, false},
                      TurboCase{bitsOf(std::numeric_limits<float>::max()), false},
                      TurboCase{SignallingNaN, true}, TurboCase{NegativeSignallingNaN, true},
                      TurboCase{0x7FBFFFFFu, true}));

// --- payloads of other lengths ----------------------------------------------

TEST_F(Readings, EmptyFirstDatagramGivesZeroReadings) {
    deliver(std::vector<std::uint8_t>{});
    const TelemetryReadings r = deriveReadings(packet);
    EXPECT_EQ(r.rpm, 0);
    EXPECT_EQ(r.speedKmh, 0);
    EXPECT_EQ(r.gearText, "-1");
    EXPECT_EQ(r.turbo(), 0.0);
}

TEST_F(Readings, ShortDatagramsMixNewAndEarlierFields) {
    deliver(4, bitsOf(10.0f), bitsOf(7999.9f), bitsOf(0.5f));

    // 12 bytes reach the gear only.
    OutGaugeFields sixth;
    sixth.gear = 6;
    deliver(og::datagram(sixth, 12));
    TelemetryReadings r = deriveReadings(packet);
    EXPECT_EQ(r.gearText, "5");
    EXPECT_EQ(r.speedKmh, 35);
    EXPECT_EQ(r.rpm, 7999);
    EXPECT_EQ(r.turbo(), 0.5);

    // An empty one shows the previous readings again.
    deliver(std::vector<std::uint8_t>{});
    r = deriveReadings(packet);
    EXPECT_EQ(r.gearText, "5");
    EXPECT_EQ(r.speedKmh, 35);
}

TEST_F(Readings, LongDatagramIsReadAsItsFirst96Bytes) {
    OutGaugeFields fields;
    fields.gear = 2;
    fields.speed = 100.0f;
    fields.rpm = 8000.0f;
    fields.turbo = 1.25f;
    auto payload = og::datagram(fields, 100);
    std::fill(payload.begin() + og::PacketSize, payload.end(), 0xFF);  // NaNs past the packet
    deliver(payload);
    const TelemetryReadings r = deriveReadings(packet);
    EXPECT_EQ(r.gearText, "1");
    EXPECT_EQ(r.speedKmh, 359);
    EXPECT_EQ(r.rpm, 8000);
    EXPECT_EQ(r.turbo(), 1.25);
}

// --- what the senders send ------------------------------------------------

// The datagrams of the senders the dashboard is set up for, each after a full
// datagram of other values, which none of their readings may keep.
struct SenderCase {
    const char* name;
    std::vector<std::uint8_t> datagram;
    const char* gear;
    std::int32_t rpm, kmh;
    double turbo;
};

class Senders : public Readings, public ::testing::WithParamInterface<SenderCase> {};

void PrintTo(const SenderCase& c, std::ostream* os) { *os << c.name; }

TEST_P(Senders, DatagramGivesItsReadings) {
    deliver(0, bitsOf(60.0f), bitsOf(9000.0f), bitsOf(-0.75f));
    deliver(GetParam().datagram);
    const TelemetryReadings r = deriveReadings(packet);
    EXPECT_EQ(r.gearText, GetParam().gear);
    EXPECT_EQ(r.rpm, GetParam().rpm);
    EXPECT_EQ(r.speedKmh, GetParam().kmh);
    EXPECT_EQ(r.turbo(), GetParam().turbo);
}

OutGaugeFields liveForSpeed(std::int32_t id) {
    OutGaugeFields f;
    f.time = 81234;
    f.car = og::fixedText<4>("FZR");
    f.flags = og::FlagTurbo | og::FlagKm | og::FlagBar;
    f.gear = 5; // fourth
    f.playerId = 3;
    f.speed = 50.0f;     // 179.99999... km/h
    f.rpm = 6500.5f;
    f.turbo = 1.5f;
    f.engTemp = 92;
    f.fuel = 0.6f;
    f.oilTemp = 105;
    f.dashLights = og::LightShift | og::LightTc | og::LightAbs;
    f.showLights = og::LightTc;
    f.throttle = 1;
    f.display1 = og::fixedText<16>("Fuel 60%");
    f.display2 = og::fixedText<16>("Lap 3");
    f.id = id;
    return f;
}

// BeamNG.drive fills every field, with car "beam", empty displays, no
// player id and the gear numbered as Live for Speed does.
OutGaugeFields beamNG() {
    OutGaugeFields f;
    f.time = 0;
    f.car = og::fixedText<4>("beam");
    f.flags = og::FlagKm | og::FlagBar;
    f.gear = 4; // third
    f.playerId = 0;
    f.speed = 30.0f;     // 107.99999... km/h
    f.rpm = 4200.7f;
    f.turbo = 0.5f;
    f.engTemp = 88.5f;
    f.fuel = 0.42f;
    f.oilPressure = 0;
    f.oilTemp = 96;
    f.dashLights = og::LightShift | og::LightHandbrake | og::LightTc | og::LightAbs | og::LightBattery;
    f.showLights = og::LightHandbrake;
    f.throttle = 0.8f;
    f.brake = 0;
    f.clutch = 0;
    f.display1 = og::fixedText<16>("");
    f.display2 = og::fixedText<16>("");
    f.id = 0;
    return f;
}

INSTANTIATE_TEST_SUITE_P(
    Table, Senders,
    ::testing::Values(SenderCase{"LiveForSpeedWithoutId", og::datagram(liveForSpeed(0), og::PacketSizeWithoutId),
                                 "4", 6500, 179, 1.5},
                      SenderCase{"LiveForSpeedWithId", og::datagram(liveForSpeed(7)), "4", 6500, 179, 1.5},
                      SenderCase{"BeamNG", og::datagram(beamNG()), "3", 4200, 107, 0.5}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
