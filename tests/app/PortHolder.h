#pragma once

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

// A plain socket holding UDP port 4000, as a second program would. If another
// program holds the port already, that serves as well.
class PortHolder {
public:
    PortHolder() : fd_(socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0)) {
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(4000);
        address.sin_addr.s_addr = htonl(INADDR_ANY);
        if (fd_ >= 0) bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address);
    }
    ~PortHolder() { if (fd_ >= 0) close(fd_); }
    PortHolder(const PortHolder&) = delete;
    PortHolder& operator=(const PortHolder&) = delete;

private:
    int fd_;
};
