#include "TIdUDPServer.h"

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

constexpr int kPollMs = 1000;
// Pause after a failed wait, so a wait that keeps failing does not spin.
constexpr std::chrono::milliseconds kWaitFailurePause(100);

struct CodeText {
    int code;
    const char* text;
};

// Windows Sockets numbering and short texts, by POSIX errno.
struct ErrnoCode {
    int err;
    CodeText wsa;
};

const ErrnoCode kErrnoCodes[] = {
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

[[noreturn]] void RaiseSocketError(int err) {
    int code = SocketErrorCode(err);
    throw EIdSocketError(code, SocketErrorMessage(code));
}

std::string Ipv4Text(const in_addr& addr) {
    char text[INET_ADDRSTRLEN] = {};
    inet_ntop(AF_INET, &addr, text, sizeof text);
    return text;
}

void CloseSocket(int& fd) {
    if (fd < 0) return;
    ::shutdown(fd, SHUT_WR);
    ::close(fd);
    fd = -1;
}

} // namespace

int SocketErrorCode(int posixErrno) noexcept {
    for (const auto& e : kErrnoCodes)
        if (e.err == posixErrno) return e.wsa.code;
    return posixErrno;
}

std::string SocketErrorText(int code) {
    for (const auto& e : kErrnoCodes)
        if (e.wsa.code == code) return e.wsa.text;
    if (code > 0 && code < 10000) {
        // An errno with no Windows Sockets counterpart: the C library's text.
        std::string text = std::system_category().message(code);
        if (!text.empty() && text.back() != '.') text += '.';
        return text;
    }
    return "";
}

std::string SocketErrorMessage(int code) {
    return "Socket Error # " + std::to_string(code) + "\r\n" + SocketErrorText(code);
}

EIdCouldNotBindSocket::EIdCouldNotBindSocket()
    : EIdSocketError(10048, "Could not bind socket. Address and port are already in use.") {}

EIdThreadCreateError::EIdThreadCreateError(const std::string& reason)
    : Exception("Thread creation error: " + reason) {}

struct TIdUDPServer::Impl {
    TIdUDPServer* owner;
    THandoffQueue& queue;

    // The receiving thread and what it owns.
    std::thread thread;
    std::mutex lock; // guards terminated and stopped
    std::condition_variable stopSignal;
    bool terminated = false;
    bool stopped = false;
    std::mutex endLock;
    bool ended = false;
    std::vector<std::uint8_t> buffer;

    Impl(TIdUDPServer* o, THandoffQueue& q) : owner(o), queue(q) {}

    bool StopRequested() {
        std::lock_guard<std::mutex> guard(lock);
        return terminated;
    }

    enum class Outcome { Delivered, Dropped, Nothing, Failed };
    void Run();
    // One datagram, delivered unless it was too long. Nothing: the wait timed
    // out, was interrupted or woken by a stop. Only the handler's errors are raised.
    Outcome Receive();
    void PauseAfterFailure();
    void Start();
    void Stop();
};

TIdUDPServer::Impl::Outcome TIdUDPServer::Impl::Receive() {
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
    ssize_t n = ::recvmsg(owner->Binding.fd_, &msg, MSG_TRUNC);
    if (n < 0) {
        if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) return Outcome::Nothing;
        return Outcome::Failed;
    }
    if (n == 0 && msg.msg_namelen == 0) return Outcome::Nothing;
    if ((msg.msg_flags & MSG_TRUNC) || std::size_t(n) > buffer.size()) return Outcome::Dropped;

    TStream data(buffer.data(), std::size_t(n));
    queue.Synchronize([this, &data] {
        if (owner->OnUDPRead) owner->OnUDPRead(data);
    });
    return Outcome::Delivered;
}

void TIdUDPServer::Impl::PauseAfterFailure() {
    // A wait that keeps failing must not spin; a stop still ends it at once.
    std::unique_lock<std::mutex> guard(lock);
    stopSignal.wait_for(guard, kWaitFailurePause, [&] { return terminated; });
}

// A blocking read is the whole wait, one system call a datagram. A stop wakes
// it by shutting the socket down for reading (the descriptor stays open until
// the thread has ended); the time-out is only a backstop, so the read blocks
// on without one if it cannot be set.
void TIdUDPServer::Impl::Run() {
    pthread_setname_np(pthread_self(), "udp-receive");
    timeval tick{kPollMs / 1000, (kPollMs % 1000) * 1000};
    (void)::setsockopt(owner->Binding.fd_, SOL_SOCKET, SO_RCVTIMEO, &tick, sizeof tick);
    while (!StopRequested()) {
        Outcome outcome = Outcome::Nothing;
        try {
            outcome = Receive();
        } catch (...) {
            // A handler's error ends this datagram only.
            continue;
        }
        if (outcome == Outcome::Failed) PauseAfterFailure();
    }

    {
        std::lock_guard<std::mutex> guard(endLock);
        ended = true;
    }
    queue.Notify();
}

void TIdUDPServer::Impl::Start() {
    TIdSocketHandle& b = owner->Binding;
    if (b.Port == 0) b.Port = owner->DefaultPort;

    CloseSocket(b.fd_);
    b.fd_ = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (b.fd_ < 0) throw EIdCannotAllocateSocket();
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(b.Port);
    addr.sin_addr.s_addr = htonl(INADDR_ANY);
    int err = 0;
    if (!b.IP.empty() && inet_pton(AF_INET, b.IP.c_str(), &addr.sin_addr) != 1) err = EADDRNOTAVAIL;
    else if (::bind(b.fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) err = errno;
    if (err) {
        CloseSocket(b.fd_);
        if (err == EADDRINUSE) throw EIdCouldNotBindSocket();
        RaiseSocketError(err);
    }
    sockaddr_in bound{};
    socklen_t len = sizeof bound;
    if (::getsockname(b.fd_, reinterpret_cast<sockaddr*>(&bound), &len) == 0) {
        b.IP = Ipv4Text(bound.sin_addr);
        b.Port = ntohs(bound.sin_port);
    }

    terminated = stopped = false;
    ended = false;
    buffer.assign(std::size_t(owner->BufferSize > 0 ? owner->BufferSize : 0), 0);
    try {
        thread = std::thread([this] { Run(); });
    } catch (const std::system_error& e) {
        // Nothing half-started stays behind: the listener is inactive.
        buffer = {};
        CloseSocket(b.fd_);
        throw EIdThreadCreateError(std::system_category().message(e.code().value()));
    }

    int on = owner->BroadcastEnabled ? -1 : 0;
    if (::setsockopt(b.fd_, SOL_SOCKET, SO_BROADCAST, &on, sizeof on) != 0) RaiseSocketError(errno);
}

void TIdUDPServer::Impl::Stop() {
    {
        std::lock_guard<std::mutex> guard(lock);
        if (!stopped) terminated = stopped = true;
        stopSignal.notify_all();
    }
    // Wakes the blocking read. On a socket with no peer Linux answers ENOTCONN
    // but still marks it shut and wakes its readers.
    ::shutdown(owner->Binding.fd_, SHUT_RD);

    // The thread may be blocked in a delivery: serve the queue until it ends.
    // The socket stays open until then, so no descriptor the thread still
    // reads can be closed and reused under it.
    queue.ServeUntil([this] {
        std::lock_guard<std::mutex> guard(endLock);
        return ended;
    });
    thread.join();

    CloseSocket(owner->Binding.fd_);
    buffer = {};
}

TIdUDPServer::TIdUDPServer(THandoffQueue& queue) : impl_(std::make_unique<Impl>(this, queue)) {}

TIdUDPServer::~TIdUDPServer() { SetActive(false); }

void TIdUDPServer::SetActive(bool value) {
    if (value == Active()) return;
    if (value)
        impl_->Start();
    else
        impl_->Stop();
}
