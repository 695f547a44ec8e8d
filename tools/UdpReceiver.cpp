/*
 * Opens a UDP socket on one port and hands out its datagrams one at a time. The constructor either
 * leaves a bound socket or throws, and receive then waits with poll before it reads into a buffer
 * reused between calls.
 */
#include "UdpReceiver.h"

#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace {
// The largest UDP payload over IPv4.
constexpr std::size_t MaxPayload = 65507;
}  // namespace

UdpReceiver::UdpReceiver(std::uint16_t port) : buffer_(MaxPayload + 1) {
    fd_ = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd_ < 0) throw ReceiveError(std::string("cannot open a UDP socket: ") + std::strerror(errno));
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(port);
    addr.sin_addr.s_addr = htonl(INADDR_ANY);
    if (bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        const int err = errno;
        // A constructor that throws gets no destructor call, so the socket is closed here, after
        // errno was saved from being overwritten by close.
        close(fd_);
        throw ReceiveError("cannot listen on UDP port " + std::to_string(port) + ": " + std::strerror(err) +
                           (err == EADDRINUSE ? " (another program has it: the dashboard can --forward to another port)"
                                              : ""));
    }
    // A race's burst waits in the socket while the file is written.
    int big = 1 << 20;
    setsockopt(fd_, SOL_SOCKET, SO_RCVBUF, &big, sizeof big);
}

UdpReceiver::~UdpReceiver() { close(fd_); }

std::optional<std::vector<std::uint8_t>> UdpReceiver::receive(std::chrono::milliseconds timeout) {
    pollfd p{fd_, POLLIN, 0};
    // A negative timeout would make poll wait without limit.
    if (poll(&p, 1, int(timeout.count())) != 1) return std::nullopt;
    // Does not block if the datagram poll announced is gone by now. An empty datagram gives n = 0
    // and so an empty vector, not nullopt.
    const ssize_t n = recv(fd_, buffer_.data(), buffer_.size(), MSG_DONTWAIT);
    if (n < 0) return std::nullopt;
    return std::vector<std::uint8_t>(buffer_.begin(), buffer_.begin() + n);
}
