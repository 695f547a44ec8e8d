#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDialog>
#include <QEventLoop>
#include <QTimer>

#include <atomic>
#include <chrono>
#include <functional>
#include <future>
#include <thread>
#include <vector>

#include "InvalidFloatOperation.h"
#include "GuiHandoff.h"
#include "HandoffQueue.h"

namespace {

constexpr int LimitMs = 10000;

// Runs a Qt event loop until pred() holds or the time limit passes.
bool runLoopUntil(const std::function<bool()>& pred) {
    QEventLoop loop;
    QTimer check, deadline;
    QObject::connect(&check, &QTimer::timeout, &loop, [&] { if (pred()) loop.quit(); });
    QObject::connect(&deadline, &QTimer::timeout, &loop, &QEventLoop::quit);
    check.start(1);
    deadline.setSingleShot(true);
    deadline.start(LimitMs);
    if (!pred()) loop.exec();
    return pred();
}

// Waits without an event loop, so queued calls stay queued. The queue calls
// its waker once for every call it has queued.
bool waitQueued(const std::atomic<std::size_t>& queued, std::size_t n) {
    for (int i = 0; i < LimitMs; ++i) {
        if (queued >= n) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return false;
}

bool allReady(std::vector<std::future<void>>& senders) {
    for (auto& s : senders)
        if (s.wait_for(std::chrono::seconds(0)) != std::future_status::ready) return false;
    return true;
}

class GuiHandoffTest : public ::testing::Test {
protected:
    // Queues one call per sender thread in a known order while the GUI thread
    // dispatches nothing. The waker counts the calls queued and passes each
    // wake-up on to the hand-off's own.
    void queueInOrder(int count) {
        const auto wake = queue.setWaker({});
        queue.setWaker([this, wake] {
            ++queued;
            wake();
        });
        for (int i = 0; i < count; ++i) {
            senders.push_back(std::async(std::launch::async, [this, i] {
                queue.callAndWait([this, i] {
                    order.push_back(i);
                    onGui.push_back(std::this_thread::get_id() == gui);
                    depths.push_back(depth);
                });
            }));
            ASSERT_TRUE(waitQueued(queued, std::size_t(i) + 1));
        }
    }
    void TearDown() override {
        // Release any sender still blocked so the test ends instead of hanging.
        runLoopUntil([&] { return allReady(senders); });
    }

    HandoffQueue queue;
    GuiHandoff handoff{queue};
    std::atomic<std::size_t> queued{0};
    std::thread::id gui = std::this_thread::get_id();
    int depth = 0; // event loops running on the GUI thread
    std::vector<std::future<void>> senders;
    std::vector<int> order;
    std::vector<bool> onGui;
    std::vector<int> depths;
};

} // namespace

TEST_F(GuiHandoffTest, RunsQueuedCallsInArrivalOrderInsideANestedLoop) {
    bool innerDone = false;
    QTimer::singleShot(0, &handoff, [&] {
        ++depth;
        queueInOrder(4); // the wake-ups reach the inner loop first
        runLoopUntil([&] { return allReady(senders); });
        --depth;
        innerDone = true;
    });
    ++depth;
    ASSERT_TRUE(runLoopUntil([&] { return innerDone; }));
    --depth;
    EXPECT_EQ(order, (std::vector<int>{0, 1, 2, 3}));
    EXPECT_EQ(onGui, std::vector<bool>(4, true));
    EXPECT_EQ(depths, std::vector<int>(4, 2)) << "served by the inner loop";
}

TEST_F(GuiHandoffTest, ServesCallsWhileAModalDialogRuns) {
    QDialog dialog;
    QTimer check;
    QObject::connect(&check, &QTimer::timeout, &dialog, [&] {
        if (order.empty() && senders.empty()) queueInOrder(3);
        if (allReady(senders)) dialog.accept();
    });
    check.start(1);
    QTimer::singleShot(LimitMs, &dialog, &QDialog::reject);
    depth = 1;
    EXPECT_EQ(dialog.exec(), QDialog::Accepted);
    depth = 0;
    EXPECT_EQ(order, (std::vector<int>{0, 1, 2}));
    EXPECT_EQ(depths, std::vector<int>(3, 1));
}

TEST_F(GuiHandoffTest, ErrorOfTheCallGoesBackToTheSender) {
    auto sender = std::async(std::launch::async, [this] {
        try {
            queue.callAndWait([] { throw InvalidFloatOperation(); });
        } catch (const Exception& e) {
            return std::string(e.className()) + ": " + e.what();
        }
        return std::string("no error");
    });
    ASSERT_TRUE(runLoopUntil([&] { return sender.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }));
    EXPECT_EQ(sender.get(), "EInvalidOp: Invalid floating point operation");
}

TEST_F(GuiHandoffTest, LosesNoWakeUpUnderConcurrentSenders) {
    // Only posted wake-ups drive the calls here: one lost leaves a sender
    // blocked until the time limit.
    constexpr int senderCount = 4, callCount = 300;
    std::vector<std::vector<int>> seen(senderCount);
    std::atomic<int> running{0};
    bool overlapped = false;
    for (int s = 0; s < senderCount; ++s)
        senders.push_back(std::async(std::launch::async, [&, s] {
            for (int i = 0; i < callCount; ++i)
                queue.callAndWait([&, s, i] {
                    if (running.fetch_add(1) != 0) overlapped = true;
                    seen[s].push_back(i);
                    running.fetch_sub(1);
                });
        }));
    ASSERT_TRUE(runLoopUntil([&] { return allReady(senders); }));
    EXPECT_FALSE(overlapped);
    std::vector<int> expected(callCount);
    for (int i = 0; i < callCount; ++i) expected[i] = i;
    for (const auto& calls : seen) EXPECT_EQ(calls, expected);
}

TEST(GuiHandoff, CallsQueuedBeforeItExistsRunOnceItDoes) {
    HandoffQueue queue;
    std::atomic<std::size_t> queued{0};
    queue.setWaker([&] { ++queued; });
    int ran = 0;
    auto sender = std::async(std::launch::async, [&] { queue.callAndWait([&] { ++ran; }); });
    ASSERT_TRUE(waitQueued(queued, 1));
    GuiHandoff handoff{queue};
    ASSERT_TRUE(runLoopUntil([&] { return sender.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }));
    EXPECT_EQ(ran, 1);
}
