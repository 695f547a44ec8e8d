#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "Exception.h"
#include "HandoffQueue.h"
#include "DatagramBuffer.h"

// Socket errors of the listener. Messages are the listener's exact texts.
class SocketError : public Exception {
public:
    SocketError(int code, const std::string& message) : Exception(message), code_(code) {}
    int code() const noexcept { return code_; }
    const char* className() const noexcept override { return "EIdSocketError"; }
private:
    int code_;
};

// The port (or address and port) is taken by another socket.
class BindError : public SocketError {
public:
    BindError();
    const char* className() const noexcept override { return "EIdCouldNotBindSocket"; }
};

// No socket could be created.
class SocketAllocationError : public Exception {
public:
    SocketAllocationError() : Exception("Cannot allocate socket.") {}
    const char* className() const noexcept override { return "EIdCannotAllocateSocket"; }
};

// The receiving thread could not be created.
class ThreadCreationError : public Exception {
public:
    explicit ThreadCreationError(const std::string& reason);
    const char* className() const noexcept override { return "EIdThreadCreateError"; }
};

// Socket error codes follow the Windows Sockets numbering (10013 access
// denied, 10048 address in use, ...). A POSIX errno with a counterpart there
// maps onto it; any other errno is kept as it is (all of them are below 10000),
// and its text is the C library's.
int socketErrorCode(int posixErrno) noexcept;
// Short text for a code, "" when there is none.
std::string socketErrorText(int code);
// "Socket Error # <code>\r\n<text>"
std::string socketErrorMessage(int code);

// The listener's local address and port, and its socket.
class ListenerBinding {
public:
    std::string ip;         // empty: all local IPv4 addresses; read back after bind
    std::uint16_t port = 0; // 0: the listener's defaultPort at the start; read back after bind

    int handle() const noexcept { return fd_; }
    bool handleAllocated() const noexcept { return fd_ >= 0; }

private:
    friend class UdpListener;
    int fd_ = -1;
};

// One datagram's payload, valid only during the call.
using DatagramHandler = std::function<void(DatagramBuffer& payload)>;

// UDP listener: one IPv4 socket, one receiving thread, and a synchronous
// hand-off of each datagram to the GUI thread's queue.
class UdpListener {
public:
    explicit UdpListener(HandoffQueue& queue);
    ~UdpListener();
    UdpListener(const UdpListener&) = delete;
    UdpListener& operator=(const UdpListener&) = delete;

    std::uint16_t defaultPort = 0;
    ListenerBinding binding; // kept after a stop, so a restart binds the port read back
    bool broadcastEnabled = false;
    int bufferSize = 8192;
    DatagramHandler onDatagram;

    // True while the socket is open: from its bind until the stop.
    bool isActive() const noexcept { return binding.handleAllocated(); }
    // True starts (raising the start's errors), False stops; the current value does nothing.
    void setActive(bool value);

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};
