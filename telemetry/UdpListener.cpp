#include "UdpListener.h"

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

constexpr int pollInterval = 1000;
// Pause after a failed wait, so a wait that keeps failing does not spin.
constexpr std::chrono::milliseconds failurePause(100);

struct CodeText {
    int code;
    const char* text;
};

// Windows Sockets numbering and short texts, by POSIX errno.
struct ErrnoCode {
    int err;
    CodeText wsa;
};

const ErrnoCode errnoCodes[] = {
    {EINTR, {10004, "Interrupted system call."}},
    {EBADF, {10009, "Bad file number."}},
    {EACCES, {10013, "Access denied."}},
    {EFAULT, {10014, "Buffer fault."}},
    {EINVAL, {10022, "Invalid argument."}},
    {EMFILE, {10024, "Too many open files."}},
    {EWOULDBLOCK, {10035, "Operation would block."}},
    {EINPROGRESS, {10036, "Operation now in progress."}},
    {EALREADY, {10037, "Operation already in progress."}},
    {ENOTSOCK, {10038, "Socket operation on non-socket."}},
    {EDESTADDRREQ, {10039, "Destination address required."}},
    {EMSGSIZE, {10040, "Message too long."}},
    {EPROTOTYPE, {10041, "Protocol wrong type for socket."}},
    {ENOPROTOOPT, {10042, "Bad protocol option."}},
    {EPROTONOSUPPORT, {10043, "Protocol not supported."}},
    {ESOCKTNOSUPPORT, {10044, "Socket type not supported."}},
    {EOPNOTSUPP, {10045, "Operation not supported on socket."}},
    {EPFNOSUPPORT, {10046, "Protocol family not supported."}},
    {EAFNOSUPPORT, {10047, "Address family not supported by protocol family."}},
    {EADDRINUSE, {10048, "Address already in use."}},
    {EADDRNOTAVAIL, {10049, "Cannot assign requested address."}},
    {ENETDOWN, {10050, "Network is down."}},
    {ENETUNREACH, {10051, "Network is unreachable."}},
    {ENETRESET, {10052, "Net dropped connection or reset."}},
    {ECONNABORTED, {10053, "Software caused connection abort."}},
    {ECONNRESET, {10054, "Connection reset by peer."}},
    {ENOBUFS, {10055, "No buffer space available."}},
    {EISCONN, {10056, "Socket is already connected."}},
    {ENOTCONN, {10057, "Socket is not connected."}},
    {ESHUTDOWN, {10058, "Cannot send or receive after socket is closed."}},
    {ETOOMANYREFS, {10059, "Too many references, cannot splice."}},
    {ETIMEDOUT, {10060, "Connection timed out."}},
    {ECONNREFUSED, {10061, "Connection refused."}},
    {ELOOP, {10062, "Too many levels of symbolic links."}},
    {ENAMETOOLONG, {10063, "File name too long."}},
    {EHOSTDOWN, {10064, "Host is down."}},
    {EHOSTUNREACH, {10065, "No route to host."}},
    {ENOTEMPTY, {10066, "Directory not empty."}},
    {EUSERS, {10068, "Too many users."}},
    {EDQUOT, {10069, "Disk quota exceeded."}},
    {ESTALE, {10070, "Stale NFS file handle."}},
    {EREMOTE, {10071, "Too many levels of remote in path."}},
};

[[noreturn]] void raiseSocketError(int err) {
    int code = socketErrorCode(err);
    throw SocketError(code, socketErrorMessage(code));
}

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

int socketErrorCode(int posixErrno) noexcept {
    for (const auto& e : errnoCodes)
        if (e.err == posixErrno) return e.wsa.code;
    return posixErrno;
}

std::string socketErrorText(int code) {
    for (const auto& e : errnoCodes)
        if (e.wsa.code == code) return e.wsa.text;
    if (code > 0 && code < 10000) {
        // An errno with no Windows Sockets counterpart: the C library's text.
        std::string text = std::system_category().message(code);
        if (!text.empty() && text.back() != '.') text += '.';
        return text;
    }
    return "";
}

std::string socketErrorMessage(int code) {
    return "Socket Error # " + std::to_string(code) + "\r\n" + socketErrorText(code);
}

BindError::BindError()
    : SocketError(10048, "Could not bind socket. Address and port are already in use.") {}

ThreadCreationError::ThreadCreationError(const std::string& reason)
    : Exception("Thread creation error: " + reason) {}

struct UdpListener::Impl {
    UdpListener* owner;
    HandoffQueue& queue;

    // The receiving thread and what it owns.
    std::thread thread;
    std::mutex lock; // guards terminated and stopped
    std::condition_variable stopSignal;
    bool terminated = false;
    bool stopped = false;
    std::mutex endLock;
    bool ended = false;
    std::vector<std::uint8_t> buffer;

    Impl(UdpListener* o, HandoffQueue& q) : owner(o), queue(q) {}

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
    ssize_t n = ::recvmsg(owner->binding.fd_, &msg, MSG_TRUNC);
    if (n < 0) {
        if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) return Outcome::Nothing;
        return Outcome::Failed;
    }
    if (n == 0 && msg.msg_namelen == 0) return Outcome::Nothing;
    if ((msg.msg_flags & MSG_TRUNC) || std::size_t(n) > buffer.size()) return Outcome::Dropped;

    DatagramBuffer data(buffer.data(), std::size_t(n));
    queue.callAndWait([this, &data] {
        if (owner->onDatagram) owner->onDatagram(data);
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
    timeval tick{pollInterval / 1000, (pollInterval % 1000) * 1000};
    (void)::setsockopt(owner->binding.fd_, SOL_SOCKET, SO_RCVTIMEO, &tick, sizeof tick);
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
    ListenerBinding& b = owner->binding;
    if (b.port == 0) b.port = owner->defaultPort;

    closeSocket(b.fd_);
    b.fd_ = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (b.fd_ < 0) throw SocketAllocationError();
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(b.port);
    addr.sin_addr.s_addr = htonl(INADDR_ANY);
    int err = 0;
    if (!b.ip.empty() && inet_pton(AF_INET, b.ip.c_str(), &addr.sin_addr) != 1) err = EADDRNOTAVAIL;
    else if (::bind(b.fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) err = errno;
    if (err) {
        closeSocket(b.fd_);
        if (err == EADDRINUSE) throw BindError();
        raiseSocketError(err);
    }
    sockaddr_in bound{};
    socklen_t len = sizeof bound;
    if (::getsockname(b.fd_, reinterpret_cast<sockaddr*>(&bound), &len) == 0) {
        b.ip = ipv4Text(bound.sin_addr);
        b.port = ntohs(bound.sin_port);
    }

    terminated = stopped = false;
    ended = false;
    buffer.assign(std::size_t(owner->bufferSize > 0 ? owner->bufferSize : 0), 0);
    try {
        thread = std::thread([this] { run(); });
    } catch (const std::system_error& e) {
        // Nothing half-started stays behind: the listener is inactive.
        buffer = {};
        closeSocket(b.fd_);
        throw ThreadCreationError(std::system_category().message(e.code().value()));
    }

    int on = owner->broadcastEnabled ? -1 : 0;
    if (::setsockopt(b.fd_, SOL_SOCKET, SO_BROADCAST, &on, sizeof on) != 0) raiseSocketError(errno);
}

void UdpListener::Impl::stop() {
    {
        std::lock_guard<std::mutex> guard(lock);
        if (!stopped) terminated = stopped = true;
        stopSignal.notify_all();
    }
    // Wakes the blocking read. On a socket with no peer Linux answers ENOTCONN
    // but still marks it shut and wakes its readers.
    ::shutdown(owner->binding.fd_, SHUT_RD);

    // The thread may be blocked in a delivery: serve the queue until it ends.
    // The socket stays open until then, so no descriptor the thread still
    // reads can be closed and reused under it.
    queue.serveUntil([this] {
        std::lock_guard<std::mutex> guard(endLock);
        return ended;
    });
    thread.join();

    closeSocket(owner->binding.fd_);
    buffer = {};
}

UdpListener::UdpListener(HandoffQueue& queue) : impl_(std::make_unique<Impl>(this, queue)) {}

UdpListener::~UdpListener() { setActive(false); }

void UdpListener::setActive(bool value) {
    if (value == isActive()) return;
    if (value)
        impl_->start();
    else
        impl_->stop();
}
