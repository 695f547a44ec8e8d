/*
 * Checks the arithmetic behind a round gauge with plain numbers and no widgets: value to needle
 * angle, tick placement, label decimals, label text and holding a value in range. Most checks are
 * tables, where a case struct carries inputs and expected results and a parameterised fixture runs
 * one test body per row. The three scale constants feed both the needle and the tick tables, so
 * changing one means reworking the expected numbers in both. Degenerate tick counts and NaN input
 * have plain tests of their own.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "InvalidFloatOperation.h"
#include "GaugeGeometry.h"
#include "ValueLimitCases.h"

using namespace GaugeGeometry;

namespace {

// In order: lowest and highest value, the two angles that fix the arc, the count of major ticks,
// and the minor ticks in each gap between majors.
constexpr ScaleMap RpmScale{0, 8000, 315, 225, 9, 1};
constexpr ScaleMap KmhScale{0, 240, 315, 225, 9, 4};
constexpr ScaleMap TurboScale{-1, 1, 425, 230, 3, 1};

struct NeedleCase {
    // Becomes the suffix of the test's name, so it must be unique in its table and a valid
    // identifier part, without spaces or punctuation.
    const char* name;
    ScaleMap scale;
    double value;
    // Screen degrees, growing clockwise because y points down: 270 is twelve o'clock, and 405 is
    // 45 after a full turn.
    double angle;
};

class NeedleAngleTest : public ::testing::TestWithParam<NeedleCase> {};

// The angle is linear in the value: 35 km/h gives 135 + 270 * 35 / 240 = 174.375. With an empty
// range that division would be by zero, so the needle is expected at the start of the arc.
TEST_P(NeedleAngleTest, PointsAtScreenAngle) {
    const auto& c = GetParam();
    EXPECT_NEAR(needleAngle(c.value, c.scale), c.angle, 1e-9);
}

INSTANTIATE_TEST_SUITE_P(
    Dials, NeedleAngleTest,
    ::testing::Values(NeedleCase{"RpmZero", RpmScale, 0, 135}, NeedleCase{"RpmHalfAtTwelve", RpmScale, 4000, 270},
                      NeedleCase{"RpmFull", RpmScale, 8000, 405}, NeedleCase{"KmhZero", KmhScale, 0, 135},
                      NeedleCase{"Kmh35", KmhScale, 35, 174.375}, NeedleCase{"Kmh120AtTwelve", KmhScale, 120, 270},
                      NeedleCase{"KmhFull", KmhScale, 240, 405}, NeedleCase{"TurboMin", TurboScale, -1, 130},
                      NeedleCase{"TurboZero", TurboScale, 0, 212.5}, NeedleCase{"TurboHalf", TurboScale, 0.5, 253.75},
                      NeedleCase{"TurboMax", TurboScale, 1, 295},
                      NeedleCase{"EmptyRangeStaysAtStart", ScaleMap{5, 5, 315, 225}, 5, 135}),
    [](const auto& info) { return std::string(info.param.name); });

// The expected numbers fit start = 360 - fourth field and sweep = 360 - (third - fourth). For 425
// and 230 that is 130 and 360 - 195 = 165, so the arc ends at 295.
TEST(ScaleArc, StartAndSweepFromMinAndMaxAngle) {
    EXPECT_DOUBLE_EQ(scaleStart({0, 1, 315, 225}), 135);
    EXPECT_DOUBLE_EQ(scaleSweep({0, 1, 315, 225}), 270);
    EXPECT_DOUBLE_EQ(scaleStart({0, 1, 425, 230}), 130);
    EXPECT_DOUBLE_EQ(scaleSweep({0, 1, 425, 230}), 165);
}

struct TickCase {
    const char* name;
    ScaleMap scale;
    std::vector<double> majorValues;
    double majorSpacing; // degrees between neighbouring major ticks
    // Only the leading values; minorTotal checks the length of the whole list.
    std::vector<double> firstMinorValues;
    int minorTotal;
    // Equals majorSpacing / (minor ticks per gap + 1); for km/h 33.75 / 5 = 6.75.
    double tickSpacing; // degrees between any two neighbouring ticks
};

class TicksTest : public ::testing::TestWithParam<TickCase> {};

TEST_P(TicksTest, MajorAndMinorTicksShareEqualSteps) {
    const auto& c = GetParam();
    const ScaleMap& s = c.scale;
    const auto majors = majorTicks(s);
    const auto minors = minorTicks(s);
    // Must stop the test on a mismatch, since the loop indexes both lists together and back()
    // needs a tick.
    ASSERT_EQ(majors.size(), c.majorValues.size());
    for (std::size_t i = 0; i < majors.size(); ++i) {
        EXPECT_NEAR(majors[i].value, c.majorValues[i], 1e-12) << i;
        EXPECT_NEAR(majors[i].angle, scaleStart(s) + i * c.majorSpacing, 1e-9) << i;
    }
    EXPECT_NEAR(majors.back().angle, scaleStart(s) + scaleSweep(s), 1e-9);
    // One group of minors per gap, not per major: km/h has 8 gaps of 4, so 32. Its fifth minor is
    // 36 because 30 is a major.
    ASSERT_EQ(int(minors.size()), c.minorTotal);
    for (std::size_t i = 0; i < c.firstMinorValues.size(); ++i)
        EXPECT_NEAR(minors[i].value, c.firstMinorValues[i], 1e-9) << i;
    // Every tick, major or minor, stands on its own step of the arc.
    std::vector<double> all;
    for (const auto& t : majors) all.push_back(t.angle);
    for (const auto& t : minors) all.push_back(t.angle);
    // Majors and minors come as separate lists, so neighbours on the arc meet only after sorting.
    // A minor drawn on top of a major would show up as a step of 0.
    std::sort(all.begin(), all.end());
    for (std::size_t i = 1; i < all.size(); ++i) EXPECT_NEAR(all[i] - all[i - 1], c.tickSpacing, 1e-9) << i;
}

INSTANTIATE_TEST_SUITE_P(
    Dials, TicksTest,
    ::testing::Values(TickCase{"Rpm", RpmScale, {0, 1000, 2000, 3000, 4000, 5000, 6000, 7000, 8000}, 33.75,
                               {500, 1500, 2500}, 8, 16.875},
                      TickCase{"Kmh", KmhScale, {0, 30, 60, 90, 120, 150, 180, 210, 240}, 33.75,
                               {6, 12, 18, 24, 36}, 32, 6.75},
                      TickCase{"Turbo", TurboScale, {-1, 0, 1}, 82.5, {-0.5, 0.5}, 2, 41.25}),
    [](const auto& info) { return std::string(info.param.name); });

// A single major stands at the start of the arc and leaves no gap, so asking for 3 minors still
// gives none.
TEST(Ticks, DegenerateCounts) {
    EXPECT_TRUE(majorTicks({0, 1, 315, 225, 0, 1}).empty());
    const auto one = majorTicks({0, 1, 315, 225, 1, 3});
    ASSERT_EQ(one.size(), 1u);
    EXPECT_DOUBLE_EQ(one[0].angle, 135);
    EXPECT_TRUE(minorTicks({0, 1, 315, 225, 1, 3}).empty());
    EXPECT_TRUE(minorTicks({0, 1, 315, 225, 9, 0}).empty());
}

struct DecimalsCase {
    double minimum, maximum;
    int numberDigits;
    bool fixed;
    int decimals;
};

class LabelDecimalsTest : public ::testing::TestWithParam<DecimalsCase> {};

// Unless fixed, the rows fit numberDigits - 1 - q, plus one when the width w is below 1, and never
// under 0, where q is log10(w) cut toward zero. For 0..0.05, q is -1, giving 2 - 1 + 1 + 1 = 3.
// When fixed, numberDigits is itself the count of decimals.
TEST_P(LabelDecimalsTest, FollowsRangeUnlessFixed) {
    const auto& c = GetParam();
    EXPECT_EQ(labelDecimals(c.minimum, c.maximum, c.numberDigits, c.fixed), c.decimals)
        << c.minimum << ".." << c.maximum << " digits " << c.numberDigits << " fixed " << c.fixed;
}

INSTANTIATE_TEST_SUITE_P(Table, LabelDecimalsTest,
                         ::testing::Values(DecimalsCase{0, 8000, 2, false, 0},  // rpm
                                           DecimalsCase{0, 240, 2, false, 0},   // km/h
                                           DecimalsCase{-1, 1, 2, false, 1},    // turbo
                                           DecimalsCase{0, 10, 2, false, 0},    // q = 1
                                           DecimalsCase{0, 9.99, 2, false, 1},  // q = 0
                                           DecimalsCase{0, 0.5, 2, false, 2},   // w < 1: q = 0, plus one
                                           DecimalsCase{0, 0.05, 2, false, 3},  // log10 -1.3 truncated toward zero
                                           DecimalsCase{3, 3, 2, false, 0},     // empty range
                                           DecimalsCase{10, 0, 3, false, 1},    // width is absolute
                                           DecimalsCase{0, 8000, 0, false, 0},  // numberDigits 0
                                           DecimalsCase{0, 8000, -2, false, 0},
                                           DecimalsCase{0, 8000, 3, true, 3}, // fixed
                                           DecimalsCase{-1, 1, 0, true, 0}));

struct LabelCase {
    double value;
    int decimals;
    // A string rather than a char, as a separator may take several bytes in UTF-8.
    const char* point;
    const char* text;
};

class LabelTextTest : public ::testing::TestWithParam<LabelCase> {};

TEST_P(LabelTextTest, FixedPointWithLocaleSeparator) {
    const auto& c = GetParam();
    EXPECT_EQ(labelText(c.value, c.decimals, c.point), c.text);
}

// In the last row the literal is split before "50" because a hex escape would otherwise swallow
// those digits.
INSTANTIATE_TEST_SUITE_P(Table, LabelTextTest,
                         ::testing::Values(LabelCase{-1, 1, ".", "-1.0"}, LabelCase{0, 1, ".", "0.0"},
                                           LabelCase{1, 1, ".", "1.0"}, LabelCase{-1, 1, ",", "-1,0"},
                                           LabelCase{8000, 0, ",", "8000"},      // no grouping
                                           LabelCase{1234567, 2, ",", "1234567,00"},
                                           LabelCase{240, 0, ".", "240"}, LabelCase{0.25, 1, ".", "0.2"},
                                           LabelCase{2.5, 0, ".", "2"}, // ties to even, like printf
                                           LabelCase{1.5, 2, "\xc2\xb7", "1\xc2\xb7" "50"}));

class LimitValueTest : public ::testing::TestWithParam<ValueLimitCase> {};

// Compared exactly, with no tolerance: a held value is the input itself or a bound. The bounds are
// fixed here, so the shared rows must be written for -1..1.
TEST_P(LimitValueTest, HoldsValueInRange) {
    EXPECT_EQ(limitValue(GetParam().in, -1, 1), GetParam().out) << GetParam().in;
}

INSTANTIATE_TEST_SUITE_P(Table, LimitValueTest, ::testing::ValuesIn(ValueLimitCases));

// NaN compares false with both bounds, so ordinary comparisons alone would let it through. The
// catch also checks the message, which EXPECT_THROW cannot do.
TEST(limitValue, NaNRaisesInvalidOperation) {
    try {
        limitValue(std::numeric_limits<double>::quiet_NaN(), -1, 1);
        FAIL() << "no error";
    } catch (const InvalidFloatOperation& e) {
        EXPECT_STREQ(e.what(), "Invalid floating point operation");
    }
    // The sign of the NaN and the range make no difference.
    EXPECT_THROW(limitValue(-std::numeric_limits<double>::quiet_NaN(), 0, 8000), InvalidFloatOperation);
}

} // namespace
