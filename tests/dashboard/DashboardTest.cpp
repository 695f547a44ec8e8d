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

#include "Dashboard.h"
#include "InvalidFloatOperation.h"
#include "DashboardPixels.h"
#include "PaintCounter.h"
#include "SegmentNames.h"
#include "BarGauge.h"
#include "SegmentCellPainter.h"
#include "SegmentGeometry.h"
#include "NeedleGauge.h"
#include "SegmentNumberDisplay.h"
#include "SegmentTextDisplay.h"
#include "TelemetryReadings.h"

namespace {

constexpr std::uint32_t QuietNaNBits = 0x7FC00000u;
constexpr std::uint32_t SignallingNaNBits = 0x7FA00000u;

std::uint32_t bitsOf(float f) {
    std::uint32_t bits;
    std::memcpy(&bits, &f, 4);
    return bits;
}

struct EnglishLocale {
    EnglishLocale() { QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates)); }
};

// The dashboard on its own.
class DashboardTest : public ::testing::Test {
protected:

    TelemetryReadings readings(const char* gear, int rpm, int kmh, std::uint32_t turboBits) {
        TelemetryReadings r;
        r.gearText = gear;
        r.rpm = rpm;
        r.speedKmh = kmh;
        r.turboBits = turboBits;
        return r;
    }
    TelemetryReadings readings(const char* gear, int rpm, int kmh, float turbo) {
        return readings(gear, rpm, kmh, bitsOf(turbo));
    }

    QImage render() {
        QImage image(dashboard.size(), QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::magenta);
        dashboard.render(&image);
        return image;
    }

    EnglishLocale locale; // before the dashboard, whose labels are made in it
    Dashboard dashboard;
};

TEST_F(DashboardTest, LayoutAndStackingOrder) {
    struct {
        QWidget* control;
        QRect geometry;
    } const expected[] = {
        {dashboard.rpmDial(), {0, 40, 177, 161}}, {dashboard.speedDial(), {296, 40, 185, 169}},
        {dashboard.turboDial(), {160, 176, 153, 145}}, {dashboard.rpmDigits(), {24, 264, 108, 40}},
        {dashboard.speedDigits(), {344, 264, 108, 40}},       {dashboard.gearDisplay(), {208, 80, 57, 73}},
        {dashboard.rpmBar(), {0, 0, 481, 17}},
    };
    const auto children = dashboard.findChildren<QWidget*>(Qt::FindDirectChildrenOnly);
    ASSERT_EQ(children.size(), 7);
    for (int i = 0; i < 7; ++i) {
        EXPECT_EQ(children[i], expected[i].control) << "stacking position " << i;
        EXPECT_EQ(expected[i].control->geometry(), expected[i].geometry) << i;
    }
    EXPECT_EQ(dashboard.rpmDigits()->cellCount(), 4);
    EXPECT_EQ(dashboard.speedDigits()->cellCount(), 3);
    EXPECT_EQ(dashboard.turboDial()->scaleLabels(), QStringList({"-1.0", "0.0", "1.0"}));
    EXPECT_EQ(dashboard.speedDial()->scaleLabels().last(), "240");
}

TEST_F(DashboardTest, OpeningState) {
    EXPECT_DOUBLE_EQ(dashboard.rpmDial()->needleAngle(), 135);
    EXPECT_DOUBLE_EQ(dashboard.speedDial()->needleAngle(), 135);
    EXPECT_DOUBLE_EQ(dashboard.turboDial()->needleAngle(), 212.5);
    EXPECT_EQ(cellsToString(SegmentGeometry::numberToCells(dashboard.rpmDigits()->value(), 4)), "0.000");
    EXPECT_EQ(cellsToString(SegmentGeometry::numberToCells(dashboard.speedDigits()->value(), 3)), "0.00");
    EXPECT_EQ(dashboard.gearDisplay()->text(), "A");
    EXPECT_EQ(dashboard.rpmBar()->value(), 0);

    const QImage image = render();
    EXPECT_EQ(litSegments(image, dashboard.gearDisplay(), dashboard.gearDisplay()->cellRect(0, 0)), "abcefg");
    EXPECT_TRUE(isNeedle(dialPixel(image, dashboard.turboDial(), 0.6, 212.5)));
    EXPECT_TRUE(isNeedle(dialPixel(image, dashboard.rpmDial(), 0.6, 135)));
    // Corners outside the dial show the window's background.
    EXPECT_EQ(image.pixelColor(dashboard.rpmDial()->pos() + QPoint(2, 2)), QColor(Qt::black));
}

TEST_F(DashboardTest, AppliesEveryReading) {
    dashboard.applyReadings(readings("3", 5200, 97, 0.6f));
    EXPECT_EQ(dashboard.gearDisplay()->text(), "3");
    EXPECT_EQ(dashboard.rpmBar()->value(), 5200);
    EXPECT_EQ(dashboard.rpmDial()->value(), 5200);
    EXPECT_EQ(dashboard.speedDial()->value(), 97);
    EXPECT_EQ(dashboard.turboDial()->value(), double(0.6f));
    EXPECT_EQ(dashboard.rpmDigits()->value(), 5200);
    EXPECT_EQ(dashboard.speedDigits()->value(), 97);
}

struct LimitCase {
    int rpm, kmh;
    float turbo;
    int bar;
    double rpmAngle, kmhAngle, turboAngle;
    const char* rpmDigits;
    const char* speedDigits;
};

class DashboardLimits : public DashboardTest, public ::testing::WithParamInterface<LimitCase> {};

TEST_P(DashboardLimits, ReadingsOutsideTheRangesAreHeld) {
    const auto& c = GetParam();
    dashboard.applyReadings(readings("1", 1, 1, 0.25f)); // something else first
    dashboard.applyReadings(readings("1", c.rpm, c.kmh, c.turbo));
    EXPECT_EQ(dashboard.rpmBar()->value(), c.bar);
    EXPECT_DOUBLE_EQ(dashboard.rpmDial()->needleAngle(), c.rpmAngle);
    EXPECT_DOUBLE_EQ(dashboard.speedDial()->needleAngle(), c.kmhAngle);
    EXPECT_DOUBLE_EQ(dashboard.turboDial()->needleAngle(), c.turboAngle);
    EXPECT_EQ(cellsToString(SegmentGeometry::numberToCells(dashboard.rpmDigits()->value(), 4)), c.rpmDigits);
    EXPECT_EQ(cellsToString(SegmentGeometry::numberToCells(dashboard.speedDigits()->value(), 3)), c.speedDigits);
}

constexpr float FInf = std::numeric_limits<float>::infinity();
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
    const char* name;
    std::uint32_t bits;
};

class DashboardNaNTurbo : public DashboardTest, public ::testing::WithParamInterface<NaNTurboCase> {};

// A signalling NaN fails when the turbo is widened, a quiet one when the gauge
// takes it: either way the datagram stops at the turbo gauge.
TEST_P(DashboardNaNTurbo, StopsAtTheTurboGauge) {
    dashboard.applyReadings(readings("2", 3000, 50, 0.25f));
    try {
        dashboard.applyReadings(readings("4", 6000, 120, GetParam().bits));
        FAIL() << "no error";
    } catch (const InvalidFloatOperation& e) {
        EXPECT_STREQ(e.what(), "Invalid floating point operation");
    }
    // Steps 1 to 4 show the new datagram, steps 5 to 7 the previous one.
    EXPECT_EQ(dashboard.gearDisplay()->text(), "4");
    EXPECT_EQ(dashboard.rpmBar()->value(), 6000);
    EXPECT_EQ(dashboard.rpmDial()->value(), 6000);
    EXPECT_EQ(dashboard.speedDial()->value(), 120);
    EXPECT_EQ(dashboard.turboDial()->value(), 0.25);
    EXPECT_EQ(dashboard.rpmDigits()->value(), 3000);
    EXPECT_EQ(dashboard.speedDigits()->value(), 50);

    // The next valid datagram updates everything again.
    dashboard.applyReadings(readings("5", 7000, 130, -0.5f));
    EXPECT_EQ(dashboard.turboDial()->value(), -0.5);
    EXPECT_EQ(dashboard.rpmDigits()->value(), 7000);
    EXPECT_EQ(dashboard.speedDigits()->value(), 130);
}

INSTANTIATE_TEST_SUITE_P(Table, DashboardNaNTurbo,
                         ::testing::Values(NaNTurboCase{"Quiet", QuietNaNBits},
                                           NaNTurboCase{"Signalling", SignallingNaNBits}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(DashboardTest, SameDatagramTwiceRepaintsNothing) {
    const auto reading = readings("3", 5200, 97, 0.6f);
    dashboard.applyReadings(reading);
    ASSERT_TRUE(showSettled(dashboard));
    PaintCounter counter{dashboard.rpmDial(), dashboard.speedDial(), dashboard.turboDial(), dashboard.rpmDigits(),
                         dashboard.speedDigits(),      dashboard.gearDisplay(),  dashboard.rpmBar()};
    dashboard.applyReadings(reading);
    letFramesGo();
    EXPECT_EQ(counter.paints, 0);
}

// One datagram, one picture: after a quiet spell every instrument it changed
// is painted on the loop's next pass, all in the same frame, and none while
// the handler runs.
TEST_F(DashboardTest, ALoneDatagramIsPaintedWholeOnTheNextPass) {
    ASSERT_TRUE(showSettled(dashboard));
    QWidget* const instruments[] = {dashboard.gearDisplay(), dashboard.rpmBar(), dashboard.rpmDial(), dashboard.speedDial(),
                                    dashboard.turboDial(), dashboard.rpmDigits(),    dashboard.speedDigits()};
    std::vector<std::unique_ptr<PaintCounter>> counters;
    for (QWidget* w : instruments) counters.push_back(std::make_unique<PaintCounter>(std::initializer_list<QWidget*>{w}));
    dashboard.applyReadings(readings("3", 5200, 97, 0.6f));
    for (const auto& c : counters) EXPECT_EQ(c->paints, 0) << "painted inside the handler";
    QCoreApplication::processEvents();
    for (std::size_t i = 0; i < counters.size(); ++i)
        EXPECT_EQ(counters[i]->paints, 1) << instruments[i]->metaObject()->className() << " " << i;
}

// Datagrams that arrive while a frame is pending join it: the frame shows
// the latest readings, whole, as a full paint would.
TEST_F(DashboardTest, DatagramsDuringAPendingFrameJoinIt) {
    ASSERT_TRUE(showSettled(dashboard));
    dashboard.applyReadings(readings("2", 1000, 20, -0.5f));
    QCoreApplication::processEvents(); // the first frame goes out; the next one waits for its time
    PaintCounter counter{dashboard.rpmDial(), dashboard.speedDial(), dashboard.turboDial(), dashboard.rpmDigits(),
                         dashboard.speedDigits(),      dashboard.gearDisplay(),  dashboard.rpmBar()};
    // Two more datagrams before the loop runs again: both wait for the same frame.
    dashboard.applyReadings(readings("4", 6100, 150, 0.3f));
    dashboard.applyReadings(readings("5", 7300, 210, 0.9f));
    ASSERT_TRUE(QTest::qWaitFor([&] { return counter.paints >= 7; }, 10000)) << counter.paints << " paints";
    letFramesGo();
    EXPECT_EQ(counter.paints, 7) << "more than one frame for the pending changes";
    const QImage shown = dashboard.screen()->grabWindow(dashboard.winId()).toImage().convertToFormat(
        QImage::Format_ARGB32_Premultiplied);
    EXPECT_EQ(differences(shown, render()), "");
}

TEST_F(DashboardTest, BarPositionDoesNotPaintInsideTheHandler) {
    ASSERT_TRUE(showSettled(dashboard));
    PaintCounter counter{dashboard.rpmBar()};
    dashboard.applyReadings(readings("3", 5200, 97, 0.6f));
    EXPECT_EQ(counter.paints, 0) << "painted synchronously";
    EXPECT_EQ(dashboard.rpmBar()->value(), 5200);
}

TEST_F(DashboardTest, NeedlesPointAtTheirAnglesOnScreen) {
    dashboard.applyReadings(readings("3", 4000, 35, 0.5f));
    const QImage image = render();
    struct {
        const NeedleGauge* gauge;
        double angle;
    } const needles[] = {{dashboard.rpmDial(), 270}, {dashboard.speedDial(), 174.375}, {dashboard.turboDial(), 253.75}};
    for (const auto& n : needles) {
        for (double radius : {0.3, 0.5, 0.7})
            EXPECT_TRUE(isNeedle(dialPixel(image, n.gauge, radius, n.angle)))
                << n.angle << " at " << radius << ": " << dialPixel(image, n.gauge, radius, n.angle).name().toStdString();
        // The tail lies opposite, and nothing of the needle 20 degrees aside.
        EXPECT_TRUE(isNeedle(dialPixel(image, n.gauge, 0.3, n.angle + 180)));
        EXPECT_FALSE(isNeedle(dialPixel(image, n.gauge, 0.5, n.angle + 20)));
        EXPECT_FALSE(isNeedle(dialPixel(image, n.gauge, 0.5, n.angle - 20)));
        EXPECT_FALSE(isNeedle(dialPixel(image, n.gauge, 0.85, n.angle))) << "needle too long";
    }
}

TEST_F(DashboardTest, SegmentDisplaysOnScreen) {
    dashboard.applyReadings(readings("-1", 999, 35, 0.0f));
    const QImage image = render();
    // dashboard.speedDigits() "35.0"
    const char* speed[] = {"abcdg", "acdfg.", "abcdef"};
    for (int i = 0; i < 3; ++i) EXPECT_EQ(litSegments(image, dashboard.speedDigits(), dashboard.speedDigits()->cellRect(i)), speed[i]) << i;
    // dashboard.rpmDigits() "999.0"
    const char* rpm[] = {"abcdfg", "abcdfg", "abcdfg.", "abcdef"};
    for (int i = 0; i < 4; ++i) EXPECT_EQ(litSegments(image, dashboard.rpmDigits(), dashboard.rpmDigits()->cellRect(i)), rpm[i]) << i;
    // reverse: a minus in the gear cell
    EXPECT_EQ(litSegments(image, dashboard.gearDisplay(), dashboard.gearDisplay()->cellRect(0, 0)), "g");
}

TEST_F(DashboardTest, GearCellShowsTheFirstCharacterOrDark) {
    struct {
        const char* gear;
        const char* lit;
    } const cases[] = {{"0", "abcdef"}, {"12", "bc"}, {"254", "abdeg"}, {"", ""}};
    for (const auto& c : cases) {
        dashboard.applyReadings(readings(c.gear, 0, 0, 0.0f));
        EXPECT_EQ(litSegments(render(), dashboard.gearDisplay(), dashboard.gearDisplay()->cellRect(0, 0)), c.lit) << c.gear;
    }
}

TEST_F(DashboardTest, ProgressBarFillsFromTheLeft) {
    // Half the rpm range fills about half the bar; the right end stays unfilled.
    dashboard.applyReadings(readings("1", 4000, 0, 0.0f));
    const QImage half = render();
    dashboard.applyReadings(readings("1", 0, 0, 0.0f));
    const QImage empty = render();
    const int y = dashboard.rpmBar()->geometry().center().y();
    EXPECT_NE(half.pixel(120, y), empty.pixel(120, y));
    EXPECT_EQ(half.pixel(400, y), empty.pixel(400, y));
}

} // namespace

namespace {

// The rpm bar looks as the style draws a progress bar at every value, under
// each style a user may pick with -style.
class RpmBarLook : public DashboardTest, public ::testing::WithParamInterface<const char*> {};

TEST_P(RpmBarLook, AsTheStyleDrawsAProgressBar) {
    std::unique_ptr<QStyle> style(QStyleFactory::create(GetParam()));
    ASSERT_TRUE(style) << GetParam();
    BarGauge* bar = dashboard.rpmBar();
    bar->setStyle(style.get());
    QWidget panel; // the dashboard's colours, as the bar inherits them
    panel.setPalette(dashboard.palette());
    QProgressBar reference(&panel);
    reference.setStyle(style.get());
    reference.setGeometry(bar->geometry());
    reference.setRange(0, 8000);
    reference.setTextVisible(false);
    auto image = [](QWidget* w) {
        QImage image(w->size(), QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::magenta);
        w->render(&image, {}, {}, QWidget::DrawChildren); // a window's background is not the bar's
        return image;
    };
    for (int value : {-5, 0, 1, 7, 100, 2500, 3999, 4000, 6123, 7990, 7999, 8000, 8005}) {
        bar->setValue(value);
        reference.setValue(std::clamp(value, 0, 8000));
        EXPECT_EQ(differences(image(bar), image(&reference)), "") << GetParam() << " at " << value;
    }
    bar->setStyle(nullptr);
}

// Moving the fill repaints only around its two ends: after any run of
// values, the bar on screen equals a whole paint of the last one.
TEST_P(RpmBarLook, RepaintsAroundTheFillEndsLeaveNoTrace) {
    std::unique_ptr<QStyle> style(QStyleFactory::create(GetParam()));
    ASSERT_TRUE(style) << GetParam();
    BarGauge* bar = dashboard.rpmBar();
    bar->setStyle(style.get());
    ASSERT_TRUE(showSettled(dashboard));
    for (int value : {1, 7, 100, 2500, 2510, 8000, 7990, 4000, 3999, 1, 0, 6123, 6200, 5000, 120}) {
        bar->setValue(value);
        letFramesGo();
        const QImage shown = dashboard.screen()
                                 ->grabWindow(dashboard.winId(), bar->x(), bar->y(), bar->width(), bar->height())
                                 .toImage()
                                 .convertToFormat(QImage::Format_ARGB32_Premultiplied);
        QImage whole(bar->size(), QImage::Format_ARGB32_Premultiplied);
        bar->render(&whole);
        EXPECT_EQ(differences(shown, whole.copy(QRect(QPoint(0, 0), shown.size()))), "") << GetParam() << " at " << value;
    }
    bar->setStyle(nullptr);
}

INSTANTIATE_TEST_SUITE_P(Styles, RpmBarLook, ::testing::Values("Fusion", "Windows"));

} // namespace

namespace {

// The caches (faces, caps, digit cells, bar) change the cost of a paint, not
// what it shows.
// A moving needle repaints only where it was and where it is: after any run
// of readings, what is on screen equals a full paint of the last one.
TEST_F(DashboardTest, NeedleRepaintsLeaveNoTrace) {
    dashboard.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dashboard));
    const struct {
        int rpm, kmh;
        float turbo;
    } steps[] = {{0, 0, -1.0f},      {7999, 239, 1.0f},  {7900, 236, 0.97f}, {1000, 30, -0.9f},
                 {4000, 120, 0.0f},  {4010, 121, 0.01f}, {8000, 240, -1.0f}, {6500, 12, 0.8f},
                 {300, 200, -0.3f},  {2200, 90, 0.45f}};
    for (const auto& step : steps) {
        dashboard.applyReadings(readings("4", step.rpm, step.kmh, step.turbo));
        QCoreApplication::processEvents();
    }
    letFramesGo();
    const QImage shown = dashboard.screen()->grabWindow(dashboard.winId()).toImage().convertToFormat(
        QImage::Format_ARGB32_Premultiplied);
    const QImage full = render();
    ASSERT_EQ(shown.size(), full.size());
    EXPECT_EQ(differences(shown, full), "");
}

} // namespace

namespace {

// At any device pixel ratio, integral or fractional, the caches (dial faces,
// digit cells, the bar's pieces) are made at the ratio of the target and
// blitted unscaled: a paint through them shows what the instruments' own
// drawing shows at that ratio. One dashboard goes through the ratios in
// turn, as when its window moves between screens or browser viewers render
// it at theirs.
class RatioPaint : public DashboardTest {
protected:
    QImage renderAt(qreal dpr) {
        QImage image((QSizeF(dashboard.size()) * dpr).toSize(), QImage::Format_ARGB32_Premultiplied);
        image.setDevicePixelRatio(dpr);
        image.fill(Qt::magenta);
        dashboard.render(&image);
        return image;
    }

    // The same picture from each instrument's drawing functions, no cache.
    QImage drawAt(qreal dpr) {
        QImage image((QSizeF(dashboard.size()) * dpr).toSize(), QImage::Format_ARGB32_Premultiplied);
        image.setDevicePixelRatio(dpr);
        image.fill(dashboard.palette().color(QPalette::Window));
        QPainter p(&image);
        for (NeedleGauge* dial : {dashboard.rpmDial(), dashboard.speedDial(), dashboard.turboDial()}) {
            p.save();
            p.translate(dial->pos());
            dial->paintFace(p);
            dial->paintNeedle(p);
            p.restore();
        }
        auto cells = [&](QWidget* w, const SegmentStyle& style, const std::string& chars, int pointCell,
                         auto cellRect) {
            p.save();
            p.translate(w->pos());
            p.fillRect(w->rect(), style.background);
            for (int i = 0; i < int(chars.size()); ++i) {
                const QRect cell = cellRect(i);
                p.save();
                p.translate(cell.topLeft());
                SegmentCellPainter::paint(p, cell.size(), style, SegmentGeometry::segmentsOf(chars[std::size_t(i)]),
                                          i == pointCell);
                p.restore();
            }
            p.restore();
        };
        for (SegmentNumberDisplay* d : {dashboard.rpmDigits(), dashboard.speedDigits()}) {
            const auto number = SegmentGeometry::numberToCells(d->value(), d->cellCount());
            cells(d, d->segments(), number.chars, number.pointCell, [d](int i) { return d->cellRect(i); });
        }
        SegmentTextDisplay* gear = dashboard.gearDisplay();
        cells(gear, gear->segments(), SegmentGeometry::textToCells(gear->text(), gear->rows(), gear->cols()), -1,
              [gear](int i) { return gear->cellRect(i / gear->cols(), i % gear->cols()); });
        const BarGauge* bar = dashboard.rpmBar();
        QWidget panel; // the dashboard's colours, as the bar inherits them
        panel.setPalette(dashboard.palette());
        QProgressBar progress(&panel);
        progress.setGeometry(bar->geometry());
        progress.setRange(bar->minimum(), bar->maximum());
        progress.setValue(bar->value());
        progress.setTextVisible(false);
        progress.render(&p, bar->pos(), {}, QWidget::DrawChildren);
        return image;
    }
};

TEST_F(RatioPaint, CachedPaintMatchesDirectPaintAtEveryRatio) {
    const struct {
        const char* gear;
        int rpm, kmh;
        float turbo;
    } samples[] = {{"3", 5200, 97, 0.6f}, {"-1", 0, 0, -1.0f}, {"6", 8000, 240, 1.0f}, {"2", 2500, 35, 0.1f}};
    for (qreal dpr : {1.0, 2.0, 1.25, 1.5, 1.75, 3.0, 1.0}) {
        for (const auto& r : samples) {
            dashboard.applyReadings(readings(r.gear, r.rpm, r.kmh, r.turbo));
            const QImage cached = renderAt(dpr), drawn = drawAt(dpr);
            // The instruments whole, one pixel past the 480x320 panel.
            ASSERT_EQ(cached.size(), (QSizeF(481, 321) * dpr).toSize());
            EXPECT_EQ(differences(cached, drawn), "") << "ratio " << dpr << ", " << r.rpm << " rpm";
        }
    }
}

TEST_F(RatioPaint, InstrumentsKeepTheirPlacesAtRatioTwo) {
    dashboard.applyReadings(readings("-1", 999, 35, 0.0f));
    const QImage image = renderAt(2);
    // Reading it back halved gives the readings the window shows at ratio 1.
    const QImage half = image.copy(0, 0, 960, 640).scaled(480, 320, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    const char* speed[] = {"abcdg", "acdfg.", "abcdef"};
    for (int i = 0; i < 3; ++i) EXPECT_EQ(litSegments(half, dashboard.speedDigits(), dashboard.speedDigits()->cellRect(i)), speed[i]) << i;
    EXPECT_EQ(litSegments(half, dashboard.gearDisplay(), dashboard.gearDisplay()->cellRect(0, 0)), "g");
    EXPECT_TRUE(isNeedle(dialPixel(half, dashboard.speedDial(), 0.5, 174.375)));
}

} // namespace
