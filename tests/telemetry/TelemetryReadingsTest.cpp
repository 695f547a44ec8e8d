#include <gtest/gtest.h>

#include <bit>
#include <cfenv>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "Exception.h"
#include "OutGaugePacket.h"
#include "TStream.h"
#include "TelemetryReadings.h"

namespace {

constexpr std::uint32_t Bits(float f) { return std::bit_cast<std::uint32_t>(f); }

constexpr std::uint32_t QuietNaN = 0x7FC00000u;
constexpr std::uint32_t SignallingNaN = 0x7F800001u;
constexpr std::uint32_t NegativeQuietNaN = 0xFFC12345u;
constexpr std::uint32_t NegativeSignallingNaN = 0xFFA00000u;
constexpr std::uint32_t PlusInfinity = 0x7F800000u;
constexpr std::uint32_t MinusInfinity = 0xFF800000u;

// Stores one full datagram through the stream, as the datagram handler does.
class Readings : public ::testing::Test {
protected:
    void Deliver(std::uint8_t gear, std::uint32_t speed, std::uint32_t rpm, std::uint32_t turbo) {
        std::vector<std::uint8_t> payload(OutGaugePacket::Size, 0);
        payload[OutGaugePacket::GearOffset] = gear;
        Put(payload, OutGaugePacket::SpeedOffset, speed);
        Put(payload, OutGaugePacket::RpmOffset, rpm);
        Put(payload, OutGaugePacket::TurboOffset, turbo);
        Deliver(payload);
    }
    void Deliver(const std::vector<std::uint8_t>& payload) {
        TStream stream(payload.data(), payload.size());
        packet.Store(stream);
    }
    static void Put(std::vector<std::uint8_t>& payload, std::size_t offset, std::uint32_t v) {
        for (int i = 0; i < 4; ++i) payload[offset + i] = std::uint8_t(v >> (8 * i));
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
    Deliver(1, GetParam().speed, 0, 0);
    EXPECT_EQ(DeriveReadings(packet).SpeedKmh, GetParam().kmh);
}

INSTANTIATE_TEST_SUITE_P(
    Table, SpeedKmh,
    ::testing::Values(
        SpeedCase{Bits(0.0f), 0}, SpeedCase{Bits(-0.0f), 0}, SpeedCase{Bits(0.5f), 1},
        SpeedCase{Bits(1.0f), 3}, SpeedCase{Bits(2.5f), 8}, SpeedCase{Bits(10.0f), 35},
        SpeedCase{Bits(27.77777862548828125f), 100}, SpeedCase{Bits(50.0f), 179},
        SpeedCase{Bits(100.0f), 359}, SpeedCase{Bits(-10.0f), -35},
        SpeedCase{Bits(-0.5f), -1},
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
    Deliver(1, 0, GetParam().rpm, 0);
    EXPECT_EQ(DeriveReadings(packet).Rpm, GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Table, Rpm,
    ::testing::Values(RpmCase{Bits(0.9999f), 0}, RpmCase{Bits(7999.9f), 7999},
                      RpmCase{Bits(8000.0f), 8000}, RpmCase{Bits(-0.5f), 0},
                      RpmCase{Bits(-1.5f), -1}, RpmCase{Bits(3000000000.0f), -1294967296},
                      RpmCase{Bits(4294967296.0f), 0}, RpmCase{Bits(-3000000000.0f), 1294967296},
                      RpmCase{Bits(2147483648.0f), std::numeric_limits<std::int32_t>::min()},
                      RpmCase{0x00000001u, 0},  // denormal
                      // -2^63 itself fits in 64 bits; its low 32 bits are 0.
                      RpmCase{Bits(-0x1p63f), 0},
                      // Largest single below 2^63, and its low 32 bits.
                      RpmCase{Bits(0x1.fffffep62f), 0}, RpmCase{Bits(0x1.000002p32f), 512}));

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
        Deliver(a.gear, 0, 0, 0);
        EXPECT_EQ(DeriveReadings(packet).GearText, a.text) << int(a.gear);
    }
    for (int gear = 0; gear < 256; ++gear) {
        Deliver(std::uint8_t(gear), 0, 0, 0);
        EXPECT_EQ(DeriveReadings(packet).GearText, std::to_string(gear - 1));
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
    Deliver(3, GetParam().speed, GetParam().rpm, 0);
    std::feclearexcept(FE_ALL_EXCEPT);
    try {
        DeriveReadings(packet);
        FAIL() << "no error";
    } catch (const EInvalidOp& e) {
        EXPECT_STREQ(e.what(), "Invalid floating point operation");
        EXPECT_STREQ(e.ClassName(), "EInvalidOp");
    }
    EXPECT_EQ(std::fetestexcept(FE_INVALID), 0);
    EXPECT_EQ(std::fegetround(), FE_TONEAREST);

    // The next valid datagram is derived normally, rounding to nearest.
    Deliver(3, Bits(10.0f), Bits(7999.9f), 0);
    const TelemetryReadings r = DeriveReadings(packet);
    EXPECT_EQ(r.SpeedKmh, 35);
    EXPECT_EQ(r.Rpm, 7999);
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
        InvalidCase{"RpmTwoToThe63", 0, Bits(0x1p63f)},
        InvalidCase{"RpmBelowMinusTwoToThe63", 0, Bits(-0x1.000002p63f)},
        InvalidCase{"RpmLargestSingle", 0, Bits(std::numeric_limits<float>::max())},
        InvalidCase{"SpeedQuietNaN", QuietNaN, 0},
        InvalidCase{"SpeedSignallingNaN", SignallingNaN, 0},
        InvalidCase{"SpeedNegativeSignallingNaN", NegativeSignallingNaN, 0},
        InvalidCase{"SpeedPlusInfinity", PlusInfinity, 0},
        InvalidCase{"SpeedMinusInfinity", MinusInfinity, 0},
        // Smallest speeds whose quotient reaches 2^63 (and below -2^63).
        InvalidCase{"SpeedQuotientTwoToThe63", 0x5E0E38E4u, 0},
        InvalidCase{"SpeedQuotientBelowMinusTwoToThe63", 0xDE0E38E4u, 0},
        InvalidCase{"SpeedTwoToThe63", Bits(0x1p63f), 0},
        InvalidCase{"SpeedLargestSingle", Bits(-std::numeric_limits<float>::max()), 0}),
    [](const auto& info) { return std::string(info.param.name); });

// --- turbo -------------------------------------------------------------------

TEST_F(Readings, TurboIsTheSinglesExactValue) {
    Deliver(1, 0, 0, Bits(0.1f));
    const double turbo = DeriveReadings(packet).Turbo();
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
    Deliver(8, Bits(10.0f), Bits(3000.0f), bits);
    const TelemetryReadings r = DeriveReadings(packet);
    EXPECT_EQ(r.GearText, "7");
    EXPECT_EQ(r.SpeedKmh, 35);
    EXPECT_EQ(r.Rpm, 3000);
    std::feclearexcept(FE_ALL_EXCEPT);
    if (GetParam().raises) {
        EXPECT_THROW(r.Turbo(), EInvalidOp);
    } else {
        const double expected = static_cast<double>(std::bit_cast<float>(bits));
        EXPECT_EQ(std::bit_cast<std::uint64_t>(r.Turbo()), std::bit_cast<std::uint64_t>(expected));
    }
    EXPECT_EQ(std::fetestexcept(FE_INVALID), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Table, Turbo,
    ::testing::Values(TurboCase{QuietNaN, false}, TurboCase{NegativeQuietNaN, false},
                      TurboCase{PlusInfinity, false}, TurboCase{MinusInfinity, false},
                      TurboCase{Bits(-0.0f), false}, TurboCase{0x00000001u, false},
                      TurboCase{Bits(std::numeric_limits<float>::max()), false},
                      TurboCase{SignallingNaN, true}, TurboCase{NegativeSignallingNaN, true},
                      TurboCase{0x7FBFFFFFu, true}));

// --- payloads of other lengths ----------------------------------------------

TEST_F(Readings, EmptyFirstDatagramGivesZeroReadings) {
    Deliver(std::vector<std::uint8_t>{});
    const TelemetryReadings r = DeriveReadings(packet);
    EXPECT_EQ(r.Rpm, 0);
    EXPECT_EQ(r.SpeedKmh, 0);
    EXPECT_EQ(r.GearText, "-1");
    EXPECT_EQ(r.Turbo(), 0.0);
}

TEST_F(Readings, ShortDatagramsMixNewAndEarlierFields) {
    Deliver(4, Bits(10.0f), Bits(7999.9f), Bits(0.5f));

    // 12 bytes reach the gear only.
    std::vector<std::uint8_t> twelve(12, 0);
    twelve[OutGaugePacket::GearOffset] = 6;
    Deliver(twelve);
    TelemetryReadings r = DeriveReadings(packet);
    EXPECT_EQ(r.GearText, "5");
    EXPECT_EQ(r.SpeedKmh, 35);
    EXPECT_EQ(r.Rpm, 7999);
    EXPECT_EQ(r.Turbo(), 0.5);

    // An empty one shows the previous readings again.
    Deliver(std::vector<std::uint8_t>{});
    r = DeriveReadings(packet);
    EXPECT_EQ(r.GearText, "5");
    EXPECT_EQ(r.SpeedKmh, 35);
}

TEST_F(Readings, LongDatagramIsReadAsItsFirst96Bytes) {
    std::vector<std::uint8_t> payload(100, 0xFF);  // NaNs everywhere past the fields
    payload[OutGaugePacket::GearOffset] = 2;
    Put(payload, OutGaugePacket::SpeedOffset, Bits(100.0f));
    Put(payload, OutGaugePacket::RpmOffset, Bits(8000.0f));
    Put(payload, OutGaugePacket::TurboOffset, Bits(1.25f));
    Deliver(payload);
    const TelemetryReadings r = DeriveReadings(packet);
    EXPECT_EQ(r.GearText, "1");
    EXPECT_EQ(r.SpeedKmh, 359);
    EXPECT_EQ(r.Rpm, 8000);
    EXPECT_EQ(r.Turbo(), 1.25);
}

}  // namespace
