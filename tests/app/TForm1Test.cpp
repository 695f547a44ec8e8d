/*
 * Drives a real TForm1 through its window states, keys, clicks and UDP listener. The fixture
 * builds the form, records error boxes through a replaced presenter and resets the global Packet,
 * into which the datagram handler writes. FormCreate starts the listener and lets a failure out as
 * an exception, DoCreate turns the same failure into a box, and closing the form stops the
 * listener. Received datagrams pass through THandoffQueue::Main(), whose waker one test replaces
 * to learn when a delivery is waiting.
 */
#include "TForm1.h"

#include "ErrorBox.h"
#include "HandoffQueue.h"
#include "PortHolder.h"
#include "ProgramIcon.h"
#include "Startup.h"
#include "TIdUDPServer.h"
#include "TStream.h"

#include <QApplication>
#include <QScreen>
#include <QTest>
#include <arpa/inet.h>
#include <condition_variable>
#include <cstring>
#include <gtest/gtest.h>
#include <mutex>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

namespace {

// Records error boxes instead of showing them, and what was visible then.
class FormTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The presenter captures this fixture, so TearDown must put the old one back before the
        // fixture is destroyed.
        previous_ = SetErrorBoxPresenter([this](const ErrorBoxRequest& r) {
            boxes_.push_back(r);
            windowVisibleAtBox_ = form_ && form_->isVisible();
        });
        // Packet is global and outlives the fixture; without the reset a test would see the bytes
        // an earlier one stored.
        Packet = OutGaugePacket{};
    }
    void TearDown() override { SetErrorBoxPresenter(previous_); }

    void ShowForm() {
        form_->show();
        // A failed ASSERT leaves only this helper; the calling test goes on.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(form_.get()));
    }

    std::unique_ptr<TForm1> form_ = std::make_unique<TForm1>();
    std::vector<ErrorBoxRequest> boxes_;
    bool windowVisibleAtBox_ = false;

private:
    ErrorBoxPresenter previous_;
};

TEST_F(FormTest, LayoutOfTheWindow) {
    EXPECT_EQ(form_->windowTitle(), QStringLiteral("Tachyboard 0.1B iPhone/Touch 4 960x480 -> 320x480  KORVATH"));
    EXPECT_EQ(form_->pos(), QPoint(265, 160)); // a window's pos() is its outer corner
    EXPECT_EQ(form_->size(), QSize(480, 320));
    // The frame cannot be dragged to another size.
    EXPECT_EQ(form_->minimumSize(), QSize(480, 320));
    EXPECT_EQ(form_->maximumSize(), QSize(480, 320));
    // Compares the two roles with each other, so it fixes that they match and not which colour
    // they have.
    EXPECT_EQ(form_->palette().color(QPalette::Window), form_->palette().color(QPalette::WindowText));
    EXPECT_TRUE(form_->autoFillBackground());
    EXPECT_EQ(form_->font().pixelSize(), 11);
    EXPECT_EQ(form_->layoutDirection(), Qt::LeftToRight);
    EXPECT_FALSE(form_->windowIcon().isNull());
    EXPECT_FALSE(form_->isVisible());
    EXPECT_EQ(form_->BorderStyle(), bsSingle);
    EXPECT_EQ(form_->WindowState(), wsNormal);

    // Built inactive: FormCreate starts it.
    ASSERT_TRUE(form_->IdUDPServer1);
    EXPECT_FALSE(form_->IdUDPServer1->Active());
}

TEST(ProgramIcon, EverySizeIsThere) {
    // QIcon scales pixmaps down but not up, so a size above the largest one held comes back
    // smaller and fails.
    const QIcon icon = ProgramIcon();
    for (int size : {16, 32, 48, 64, 128, 256})
        EXPECT_EQ(icon.pixmap(QSize(size, size)).size(), QSize(size, size)) << size;
}

TEST_F(FormTest, BorderlessKeepsOuterRectangleStateAndControls) {
    ShowForm();
    // Taken while the frame is still there: without it, the client area must fill exactly this
    // outer rectangle.
    const QRect outer = form_->frameGeometry();
    std::vector<std::pair<QWidget*, QRect>> controls;
    for (QWidget* child : form_->findChildren<QWidget*>()) controls.emplace_back(child, child->geometry());

    form_->SetBorderStyle(bsNone);
    EXPECT_TRUE(form_->windowFlags().testFlag(Qt::FramelessWindowHint));
    // Qt hides a widget when its window flags change, so the form has to be shown again
    // afterwards.
    EXPECT_TRUE(form_->isVisible());
    EXPECT_EQ(form_->geometry(), outer);
    EXPECT_EQ(form_->WindowState(), wsNormal);
    for (const auto& [child, geometry] : controls) {
        EXPECT_EQ(child->parentWidget(), form_.get());
        EXPECT_EQ(child->geometry(), geometry);
    }
}

TEST_F(FormTest, CharacterKeyCoversTheWholeScreen) {
    ShowForm();
    QTest::keyClick(form_.get(), Qt::Key_A);
    EXPECT_EQ(form_->BorderStyle(), bsNone);
    EXPECT_EQ(form_->WindowState(), wsMaximized);
    EXPECT_TRUE(form_->windowFlags().testFlag(Qt::FramelessWindowHint));
    // X11 maximizes over the work area only; full screen covers the panels too.
    EXPECT_TRUE(form_->windowState().testFlag(Qt::WindowFullScreen));
    EXPECT_TRUE(form_->isVisible());
    // The fixed 480x320 limit has to be lifted, or the window could not grow to the screen.
    EXPECT_EQ(form_->maximumSize(), QSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX));
    // The window system may apply the new geometry later, so this waits up to five seconds.
    EXPECT_TRUE(QTest::qWaitFor([&] { return form_->geometry() == form_->screen()->geometry(); }, 5000))
        << "covers " << form_->geometry().width() << "x" << form_->geometry().height();

    // A second character changes nothing.
    const QRect covered = form_->geometry();
    QTest::keyClick(form_.get(), Qt::Key_B);
    EXPECT_EQ(form_->geometry(), covered);
    EXPECT_EQ(form_->WindowState(), wsMaximized);
}

TEST_F(FormTest, StoredStateFollowsTheSystem) {
    ShowForm();
    // This is QWidget's own setter, not the form's SetWindowState, so the form must take its
    // stored state from the change itself.
    form_->setWindowState(Qt::WindowMinimized);
    EXPECT_EQ(form_->WindowState(), wsMinimized);
    form_->setWindowState(Qt::WindowMaximized);
    EXPECT_EQ(form_->WindowState(), wsMaximized);
    EXPECT_EQ(form_->maximumSize(), QSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX)); // free to fill the work area
    form_->setWindowState(Qt::WindowNoState);
    EXPECT_EQ(form_->WindowState(), wsNormal);
    // The size limit lifted for the maximized state is back.
    EXPECT_EQ(form_->maximumSize(), QSize(480, 320));
}

TEST_F(FormTest, MaximizedWithFrameFillsWorkAreaThenKeyGoesFullScreen) {
    // Set before the first show, so the window opens maximized.
    form_->SetWindowState(WindowStateForShowCommand(3));
    ShowForm();
    EXPECT_TRUE(form_->windowState().testFlag(Qt::WindowMaximized));
    EXPECT_FALSE(form_->windowFlags().testFlag(Qt::FramelessWindowHint));
    EXPECT_EQ(form_->WindowState(), wsMaximized);

    QTest::keyClick(form_.get(), Qt::Key_Space);
    EXPECT_EQ(form_->BorderStyle(), bsNone);
    // WindowState() is wsMaximized both before and after the key; only the border style and Qt's
    // own state tell the two views apart.
    EXPECT_TRUE(form_->windowState().testFlag(Qt::WindowFullScreen));
}

TEST_F(FormTest, KeyMaximizesAgainAfterTheSystemRestored) {
    ShowForm();
    QTest::keyClick(form_.get(), Qt::Key_A);
    form_->setWindowState(Qt::WindowNoState); // the window manager restores it
    EXPECT_EQ(form_->WindowState(), wsNormal);
    EXPECT_EQ(form_->BorderStyle(), bsNone); // no way back to the frame
    // The border is already bsNone here, so the key must still act on the state alone.
    QTest::keyClick(form_.get(), Qt::Key_A);
    EXPECT_EQ(form_->WindowState(), wsMaximized);
    EXPECT_TRUE(form_->windowState().testFlag(Qt::WindowFullScreen));
}

TEST(ShowCommand, OnlyMaximizedAndMinimizedAreHonoured) {
    EXPECT_EQ(WindowStateForShowCommand(3), wsMaximized);
    EXPECT_EQ(WindowStateForShowCommand(7), wsMinimized);
    // With 3 and 7 above, this covers every value from 0 to 11.
    for (int other : {0, 1, 2, 4, 5, 6, 8, 9, 10, 11}) EXPECT_EQ(WindowStateForShowCommand(other), wsNormal) << other;
    EXPECT_EQ(WindowStateForShowCommand(std::nullopt), wsNormal);
}

TEST_F(FormTest, ClickOnAControlLeavesTheFocusWithTheWindow) {
    ShowForm();
    // Qt reports no focus widget while no window of the program is active, so the form is
    // activated first.
    QApplication::setActiveWindow(form_.get());
    form_->setFocus();
    ASSERT_TRUE(QTest::qWaitForWindowActive(form_.get()));
    for (QWidget* child : form_->findChildren<QWidget*>()) {
        if (!child->isVisible()) continue;
        QTest::mouseClick(child, Qt::LeftButton);
        EXPECT_EQ(QApplication::focusWidget(), form_.get()) << child->objectName().toStdString();
    }
    // Sent to whichever widget has the focus, as typed input would be.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_A);
    EXPECT_EQ(form_->BorderStyle(), bsNone);
}

TEST_F(FormTest, PortTakenIsReportedBeforeTheWindowShowsAndTheWindowStillWorks) {
    PortHolder other;
    try {
        // Called directly, the start lets its exception out to the caller.
        form_->FormCreate(form_.get());
        FAIL() << "the start succeeded on a taken port";
    } catch (const Exception& e) {
        EXPECT_STREQ(e.what(), "Could not bind socket. Address and port are already in use.");
    }
    EXPECT_FALSE(form_->IdUDPServer1->Active());

    // The same failing start again, now reported. The count of one also shows that the direct call
    // above made no box.
    form_->DoCreate();
    ASSERT_EQ(boxes_.size(), 1u);
    EXPECT_EQ(boxes_[0].Text, QStringLiteral("Could not bind socket. Address and port are already in use."));
    EXPECT_FALSE(windowVisibleAtBox_);
    EXPECT_FALSE(form_->IdUDPServer1->Active());

    ShowForm();
    QTest::keyClick(form_.get(), Qt::Key_A);
    EXPECT_EQ(form_->BorderStyle(), bsNone);
    form_->close(); // the stop of an inactive listener does nothing
    EXPECT_EQ(boxes_.size(), 1u);
    EXPECT_FALSE(form_->isVisible());
}

// Notes when the receiving thread has queued a delivery, in place of the GUI's wake-up.
class QueuedDelivery {
public:
    QueuedDelivery() {
        // With the GUI's wake-up replaced, nothing prompts the main thread to serve the queue, so
        // the delivery is still waiting when the form closes.
        THandoffQueue::Main().SetWaker([this] {
            std::lock_guard lock(mutex_);
            queued_ = true;
            changed_.notify_all();
        });
    }
    // The waker captures this object and must not outlast it.
    ~QueuedDelivery() { THandoffQueue::Main().SetWaker({}); }
    bool Wait() {
        std::unique_lock lock(mutex_);
        // The condition covers a delivery queued before the wait began as well as a spurious
        // wake-up; false means ten seconds passed without one.
        return changed_.wait_for(lock, std::chrono::seconds(10), [this] { return queued_; });
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    bool queued_ = false;
};

// Builds 96 zero bytes with the gear at offset 10 and the rpm as a float in bytes 16 to 19, in the
// machine's own byte order.
std::vector<std::uint8_t> Datagram(std::uint8_t gear, float rpm) {
    std::vector<std::uint8_t> bytes(96, 0);
    bytes[10] = gear;
    std::memcpy(&bytes[16], &rpm, 4);
    return bytes;
}

// Returns void because ASSERT_GE needs it. The loopback address reaches the listener, which is
// bound to all local addresses.
void SendToPort4000(const std::vector<std::uint8_t>& bytes) {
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

TEST_F(FormTest, ListensOnPort4000AndCloseStopsItAfterServingAQueuedDelivery) {
    QueuedDelivery queued;
    // Other developers' test runs on this machine may hold port 4000 for a moment.
    for (int attempt = 0; attempt < 60 && !form_->IdUDPServer1->Active(); ++attempt) {
        try {
            // Retried on socket errors only, 60 times at half-second intervals, so for about 30
            // seconds; any other exception fails the test.
            form_->FormCreate(form_.get());
        } catch (const EIdSocketError&) {
            QTest::qWait(500);
        }
    }
    if (!form_->IdUDPServer1->Active()) GTEST_SKIP() << "UDP port 4000 stays in use by another program";
    // All local addresses, port 4000, broadcasts accepted.
    const TIdSocketHandle& binding = *form_->IdUDPServer1->Binding();
    EXPECT_EQ(binding.IP, "0.0.0.0");
    EXPECT_EQ(binding.Port, 4000);
    int broadcast = 0;
    socklen_t length = sizeof broadcast;
    // Asks the socket itself, so the option is known to have reached the system.
    ASSERT_EQ(getsockopt(binding.Handle(), SOL_SOCKET, SO_BROADCAST, &broadcast, &length), 0);
    EXPECT_NE(broadcast, 0);
    ShowForm();

    const auto datagram = Datagram(4, 3000.0f);
    SendToPort4000(datagram);
    ASSERT_TRUE(queued.Wait()) << "no delivery was queued";

    // No event loop has run since the datagram was sent, so closing must both stop the listener
    // and run the waiting delivery.
    EXPECT_TRUE(form_->close()); // not the main window: it hides
    EXPECT_FALSE(form_->IdUDPServer1->Active());
    EXPECT_TRUE(std::equal(datagram.begin(), datagram.end(), Packet.Bytes.begin()))
        << "the queued delivery did not run before the stop returned";
    EXPECT_TRUE(boxes_.empty());
}

TEST_F(FormTest, DatagramHandlerStoresThePayloadIntoTheOnePacket) {
    Packet.Bytes.fill(0x40); // 0x40404040 is a finite float: the rest derives cleanly
    // Twelve bytes, fewer than the packet holds: bytes 0 to 11 are replaced, with gear 3 at offset
    // 10, and from byte 12 on the 0x40 filling stays.
    const std::uint8_t payload[12] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 3, 0};
    TStream stream(payload, sizeof payload);
    TIdSocketHandle binding;
    form_->IdUDPServer1UDPRead(form_->IdUDPServer1.get(), stream, binding);
    EXPECT_EQ(Packet.Gear(), 3);
    EXPECT_EQ(Packet.Bytes[0], 0);
    EXPECT_EQ(Packet.Bytes[12], 0x40); // past a short payload the bytes stay
    // The handler read the stream to its end, all 12 bytes.
    EXPECT_EQ(stream.Position(), sizeof payload);
}

TEST_F(FormTest, DatagramHandlerErrorsLeaveTheHandler) {
    // The NaN goes into the rpm field, beside a valid gear of 2.
    const auto datagram = Datagram(2, std::numeric_limits<float>::quiet_NaN());
    TStream stream(datagram.data(), datagram.size());
    TIdSocketHandle binding;
    EXPECT_THROW(form_->IdUDPServer1UDPRead(form_->IdUDPServer1.get(), stream, binding), EInvalidOp);
    EXPECT_TRUE(boxes_.empty()); // the listener drops them, without a box
    // The payload was stored before the error arose, so the packet keeps the new gear although the
    // handler threw.
    EXPECT_EQ(Packet.Gear(), 2);
}

TEST(MainForm, GlobalIsSetWhileBuildingAndClearedWithTheWindow) {
    // The caller owns the returned form; the unique_ptr deletes it at reset(), and that must also
    // clear Form1.
    std::unique_ptr<TForm1> form(CreateMainForm());
    EXPECT_EQ(Form1, form.get());
    form.reset();
    EXPECT_EQ(Form1, nullptr);
}

} // namespace
