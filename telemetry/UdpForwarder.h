#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

// A destination that cannot be used: unresolvable, unreachable, or one that
// would loop back into the dashboard's own port.
class ForwardError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Passes each received datagram on, unchanged, to up to MaxDestinations
// IPv4 destinations, each through a non-blocking socket of its own: a
// destination that refuses, vanishes or is slow loses only its own
// datagrams, and the receiving thread never waits for any of them.
class UdpForwarder {
public:
    static constexpr std::size_t MaxDestinations = 8;
    // Says a destination's first loss and, at the end, each one's count.
    using Notice = std::function<void(const std::string& text)>;

    explicit UdpForwarder(Notice notice);
    ~UdpForwarder(); // says the losses
    UdpForwarder(const UdpForwarder&) = delete;
    UdpForwarder& operator=(const UdpForwarder&) = delete;

    // Resolves host once (a name, an IPv4 address or a broadcast address)
    // and aims a socket at it. Raises ForwardError when it cannot be reached
    // or is this machine's own listeningPort, by any of its addresses.
    void addDestination(const std::string& host, std::uint16_t port, std::uint16_t listeningPort);
    bool isEmpty() const noexcept { return destinations_.empty(); }

    // On the receiving thread only.
    void forward(const std::uint8_t* data, std::size_t size) noexcept;

private:
    struct Destination {
        std::string name; // HOST:PORT as given
        int fd = -1;
        std::uint64_t lost = 0, total = 0;
    };
    Notice notice_;
    std::vector<Destination> destinations_;
};
