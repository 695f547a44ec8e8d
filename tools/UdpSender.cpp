/*
 * Resolves a host once, then sends each payload as one datagram to the stored address. The
 * constructor does all the work that can fail early and throws SendError; send repeats nothing but
 * the copy of the address and the system call.
 */
#include "UdpSender.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

// The header stores the address as 16 plain bytes, which spares its users the socket headers; this
// guards the memcpy calls between the two.
static_assert(sizeof(sockaddr_in) <= 16);

UdpSender::UdpSender(const std::string& host, std::uint16_t port, bool broadcast) {
    addrinfo hints{};
    hints.ai_family = AF_INET;  // the dashboard listens on IPv4 only
    hints.ai_socktype = SOCK_DGRAM;
    addrinfo* found = nullptr;
    const std::string service = std::to_string(port);
    if (int rc = getaddrinfo(host.c_str(), service.c_str(), &hints, &found); rc != 0)
        throw SendError("cannot resolve host '" + host + "': " + gai_strerror(rc));
    sockaddr_in to{};
    // Only the first address found is used. The hints admit IPv4 alone, so it has the size of a
    // sockaddr_in.
    std::memcpy(&to, found->ai_addr, sizeof to);
    freeaddrinfo(found);
    std::memcpy(address_, &to, sizeof to);

    char text[INET_ADDRSTRLEN] = {};
    inet_ntop(AF_INET, &to.sin_addr, text, sizeof text);
    destination_ = std::string(text) + ":" + service;

    fd_ = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd_ < 0) throw SendError(std::string("cannot open a UDP socket: ") + std::strerror(errno));
    if (broadcast) {
        int on = 1;
        if (setsockopt(fd_, SOL_SOCKET, SO_BROADCAST, &on, sizeof on) != 0) {
            int e = errno;
            // The destructor does not run after a throw here, so the socket must be closed by
            // hand.
            close(fd_);
            throw SendError(std::string("cannot enable broadcast: ") + std::strerror(e));
        }
    }
}

UdpSender::~UdpSender() {
    if (fd_ >= 0) close(fd_);
}

void UdpSender::send(std::span<const std::uint8_t> payload) {
    sockaddr_in to;
    std::memcpy(&to, address_, sizeof to);
    for (;;) {
        ssize_t n = sendto(fd_, payload.data(), payload.size(), 0, reinterpret_cast<const sockaddr*>(&to), sizeof to);
        if (n >= 0) return;
        // Saved at once, because building the message below may change errno.
        int e = errno;
        if (e == EINTR) continue;
        // A refusal reported for an earlier datagram: nobody listens yet, which is fine.
        if (e == ECONNREFUSED) return;
        std::string message = "cannot send to " + destination_ + ": " + std::strerror(e);
        if (e == EACCES) message += " (a broadcast address needs --broadcast)";
        throw SendError(message);
    }
}
