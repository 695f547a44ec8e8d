#include "HandoffQueue.h"

#include "CpuColocation.h"

#include <linux/futex.h>
#include <sched.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <climits>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <exception>
#include <memory>
#include <mutex>

namespace {

// One queued call. It lives on the stack of the thread that queued it, which
// stays blocked until `done` is set, so the queue only holds a pointer.
struct QueuedCall {
    const THandoffQueue::Call* call;
    std::uint64_t seq = 0;
    std::exception_ptr error;   // written before `done`
    std::atomic<bool> done{false};
};

// Sleeps while word still holds seen (or until a wake or a signal).
void FutexWait(std::atomic<std::uint32_t>& word, std::uint32_t seen) {
    static_assert(sizeof(word) == sizeof(std::uint32_t));
    ::syscall(SYS_futex, reinterpret_cast<std::uint32_t*>(&word), FUTEX_WAIT_PRIVATE, seen, nullptr, nullptr, 0);
}

void FutexWakeAll(std::atomic<std::uint32_t>& word) {
    ::syscall(SYS_futex, reinterpret_cast<std::uint32_t*>(&word), FUTEX_WAKE_PRIVATE, INT_MAX, nullptr, nullptr, 0);
}

} // namespace

struct THandoffQueue::Impl {
    std::mutex lock;
    std::condition_variable queued;   // the GUI thread's ServeUntil waits here
    // Counts finished calls; senders sleep on it (a futex word) for theirs.
    // It belongs to the queue, not to a call, so the GUI thread may signal it
    // after the sender has seen its call done and gone. Not a condition
    // variable: a woken waiter would take the lock back, costing two more
    // system calls per datagram. Not std::atomic::wait either: the standard
    // library spins with sched_yield first, which a loaded machine punishes.
    std::atomic<std::uint32_t> finished{0};
    std::atomic<int> sleepers{0};
    std::deque<QueuedCall*> calls;
    std::uint64_t nextSeq = 0;
    std::uint64_t notifications = 0;
    std::shared_ptr<const std::function<void()>> waker;
    std::atomic<pid_t> server{0};
};

THandoffQueue::THandoffQueue() : impl_(new Impl) {}

THandoffQueue::~THandoffQueue() { delete impl_; }

THandoffQueue& THandoffQueue::Main() {
    static THandoffQueue queue;
    return queue;
}

void THandoffQueue::SetWaker(std::function<void()> waker) {
    auto shared = waker ? std::make_shared<const std::function<void()>>(std::move(waker)) : nullptr;
    std::lock_guard<std::mutex> guard(impl_->lock);
    impl_->waker = std::move(shared);
}

void THandoffQueue::Synchronize(const Call& call, bool sameCpu) {
    QueuedCall pending;
    pending.call = &call;
    std::shared_ptr<const std::function<void()>> waker;
    {
        std::lock_guard<std::mutex> guard(impl_->lock);
        pending.seq = ++impl_->nextSeq;
        impl_->calls.push_back(&pending);
        waker = impl_->waker;
    }
    impl_->queued.notify_one();
    if (waker) (*waker)();
    if (sameCpu && !pending.done.load()) sched_yield();

    for (;;) {
        std::uint32_t seen = impl_->finished.load();
        if (pending.done.load()) break;
        impl_->sleepers.fetch_add(1);
        if (!pending.done.load()) FutexWait(impl_->finished, seen);
        impl_->sleepers.fetch_sub(1);
    }
    if (pending.error) std::rethrow_exception(pending.error);
}

std::size_t THandoffQueue::RunPending() {
    // Only calls queued before this point run here: a sender whose call just
    // ran may queue the next at once, and that one must wait for the next
    // wake-up instead of keeping the GUI thread in this loop. A nested run
    // (a call that spins an event loop) takes the following calls from the
    // same queue, so arrival order holds across nesting.
    std::uint64_t last;
    {
        std::lock_guard<std::mutex> guard(impl_->lock);
        last = impl_->nextSeq;
    }
    std::size_t ran = 0;
    for (;;) {
        QueuedCall* pending;
        {
            std::lock_guard<std::mutex> guard(impl_->lock);
            if (impl_->calls.empty() || impl_->calls.front()->seq > last) break;
            pending = impl_->calls.front();
            impl_->calls.pop_front();
        }
        impl_->server.store(CurrentThreadId(), std::memory_order_relaxed);
        std::exception_ptr error;
        try {
            (*pending->call)();
        } catch (...) {
            error = std::current_exception();
        }
        // Once `done` is seen the sender returns and its call is gone:
        // nothing of it is touched after this store.
        pending->error = std::move(error);
        pending->done.store(true);
        impl_->finished.fetch_add(1);
        // Every sleeping sender wakes; all but the one whose call this was
        // find theirs not done and sleep again. One listener means one sender.
        if (impl_->sleepers.load()) FutexWakeAll(impl_->finished);
        ++ran;
    }
    return ran;
}

void THandoffQueue::ServeUntil(const std::function<bool()>& done, std::chrono::milliseconds poll) {
    for (;;) {
        std::uint64_t seen;
        {
            std::lock_guard<std::mutex> guard(impl_->lock);
            seen = impl_->notifications;
        }
        RunPending();
        if (done()) return;
        std::unique_lock<std::mutex> guard(impl_->lock);
        impl_->queued.wait_for(guard, poll, [&] {
            return !impl_->calls.empty() || impl_->notifications != seen;
        });
    }
}

void THandoffQueue::Notify() {
    {
        std::lock_guard<std::mutex> guard(impl_->lock);
        ++impl_->notifications;
    }
    impl_->queued.notify_all();
}

std::size_t THandoffQueue::Pending() const {
    std::lock_guard<std::mutex> guard(impl_->lock);
    return impl_->calls.size();
}

pid_t THandoffQueue::ServingThread() const { return impl_->server.load(std::memory_order_relaxed); }
