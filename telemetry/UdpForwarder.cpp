/*
 * Resends datagrams over one connected UDP socket per destination. Resolving, loop checks and
 * connecting all happen when a destination is added, so forwarding is a single send for each. The
 * counters that forwarding raises stay with the destination until the destructor reports them and
 * closes the sockets. No lock guards the list or the counters, so adding or destroying must not
 * overlap a forward.
 */
#include "UdpForwarder.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

namespace {

std::string errorText(int error) { return std::system_category().message(error); }

// Takes the first IPv4 result only; the address is copied out before the list that holds it is
// freed.
in_addr resolve(const std::string& host) {
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_DGRAM;
    addrinfo* found = nullptr;
    const int status = ::getaddrinfo(host.c_str(), nullptr, &hints, &found);
    if (status != 0 || !found)
        throw ForwardError("cannot resolve host '" + host + "': " + ::gai_strerror(status));
    const in_addr address = reinterpret_cast<const sockaddr_in*>(found->ai_addr)->sin_addr;
    ::freeaddrinfo(found);
    return address;
}

// Whether datagrams sent to address reach a socket bound to every local
// address: loopback, "any", the limited broadcast, and each interface's own
// and broadcast address.
bool isThisMachine(in_addr address) {
    const std::uint32_t host = ntohl(address.s_addr);
    if ((host >> 24) == 127 || host == INADDR_ANY || host == INADDR_BROADCAST) return true;
    ifaddrs* list = nullptr;
    if (::getifaddrs(&list) != 0) return false;
    bool found = false;
    for (const ifaddrs* i = list; i && !found; i = i->ifa_next) {
        const auto same = [&](const sockaddr* a) {
            return a && a->sa_family == AF_INET &&
                   reinterpret_cast<const sockaddr_in*>(a)->sin_addr.s_addr == address.s_addr;
        };
        // The broadcast field shares its storage with a point-to-point link's peer address, so the
        // flag must be tested first or a remote peer could pass as local.
        found = same(i->ifa_addr) || ((i->ifa_flags & IFF_BROADCAST) && same(i->ifa_broadaddr));
    }
    ::freeifaddrs(list);
    return found;
}

} // namespace

UdpForwarder::UdpForwarder(Notice notice) : notice_(std::move(notice)) {}

UdpForwarder::~UdpForwarder() {
    for (Destination& d : destinations_) {
        if (d.lost && notice_)
            notice_("forwarding to " + d.name + ": " + std::to_string(d.lost) + " of " + std::to_string(d.total) +
                    " datagrams lost");
        ::close(d.fd);
    }
}

void UdpForwarder::addDestination(const std::string& host, std::uint16_t port, std::uint16_t listeningPort) {
    const std::string name = host + ":" + std::to_string(port);
    if (destinations_.size() >= MaxDestinations)
        throw ForwardError("at most " + std::to_string(MaxDestinations) + " destinations, not " + name);
    if (port == 0) throw ForwardError("'" + name + "': port 0 is no destination");
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(port);
    to.sin_addr = resolve(host);
    const auto loops = [&] {
        return ForwardError("'" + name + "' is this machine's own port " + std::to_string(listeningPort) +
                            ": the dashboard would receive its own datagrams again");
    };
    if (port == listeningPort && isThisMachine(to.sin_addr)) throw loops();

    Destination d;
    d.name = name;
    d.fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (d.fd < 0) throw ForwardError("no socket for " + name + ": " + errorText(errno));
    // Connected, so an ICMP refusal comes back to this destination's socket
    // alone. Linux refuses a broadcast destination until SO_BROADCAST is set.
    int err = ::connect(d.fd, reinterpret_cast<const sockaddr*>(&to), sizeof to) == 0 ? 0 : errno;
    bool broadcast = false;
    // EACCES is how a broadcast address is recognised, so no netmask is needed here; the connect
    // is then tried once more.
    if (err == EACCES) {
        const int on = 1;
        broadcast = true;
        err = ::setsockopt(d.fd, SOL_SOCKET, SO_BROADCAST, &on, sizeof on) == 0 &&
                      ::connect(d.fd, reinterpret_cast<const sockaddr*>(&to), sizeof to) == 0
                  ? 0
                  : errno;
    }
    // -1 is no errno value, so it can mark a loop and still share the close below.
    if (err == 0 && broadcast && port == listeningPort) err = -1;
    if (err != 0) {
        ::close(d.fd);
        if (err == -1) throw loops(); // a broadcast there reaches this machine too
        throw ForwardError("cannot send to " + name + ": " + errorText(err));
    }
    // Destination does not close its descriptor itself; once in the list, the destructor does.
    destinations_.push_back(std::move(d));
}

void UdpForwarder::forward(const std::uint8_t* data, std::size_t size) noexcept {
    for (Destination& d : destinations_) {
        ++d.total;
        // A refusal arrives after the send that caused it: the first send to a closed port
        // succeeds, and a later one returns ECONNREFUSED and is counted as lost.
        const ssize_t sent = ::send(d.fd, data, size, MSG_DONTWAIT | MSG_NOSIGNAL);
        if (sent == ssize_t(size)) continue;
        const int err = sent < 0 ? errno : EMSGSIZE;
        // The count rises before the notice is tried, so even a throwing notice is not repeated.
        if (d.lost++ == 0 && notice_) {
            try {
                notice_("forwarding to " + d.name + " fails (" + errorText(err) +
                        "); its losses are counted and said at the end");
            } catch (...) {
                // A notice that cannot be said leaves the count.
            }
        }
    }
}
