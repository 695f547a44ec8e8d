#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>

#include "DatagramBuffer.h"
#include "HandoffQueue.h"

class UdpForwarder;

// UDP listener: one IPv4 socket on every local address, one receiving
// thread, and a synchronous hand-off of each datagram to the GUI thread's
// queue. Its errors are SocketError, BindError, SocketAllocationError and
// ThreadCreationError.
class UdpListener {
public:
    // One datagram's payload, valid only during the call, on the GUI thread.
    // An error it raises is carried back to the receiving thread, which drops
    // that datagram.
    using DatagramHandler = std::function<void(DatagramBuffer& payload)>;

    // Datagrams longer than this are dropped whole.
    static constexpr std::size_t MaxDatagramSize = 8192;

    explicit UdpListener(HandoffQueue& queue);
    ~UdpListener(); // stops
    UdpListener(const UdpListener&) = delete;
    UdpListener& operator=(const UdpListener&) = delete;

    // The local port, 0 for any free one; after a start the one bound, kept
    // after the stop so a restart binds it again.
    std::uint16_t port() const;
    void setPort(std::uint16_t port);
    // Whether the socket accepts broadcasts: SO_BROADCAST, set after the start.
    void setBroadcastEnabled(bool enabled);
    void setDatagramHandler(DatagramHandler handler);
    // Passes every datagram on, whatever its length, on the receiving thread
    // as it arrives; nullptr for none. With one, a second thread hands the
    // datagrams off, in order, so a busy GUI thread never holds the
    // forwarding. Set while inactive; it must outlive the listener's stop.
    void setForwarder(UdpForwarder* forwarder);

    // True while the socket is open: from its bind until the stop.
    bool isActive() const noexcept;
    // Binds the socket and starts the receiving thread; raises the start's
    // errors. A failed bind or thread leaves it inactive; a refused broadcast
    // option is raised with the listener running. Nothing while active.
    void start();
    // Wakes and ends the receiving thread, serving the queue until it has
    // ended, then closes the socket. Nothing while inactive.
    void stop();

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};
