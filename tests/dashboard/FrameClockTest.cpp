#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTest>
#include <QWidget>
#include <cmath>
#include <limits>
#include <utility>
#include <vector>

#include "FrameClock.h"
#include "PaintCounter.h"
#include "NeedleGauge.h"

namespace {

TEST(FrameSchedule, KeepsTheCadenceWhileChangesComeAndStartsAfreshAfterQuiet) {
    FrameSchedule schedule(10);
    struct Step {
        std::int64_t requestAt, nextFrameAt, sentAt;
    } const steps[] = {
        {100, 100, 100}, // the first change goes out at once
        {105, 110, 111}, // the next waits for the frame; the timer is late
        {112, 120, 120}, // counted from 110, when that frame was due
        {200, 130, 200}, // after a quiet spell, at once
        {215, 210, 215}, // due already: at once, and on the cadence of 200
        {216, 220, 220},
    };
    for (const auto& s : steps) {
        SCOPED_TRACE(s.requestAt);
        EXPECT_EQ(schedule.nextFrameAt(s.requestAt), s.nextFrameAt);
        schedule.frameSent(s.sentAt);
    }
}

TEST(FrameSchedule, PeriodFollowsTheRefreshRateOr60Hz) {
    struct {
        double hz;
        std::int64_t periodNs;
    } const cases[] = {{60, 16'666'667}, {144, 6'944'444}, {50, 20'000'000}, {0, 16'666'667},
                       {-1, 16'666'667}, {1e9, 16'666'667}, {std::numeric_limits<double>::quiet_NaN(), 16'666'667}};
    for (const auto& c : cases) EXPECT_EQ(framePeriodNs(c.hz), c.periodNs) << c.hz;
}

class FrameClockOnScreen : public ::testing::Test {
protected:
    void SetUp() override {
        window.resize(200, 200);
        gauge = new NeedleGauge(&window);
        gauge->setRange(0, 1000);
        ASSERT_TRUE(showSettled(window));
    }
    QWidget window;
    NeedleGauge* gauge = nullptr;
};

TEST_F(FrameClockOnScreen, AChangeAfterQuietIsPaintedOnTheNextPass) {
    PaintCounter counter{gauge};
    gauge->setValue(500);
    QCoreApplication::processEvents();
    EXPECT_EQ(counter.paints, 1);
}

TEST_F(FrameClockOnScreen, ChangesFasterThanTheScreenArePaintedOncePerFrame) {
    PaintCounter counter{gauge};
    const double periodMs = framePeriodNs(window.screen()->refreshRate()) / 1e6;
    QElapsedTimer elapsed;
    elapsed.start();
    int changes = 0;
    while (elapsed.elapsed() < 300) {
        gauge->setValue(++changes % 1000);
        QCoreApplication::processEvents();
    }
    letFramesGo();
    // However fast the changes, no more frames than the screen shows (the
    // first goes out at once, the last may follow the loop's end).
    const int frames = counter.paints;
    EXPECT_GE(frames, 2);
    EXPECT_LE(frames, int(std::ceil(elapsed.elapsed() / periodMs)) + 2);
    EXPECT_GT(changes, frames);
}

TEST_F(FrameClockOnScreen, TellsEachFrameAfterItIsPaintedWithItsAreaInTheWindow) {
    gauge->move(30, 20);
    gauge->resize(100, 100);
    letFramesGo();
    PaintCounter counter{gauge};
    std::vector<std::pair<QRect, int>> frames; // area, the gauge's paints by then
    QObject::connect(&FrameClock::of(gauge), &FrameClock::framePainted, &window,
                     [&](const QRegion& region) { frames.emplace_back(region.boundingRect(), counter.paints); });
    // The first change goes out on the next pass, later ones at the frame pace.
    // The second frame is awaited, not timed: a loaded machine may paint the
    // layout's frame late enough that the first change joins the paced one.
    gauge->setValue(300);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !frames.empty(); }, 5000));
    for (int value : {600, 900}) {
        gauge->setValue(value);
        QCoreApplication::processEvents();
    }
    ASSERT_TRUE(QTest::qWaitFor([&] { return frames.size() >= 2; }, 5000));
    letFramesGo();
    for (std::size_t i = 0; i < frames.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_TRUE(QRect(30, 20, 100, 100).contains(frames[i].first)) << frames[i].first.x() << "," << frames[i].first.y();
        EXPECT_FALSE(frames[i].first.isEmpty());
        EXPECT_EQ(frames[i].second, int(i) + 1); // painted before it was told
    }
}

} // namespace
