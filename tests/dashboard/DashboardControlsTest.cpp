/*
 * Feeds made-up readings to the dashboard's instruments and checks what they then hold and paint.
 * The Dashboard fixture builds the instruments in a plain window; its Readings puts values and a
 * turbo float into one shared packet, ApplyReadings hands them to the controls, and Render turns
 * the window into an image whose pixels are sampled for needles and lit segments. Derived fixtures
 * add parameter tables, or paint with the caches off and on. InstrumentCache::Enabled is shared by
 * the whole program, so code that turns it off has to turn it on again before the next paint that
 * relies on it.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <QLocale>
#include <QPainter>
#include <QProgressBar>
#include <QScreen>
#include <QStyle>
#include <QStyleFactory>
#include <QTest>
#include <QWidget>
#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <vector>

#include "DashboardControls.h"
#include "Exception.h"
#include "PaintCounter.h"
#include "ProgressBarPaintCache.h"
#include "InstrumentCache.h"
#include "SegmentCellPainter.h"
#include "SegmentGeometry.h"
#include "TILAngularGauge.h"
#include "TILSegmentGauge.h"
#include "TILSegmentText.h"
#include "TelemetryReadings.h"

namespace {

// Both patterns have all exponent bits set and a mantissa other than zero, so they are NaNs and
// not infinities. The top mantissa bit tells them apart: set in 0x7FC00000, clear in 0x7FA00000.
// They stay integers because handling a signalling NaN as a float can turn it into a quiet one.
constexpr std::uint32_t QuietNaNBits = 0x7FC00000u;
constexpr std::uint32_t SignallingNaNBits = 0x7FA00000u;

// Copies the bytes instead of casting the pointer, which the aliasing rules forbid. 0.25f gives
// 0x3E800000.
std::uint32_t BitsOf(float f) {
    std::uint32_t bits;
    std::memcpy(&bits, &f, 4);
    return bits;
}

// A window-like parent with the instruments, and the datagram they read.
class Dashboard : public ::testing::Test, protected TDashboardControls {
protected:
    // The locale is fixed before the instruments exist, because the expected texts, such as the
    // scale label "-1.0", use a decimal point whatever the machine is set to. The black, filled
    // background gives the pixel tests a known colour around the dials.
    void SetUp() override {
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
        window.resize(480, 320);
        QPalette palette = window.palette();
        palette.setColor(QPalette::Window, Qt::black);
        window.setPalette(palette);
        window.setAutoFillBackground(true);
        CreateInstruments(&window);
    }

    // Stores the turbo's bits in the packet lowest byte first: 0x3E800000 becomes 00 00 80 3E. The
    // result points at the fixture's single packet, so another call also changes the turbo of
    // readings made earlier; apply each one before making the next.
    TelemetryReadings Readings(const char* gear, int rpm, int kmh, std::uint32_t turboBits) {
        std::uint32_t bits = turboBits;
        for (int i = 0; i < 4; ++i) packet.Bytes[OutGaugePacket::TurboOffset + i] = std::uint8_t(bits >> (8 * i));
        TelemetryReadings r;
        r.GearText = gear;
        r.Rpm = rpm;
        r.SpeedKmh = kmh;
        r.Packet = &packet;
        return r;
    }
    // The type of the last argument picks the overload. It has to be a float here: a plain double
    // such as 0.5 converts equally well to both parameter types and would not compile.
    TelemetryReadings Readings(const char* gear, int rpm, int kmh, float turbo) {
        return Readings(gear, rpm, kmh, BitsOf(turbo));
    }

    // Works without showing the window. Magenta marks what nothing painted, so a gap in the
    // painting does not pass for the black background.
    QImage Render() {
        QImage image(window.size(), QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::magenta);
        window.render(&image);
        return image;
    }

    // Pixel of the window image at radius (fraction of R) and angle of a gauge's dial.
    static QColor DialPixel(const QImage& image, const TILAngularGauge* g, double radius, double degrees) {
        // Angles run clockwise from the right, since y grows downwards: 270 is straight up, and
        // 135, with cosine -0.71 and sine 0.71, is down and to the left. The gauge is a direct
        // child of the window, so its pos() is already in image coordinates at ratio 1.
        const double rad = degrees * M_PI / 180;
        const QPointF p = QPointF(g->pos()) + g->DialCenter() +
                          QPointF(std::cos(rad), std::sin(rad)) * radius * g->InnerRadius();
        return image.pixelColor(int(std::floor(p.x())), int(std::floor(p.y())));
    }
    // A band around orange-red. Black fails on red, white on green and magenta on both green and
    // blue. Pixels blended at the needle's edge may fall outside the band, so sample along its
    // middle line.
    static bool IsNeedle(const QColor& c) { return c.red() > 200 && c.green() > 30 && c.green() < 110 && c.blue() < 60; }

    // "" when two images of the same size agree to within 8 per channel, else
    // how many pixels differ and the first of them.
    static std::string Differences(const QImage& one, const QImage& other) {
        // Both images must have the same size, as the other one is read at the first one's
        // coordinates. Alpha is not compared.
        int differing = 0;
        QPoint first;
        for (int y = 0; y < one.height(); ++y)
            for (int x = 0; x < one.width(); ++x) {
                const QColor a = one.pixelColor(x, y), b = other.pixelColor(x, y);
                if (std::abs(a.red() - b.red()) > 8 || std::abs(a.green() - b.green()) > 8 ||
                    std::abs(a.blue() - b.blue()) > 8) {
                    if (!differing) first = {x, y};
                    ++differing;
                }
            }
        if (!differing) return "";
        return std::to_string(differing) + " pixels, first at " + std::to_string(first.x()) + "," +
               std::to_string(first.y());
    }

    // Lit segments of one cell in the image, as names "abc…", with "." for the point.
    template <class Widget>
    static std::string LitSegments(const QImage& image, const Widget* w, const QRect& cell) {
        // The sample points come from the painter's own layout for this cell size, so they follow
        // a change of segment geometry without edits here.
        const auto layout = SegmentCellPainter::Layout(cell.size(), w->Segments());
        std::string lit;
        auto litAt = [&](QPointF centre) {
            const QPointF p = QPointF(w->pos() + cell.topLeft()) + centre;
            const QColor c = image.pixelColor(int(p.x()), int(p.y()));
            // An unlit segment is still drawn in a dim green, so a sample that is neither bright
            // nor dim green has missed the segment. That fails the test but counts as unlit. It is
            // an EXPECT because a fatal assertion cannot be used in a lambda that returns a value.
            EXPECT_TRUE(c.green() > 150 || (c.green() > 0x20 && c.green() < 0x50 && c.red() < 0x10))
                << "neither lit nor unlit: " << c.name().toStdString();
            return c.green() > 150;
        };
        for (int i = 0; i < 7; ++i) {
            const QPolygonF poly = SegmentCellPainter::SegmentPolygon(i, layout.DigitArea, layout.HalfWidth, layout.Gap);
            if (litAt(poly.boundingRect().center())) lit += char('a' + i);
        }
        if (litAt(layout.DecimalPoint.center())) lit += '.';
        return lit;
    }

    // As a member, the window is destroyed before the TDashboardControls base, and its child
    // widgets go with it. The control pointers in the base must not be followed after that.
    QWidget window;
    OutGaugePacket packet;
};

TEST_F(Dashboard, LayoutAndStackingOrder) {
    struct {
        QWidget* Control;
        QRect Geometry;
    } const expected[] = {
        {ILAngularGauge1, {0, 40, 177, 161}}, {ILAngularGauge2, {296, 40, 185, 169}},
        {ILAngularGauge3, {160, 176, 153, 145}}, {rpmgauge, {24, 264, 108, 40}},
        {speedgauge, {344, 264, 108, 40}},       {ILSegmentText1, {208, 80, 57, 73}},
        {ProgressBar1, {0, 0, 481, 17}},
    };
    // Qt lists the children from the bottom of the stack to the top, so the table's order is the
    // stacking order and the progress bar lies on top. The count is asserted first because the
    // loop indexes the list.
    const auto children = window.findChildren<QWidget*>(Qt::FindDirectChildrenOnly);
    ASSERT_EQ(children.size(), 7);
    for (int i = 0; i < 7; ++i) {
        EXPECT_EQ(children[i], expected[i].Control) << "stacking position " << i;
        EXPECT_EQ(expected[i].Control->geometry(), expected[i].Geometry) << i;
    }
    EXPECT_EQ(rpmgauge->CellCount(), 4);
    EXPECT_EQ(speedgauge->CellCount(), 3);
    EXPECT_EQ(ILAngularGauge3->ScaleLabels(), QStringList({"-1.0", "0.0", "1.0"}));
    EXPECT_EQ(ILAngularGauge2->ScaleLabels().last(), "240");
    EXPECT_FALSE(ProgressBar1->isTextVisible());
}

TEST_F(Dashboard, OpeningState) {
    EXPECT_DOUBLE_EQ(ILAngularGauge1->NeedleAngle(), 135);
    EXPECT_DOUBLE_EQ(ILAngularGauge2->NeedleAngle(), 135);
    // Zero turbo lies in the middle of a scale from 130 to 295 degrees: (130 + 295) / 2 = 212.5.
    // The other two needles rest at the start of their scales.
    EXPECT_DOUBLE_EQ(ILAngularGauge3->NeedleAngle(), 212.5);
    EXPECT_EQ(SegmentGeometry::CellsToString(SegmentGeometry::NumberToCells(rpmgauge->Value(), 4)), "0.000");
    EXPECT_EQ(SegmentGeometry::CellsToString(SegmentGeometry::NumberToCells(speedgauge->Value(), 3)), "0.00");
    EXPECT_EQ(ILSegmentText1->Text(), "A");
    EXPECT_EQ(ProgressBar1->value(), 0);

    const QImage image = Render();
    EXPECT_EQ(LitSegments(image, ILSegmentText1, ILSegmentText1->CellRect(0, 0)), "abcefg");
    EXPECT_TRUE(IsNeedle(DialPixel(image, ILAngularGauge3, 0.6, 212.5)));
    EXPECT_TRUE(IsNeedle(DialPixel(image, ILAngularGauge1, 0.6, 135)));
    // Corners outside the dial show the window's background.
    EXPECT_EQ(image.pixelColor(ILAngularGauge1->pos() + QPoint(2, 2)), QColor(Qt::black));
}

TEST_F(Dashboard, AppliesEveryReading) {
    ApplyReadings(Readings("3", 5200, 97, 0.6f));
    EXPECT_EQ(ILSegmentText1->Text(), "3");
    EXPECT_EQ(ProgressBar1->value(), 5200);
    EXPECT_EQ(ILAngularGauge1->Value(), 5200);
    EXPECT_EQ(ILAngularGauge2->Value(), 97);
    // 0.6 has no exact float, so the gauge holds the widened float, which differs from the double
    // 0.6.
    EXPECT_EQ(ILAngularGauge3->Value(), double(0.6f));
    EXPECT_EQ(rpmgauge->Value(), 5200);
    EXPECT_EQ(speedgauge->Value(), 97);
}

// One row of readings with the state expected after them. The rpm angle is 135 + 270 * rpm / 8000,
// the speed angle 135 + 270 * km/h / 240 and the turbo angle 212.5 + 82.5 * turbo, each with the
// reading first held to its range. 35 km/h gives 135 + 39.375 = 174.375.
struct LimitCase {
    int Rpm, Kmh;
    float Turbo;
    int Bar;
    double RpmAngle, KmhAngle, TurboAngle;
    const char* RpmDigits;
    const char* SpeedDigits;
};

class DashboardLimits : public Dashboard, public ::testing::WithParamInterface<LimitCase> {};

TEST_P(DashboardLimits, ReadingsOutsideTheRangesAreHeld) {
    const auto& c = GetParam();
    // Rows held at the lower end expect the same bar, rpm and speed positions as the opening
    // state. Without this step they would pass even if the second call did nothing.
    ApplyReadings(Readings("1", 1, 1, 0.25f)); // something else first
    ApplyReadings(Readings("1", c.Rpm, c.Kmh, c.Turbo));
    EXPECT_EQ(ProgressBar1->value(), c.Bar);
    EXPECT_DOUBLE_EQ(ILAngularGauge1->NeedleAngle(), c.RpmAngle);
    EXPECT_DOUBLE_EQ(ILAngularGauge2->NeedleAngle(), c.KmhAngle);
    EXPECT_DOUBLE_EQ(ILAngularGauge3->NeedleAngle(), c.TurboAngle);
    EXPECT_EQ(SegmentGeometry::CellsToString(SegmentGeometry::NumberToCells(rpmgauge->Value(), 4)), c.RpmDigits);
    EXPECT_EQ(SegmentGeometry::CellsToString(SegmentGeometry::NumberToCells(speedgauge->Value(), 3)), c.SpeedDigits);
}

constexpr float FInf = std::numeric_limits<float>::infinity();
// The rows go past both ends of each range, up to the limits of int and to infinite turbo. 999 and
// 1000 rpm sit on either side of the step where the four cells lose their decimal: "999.0", then
// "1000.". The lowest int is written as a subtraction because 2147483648 does not fit an int.
INSTANTIATE_TEST_SUITE_P(
    Table, DashboardLimits,
    ::testing::Values(LimitCase{9000, 300, 2.0f, 8000, 405, 405, 295, "8000.", "240."},
                      LimitCase{-5, -35, -3.0f, 0, 135, 135, 130, "0.000", "0.00"},
                      LimitCase{4000, 35, 0.5f, 4000, 270, 174.375, 253.75, "4000.", "35.0"},
                      LimitCase{999, 120, FInf, 999, 135 + 270 * 999.0 / 8000, 270, 295, "999.0", "120."},
                      LimitCase{1000, 5, -FInf, 1000, 168.75, 140.625, 130, "1000.", "5.00"},
                      LimitCase{2147483647, 2147483647, 1.0f, 8000, 405, 405, 295, "8000.", "240."},
                      LimitCase{-2147483647 - 1, 0, -1.0f, 0, 135, 135, 130, "0.000", "0.00"}));

struct NaNTurboCase {
    const char* Name;
    std::uint32_t Bits;
};

class DashboardNaNTurbo : public Dashboard, public ::testing::WithParamInterface<NaNTurboCase> {};

// A signalling NaN fails when the turbo is widened, a quiet one when the gauge
// takes it: either way the datagram stops at the turbo gauge.
TEST_P(DashboardNaNTurbo, StopsAtTheTurboGauge) {
    // Gives the instruments known values, so those the failed datagram does not reach can be
    // recognised by 3000 and 50.
    ApplyReadings(Readings("2", 3000, 50, 0.25f));
    try {
        // Passes the raw bits, so the NaN reaches the packet without ever being a float in the
        // test.
        ApplyReadings(Readings("4", 6000, 120, GetParam().Bits));
        FAIL() << "no error";
    } catch (const EInvalidOp& e) {
        EXPECT_STREQ(e.what(), "Invalid floating point operation");
    }
    // Steps 1 to 4 show the new datagram, steps 5 to 7 the previous one.
    EXPECT_EQ(ILSegmentText1->Text(), "4");
    EXPECT_EQ(ProgressBar1->value(), 6000);
    EXPECT_EQ(ILAngularGauge1->Value(), 6000);
    EXPECT_EQ(ILAngularGauge2->Value(), 120);
    EXPECT_EQ(ILAngularGauge3->Value(), 0.25);
    EXPECT_EQ(rpmgauge->Value(), 3000);
    EXPECT_EQ(speedgauge->Value(), 50);

    // The next valid datagram updates everything again.
    ApplyReadings(Readings("5", 7000, 130, -0.5f));
    // -0.5 is exact as a float, so no widening is needed in the comparison. The gauge must take a
    // valid value after having refused one.
    EXPECT_EQ(ILAngularGauge3->Value(), -0.5);
    EXPECT_EQ(rpmgauge->Value(), 7000);
    EXPECT_EQ(speedgauge->Value(), 130);
}

// The lambda names the cases in the test output instead of numbering them. Names have to be unique
// and made of letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(Table, DashboardNaNTurbo,
                         ::testing::Values(NaNTurboCase{"Quiet", QuietNaNBits},
                                           NaNTurboCase{"Signalling", SignallingNaNBits}),
                         [](const auto& info) { return std::string(info.param.Name); });

TEST_F(Dashboard, SameDatagramTwiceRepaintsNothing) {
    const auto reading = Readings("3", 5200, 97, 0.6f);
    ApplyReadings(reading);
    // Counting may start only once the window is up, or the paints of its first appearance would
    // be counted too.
    ASSERT_TRUE(ShowSettled(window));
    PaintCounter counter{ILAngularGauge1, ILAngularGauge2, ILAngularGauge3, rpmgauge,
                         speedgauge,      ILSegmentText1,  ProgressBar1};
    ApplyReadings(reading);
    // A widget's update() only schedules a paint, so a count read straight after ApplyReadings
    // would miss it.
    LetFramesGo();
    EXPECT_EQ(counter.Paints, 0);
}

TEST_F(Dashboard, BarPositionDoesNotPaintInsideTheHandler) {
    ASSERT_TRUE(ShowSettled(window));
    PaintCounter counter{ProgressBar1};
    ApplyReadings(Readings("3", 5200, 97, 0.6f));
    // No events have run since the readings were applied, so a paint counted here was made inside
    // ApplyReadings itself, as repaint() would do. The value must be in place all the same.
    EXPECT_EQ(counter.Paints, 0) << "painted synchronously";
    EXPECT_EQ(ProgressBar1->value(), 5200);
}

TEST_F(Dashboard, NeedlesPointAtTheirAnglesOnScreen) {
    ApplyReadings(Readings("3", 4000, 35, 0.5f));
    const QImage image = Render();
    struct {
        const TILAngularGauge* Gauge;
        double Angle;
    } const needles[] = {{ILAngularGauge1, 270}, {ILAngularGauge2, 174.375}, {ILAngularGauge3, 253.75}};
    for (const auto& n : needles) {
        for (double radius : {0.3, 0.5, 0.7})
            EXPECT_TRUE(IsNeedle(DialPixel(image, n.Gauge, radius, n.Angle)))
                << n.Angle << " at " << radius << ": " << DialPixel(image, n.Gauge, radius, n.Angle).name().toStdString();
        // The tail lies opposite, and nothing of the needle 20 degrees aside.
        EXPECT_TRUE(IsNeedle(DialPixel(image, n.Gauge, 0.3, n.Angle + 180)));
        // At half the radius, 20 degrees is about 0.17 of the radius to the side, well clear of a
        // thin needle. These two checks keep a large orange area from passing as a needle.
        EXPECT_FALSE(IsNeedle(DialPixel(image, n.Gauge, 0.5, n.Angle + 20)));
        EXPECT_FALSE(IsNeedle(DialPixel(image, n.Gauge, 0.5, n.Angle - 20)));
        EXPECT_FALSE(IsNeedle(DialPixel(image, n.Gauge, 0.85, n.Angle))) << "needle too long";
    }
}

TEST_F(Dashboard, SegmentDisplaysOnScreen) {
    // 999 and 35 leave room for a decimal in their displays, so the point is tested in the middle
    // of a number and must light in one cell only.
    ApplyReadings(Readings("-1", 999, 35, 0.0f));
    const QImage image = Render();
    // speedgauge "35.0"
    const char* speed[] = {"abcdg", "acdfg.", "abcdef"};
    for (int i = 0; i < 3; ++i) EXPECT_EQ(LitSegments(image, speedgauge, speedgauge->CellRect(i)), speed[i]) << i;
    // rpmgauge "999.0"
    const char* rpm[] = {"abcdfg", "abcdfg", "abcdfg.", "abcdef"};
    for (int i = 0; i < 4; ++i) EXPECT_EQ(LitSegments(image, rpmgauge, rpmgauge->CellRect(i)), rpm[i]) << i;
    // reverse: a minus in the gear cell
    EXPECT_EQ(LitSegments(image, ILSegmentText1, ILSegmentText1->CellRect(0, 0)), "g");
}

// One cell has room for one character: "12" lights bc, the segments of 1, and "254" lights abdeg,
// those of 2.
TEST_F(Dashboard, GearCellShowsTheFirstCharacterOrDark) {
    struct {
        const char* Gear;
        const char* Lit;
    } const cases[] = {{"0", "abcdef"}, {"12", "bc"}, {"254", "abdeg"}, {"", ""}};
    for (const auto& c : cases) {
        ApplyReadings(Readings(c.Gear, 0, 0, 0.0f));
        EXPECT_EQ(LitSegments(Render(), ILSegmentText1, ILSegmentText1->CellRect(0, 0)), c.Lit) << c.Gear;
    }
}

TEST_F(Dashboard, ProgressBarFillsFromTheLeft) {
    // Half the rpm range fills about half the bar; the right end stays unfilled.
    ApplyReadings(Readings("1", 4000, 0, 0.0f));
    const QImage half = Render();
    ApplyReadings(Readings("1", 0, 0, 0.0f));
    const QImage empty = Render();
    const int y = ProgressBar1->geometry().center().y();
    // The bar is 481 wide, so a half fill ends near 240: x = 120 lies inside it and x = 400 beyond
    // it. Comparing with an empty bar avoids naming colours that depend on the style.
    EXPECT_NE(half.pixel(120, y), empty.pixel(120, y));
    EXPECT_EQ(half.pixel(400, y), empty.pixel(400, y));
}

} // namespace

namespace {

// The bar's paint cache must reproduce what the style draws; antialiased
// edges drawn through a pixmap may round one step apart.
// The bar's cache must paint what the style itself draws, at every value and
// under each style a user may pick with -style.
class BarPaintCache : public Dashboard, public ::testing::WithParamInterface<const char*> {
protected:
    // Paints the bar alone, through its cache or directly by the style, and leaves the caches on
    // for whoever paints next.
    QImage RenderBar(bool caches) {
        InstrumentCache::Enabled = caches;
        QImage image(ProgressBar1->size(), QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::magenta);
        ProgressBar1->render(&image);
        InstrumentCache::Enabled = true;
        return image;
    }
};

TEST_P(BarPaintCache, LooksAsTheStyleDrawsItAtEveryValue) {
    std::unique_ptr<QStyle> style(QStyleFactory::create(GetParam()));
    ASSERT_TRUE(style) << GetParam();
    ProgressBar1->setStyle(style.get());
    std::vector<int> differing;
    for (int value = -5; value <= 8005; ++value) {
        // Sets the bar through its cache object, without the other instruments. The loop runs past
        // both ends, so 0 and 8000 are each set and painted six times in a row, which also covers
        // setting an unchanged value.
        ProgressBar1Cache->SetValue(std::clamp(value, 0, 8000));
        const QImage cached = RenderBar(true), drawn = RenderBar(false);
        ASSERT_EQ(cached.size(), drawn.size());
        // Colours may differ by 2 per channel for rounding, but alpha must match exactly. The scan
        // of a value stops at its first bad pixel, while the outer loop goes on to collect every
        // value that differs.
        bool same = true;
        for (int y = 0; y < drawn.height() && same; ++y)
            for (int x = 0; x < drawn.width() && same; ++x)
                if (const QColor a = cached.pixelColor(x, y), b = drawn.pixelColor(x, y);
                    std::abs(a.red() - b.red()) > 2 || std::abs(a.green() - b.green()) > 2 ||
                    std::abs(a.blue() - b.blue()) > 2 || a.alpha() != b.alpha())
                    same = false;
        if (!same) differing.push_back(value);
    }
    // setStyle does not take ownership. The bar goes back to the application's style before the
    // unique_ptr deletes this one.
    ProgressBar1->setStyle(nullptr);
    // The message is built only when the check fails, so front() is never called on an empty list.
    EXPECT_TRUE(differing.empty()) << differing.size() << " values differ, the first " << differing.front();
}

INSTANTIATE_TEST_SUITE_P(Styles, BarPaintCache, ::testing::Values("Fusion", "Windows"));

} // namespace

namespace {

// The caches (faces, caps, digit cells, bar) change the cost of a paint, not
// what it shows.
// A moving needle repaints only where it was and where it is: after any run
// of readings, what is on screen equals a full paint of the last one.
TEST_F(Dashboard, NeedleRepaintsLeaveNoTrace) {
    // Render paints the whole window each time and could not show a leftover. Only a window on
    // screen keeps its earlier pixels between partial repaints.
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    const struct {
        int Rpm, Kmh;
        float Turbo;
    } steps[] = {{0, 0, -1.0f},      {7999, 239, 1.0f},  {7900, 236, 0.97f}, {1000, 30, -0.9f},
                 {4000, 120, 0.0f},  {4010, 121, 0.01f}, {8000, 240, -1.0f}, {6500, 12, 0.8f},
                 {300, 200, -0.3f},  {2200, 90, 0.45f}};
    for (const auto& step : steps) {
        ApplyReadings(Readings("4", step.Rpm, step.Kmh, step.Turbo));
        // Lets each move be painted by itself. Otherwise several updates could merge into one
        // larger area and cover up a trace.
        QCoreApplication::processEvents();
    }
    LetFramesGo();
    // The screen is read before Render makes the full paint it is compared with. Both images end
    // up in the same format.
    const QImage shown = window.screen()->grabWindow(window.winId()).toImage().convertToFormat(
        QImage::Format_ARGB32_Premultiplied);
    const QImage full = Render();
    ASSERT_EQ(shown.size(), full.size());
    EXPECT_EQ(Differences(shown, full), "");
}

TEST_F(Dashboard, CachedPaintLooksLikeDirectPaint) {
    ApplyReadings(Readings("3", 5200, 97, 0.6f));
    const QImage cached = Render();
    InstrumentCache::Enabled = false;
    const QImage drawn = Render();
    // Turned on again before the check, so the setting is restored whether or not the images
    // agree.
    InstrumentCache::Enabled = true;
    EXPECT_EQ(Differences(cached, drawn), "");
}

} // namespace

namespace {

// At any device pixel ratio, integral or fractional, the caches are made at
// the ratio of the target and blitted unscaled: a paint through them shows
// what a direct paint at that ratio shows. One window goes through the
// ratios in turn, as when it moves between screens.
class RatioPaint : public Dashboard {
protected:
    // The image is sized in device pixels and told its ratio, so the window still paints in its
    // own coordinates: 480x320 at 1.25 fills 600x400.
    QImage RenderAt(qreal dpr, bool caches) {
        InstrumentCache::Enabled = caches;
        QImage image((QSizeF(window.size()) * dpr).toSize(), QImage::Format_ARGB32_Premultiplied);
        image.setDevicePixelRatio(dpr);
        image.fill(Qt::magenta);
        window.render(&image);
        InstrumentCache::Enabled = true;
        return image;
    }
};

TEST_F(RatioPaint, CachedPaintMatchesDirectPaintAtEveryRatio) {
    // Bar positions the cache puts together from pieces, an empty and a full bar.
    const struct {
        const char* Gear;
        int Rpm, Kmh;
        float Turbo;
    } readings[] = {{"3", 5200, 97, 0.6f}, {"-1", 0, 0, -1.0f}, {"6", 8000, 240, 1.0f}, {"2", 2500, 35, 0.1f}};
    // 1.0 comes round again after 3.0, so what was cached for the larger ratio must not be used
    // for the smaller one.
    for (qreal dpr : {1.0, 2.0, 1.25, 1.5, 1.75, 3.0, 1.0}) {
        for (const auto& r : readings) {
            ApplyReadings(Readings(r.Gear, r.Rpm, r.Kmh, r.Turbo));
            // Both paints show the same readings at the same ratio, so a difference can only come
            // from the caches.
            const QImage cached = RenderAt(dpr, true), drawn = RenderAt(dpr, false);
            ASSERT_EQ(cached.size(), (QSizeF(480, 320) * dpr).toSize());
            EXPECT_EQ(Differences(cached, drawn), "") << "ratio " << dpr << ", " << r.Rpm << " rpm";
        }
    }
}

TEST_F(RatioPaint, InstrumentsKeepTheirPlacesAtRatioTwo) {
    ApplyReadings(Readings("-1", 999, 35, 0.0f));
    // The image is 960x640. Once halved, an instrument painted in the wrong place or size at ratio
    // 2 would miss the sample points that are worked out for ratio 1.
    const QImage image = RenderAt(2, true);
    // Reading it back halved gives the readings the window shows at ratio 1.
    const QImage half = image.scaled(480, 320, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    const char* speed[] = {"abcdg", "acdfg.", "abcdef"};
    for (int i = 0; i < 3; ++i) EXPECT_EQ(LitSegments(half, speedgauge, speedgauge->CellRect(i)), speed[i]) << i;
    EXPECT_EQ(LitSegments(half, ILSegmentText1, ILSegmentText1->CellRect(0, 0)), "g");
    // 174.375 degrees is the needle's place for the 35 km/h applied above.
    EXPECT_TRUE(IsNeedle(DialPixel(half, ILAngularGauge2, 0.5, 174.375)));
}

} // namespace
