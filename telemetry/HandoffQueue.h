#pragma once

#include <chrono>
#include <cstddef>
#include <functional>

// Synchronous hand-off of calls from other threads to the GUI thread.
// The queue's lock is never held while a call runs.
class THandoffQueue {
public:
    using Call = std::function<void()>;

    THandoffQueue();
    ~THandoffQueue();
    THandoffQueue(const THandoffQueue&) = delete;
    THandoffQueue& operator=(const THandoffQueue&) = delete;

    // The process's queue for its GUI thread.
    static THandoffQueue& Main();

    // Called, outside the lock, after a call has been queued: the GUI side
    // posts itself a wake-up here. Set it before any call is queued.
    void SetWaker(std::function<void()> waker);

    // Any thread but the GUI thread: queue the call, wake the GUI thread and
    // block until it has run there; an error it raised is raised again here.
    void Synchronize(const Call& call);

    // GUI thread: run every queued call in arrival order; returns how many ran.
    std::size_t RunPending();

    // GUI thread: serve queued calls until done() is true, waking whenever a
    // call is queued or Notify() is called, and at least every poll.
    void ServeUntil(const std::function<bool()>& done,
                    std::chrono::milliseconds poll = std::chrono::milliseconds(1000));

    // Wakes a ServeUntil so it checks done() again.
    void Notify();

private:
    struct Impl;
    Impl* impl_;
};
