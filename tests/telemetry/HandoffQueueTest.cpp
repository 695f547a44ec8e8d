/*
 * Checks the queue through which threads hand calls to a serving thread and block until those have
 * run there. Senders enter through callAndWait; the serving side runs what is waiting with
 * runPending, or stays in serveUntil until its condition holds. The waker, called when a call is
 * queued, lets the tests know that a sender has arrived before they go on.
 */
#include "ListenerTestSupport.h"

#include "InvalidFloatOperation.h"

using namespace listener_test;

namespace {

// Queues one call per sender thread, each only after the previous one is
// queued, so the arrival order is known. Threads stay blocked until served.
class QueuedSenders {
public:
    QueuedSenders(HandoffQueue& queue, int count, std::function<void(int)> call) {
        // The waker keeps a pointer to this object, so the queue must not be given another call
        // after the object is gone.
        queue.setWaker([this] { queued_.update([this] { ++wakes_; }); });
        for (int i = 0; i < count; ++i) {
            // The future of std::async blocks in its destructor until the thread ends, so the
            // calls must be served before this object goes out of scope.
            senders_.push_back(std::async(std::launch::async, [&queue, call, i] {
                queue.callAndWait([&] { call(i); });
            }));
            if (!queued_.waitFor([&] { return wakes_ == i + 1; })) stuck("queueing a call");
        }
    }
    void join() {
        // The first pass waits with a limit, since get alone could block forever; get then raises
        // any error a sender ended with.
        for (auto& s : senders_)
            if (s.wait_for(TimeLimit) != std::future_status::ready) stuck("sender release");
        for (auto& s : senders_) s.get();
    }

private:
    Signal queued_;
    // Guarded by the lock inside queued_: both the increment and the comparison run under it.
    int wakes_ = 0;
    std::vector<std::future<void>> senders_;
};

} // namespace

TEST(HandoffQueue, RunsCallsOfSeveralSendersInArrivalOrderOnTheServingThread) {
    HandoffQueue queue;
    std::vector<int> order;
    std::vector<std::thread::id> threads;
    QueuedSenders senders(queue, 5, [&](int i) {
        order.push_back(i);
        threads.push_back(std::this_thread::get_id());
    });
    // The calls run inside runPending on this thread, so order and threads need no lock. Its
    // result is the number of calls run.
    EXPECT_EQ(queue.runPending(), 5u);
    senders.join();
    EXPECT_EQ(order, (std::vector<int>{0, 1, 2, 3, 4}));
    for (auto id : threads) EXPECT_EQ(id, std::this_thread::get_id());
    EXPECT_EQ(queue.runPending(), 0u);
}

TEST(HandoffQueue, NestedRunKeepsArrivalOrder) {
    HandoffQueue queue;
    std::vector<int> order;
    QueuedSenders senders(queue, 3, [&](int i) {
        order.push_back(i);
        // Call 0 has recorded itself before it serves the queue again, so 1 and 2 must come after
        // it, whichever run takes them.
        if (i == 0) queue.runPending(); // the first call spins a loop of its own
    });
    queue.runPending();
    senders.join();
    EXPECT_EQ(order, (std::vector<int>{0, 1, 2}));
}

TEST(HandoffQueue, ErrorOfTheCallIsRaisedAgainInTheSender) {
    TestGui gui;
    struct Case {
        std::function<void()> raise;
        std::string message;
    } cases[] = {
        {[] { throw InvalidFloatOperation(); }, "Invalid floating point operation"},
        {[] { throw std::runtime_error("plain"); }, "plain"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.message);
        auto sender = std::async(std::launch::async, [&] {
            try {
                // The call throws on the GUI thread, yet the error has to come out of callAndWait
                // here, in the sender.
                gui.queue.callAndWait(c.raise);
            } catch (const std::exception& e) {
                return std::string(e.what());
            }
            return std::string("no error");
        });
        ASSERT_EQ(sender.wait_for(TimeLimit), std::future_status::ready);
        EXPECT_EQ(sender.get(), c.message);
    }
    // The class survives the trip, not only the text.
    auto sender = std::async(std::launch::async, [&] {
        try {
            gui.queue.callAndWait([] { throw InvalidFloatOperation(); });
        } catch (const Exception& e) {
            return std::string(e.className());
        }
        return std::string("no error");
    });
    ASSERT_EQ(sender.wait_for(TimeLimit), std::future_status::ready);
    EXPECT_EQ(sender.get(), "EInvalidOp");
}

TEST(HandoffQueue, LockIsFreeWhileACallRuns) {
    // A call that waits for another sender to queue its call would deadlock
    // if the queue's lock were held around it.
    TestGui gui;
    Signal second;
    bool queued = false;
    gui.queue.setWaker([&] { second.update([&] { queued = true; }); });
    std::future<void> other;
    auto first = std::async(std::launch::async, [&] {
        gui.queue.callAndWait([&] {
            // Kept in a variable outside the call: a local future would wait in its destructor for
            // a call that cannot be served until this one returns.
            other = std::async(std::launch::async, [&] { gui.queue.callAndWait([] {}); });
            EXPECT_TRUE(second.waitFor([&] { return queued; }));
        });
    });
    ASSERT_EQ(first.wait_for(TimeLimit), std::future_status::ready);
    first.get();
    ASSERT_EQ(other.wait_for(TimeLimit), std::future_status::ready);
}

TEST(HandoffQueue, ServeUntilReturnsOnNotifyAndServesMeanwhile) {
    HandoffQueue queue;
    std::atomic<bool> done{false};
    int served = 0;
    auto worker = std::async(std::launch::async, [&] {
        queue.callAndWait([&] { ++served; });
        // Set before notify, so that the condition already holds when serveUntil wakes to test it.
        done = true;
        queue.notify();
    });
    // A long poll: only the queued call and the notification can end it in time.
    auto guiSide = std::async(std::launch::async, [&] {
        queue.serveUntil([&] { return done.load(); }, std::chrono::minutes(10));
    });
    ASSERT_EQ(guiSide.wait_for(TimeLimit), std::future_status::ready);
    ASSERT_EQ(worker.wait_for(TimeLimit), std::future_status::ready);
    // A plain int is enough: it is read only after both futures are ready, when the call that
    // changes it has finished.
    EXPECT_EQ(served, 1);
}
