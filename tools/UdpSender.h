#pragma once

#include <cstdint>
#include <span>
#include <stdexcept>
#include <string>

class SendError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// One IPv4 datagram socket aimed at one host and port. Errors carry the
// system's own text (getaddrinfo's, strerror's).
class UdpSender {
public:
    UdpSender(const std::string& host, std::uint16_t port, bool broadcast);
    ~UdpSender();
    UdpSender(const UdpSender&) = delete;
    UdpSender& operator=(const UdpSender&) = delete;

    void send(std::span<const std::uint8_t> payload);
    const std::string& destination() const { return destination_; }

private:
    int fd_ = -1;
    std::string destination_;
    unsigned char address_[16]{};  // sockaddr_in
};
