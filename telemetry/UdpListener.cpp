#include "UdpListener.h"

#include "SocketError.h"
#include "ThreadCreationError.h"
#include "UdpForwarder.h"

#include <netinet/in.h>
#include <pthread.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

namespace {

// The receive's time-out: only a backstop, since a stop wakes the receive.
constexpr std::chrono::milliseconds PollInterval(1000);
// Pause after a failed wait, so a wait that keeps failing does not spin.
constexpr std::chrono::milliseconds FailurePause(100);
// The largest UDP payload over IPv4.
constexpr std::size_t MaxForwardedSize = 65507;
// Datagrams waiting for the GUI thread while forwarding: about what the
// socket's default buffer holds of small ones, which is where they would
// wait otherwise.
constexpr std::size_t MaxPending = 512;

void closeSocket(int& fd) {
    if (fd < 0) return;
    ::close(fd);
    fd = -1;
}

} // namespace

struct UdpListener::Impl {
    HandoffQueue& queue;
    std::uint16_t port = 0;
    bool broadcastEnabled = false;
    DatagramHandler handler; // GUI thread only
    UdpForwarder* forwarder = nullptr; // receiving thread only while active
    int fd = -1;

    // The receiving thread and what it owns.
    std::thread thread;
    std::mutex lock; // guards stopping, running and pending
    std::condition_variable stopSignal;
    bool stopping = false;
    int running = 0; // threads not yet ended
    std::vector<std::uint8_t> buffer;
    // With a forwarder the receiving thread never waits for the GUI thread:
    // it queues the datagrams, and a thread of its own hands them off.
    std::thread deliveryThread;
    std::deque<std::vector<std::uint8_t>> pending;
    std::condition_variable pendingSignal;

    explicit Impl(HandoffQueue& q) : queue(q) {}

    bool stopRequested() {
        std::lock_guard<std::mutex> guard(lock);
        return stopping;
    }

    enum class Outcome { Delivered, Dropped, Nothing, Failed };
    void run();
    void deliver();
    void queueForDelivery(std::size_t size);
    void finish();
    // One datagram, delivered unless it was too long. Nothing: the wait timed
    // out, was interrupted or woken by a stop. Only the handler's errors are raised.
    Outcome receive();
    void pauseAfterFailure();
    void start();
    void stop();
};
UdpListener::Impl::Outcome UdpListener::Impl::receive() {
    // The sender's address is asked for only to tell an empty datagram from
    // the empty read of a socket shut down by a stop.
    sockaddr_in from{};
    iovec iov{buffer.data(), buffer.size()};
    msghdr msg{};
    msg.msg_name = &from;
    msg.msg_namelen = sizeof from;
    msg.msg_iov = &iov;
    msg.msg_iovlen = 1;
    // Linux cuts an oversized datagram silently; MSG_TRUNC makes it tell.
    ssize_t n = ::recvmsg(fd, &msg, MSG_TRUNC);
    if (n < 0) {
        if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) return Outcome::Nothing;
        return Outcome::Failed;
    }
    if (n == 0 && msg.msg_namelen == 0) return Outcome::Nothing;
    if (forwarder && !(msg.msg_flags & MSG_TRUNC)) forwarder->forward(buffer.data(), std::size_t(n));
    if ((msg.msg_flags & MSG_TRUNC) || std::size_t(n) > MaxDatagramSize) return Outcome::Dropped;
    if (forwarder) {
        queueForDelivery(std::size_t(n));
        return Outcome::Delivered;
    }

    DatagramBuffer data(buffer.data(), std::size_t(n));
    queue.callAndWait([this, &data] {
        if (handler) handler(data);
    });
    return Outcome::Delivered;
}

void UdpListener::Impl::queueForDelivery(std::size_t size) {
    std::lock_guard<std::mutex> guard(lock);
    // A GUI thread this far behind loses the datagram, as a full socket would.
    if (pending.size() >= MaxPending) return;
    pending.emplace_back(buffer.begin(), buffer.begin() + std::ptrdiff_t(size));
    pendingSignal.notify_one();
}

void UdpListener::Impl::deliver() {
    pthread_setname_np(pthread_self(), "udp-deliver");
    for (;;) {
        std::vector<std::uint8_t> datagram;
        {
            std::unique_lock<std::mutex> guard(lock);
            pendingSignal.wait(guard, [&] { return stopping || !pending.empty(); });
            if (stopping) break;
            datagram = std::move(pending.front());
            pending.pop_front();
        }
        DatagramBuffer data(datagram.data(), datagram.size());
        try {
            queue.callAndWait([this, &data] {
                if (handler) handler(data);
            });
        } catch (...) {
            // A handler's error ends this datagram only.
        }
    }
    finish();
}

void UdpListener::Impl::finish() {
    {
        std::lock_guard<std::mutex> guard(lock);
        --running;
    }
    queue.notify();
}

void UdpListener::Impl::pauseAfterFailure() {
    // A wait that keeps failing must not spin; a stop still ends it at once.
    std::unique_lock<std::mutex> guard(lock);
    stopSignal.wait_for(guard, FailurePause, [&] { return stopping; });
}

// A blocking read is the whole wait, one system call a datagram. A stop wakes
// it by shutting the socket down for reading (the descriptor stays open until
// the thread has ended); the time-out is only a backstop, so the read blocks
// on without one if it cannot be set.
void UdpListener::Impl::run() {
    pthread_setname_np(pthread_self(), "udp-receive");
    timeval tick{time_t(PollInterval.count() / 1000), suseconds_t(PollInterval.count() % 1000 * 1000)};
    (void)::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tick, sizeof tick);
    while (!stopRequested()) {
        Outcome outcome = Outcome::Nothing;
        try {
            outcome = receive();
        } catch (...) {
            // A handler's error ends this datagram only.
            continue;
        }
        if (outcome == Outcome::Failed) pauseAfterFailure();
    }
    finish();
}

void UdpListener::Impl::start() {
    closeSocket(fd);
    fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0) raiseError(SocketAllocationError());
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(port);
    addr.sin_addr.s_addr = htonl(INADDR_ANY);
    if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        const int err = errno;
        closeSocket(fd);
        if (err == EADDRINUSE) raiseError(BindError());
        raiseError(SocketError::fromErrno(err));
    }
    sockaddr_in bound{};
    socklen_t len = sizeof bound;
    if (::getsockname(fd, reinterpret_cast<sockaddr*>(&bound), &len) == 0) port = ntohs(bound.sin_port);

    if (forwarder) {
        // Other tools wait on this socket too: a descheduled receiving thread
        // must not cost them datagrams. The system caps the size.
        const int size = 4 << 20;
        (void)::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &size, sizeof size);
    }
    stopping = false;
    running = forwarder ? 2 : 1;
    // Forwarding passes on any datagram whole; the handler still gets none
    // longer than MaxDatagramSize.
    buffer.assign(forwarder ? MaxForwardedSize : MaxDatagramSize, 0);
    try {
        thread = std::thread([this] { run(); });
        if (forwarder) deliveryThread = std::thread([this] { deliver(); });
    } catch (const std::system_error& e) {
        // Nothing half-started stays behind: the listener is inactive.
        if (thread.joinable()) {
            {
                std::lock_guard<std::mutex> guard(lock);
                stopping = true;
            }
            ::shutdown(fd, SHUT_RD);
            thread.join();
        }
        buffer = {};
        closeSocket(fd);
        raiseError(ThreadCreationError(std::system_category().message(e.code().value())));
    }

    // All bits set; the kernel takes any value but 0 as on.
    const int on = broadcastEnabled ? -1 : 0;
    if (::setsockopt(fd, SOL_SOCKET, SO_BROADCAST, &on, sizeof on) != 0) raiseError(SocketError::fromErrno(errno));
}

void UdpListener::Impl::stop() {
    {
        std::lock_guard<std::mutex> guard(lock);
        stopping = true;
        stopSignal.notify_all();
        pendingSignal.notify_all();
    }
    // Wakes the blocking read. On a socket with no peer Linux answers ENOTCONN
    // but still marks it shut and wakes its readers.
    ::shutdown(fd, SHUT_RD);

    // The thread may be blocked in a delivery: serve the queue until it ends.
    // The socket stays open until then, so no descriptor the thread still
    // reads can be closed and reused under it.
    queue.serveUntil([this] {
        std::lock_guard<std::mutex> guard(lock);
        return running == 0;
    });
    thread.join();
    if (deliveryThread.joinable()) deliveryThread.join();

    closeSocket(fd);
    buffer = {};
    pending.clear();
}

UdpListener::UdpListener(HandoffQueue& queue) : impl_(std::make_unique<Impl>(queue)) {}

UdpListener::~UdpListener() { stop(); }

std::uint16_t UdpListener::port() const { return impl_->port; }
void UdpListener::setPort(std::uint16_t port) { impl_->port = port; }
void UdpListener::setBroadcastEnabled(bool enabled) { impl_->broadcastEnabled = enabled; }
void UdpListener::setDatagramHandler(DatagramHandler handler) { impl_->handler = std::move(handler); }
void UdpListener::setForwarder(UdpForwarder* forwarder) { impl_->forwarder = forwarder; }

bool UdpListener::isActive() const noexcept { return impl_->fd >= 0; }

void UdpListener::start() {
    if (!isActive()) impl_->start();
}

void UdpListener::stop() {
    if (isActive()) impl_->stop();
}
