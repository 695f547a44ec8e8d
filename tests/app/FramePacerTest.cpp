#include "FramePacer.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QPaintEvent>
#include <QTest>
#include <QWidget>
#include <gtest/gtest.h>

namespace {

// A child that records the value it last painted, as an instrument would.
class Dial : public QWidget {
public:
    using QWidget::QWidget;
    int value = 0;
    int painted = -1;
    int paints = 0;
protected:
    void paintEvent(QPaintEvent*) override {
        painted = value;
        ++paints;
    }
};

class FramePacerTest : public ::testing::Test {
protected:
    void SetUp() override {
        window_.resize(200, 100);
        dial_ = new Dial(&window_);
        dial_->setGeometry(0, 0, 100, 100);
        new TFramePacer(&window_);
        window_.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window_));
        ASSERT_TRUE(WaitFor([&] { return dial_->paints > 0; }));
    }

    // Serves events until cond holds or two seconds have passed.
    static bool WaitFor(const std::function<bool()>& cond) {
        QElapsedTimer t;
        t.start();
        while (!cond()) {
            if (t.elapsed() > 2000) return false;
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        }
        return true;
    }

    void Set(int v, bool now) {
        dial_->value = v;
        if (now) dial_->repaint(); else dial_->update();
        QCoreApplication::processEvents();
    }

    QWidget window_;
    Dial* dial_ = nullptr;
};

// Updates that come faster than frames are held, never dropped: the last
// value reaches the screen, whether the burst ends right after a repaint or
// while a request is held. A repaint() is paced like an update(): Qt sends
// it as an update request too (QProgressBar::setValue makes one).
TEST_F(FramePacerTest, BurstEndsPaintedWithTheLastValue) {
    for (bool now : {false, true}) {
        for (int burst : {1, 2, 3, 50, 500}) {
            const int first = dial_->value + 1;
            for (int i = 0; i < burst; ++i) Set(first + i, now);
            const int last = first + burst - 1;
            EXPECT_TRUE(WaitFor([&] { return dial_->painted == last; }))
                << "burst of " << burst << (now ? " repaints" : " updates");
        }
    }
}

}  // namespace
