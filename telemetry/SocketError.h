#pragma once

#include <string>

#include "Exception.h"

// A socket error of the listener, with its code. Codes follow the Windows
// Sockets numbering (10013 access denied, 10048 address in use, ...): a POSIX
// errno with a counterpart there maps onto it; any other errno is kept as it
// is (all of them are below 10000), and its text is the C library's.
class SocketError : public Exception {
public:
    // The error for a POSIX errno: "Socket Error # <code>\r\n<text>".
    static SocketError fromErrno(int posixErrno);

    SocketError(int code, const std::string& message) : SocketError(code, message, "EIdSocketError") {}
    int code() const noexcept { return code_; }

protected:
    SocketError(int code, const std::string& message, const char* className)
        : Exception(message, className), code_(code) {}

private:
    int code_;
};

// The port (or address and port) is taken by another socket.
class BindError : public SocketError {
public:
    BindError();
};

// No socket could be created.
class SocketAllocationError : public Exception {
public:
    SocketAllocationError() : Exception("Cannot allocate socket.", "EIdCannotAllocateSocket") {}
};

int socketErrorCode(int posixErrno) noexcept;
// Short text for a code, "" when there is none.
std::string socketErrorText(int code);
// "Socket Error # <code>\r\n<text>"
std::string socketErrorMessage(int code);
