/*
 * Checks how the dashboard's instruments hold values, repaint, label their scales and size their
 * dials. The value rules run on a needle gauge and a segment number display alike. Tests that
 * count repaints first show the widget and let it settle, then attach a PaintCounter and wait for
 * frames before reading it, so they count just the paints their own calls cause. Label text
 * follows the process-wide default locale, so the fixture pins that around each test.
 */
#include <gtest/gtest.h>

#include <QLocale>
#include <cmath>
#include <limits>

#include "InvalidFloatOperation.h"
#include "PaintCounter.h"
#include "NeedleGauge.h"
#include "SegmentNumberDisplay.h"
#include "SegmentTextDisplay.h"
#include "ValueLimitCases.h"

namespace {

constexpr double Inf = std::numeric_limits<double>::infinity();
constexpr double QNaN = std::numeric_limits<double>::quiet_NaN();

// The default locale belongs to the whole process, so TearDown sets it again: a test that switches
// to German would otherwise pass it on to whatever runs next.
class LocalePinned : public ::testing::Test {
protected:
    void SetUp() override { QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates)); }
    void TearDown() override { QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates)); }
};

// Both value gauges share the value rules; one fixture runs them on either.
template <class Gauge>
class ValueRules : public LocalePinned {
protected:
    // This hides the base SetUp, so it must call it to pin the locale. The range comes before the
    // value, so 0.25 is limited by -1 to 1 and not by the range the gauge starts with.
    void SetUp() override {
        LocalePinned::SetUp();
        gauge.setRange(-1, 1);
        gauge.setValue(0.25);
    }
    Gauge gauge;
};

using ValueGauges = ::testing::Types<NeedleGauge, SegmentNumberDisplay>;
TYPED_TEST_SUITE(ValueRules, ValueGauges);

// The comparison is exact, so the smallest denormal must come back as itself, not rounded to zero.
TYPED_TEST(ValueRules, LimitsToRangeInfinitiesIncluded) {
    for (const auto& c : ValueLimitCases) {
        this->gauge.setValue(c.in);
        EXPECT_EQ(this->gauge.value(), c.out) << c.in;
    }
}

TYPED_TEST(ValueRules, UnchangedValueRepaintsNothing) {
    ASSERT_TRUE(showSettled(this->gauge));
    PaintCounter counter{&this->gauge};
    this->gauge.setValue(0.25);
    // 5 limits to the stored 1: once there, no change and no repaint.
    this->gauge.setValue(1);
    letFramesGo();
    // One paint for two calls: 0.25 was already stored, and 1 is the only change.
    EXPECT_EQ(counter.paints, 1);
    this->gauge.setValue(5);
    this->gauge.setValue(Inf);
    letFramesGo();
    EXPECT_EQ(counter.paints, 1);
}

TYPED_TEST(ValueRules, QuietNaNRaisesAndLeavesTheGaugeAsItWas) {
    ASSERT_TRUE(showSettled(this->gauge));
    PaintCounter counter{&this->gauge};
    try {
        this->gauge.setValue(QNaN);
        // Reached only when nothing was thrown; without it a gauge that accepts NaN would pass
        // this block.
        FAIL() << "no error";
    } catch (const InvalidFloatOperation& e) {
        EXPECT_STREQ(e.what(), "Invalid floating point operation");
    }
    EXPECT_EQ(this->gauge.value(), 0.25);
    letFramesGo();
    EXPECT_EQ(counter.paints, 0);
}

// Setting the range alone must limit the stored value again: 0.25 lies below 0.5, so it becomes
// 0.5.
TYPED_TEST(ValueRules, NarrowedRangeLimitsTheStoredValue) {
    this->gauge.setRange(0.5, 2);
    EXPECT_EQ(this->gauge.value(), 0.5);
}

TEST_F(LocalePinned, SegmentTextIgnoresUnchangedText) {
    SegmentTextDisplay text;
    text.setText("A");
    ASSERT_TRUE(showSettled(text));
    PaintCounter counter{&text};
    text.setText("A");
    letFramesGo();
    EXPECT_EQ(counter.paints, 0);
    text.setText("-1");
    EXPECT_EQ(text.text(), "-1");
    letFramesGo();
    EXPECT_EQ(counter.paints, 1);
}

TEST_F(LocalePinned, TurboScaleLabelsUseTheLocaleDecimalSeparator) {
    // Each call builds a new gauge, so its labels are made under the locale current at that
    // moment.
    auto labels = [] {
        NeedleGauge gauge;
        gauge.setScaleMap({-1, 1, 315, 225, 3, 1});
        return gauge.scaleLabels();
    };
    EXPECT_EQ(labels(), QStringList({"-1.0", "0.0", "1.0"}));
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    EXPECT_EQ(labels(), QStringList({"-1,0", "0,0", "1,0"}));
}

// German would write 8000 as "8.000" with grouping on, which makes a stray separator visible here.
TEST_F(LocalePinned, LargeScaleLabelsHaveNoGroupingOrDecimals) {
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    NeedleGauge gauge;
    gauge.setRange(0, 8000);
    EXPECT_EQ(gauge.scaleLabels(),
              QStringList({"0", "1000", "2000", "3000", "4000", "5000", "6000", "7000", "8000"}));
}

// In each row the diameter is the shorter side less one, and the inner radius is 0.46 of it: 177
// by 161 gives 160 and 73.6.
TEST_F(LocalePinned, DialReferenceLengths) {
    struct {
        int w, h;
        double d, r;
    } const cases[] = {{177, 161, 160, 73.6}, {185, 169, 168, 77.28}, {153, 145, 144, 66.24}};
    for (const auto& c : cases) {
        NeedleGauge gauge;
        gauge.resize(c.w, c.h);
        EXPECT_DOUBLE_EQ(gauge.dialDiameter(), c.d);
        EXPECT_NEAR(gauge.innerRadius(), c.r, 1e-9);
    }
}

} // namespace

#include <QFontInfo>

#include "InstrumentFonts.h"

namespace {

// QFontInfo reports the font really matched, not the one asked for, so this needs both substitute
// families installed on the machine.
TEST(InstrumentFonts, WindowsFacesResolveToTheirSubstitutes) {
    QFont black(InstrumentFonts::ArialBlack);
    black.setBold(true);
    EXPECT_EQ(QFontInfo(black).family(), "DejaVu Sans");
    EXPECT_TRUE(QFontInfo(black).bold());
    EXPECT_EQ(QFontInfo(QFont(InstrumentFonts::MicrosoftSansSerif)).family(), "Liberation Sans");
}

} // namespace
