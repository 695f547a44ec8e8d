#include "HandoffQueue.h"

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
    const HandoffQueue::Call* call;
    std::uint64_t seq = 0;
    std::exception_ptr error; // written before `done`
    bool done = false;        // under the queue's lock
};

} // namespace

struct HandoffQueue::Impl {
    std::mutex lock;
    std::condition_variable queued;   // the GUI thread's serveUntil waits here
    // Senders wait here for their calls. It belongs to the queue, not to a
    // call, so the GUI thread may signal it after the sender has gone.
    std::condition_variable finished;
    std::deque<QueuedCall*> calls;
    std::uint64_t nextSeq = 0;
    std::uint64_t notifications = 0;
    std::shared_ptr<const std::function<void()>> waker;
};

HandoffQueue::HandoffQueue() : impl_(std::make_unique<Impl>()) {}

HandoffQueue::~HandoffQueue() = default;

std::function<void()> HandoffQueue::setWaker(std::function<void()> waker) {
    auto shared = waker ? std::make_shared<const std::function<void()>>(std::move(waker)) : nullptr;
    {
        std::lock_guard<std::mutex> guard(impl_->lock);
        std::swap(impl_->waker, shared);
    }
    return shared ? *shared : std::function<void()>();
}

void HandoffQueue::callAndWait(const Call& call) {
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

    {
        std::unique_lock<std::mutex> guard(impl_->lock);
        impl_->finished.wait(guard, [&] { return pending.done; });
    }
    if (pending.error) std::rethrow_exception(pending.error);
}

std::size_t HandoffQueue::runPending() {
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
        std::exception_ptr error;
        try {
            (*pending->call)();
        } catch (...) {
            error = std::current_exception();
        }
        {
            // Once `done` is seen the sender returns and its call is gone:
            // nothing of it is touched after this.
            std::lock_guard<std::mutex> guard(impl_->lock);
            pending->error = std::move(error);
            pending->done = true;
        }
        // Every waiting sender wakes; all but the one whose call this was
        // find theirs not done and wait again. One listener means one sender.
        impl_->finished.notify_all();
        ++ran;
    }
    return ran;
}

void HandoffQueue::serveUntil(const std::function<bool()>& done, std::chrono::milliseconds poll) {
    for (;;) {
        std::uint64_t seen;
        {
            std::lock_guard<std::mutex> guard(impl_->lock);
            seen = impl_->notifications;
        }
        runPending();
        if (done()) return;
        std::unique_lock<std::mutex> guard(impl_->lock);
        impl_->queued.wait_for(guard, poll, [&] {
            return !impl_->calls.empty() || impl_->notifications != seen;
        });
    }
}

void HandoffQueue::notify() {
    {
        std::lock_guard<std::mutex> guard(impl_->lock);
        ++impl_->notifications;
    }
    impl_->queued.notify_all();
}
