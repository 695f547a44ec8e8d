#include "TIdUDPServer.h"


#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <pthread.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <system_error>
#include <thread>

namespace {

constexpr int kPollMs = 1000;
constexpr int kBurst = 64; // datagrams taken from one socket per wait, at most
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

// Per datagram: no allocation once the string has grown, and no printf
// machinery as inet_ntop has.
void SetIpv4Text(std::string& text, const in_addr& addr) {
    const auto* b = reinterpret_cast<const std::uint8_t*>(&addr.s_addr);
    char buf[16];
    char* p = buf;
    for (int i = 0; i < 4; ++i) {
        unsigned v = b[i];
        if (v >= 100) *p++ = char('0' + v / 100);
        if (v >= 10) *p++ = char('0' + v / 10 % 10);
        *p++ = char('0' + v % 10);
        if (i < 3) *p++ = '.';
    }
    text.assign(buf, std::size_t(p - buf));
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
    TIdSocketHandle* current = nullptr;

    // The receiving thread and what it owns.
    std::thread thread;
    std::mutex lock; // guards terminated and stopped
    std::condition_variable stopSignal;
    bool terminated = false;
    bool stopped = false;
    int wakeFd = -1; // eventfd in the wait set of several sockets: a stop wakes it at once
    std::mutex endLock;
    bool ended = false;
    std::vector<std::uint8_t> buffer;

    Impl(TIdUDPServer* o, THandoffQueue& q) : owner(o), queue(q) {}

    bool StopRequested() {
        std::lock_guard<std::mutex> guard(lock);
        return terminated;
    }

    enum class Outcome { Delivered, Dropped, Nothing, Failed };
    void Run(std::vector<TIdSocketHandle*> bindings);
    void RunOne(TIdSocketHandle& binding);
    void RunMany(const std::vector<TIdSocketHandle*>& bindings);
    // One datagram, delivered unless it was too long. Nothing: the wait timed
    // out, was interrupted or woken by a stop, or (MSG_DONTWAIT) found none.
    // Only the handler's errors are raised.
    Outcome Receive(TIdSocketHandle& binding, int flags);
    void PauseAfterFailure();
    void Start();
    void Stop();
};

TIdUDPServer::Impl::Outcome TIdUDPServer::Impl::Receive(TIdSocketHandle& binding, int flags) {
    sockaddr_in from{};
    iovec iov{buffer.data(), buffer.size()};
    msghdr msg{};
    msg.msg_name = &from;
    msg.msg_namelen = sizeof from;
    msg.msg_iov = &iov;
    msg.msg_iovlen = 1;
    // Linux cuts an oversized datagram silently; MSG_TRUNC makes it tell.
    ssize_t n = ::recvmsg(binding.fd_, &msg, MSG_TRUNC | flags);
    if (n < 0) {
        if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) return Outcome::Nothing;
        return Outcome::Failed;
    }
    // A stop shuts the socket down for reading: an empty read with no sender.
    if (n == 0 && msg.msg_namelen == 0) return Outcome::Nothing;
    if ((msg.msg_flags & MSG_TRUNC) || std::size_t(n) > buffer.size()) return Outcome::Dropped;

    SetIpv4Text(binding.PeerIP, from.sin_addr);
    binding.PeerPort = ntohs(from.sin_port);
    TStream data(buffer.data(), std::size_t(n));
    TIdUDPServer* sender = owner;
    queue.Synchronize([sender, &data, &binding] {
        if (sender->OnUDPRead) sender->OnUDPRead(sender, data, binding);
    });
    return Outcome::Delivered;
}

void TIdUDPServer::Impl::PauseAfterFailure() {
    // A wait that keeps failing must not spin; a stop still ends it at once.
    std::unique_lock<std::mutex> guard(lock);
    stopSignal.wait_for(guard, kWaitFailurePause, [&] { return terminated; });
}

// One socket: a blocking read is the whole wait, one system call a datagram.
// Its time-out is the idle tick, and a stop wakes it by shutting the socket
// down for reading (the descriptor stays open until the thread has ended).
void TIdUDPServer::Impl::RunOne(TIdSocketHandle& binding) {
    timeval tick{kPollMs / 1000, (kPollMs % 1000) * 1000};
    if (::setsockopt(binding.fd_, SOL_SOCKET, SO_RCVTIMEO, &tick, sizeof tick) != 0) {
        RunMany({&binding});
        return;
    }
    while (!StopRequested()) {
        Outcome outcome = Outcome::Nothing;
        try {
            outcome = Receive(binding, 0);
        } catch (...) {
            // A handler's error ends this datagram only.
            continue;
        }
        if (outcome == Outcome::Failed) PauseAfterFailure();
    }
}

void TIdUDPServer::Impl::RunMany(const std::vector<TIdSocketHandle*>& bindings) {
    std::vector<pollfd> fds(bindings.size() + 1);
    for (std::size_t i = 0; i < bindings.size(); ++i) fds[i] = {bindings[i]->fd_, POLLIN, 0};
    fds.back() = {wakeFd, POLLIN, 0};

    while (!StopRequested()) {
        for (auto& f : fds) f.revents = 0;
        const int ready = ::poll(fds.data(), fds.size(), kPollMs);
        if (ready < 0 && errno != EINTR) PauseAfterFailure();
        for (std::size_t i = 0; i < bindings.size(); ++i) {
            if (!fds[i].revents) continue;
            // While datagrams keep coming, take the next one without another
            // wait. The burst is bounded so the other sockets get their turn.
            for (int n = 0; n < kBurst && !StopRequested(); ++n) {
                Outcome outcome = Outcome::Dropped;
                try {
                    outcome = Receive(*bindings[i], MSG_DONTWAIT);
                } catch (...) {
                    // A handler's error ends this datagram only.
                }
                if (outcome == Outcome::Nothing || outcome == Outcome::Failed) break;
            }
        }
    }
}

void TIdUDPServer::Impl::Run(std::vector<TIdSocketHandle*> bindings) {
    pthread_setname_np(pthread_self(), "udp-receive");
    if (bindings.size() == 1)
        RunOne(*bindings[0]);
    else
        RunMany(bindings);

    {
        std::lock_guard<std::mutex> guard(endLock);
        ended = true;
    }
    queue.Notify();
}

void TIdUDPServer::Impl::Start() {
    if (owner->Bindings.empty()) {
        auto binding = std::make_unique<TIdSocketHandle>();
        binding->Port = owner->DefaultPort;
        owner->Bindings.push_back(std::move(binding));
    }

    auto closeAll = [this] {
        for (auto& b : owner->Bindings) CloseSocket(b->fd_);
    };

    for (auto& b : owner->Bindings) {
        CloseSocket(b->fd_);
        b->fd_ = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        if (b->fd_ < 0) {
            closeAll();
            throw EIdCannotAllocateSocket();
        }
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_port = htons(b->Port);
        addr.sin_addr.s_addr = htonl(INADDR_ANY);
        int err = 0;
        if (!b->IP.empty() && inet_pton(AF_INET, b->IP.c_str(), &addr.sin_addr) != 1) err = EADDRNOTAVAIL;
        else if (::bind(b->fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) err = errno;
        if (err) {
            closeAll();
            if (err == EADDRINUSE) throw EIdCouldNotBindSocket();
            RaiseSocketError(err);
        }
        sockaddr_in bound{};
        socklen_t len = sizeof bound;
        if (::getsockname(b->fd_, reinterpret_cast<sockaddr*>(&bound), &len) == 0) {
            b->IP = Ipv4Text(bound.sin_addr);
            b->Port = ntohs(bound.sin_port);
        }
    }

    current = owner->Bindings.front().get();

    wakeFd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    int threadErr = wakeFd < 0 ? errno : 0;
    if (!threadErr) {
        terminated = stopped = false;
        ended = false;
        buffer.assign(std::size_t(owner->BufferSize > 0 ? owner->BufferSize : 0), 0);
        std::vector<TIdSocketHandle*> bindings;
        for (auto& b : owner->Bindings) bindings.push_back(b.get());
        try {
            thread = std::thread([this, bindings] { Run(bindings); });
        } catch (const std::system_error& e) {
            threadErr = e.code().value();
        }
    }
    if (threadErr) {
        // Nothing half-started stays behind: the listener is inactive.
        if (wakeFd >= 0) ::close(wakeFd);
        wakeFd = -1;
        buffer = {};
        closeAll();
        current = nullptr;
        throw EIdThreadCreateError(std::system_category().message(threadErr));
    }

    int on = owner->BroadcastEnabled ? -1 : 0;
    for (auto& b : owner->Bindings)
        if (::setsockopt(b->fd_, SOL_SOCKET, SO_BROADCAST, &on, sizeof on) != 0) RaiseSocketError(errno);
}

void TIdUDPServer::Impl::Stop() {
    {
        std::lock_guard<std::mutex> guard(lock);
        if (!stopped) terminated = stopped = true;
        stopSignal.notify_all();
    }
    std::uint64_t one = 1;
    (void)!::write(wakeFd, &one, sizeof one);
    // Wakes a blocking read. On a socket with no peer Linux answers ENOTCONN
    // but still marks it shut and wakes its readers.
    for (auto& b : owner->Bindings)
        if (b->fd_ >= 0) ::shutdown(b->fd_, SHUT_RD);

    // The thread may be blocked in a delivery: serve the queue until it ends.
    // Sockets stay open until then, so no descriptor the thread still waits
    // on can be closed and reused under it.
    queue.ServeUntil([this] {
        std::lock_guard<std::mutex> guard(endLock);
        return ended;
    });
    thread.join();

    for (auto& b : owner->Bindings) CloseSocket(b->fd_);
    ::close(wakeFd);
    wakeFd = -1;
    buffer = {};
    current = nullptr;
}

TIdUDPServer::TIdUDPServer(THandoffQueue& queue) : impl_(std::make_unique<Impl>(this, queue)) {}

TIdUDPServer::~TIdUDPServer() {
    SetActive(false);
    for (auto& b : Bindings) CloseSocket(b->fd_);
}

bool TIdUDPServer::Active() const noexcept {
    return impl_->current && impl_->current->HandleAllocated();
}

TIdSocketHandle* TIdUDPServer::Binding() const noexcept { return impl_->current; }

void TIdUDPServer::SetActive(bool value) {
    if (value == Active()) return;
    if (value)
        impl_->Start();
    else
        impl_->Stop();
}
