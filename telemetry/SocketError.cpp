/*
 * Translates POSIX errno values into Windows Sockets codes and texts through one table, searched
 * by errno for the code and by code for the text. Building an error runs both searches in turn:
 * errno to code, then code to message. An errno missing from the table passes through unchanged
 * and gets its text from the C library.
 */
#include "SocketError.h"

#include <cerrno>
#include <system_error>

namespace {

struct CodeText {
    int code;
    const char* text;
};

// Windows Sockets numbering and short texts, by POSIX errno.
struct ErrnoCode {
    int err;
    CodeText wsa;
};

// The codes here are all above 10000, so they cannot be confused with an errno that was passed
// through. Both searches take the first match.
const ErrnoCode errnoCodes[] = {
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

} // namespace

// EADDRINUSE gives 10048; EPIPE has no entry and comes back as it is.
int socketErrorCode(int posixErrno) noexcept {
    for (const auto& e : errnoCodes)
        if (e.err == posixErrno) return e.wsa.code;
    return posixErrno;
}

// Expects a code from socketErrorCode, not a raw errno.
std::string socketErrorText(int code) {
    for (const auto& e : errnoCodes)
        if (e.wsa.code == code) return e.wsa.text;
    // Zero, negative values and unlisted codes from 10000 up skip this and get an empty text.
    if (code > 0 && code < 10000) {
        // An errno with no Windows Sockets counterpart: the C library's text.
        std::string text = std::system_category().message(code);
        // Ends the text with a full stop like the table's own: "Broken pipe" becomes "Broken
        // pipe."
        if (!text.empty() && text.back() != '.') text += '.';
        return text;
    }
    return "";
}

// With no text for the code, the message still ends in the line break.
std::string socketErrorMessage(int code) {
    return "Socket Error # " + std::to_string(code) + "\r\n" + socketErrorText(code);
}

// Maps first, so code() and the number in the message agree.
SocketError SocketError::fromErrno(int posixErrno) {
    const int code = socketErrorCode(posixErrno);
    return SocketError(code, socketErrorMessage(code));
}

// Carries the same code as the table's EADDRINUSE entry, but its own wording and class name,
// without the "Socket Error #" prefix.
BindError::BindError()
    : SocketError(10048, "Could not bind socket. Address and port are already in use.", "EIdCouldNotBindSocket") {}
