#include "UdpListener.h"

#include "SocketError.h"
#include "ThreadCreationError.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <pthread.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

namespace {

// The receive's time-out: only a backstop, since a stop wakes the receive.
constexpr std::chrono::milliseconds pollInterval(1000);
// Pause after a failed wait, so a wait that keeps failing does not spin.
constexpr std::chrono::milliseconds failurePause(100);

std::string ipv4Text(const in_addr& addr) {
    char text[INET_ADDRSTRLEN] = {};
    inet_ntop(AF_INET, &addr, text, sizeof text);
    return text;
}

void closeSocket(int& fd) {
    if (fd < 0) return;
    ::shutdown(fd, SHUT_WR);
    ::close(fd);
    fd = -1;
}

} // namespace

struct UdpListener::Impl {
    HandoffQueue& queue;
    std::string address;
    std::uint16_t port = 0;
    bool broadcastEnabled = false;
    DatagramHandler handler; // GUI thread only
    int fd = -1;

    // The receiving thread and what it owns.
    std::thread thread;
    std::mutex lock; // guards terminated and stopped
    std::condition_variable stopSignal;
    bool terminated = false;
    bool stopped = false;
    std::mutex endLock;
    bool ended = false;
    std::vector<std::uint8_t> buffer;

    explicit Impl(HandoffQueue& q) : queue(q) {}

    bool stopRequested() {
        std::lock_guard<std::mutex> guard(lock);
        return terminated;
    }

    enum class Outcome { Delivered, Dropped, Nothing, Failed };
    void run();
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
    if ((msg.msg_flags & MSG_TRUNC) || std::size_t(n) > buffer.size()) return Outcome::Dropped;

    DatagramBuffer data(buffer.data(), std::size_t(n));
    queue.callAndWait([this, &data] {
        if (handler) handler(data);
    });
    return Outcome::Delivered;
}

void UdpListener::Impl::pauseAfterFailure() {
    // A wait that keeps failing must not spin; a stop still ends it at once.
    std::unique_lock<std::mutex> guard(lock);
    stopSignal.wait_for(guard, failurePause, [&] { return terminated; });
}

// A blocking read is the whole wait, one system call a datagram. A stop wakes
// it by shutting the socket down for reading (the descriptor stays open until
// the thread has ended); the time-out is only a backstop, so the read blocks
// on without one if it cannot be set.
void UdpListener::Impl::run() {
    pthread_setname_np(pthread_self(), "udp-receive");
    timeval tick{time_t(pollInterval.count() / 1000), suseconds_t(pollInterval.count() % 1000 * 1000)};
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

    {
        std::lock_guard<std::mutex> guard(endLock);
        ended = true;
    }
    queue.notify();
}

void UdpListener::Impl::start() {
    closeSocket(fd);
    fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0) raiseError(SocketAllocationError());
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(port);
    addr.sin_addr.s_addr = htonl(INADDR_ANY);
    int err = 0;
    if (!address.empty() && inet_pton(AF_INET, address.c_str(), &addr.sin_addr) != 1) err = EADDRNOTAVAIL;
    else if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) err = errno;
    if (err) {
        closeSocket(fd);
        if (err == EADDRINUSE) raiseError(BindError());
        raiseError(SocketError::fromErrno(err));
    }
    sockaddr_in bound{};
    socklen_t len = sizeof bound;
    if (::getsockname(fd, reinterpret_cast<sockaddr*>(&bound), &len) == 0) {
        address = ipv4Text(bound.sin_addr);
        port = ntohs(bound.sin_port);
    }

    terminated = stopped = false;
    ended = false;
    buffer.assign(MaxDatagramSize, 0);
    try {
        thread = std::thread([this] { run(); });
    } catch (const std::system_error& e) {
        // Nothing half-started stays behind: the listener is inactive.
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
        if (!stopped) terminated = stopped = true;
        stopSignal.notify_all();
    }
    // Wakes the blocking read. On a socket with no peer Linux answers ENOTCONN
    // but still marks it shut and wakes its readers.
    ::shutdown(fd, SHUT_RD);

    // The thread may be blocked in a delivery: serve the queue until it ends.
    // The socket stays open until then, so no descriptor the thread still
    // reads can be closed and reused under it.
    queue.serveUntil([this] {
        std::lock_guard<std::mutex> guard(endLock);
        return ended;
    });
    thread.join();

    closeSocket(fd);
    buffer = {};
}

UdpListener::UdpListener(HandoffQueue& queue) : impl_(std::make_unique<Impl>(queue)) {}

UdpListener::~UdpListener() { stop(); }

std::string UdpListener::address() const { return impl_->address; }
void UdpListener::setAddress(const std::string& address) { impl_->address = address; }
std::uint16_t UdpListener::port() const { return impl_->port; }
void UdpListener::setPort(std::uint16_t port) { impl_->port = port; }
void UdpListener::setBroadcastEnabled(bool enabled) { impl_->broadcastEnabled = enabled; }
void UdpListener::setDatagramHandler(DatagramHandler handler) { impl_->handler = std::move(handler); }

bool UdpListener::isActive() const noexcept { return impl_->fd >= 0; }

void UdpListener::start() {
    if (!isActive()) impl_->start();
}

void UdpListener::stop() {
    if (isActive()) impl_->stop();
}
