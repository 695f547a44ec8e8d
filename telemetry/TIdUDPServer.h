#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "Exception.h"
#include "HandoffQueue.h"
#include "TStream.h"

// Socket errors of the listener. Messages are the listener's exact texts.
class EIdSocketError : public Exception {
public:
    EIdSocketError(int code, const std::string& message) : Exception(message), code_(code) {}
    int Code() const noexcept { return code_; }
    const char* ClassName() const noexcept override { return "EIdSocketError"; }
private:
    int code_;
};

// The port (or address and port) is taken by another socket.
class EIdCouldNotBindSocket : public EIdSocketError {
public:
    EIdCouldNotBindSocket();
    const char* ClassName() const noexcept override { return "EIdCouldNotBindSocket"; }
};

// No socket could be created.
class EIdCannotAllocateSocket : public Exception {
public:
    EIdCannotAllocateSocket() : Exception("Cannot allocate socket.") {}
    const char* ClassName() const noexcept override { return "EIdCannotAllocateSocket"; }
};

// The receiving thread could not be created.
class EIdThreadCreateError : public Exception {
public:
    explicit EIdThreadCreateError(const std::string& reason);
    const char* ClassName() const noexcept override { return "EIdThreadCreateError"; }
};

// Socket error codes follow the Windows Sockets numbering (10013 access
// denied, 10048 address in use, ...). A POSIX errno with a counterpart there
// maps onto it; any other errno is kept as it is (all of them are below 10000),
// and its text is the C library's.
int SocketErrorCode(int posixErrno) noexcept;
// Short text for a code, "" when there is none.
std::string SocketErrorText(int code);
// "Socket Error # <code>\r\n<text>"
std::string SocketErrorMessage(int code);

// The listener's local address and port, and its socket.
class TIdSocketHandle {
public:
    std::string IP;         // empty: all local IPv4 addresses; read back after bind
    std::uint16_t Port = 0; // 0: the listener's DefaultPort at the start; read back after bind

    int Handle() const noexcept { return fd_; }
    bool HandleAllocated() const noexcept { return fd_ >= 0; }

private:
    friend class TIdUDPServer;
    int fd_ = -1;
};

// One datagram's payload, valid only during the call.
using TUDPReadEvent = std::function<void(TStream& AData)>;

// UDP listener: one IPv4 socket, one receiving thread, and a synchronous
// hand-off of each datagram to the GUI thread's queue.
class TIdUDPServer {
public:
    explicit TIdUDPServer(THandoffQueue& queue);
    ~TIdUDPServer();
    TIdUDPServer(const TIdUDPServer&) = delete;
    TIdUDPServer& operator=(const TIdUDPServer&) = delete;

    std::uint16_t DefaultPort = 0;
    TIdSocketHandle Binding; // kept after a stop, so a restart binds the port read back
    bool BroadcastEnabled = false;
    int BufferSize = 8192;
    TUDPReadEvent OnUDPRead;

    // True while the socket is open: from its bind until the stop.
    bool Active() const noexcept { return Binding.HandleAllocated(); }
    // True starts (raising the start's errors), False stops; the current value does nothing.
    void SetActive(bool value);

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};
