#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>

// Synchronous hand-off of calls from other threads to the GUI thread.
// The queue's lock is never held while a call runs.
class HandoffQueue {
public:
    using Call = std::function<void()>;

    HandoffQueue();
    ~HandoffQueue();
    HandoffQueue(const HandoffQueue&) = delete;
    HandoffQueue& operator=(const HandoffQueue&) = delete;

    // Called, outside the lock, after a call has been queued: the GUI side
    // posts itself a wake-up here. Set it before any call is queued. Returns
    // the previous waker, so a new one can pass the wake-ups on.
    std::function<void()> setWaker(std::function<void()> waker);

    // Any thread but the GUI thread: queue the call, wake the GUI thread and
    // block until it has run there; an error it raised is raised again here.
    void callAndWait(const Call& call);

    // GUI thread: run every queued call in arrival order; returns how many ran.
    std::size_t runPending();

    // GUI thread: serve queued calls until done() is true, waking whenever a
    // call is queued or notify() is called, and at least every poll.
    void serveUntil(const std::function<bool()>& done,
                    std::chrono::milliseconds poll = std::chrono::milliseconds(1000));

    // Wakes a serveUntil so it checks done() again.
    void notify();

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};
