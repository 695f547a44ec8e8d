#include <gtest/gtest.h>

#include <bit>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <optional>
#include <random>
#include <vector>

#include "InvalidFloatOperation.h"
#include "SpeedQuotient.h"

namespace {

constexpr std::uint32_t bitsOf(float f) { return std::bit_cast<std::uint32_t>(f); }

// This machine's long double quotient, rounded to a 64-bit significand. On x87
// that is the quotient itself. A wider long double (aarch64's 128-bit one)
// rounds twice, which differs from rounding once only at an exact halfway
// point of the 64-bit grid: those come back empty.
std::optional<ExtendedFloat> longDoubleReference(std::uint32_t bits) {
    const long double q = speedQuotientLongDouble(bits);
    if constexpr (LongDoubleIsX87) return x87ToExtended(q);
    if constexpr (LDBL_MANT_DIG == 113 && sizeof(long double) == 16 &&
                  std::endian::native == std::endian::little) {
        // IEEE binary128 taken apart with integers: quad arithmetic is done in
        // software there, far too slow for a million values under an emulator.
        std::uint64_t word[2];
        std::memcpy(word, &q, sizeof q);
        const unsigned exponent = unsigned(word[1] >> 48) & 0x7FFF;
        ExtendedFloat v;
        v.negative = (word[1] >> 63) != 0;
        if (exponent == 0) return v;  // zero; the quotient is never subnormal
        // 113-bit significand: its top 64 bits, and the 49 bits below them.
        const std::uint64_t high = (word[1] & 0xFFFFFFFFFFFFULL) | (std::uint64_t(1) << 48);
        const std::uint64_t below = word[0] & ((std::uint64_t(1) << 49) - 1);
        const std::uint64_t half = std::uint64_t(1) << 48;
        if (below == half) return std::nullopt;
        v.significand = high << 15 | word[0] >> 49;
        v.exponent = std::int32_t(exponent) - 16383 - 63;
        if (below > half && ++v.significand == 0) {
            v.significand = std::uint64_t(1) << 63;
            ++v.exponent;
        }
        return v;
    }
    static_assert(LongDoubleIsX87 || LDBL_MANT_DIG == 113,
                  "a reference needs a long double of at least 64 significant bits");
    return std::nullopt;
}

// Counts halfway cases the reference could not decide; checks the rest.
struct Agreement {
    std::size_t undecided = 0;

    void check(std::uint32_t bits) {
        const ExtendedFloat exact = speedQuotientExact(bits);
        const auto reference = longDoubleReference(bits);
        if (!reference) {
            ++undecided;
            return;
        }
        ASSERT_EQ(exact.negative, reference->negative) << std::hex << bits;
        ASSERT_EQ(exact.significand, reference->significand) << std::hex << bits;
        ASSERT_EQ(exact.exponent, reference->exponent) << std::hex << bits;
        ASSERT_TRUE(speedQuotient(bits) == exact) << std::hex << bits;
    }
};

TEST(SpeedDivisor, IsTheExtendedValueNearest0_27777778) {
    EXPECT_EQ(SpeedDivisor, std::ldexp(static_cast<long double>(SpeedDivisorSignificand), -65));
    EXPECT_NE(SpeedDivisor, 1.0L / 3.6L);
    if constexpr (LongDoubleIsX87) {
        const unsigned char expected[10] = {0xB9, 0x73, 0x9B, 0x4F, 0xA1, 0xE3, 0x38, 0x8E, 0xFD, 0x3F};
        EXPECT_EQ(std::memcmp(&SpeedDivisor, expected, sizeof expected), 0);
        EXPECT_EQ(SpeedDivisor, 0.27777778L);
    }
}

TEST(SpeedQuotient, PathsAgreeOnWorkedExamples) {
    Agreement agreement;
    for (float speed : {0.0f, -0.0f, 0.5f, 1.0f, 2.5f, 10.0f, 27.77777862548828125f, 50.0f, 100.0f,
                        -10.0f})
        agreement.check(bitsOf(speed));
    EXPECT_EQ(agreement.undecided, 0u);
}

// Speeds that should give a whole number of km/h, and their neighbours a few
// units in the last place away, both signs; up to where the quotient leaves
// the 64-bit range.
TEST(SpeedQuotient, PathsAgreeNextToWholeKmh) {
    std::vector<double> kmh;
    for (int n = 0; n <= 2000; ++n) kmh.push_back(n);
    for (double k = 2001; k < 9.2e18; k *= 1.37) kmh.push_back(std::floor(k));
    Agreement agreement;
    for (double n : kmh) {
        const std::uint32_t centre = bitsOf(static_cast<float>(n * 0.27777778));
        for (int d = -4; d <= 4; ++d) {
            const std::uint32_t bits = centre + d;
            if ((bits & 0x7FFFFFFFu) >= 0x7F800000u) continue;
            agreement.check(bits);
            agreement.check(bits | 0x80000000u);
            if (HasFatalFailure()) return;
        }
    }
    EXPECT_EQ(agreement.undecided, 0u);
}

TEST(SpeedQuotient, PathsAgreeOnRandomFiniteSingles) {
    const std::size_t count = 1'000'000;
    std::mt19937 random(20260615);
    Agreement agreement;
    for (std::size_t i = 0; i < count;) {
        const std::uint32_t bits = static_cast<std::uint32_t>(random());
        if ((bits & 0x7F800000u) == 0x7F800000u) continue;
        agreement.check(bits);
        if (HasFatalFailure()) return;
        ++i;
    }
    RecordProperty("undecided", int(agreement.undecided));
    // Halfway cases of a wider long double are rare; an x87 has none.
    EXPECT_LE(agreement.undecided, LongDoubleIsX87 ? 0u : count / 1000);
}

// Quotients just below a whole number that round up to it in 64 bits: a
// 128-bit long double truncates them one lower. Both signs.
struct Borderline {
    std::uint32_t speed;
    std::int64_t truncated;
};

void PrintTo(const Borderline& b, std::ostream* os) { *os << std::hex << b.speed; }

class SpeedQuotientBorderline : public ::testing::TestWithParam<Borderline> {};

TEST_P(SpeedQuotientBorderline, RoundsOnceThenTruncates) {
    for (bool negative : {false, true}) {
        const std::uint32_t bits = GetParam().speed | (negative ? 0x80000000u : 0);
        const std::int64_t expected = negative ? -GetParam().truncated : GetParam().truncated;
        const ExtendedFloat q = speedQuotient(bits);
        ASSERT_LT(q.exponent, 0);
        const std::int64_t magnitude = std::int64_t(q.significand >> -q.exponent);
        EXPECT_EQ(q.negative ? -magnitude : magnitude, expected) << std::hex << bits;
        EXPECT_EQ(truncateLow32(q), std::int32_t(std::uint32_t(std::uint64_t(expected))));
        EXPECT_TRUE(speedQuotientExact(bits) == q);
    }
}

INSTANTIATE_TEST_SUITE_P(Table, SpeedQuotientBorderline,
                         ::testing::Values(Borderline{0x5745A606u, 782340675003969},
                                           Borderline{0x58003745u, 2030038100016668},
                                           Borderline{0x5A0001D9u, 32427745425223515},
                                           Borderline{0x5C000012u, 518815786178077973},
                                           Borderline{0x5E000005u, 8301039714563305503}));

struct TruncateCase {
    const char* name;
    ExtendedFloat value;
    std::int32_t expected;
};

class TruncateLow32Cases : public ::testing::TestWithParam<TruncateCase> {};

TEST_P(TruncateLow32Cases, KeepsLow32BitsOfTheTruncation) {
    EXPECT_EQ(truncateLow32(GetParam().value), GetParam().expected);
}

constexpr std::uint64_t Top = std::uint64_t(1) << 63;

INSTANTIATE_TEST_SUITE_P(
    Table, TruncateLow32Cases,
    ::testing::Values(TruncateCase{"Zero", {}, 0},
                      TruncateCase{"JustBelowOne", {false, ~std::uint64_t(0), -64}, 0},
                      TruncateCase{"One", {false, Top, -63}, 1},
                      TruncateCase{"MinusOneAndAHalf", {true, Top | Top >> 1, -63}, -1},
                      TruncateCase{"LargestBelowTwoToThe63", {false, ~std::uint64_t(0), -1}, -1},
                      TruncateCase{"MinusTwoToThe63", {true, Top, 0}, 0},
                      TruncateCase{"MinusTwoToThe62AndAHalf", {true, Top | 1, -1}, 0}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(truncateLow32, OutsideSigned64BitsRaises) {
    EXPECT_THROW(truncateLow32({false, Top, 0}), InvalidFloatOperation);       // 2^63
    EXPECT_THROW(truncateLow32({true, Top | 1, 0}), InvalidFloatOperation);    // -(2^63 + 1)
    EXPECT_THROW(truncateLow32({true, Top, 1}), InvalidFloatOperation);        // -2^64
    EXPECT_THROW(truncateLow32({false, Top, 1000}), InvalidFloatOperation);
}

}  // namespace
