#include "MainWindow.h"

#include "BarGauge.h"
#include "NeedleGauge.h"
#include "Dashboard.h"
#include "NeedleGauge.h"
#include "SegmentNumberDisplay.h"
#include "SegmentTextDisplay.h"

#include "ErrorBox.h"
#include "HandoffQueue.h"
#include "PortHolder.h"
#include "ProgramIcon.h"
#include "InvalidFloatOperation.h"
#include "SocketError.h"
#include "UdpListener.h"
#include "DatagramBuffer.h"
#include "../telemetry/SocketLookup.h"

#include <QApplication>
#include <QScreen>
#include <QTest>
#include <QTimer>
#include <arpa/inet.h>
#include <condition_variable>
#include <cstring>
#include <functional>
#include <limits>
#include <gtest/gtest.h>
#include <mutex>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

namespace {

// Whether this process has a UDP socket bound to port 4000: the window's
// listener, when no PortHolder is about.
bool listeningOn4000() { return udpSocketOnPort(4000) >= 0; }

// Records error boxes instead of showing them, and what was visible then.
class MainWindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        previous_ = setErrorBoxPresenter([this](const ErrorBoxRequest& r) {
            boxes_.push_back(r);
            windowVisibleAtBox_ = window_ && window_->isVisible();
        });
    }
    void TearDown() override { setErrorBoxPresenter(previous_); }

    void show() {
        window_->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window_.get()));
    }
    bool fullScreen() const {
        return window_->windowFlags().testFlag(Qt::FramelessWindowHint) &&
               window_->windowState().testFlag(Qt::WindowFullScreen);
    }

    HandoffQueue queue_;
    std::unique_ptr<MainWindow> window_ = std::make_unique<MainWindow>(queue_);
    std::vector<ErrorBoxRequest> boxes_;
    bool windowVisibleAtBox_ = false;

private:
    ErrorBoxPresenter previous_;
};

TEST_F(MainWindowTest, LayoutOfTheWindow) {
    EXPECT_EQ(window_->windowTitle(), QStringLiteral("Tachyboard 0.1B iPhone/Touch 4 960x480 -> 320x480  KORVATH"));
    EXPECT_EQ(window_->pos(), QPoint(265, 160)); // a window's pos() is its outer corner
    EXPECT_EQ(window_->size(), QSize(480, 320));
    EXPECT_EQ(window_->palette().color(QPalette::Window), window_->palette().color(QPalette::WindowText));
    EXPECT_TRUE(window_->autoFillBackground());
    EXPECT_EQ(window_->font().pixelSize(), 11);
    EXPECT_EQ(window_->layoutDirection(), Qt::LeftToRight);
    EXPECT_FALSE(window_->windowIcon().isNull());
    EXPECT_FALSE(window_->isVisible());
    EXPECT_FALSE(window_->windowFlags().testFlag(Qt::FramelessWindowHint));
    EXPECT_EQ(window_->windowState(), Qt::WindowNoState);
    EXPECT_EQ(window_->dashboard()->parentWidget(), window_.get());
    // The instruments whole, one pixel past the client area's right and bottom edges.
    EXPECT_EQ(window_->dashboard()->geometry(), QRect(0, 0, 481, 321));

    // Built inactive: the start comes after construction.
    EXPECT_FALSE(listeningOn4000());
}

// The larger sizes are installed as files for the desktop's theme (the
// package test checks them), not compiled in.
TEST(ProgramIcon, TheWindowSizesAreInTheResources) {
    EXPECT_FALSE(programIcon().isNull()); // also loads the resources
    for (int size : {16, 32, 48, 64})
        EXPECT_EQ(QPixmap(QStringLiteral(":/icons/tachyboard-%1.png").arg(size)).size(), QSize(size, size)) << size;
}

TEST_F(MainWindowTest, CharacterKeyCoversTheWholeScreenWithTheInstrumentsInPlace) {
    show();
    std::vector<std::pair<QWidget*, QRect>> instruments;
    for (QWidget* child : window_->findChildren<QWidget*>()) instruments.emplace_back(child, child->geometry());

    QTest::keyClick(window_.get(), Qt::Key_A);
    // X11 maximizes over the work area only; full screen covers the panels too.
    EXPECT_TRUE(fullScreen());
    EXPECT_TRUE(window_->isVisible());
    EXPECT_EQ(window_->maximumSize(), QSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX));
    EXPECT_TRUE(QTest::qWaitFor([&] { return window_->geometry() == window_->screen()->geometry(); }, 5000))
        << "covers " << window_->geometry().width() << "x" << window_->geometry().height();
    for (const auto& [child, geometry] : instruments) EXPECT_EQ(child->geometry(), geometry);
    EXPECT_EQ(window_->dashboard()->parentWidget(), window_.get());
    // The instruments that reach past 480x320 show there as they draw
    // themselves: the bar's right frame in column 480, the turbo dial's
    // lowest row in row 320.
    const QImage picture = window_->grab().toImage();
    const QImage bar = window_->dashboard()->rpmBar()->grab().toImage();
    for (int y = 0; y < bar.height(); ++y) EXPECT_EQ(picture.pixel(480, y), bar.pixel(480, y)) << "bar, row " << y;
    QWidget* turbo = window_->dashboard()->turboDial();
    const QImage dial = turbo->grab().toImage();
    for (int x = 0; x < dial.width(); ++x)
        EXPECT_EQ(picture.pixel(turbo->x() + x, 320), dial.pixel(x, 144)) << "turbo dial, column " << x;

    // A second character changes nothing.
    const QRect covered = window_->geometry();
    QTest::keyClick(window_.get(), Qt::Key_B);
    EXPECT_EQ(window_->geometry(), covered);
    EXPECT_TRUE(fullScreen());
}

// Maximized, the frame fills the work area with the instruments at the top
// left; restored, the window is back at its size and place; maximized again,
// a key covers the whole screen.
TEST_F(MainWindowTest, MaximizedWithFrameFillsWorkAreaRestoresThenKeyGoesFullScreen) {
    const QRect workArea = window_->screen()->availableGeometry();
    const auto frameCovers = [&](const QRect& area) {
        return QTest::qWaitFor([&] { return window_->frameGeometry() == area; }, 5000);
    };
    window_->showMaximized();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window_.get()));
    EXPECT_TRUE(window_->windowState().testFlag(Qt::WindowMaximized));
    EXPECT_FALSE(window_->windowFlags().testFlag(Qt::FramelessWindowHint));
    EXPECT_TRUE(frameCovers(workArea)) << "the frame covers " << window_->frameGeometry().width() << "x"
                                       << window_->frameGeometry().height();
    EXPECT_EQ(window_->dashboard()->pos(), QPoint(0, 0));

    window_->showNormal();
    EXPECT_TRUE(QTest::qWaitFor([&] { return window_->size() == QSize(480, 320); }, 5000));
    EXPECT_EQ(window_->pos(), QPoint(265, 160));

    window_->showMaximized();
    EXPECT_TRUE(frameCovers(workArea));
    QTest::keyClick(window_.get(), Qt::Key_Space);
    EXPECT_TRUE(fullScreen());
}

TEST_F(MainWindowTest, KeyGoesFullScreenAgainAfterTheSystemRestored) {
    show();
    QTest::keyClick(window_.get(), Qt::Key_A);
    window_->setWindowState(Qt::WindowNoState); // the window manager restores it
    EXPECT_TRUE(window_->windowFlags().testFlag(Qt::FramelessWindowHint)); // no way back to the frame
    QTest::keyClick(window_.get(), Qt::Key_A);
    EXPECT_TRUE(fullScreen());
}

// The offscreen platform, like the framebuffer's, has no window manager to
// take Alt+F4: the window closes itself, in both states, and the program
// ends with 0.
TEST_F(MainWindowTest, AltF4ClosesWhereNoWindowManagerDoesInBothStates) {
    for (const bool fullScreenFirst : {false, true}) {
        SCOPED_TRACE(fullScreenFirst);
        window_ = std::make_unique<MainWindow>(queue_);
        show();
        if (fullScreenFirst) QTest::keyClick(window_.get(), Qt::Key_A);
        QTimer bound; // no close would hang the test
        bound.callOnTimeout([] { QCoreApplication::exit(1); });
        bound.start(10000);
        QTest::keyClick(window_.get(), Qt::Key_F4, Qt::AltModifier);
        EXPECT_EQ(QCoreApplication::exec(), 0);
        EXPECT_EQ(fullScreen(), fullScreenFirst); // Alt+F4 is no character key
        EXPECT_TRUE(boxes_.empty());
    }
}

TEST_F(MainWindowTest, OpensStraightInTheFullScreenView) {
    window_->showBorderlessFullScreen();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window_.get()));
    EXPECT_TRUE(fullScreen());
    EXPECT_EQ(window_->geometry(), window_->screen()->geometry());
    EXPECT_EQ(window_->dashboard()->pos(), QPoint(0, 0));
    QTest::keyClick(window_.get(), Qt::Key_A); // a key then changes nothing
    EXPECT_TRUE(fullScreen());
    EXPECT_EQ(window_->geometry(), window_->screen()->geometry());
}

TEST_F(MainWindowTest, ClickOnAnInstrumentLeavesTheFocusWithTheWindow) {
    show();
    QApplication::setActiveWindow(window_.get());
    window_->setFocus();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window_.get()));
    for (QWidget* child : window_->findChildren<QWidget*>()) {
        if (!child->isVisible()) continue;
        QTest::mouseClick(child, Qt::LeftButton);
        EXPECT_EQ(QApplication::focusWidget(), window_.get()) << child->metaObject()->className();
    }
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_A);
    EXPECT_TRUE(fullScreen());
}

TEST_F(MainWindowTest, PortTakenIsReportedBeforeTheWindowShowsAndTheWindowStillWorks) {
    PortHolder other;
    // Nothing of a failed start stays open.
    const std::size_t descriptors = openDescriptors();
    try {
        window_->startListening();
        FAIL() << "the start succeeded on a taken port";
    } catch (const Exception& e) {
        EXPECT_STREQ(e.what(), "Could not bind socket. Address and port are already in use.");
    }
    EXPECT_EQ(openDescriptors(), descriptors);

    reportErrors([&] { window_->startListening(); });
    ASSERT_EQ(boxes_.size(), 1u);
    EXPECT_EQ(boxes_[0].text, QStringLiteral("Could not bind socket. Address and port are already in use."));
    EXPECT_FALSE(windowVisibleAtBox_);
    EXPECT_EQ(openDescriptors(), descriptors);

    show();
    QTest::keyClick(window_.get(), Qt::Key_A);
    EXPECT_TRUE(fullScreen());
    window_->close(); // the stop of an inactive listener does nothing
    EXPECT_EQ(boxes_.size(), 1u);
}

// Notes when the receiving thread has queued a delivery, in place of the GUI's wake-up.
class QueuedDelivery {
public:
    explicit QueuedDelivery(HandoffQueue& queue) : queue_(queue) {
        previous_ = queue_.setWaker([this] {
            std::lock_guard lock(mutex_);
            queued_ = true;
            changed_.notify_all();
        });
    }
    ~QueuedDelivery() { queue_.setWaker(previous_); }
    bool wait() {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, std::chrono::seconds(10), [this] { return queued_; });
    }

private:
    HandoffQueue& queue_;
    std::function<void()> previous_;
    std::mutex mutex_;
    std::condition_variable changed_;
    bool queued_ = false;
};

std::vector<std::uint8_t> datagramWith(std::uint8_t gear, float rpm) {
    std::vector<std::uint8_t> bytes(96, 0);
    bytes[10] = gear;
    std::memcpy(&bytes[16], &rpm, 4);
    return bytes;
}

void sendToPort4000(const std::vector<std::uint8_t>& bytes) {
    const int fd = socket(AF_INET, SOCK_DGRAM, 0);
    ASSERT_GE(fd, 0);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(4000);
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    EXPECT_EQ(sendto(fd, bytes.data(), bytes.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof to),
              ssize_t(bytes.size()));
    close(fd);
}

TEST_F(MainWindowTest, ListensOnPort4000AndCloseStopsItAfterServingAQueuedDelivery) {
    QueuedDelivery queued(queue_);
    // Other developers' test runs on this machine may hold port 4000 for a moment.
    bool started = false;
    for (int attempt = 0; attempt < 60 && !started; ++attempt) {
        try {
            window_->startListening();
            started = true;
        } catch (const SocketError&) {
            QTest::qWait(500);
        }
    }
    if (!started) GTEST_SKIP() << "UDP port 4000 stays in use by another program";
    // All local addresses, port 4000, broadcasts accepted.
    const int fd = udpSocketOnPort(4000);
    ASSERT_GE(fd, 0);
    sockaddr_in bound{};
    socklen_t boundLength = sizeof bound;
    ASSERT_EQ(getsockname(fd, reinterpret_cast<sockaddr*>(&bound), &boundLength), 0);
    EXPECT_EQ(bound.sin_addr.s_addr, htonl(INADDR_ANY));
    int broadcast = 0;
    socklen_t length = sizeof broadcast;
    ASSERT_EQ(getsockopt(fd, SOL_SOCKET, SO_BROADCAST, &broadcast, &length), 0);
    EXPECT_NE(broadcast, 0);
    show();

    const auto datagram = datagramWith(4, 3000.0f);
    sendToPort4000(datagram);
    ASSERT_TRUE(queued.wait()) << "no delivery was queued";

    EXPECT_FALSE(window_->close()); // the window stays on screen until the teardown
    EXPECT_FALSE(listeningOn4000());
    // The queued delivery ran before the stop returned.
    EXPECT_EQ(window_->dashboard()->gearDisplay()->text(), "3");
    EXPECT_EQ(window_->dashboard()->rpmDial()->value(), 3000);
    EXPECT_TRUE(boxes_.empty());
}

TEST_F(MainWindowTest, DatagramHandlerStoresThePayloadIntoTheOnePacket) {
    // Speed 0x40404040 (3.0039 m/s) is 10 km/h.
    const std::uint8_t first[96] = {0x40, 0, 0, 0, 0, 0, 0, 0, 0, 0, 2, 0, 0x40, 0x40, 0x40, 0x40};
    DatagramBuffer whole(first, sizeof first);
    window_->handleDatagram(whole);
    EXPECT_EQ(window_->dashboard()->speedDigits()->value(), 10);
    const std::uint8_t payload[12] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 3, 0};
    DatagramBuffer payloadBuffer(payload, sizeof payload);
    window_->handleDatagram(payloadBuffer);
    EXPECT_EQ(window_->dashboard()->gearDisplay()->text(), "2");
    // Past a short payload the bytes stay: the speed is still the first datagram's.
    EXPECT_EQ(window_->dashboard()->speedDigits()->value(), 10);
    std::uint8_t rest[1];
    EXPECT_EQ(payloadBuffer.read(rest, sizeof rest), 0u) << "the payload was not read whole";
}

TEST_F(MainWindowTest, DatagramHandlerErrorsLeaveTheHandler) {
    auto datagram = datagramWith(2, std::numeric_limits<float>::quiet_NaN());
    const float turbo = 0.5f;
    std::memcpy(&datagram[20], &turbo, 4);
    DatagramBuffer payloadBuffer(datagram.data(), datagram.size());
    EXPECT_THROW(window_->handleDatagram(payloadBuffer), InvalidFloatOperation);
    EXPECT_TRUE(boxes_.empty()); // the listener drops them, without a box
    // The failed datagram is stored all the same: one that ends before the
    // turbo field shows the turbo it carried.
    const auto next = datagramWith(3, 1000.0f);
    DatagramBuffer head(next.data(), 20);
    window_->handleDatagram(head);
    EXPECT_EQ(window_->dashboard()->rpmDial()->value(), 1000);
    EXPECT_EQ(window_->dashboard()->turboDial()->value(), 0.5);
}

} // namespace
