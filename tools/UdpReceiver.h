#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

class ReceiveError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// One IPv4 datagram socket bound to a UDP port on every local address, as
// the dashboard's is; broadcasts arrive too.
class UdpReceiver {
public:
    explicit UdpReceiver(std::uint16_t port);
    ~UdpReceiver();
    UdpReceiver(const UdpReceiver&) = delete;
    UdpReceiver& operator=(const UdpReceiver&) = delete;

    // The next datagram, whole whatever its length, or nothing when none
    // came within timeout (or a signal interrupted the wait).
    std::optional<std::vector<std::uint8_t>> receive(std::chrono::milliseconds timeout);

private:
    int fd_ = -1;
    std::vector<std::uint8_t> buffer_;
};
