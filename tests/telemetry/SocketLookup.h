#pragma once

// Finds a socket of this process by what it is bound to, as any program may
// look at its own descriptors: the tests check the listener's socket options
// without the listener handing its descriptor out.

#include <dirent.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>

// The descriptor of this process's IPv4 UDP socket bound to port, or -1.
inline int udpSocketOnPort(std::uint16_t port) {
    int found = -1;
    DIR* dir = ::opendir("/proc/self/fd");
    if (!dir) return found;
    while (dirent* entry = ::readdir(dir)) {
        if (entry->d_name[0] == '.') continue;
        const int fd = std::atoi(entry->d_name);
        struct stat st{};
        if (fd == ::dirfd(dir) || ::fstat(fd, &st) != 0 || !S_ISSOCK(st.st_mode)) continue;
        int type = 0;
        socklen_t length = sizeof type;
        if (::getsockopt(fd, SOL_SOCKET, SO_TYPE, &type, &length) != 0 || type != SOCK_DGRAM) continue;
        sockaddr_in address{};
        length = sizeof address;
        if (::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) == 0 &&
            address.sin_family == AF_INET && ntohs(address.sin_port) == port) {
            found = fd;
            break;
        }
    }
    ::closedir(dir);
    return found;
}

// How many descriptors this process has open: what a failed start must leave
// as it found it.
inline std::size_t openDescriptors() {
    std::size_t n = 0;
    if (DIR* dir = ::opendir("/proc/self/fd")) {
        while (::readdir(dir)) ++n;
        ::closedir(dir);
    }
    return n;
}
