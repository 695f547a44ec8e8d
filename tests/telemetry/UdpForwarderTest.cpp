/*
 * Sends real datagrams over loopback to a UdpListener with a UdpForwarder attached, and checks
 * both what reaches the destinations and what the listener's own handler gets. The fixture tests
 * add destinations first, let start() install the handler and forwarder and start the listener on
 * the GUI thread, then send to the listener's port. The handler appends to seen through the
 * handled signal, which tests wait on before comparing. The ForwardDestination tests need no
 * listener: they call addDestination alone and check what it refuses.
 */
#include "ListenerTestSupport.h"

#include <ifaddrs.h>
#include <net/if.h>
#include <sys/time.h>

#include "UdpForwarder.h"
#include "UdpListener.h"

using namespace listener_test;

namespace {

// A loopback socket that other tests forward to; its reads time out.
class Receiver {
public:
    Receiver() {
        fd_ = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        // The port stays 0, so bind picks a free one; getsockname below reads it back for port().
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
        socklen_t len = sizeof addr;
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len);
        port_ = ntohs(addr.sin_port);
        timeval limit{5, 0};
        ::setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
        // Tests send a whole burst before reading any of it, so it has to wait in the socket
        // buffer: the sizes below add up to 82899 bytes per receiver.
        int big = 1 << 20;
        ::setsockopt(fd_, SOL_SOCKET, SO_RCVBUF, &big, sizeof big);
    }
    ~Receiver() { close(); }
    // Resetting fd_ lets a test close early: the destructor then skips a descriptor number that
    // may already belong to something else.
    void close() {
        if (fd_ >= 0) ::close(fd_);
        fd_ = -1;
    }
    std::uint16_t port() const { return port_; }
    // The next datagram, or nothing after the time-out.
    std::optional<std::vector<std::uint8_t>> next() {
        // Larger than the biggest IPv4 UDP payload, 65507 bytes, so recv cannot cut a datagram
        // short.
        std::vector<std::uint8_t> bytes(70000);
        const ssize_t n = ::recv(fd_, bytes.data(), bytes.size(), 0);
        // A result of 0 is an empty datagram, which counts as received; only a negative one means
        // nothing came.
        if (n < 0) return std::nullopt;
        bytes.resize(std::size_t(n));
        return bytes;
    }

private:
    int fd_ = -1;
    std::uint16_t port_ = 0;
};

class Forwarding : public ::testing::Test {
protected:
    // Also runs after a test that stopped the listener itself; the second stop does nothing.
    void TearDown() override {
        gui.run([&] { listener.stop(); });
    }
    void start() {
        listener.setDatagramHandler([this](DatagramBuffer& data) {
            std::vector<std::uint8_t> bytes(data.size());
            data.read(bytes.data(), bytes.size());
            handled.update([&] { seen.push_back(bytes); });
        });
        listener.setForwarder(&forwarder);
        gui.run([&] { listener.start(); });
        ASSERT_TRUE(listener.isActive());
    }

    // Members are destroyed in reverse order, so the listener goes before the forwarder and queue
    // it was given. handled and seen go earlier still, so the stop in TearDown must come first to
    // keep the handler off them.
    TestGui gui;
    // Filled without a lock, so read it only once the listener has stopped.
    std::vector<std::string> notices;
    UdpForwarder forwarder{[this](const std::string& text) { notices.push_back(text); }};
    UdpListener listener{gui.queue};
    Signal handled;
    std::vector<std::vector<std::uint8_t>> seen;
};

// Ascending on purpose: the first five fit the listener's 8192-byte limit and reach the handler,
// the last two are only forwarded.
const std::vector<std::size_t> sizes = {0, 12, 92, 96, 8192, 9000, 65507};

TEST_F(Forwarding, EveryDestinationGetsEveryDatagramWholeAndInOrder) {
    Receiver receivers[3];
    for (Receiver& r : receivers) forwarder.addDestination("127.0.0.1", r.port(), 4000);
    start();
    Sender sender;
    for (std::size_t i = 0; i < sizes.size(); ++i) ASSERT_TRUE(sender.send(pattern(sizes[i], std::uint8_t(i)), listener.port()));

    for (Receiver& r : receivers) {
        for (std::size_t i = 0; i < sizes.size(); ++i) {
            const auto got = r.next();
            ASSERT_TRUE(got) << "datagram " << i << " of " << sizes[i] << " bytes not forwarded";
            EXPECT_EQ(*got, pattern(sizes[i], std::uint8_t(i))) << "datagram " << i;
        }
    }
    // The dashboard's own handling stays as it is: nothing above 8192 bytes.
    ASSERT_TRUE(handled.waitFor([&] { return seen.size() >= 5; }));
    std::lock_guard<std::mutex> guard(handled.lock());
    ASSERT_EQ(seen.size(), 5u);
    for (std::size_t i = 0; i < 5; ++i) EXPECT_EQ(seen[i].size(), sizes[i]);
}

TEST_F(Forwarding, GoesOnWhileTheGuiThreadIsBusyAndTheHandlerStillGetsAllInOrder) {
    Receiver receiver;
    forwarder.addDestination("127.0.0.1", receiver.port(), 4000);
    start();
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    std::promise<void> entered;
    // gui.run returns only when its function has, so it gets a thread of its own and leaves the
    // test free to send and receive.
    std::thread busy([&] {
        gui.run([&entered, released] {
            entered.set_value();
            released.wait_for(TimeLimit);
        });
    });
    // Sending before the GUI thread is held could let it handle a datagram early and break the
    // seen.empty() check.
    ASSERT_EQ(entered.get_future().wait_for(TimeLimit), std::future_status::ready);
    Sender sender;
    constexpr int count = 20;
    for (int i = 0; i < count; ++i) ASSERT_TRUE(sender.send(pattern(96, std::uint8_t(i)), listener.port()));
    for (int i = 0; i < count; ++i) {
        const auto got = receiver.next();
        ASSERT_TRUE(got) << "datagram " << i << " not forwarded while the GUI thread is busy";
        EXPECT_EQ(*got, pattern(96, std::uint8_t(i)));
    }
    {
        // All 20 have reached the receiver by now, so an empty seen shows that forwarding does not
        // wait for the GUI thread.
        std::lock_guard<std::mutex> guard(handled.lock());
        EXPECT_TRUE(seen.empty());
    }
    release.set_value();
    busy.join();
    ASSERT_TRUE(handled.waitFor([&] { return seen.size() == std::size_t(count); }));
    std::lock_guard<std::mutex> guard(handled.lock());
    for (int i = 0; i < count; ++i) EXPECT_EQ(seen[std::size_t(i)], pattern(96, std::uint8_t(i))) << i;
}

TEST_F(Forwarding, AClosedDestinationLosesOnlyItsOwnAndIsSaidOnce) {
    // The closed one sits in the middle, so an error that ended the round early would show as
    // losses at after.
    Receiver before, closed, after;
    forwarder.addDestination("127.0.0.1", before.port(), 4000);
    forwarder.addDestination("127.0.0.1", closed.port(), 4000);
    forwarder.addDestination("127.0.0.1", after.port(), 4000);
    closed.close(); // each datagram to it comes back refused
    start();
    Sender sender;
    constexpr int count = 50;
    for (int i = 0; i < count; ++i) {
        ASSERT_TRUE(sender.send(pattern(96, std::uint8_t(i)), listener.port()));
        // Paced, so the refusals come back between the sends.
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    for (Receiver* r : {&before, &after})
        for (int i = 0; i < count; ++i) {
            const auto got = r->next();
            ASSERT_TRUE(got) << "datagram " << i;
            EXPECT_EQ(*got, pattern(96, std::uint8_t(i)));
        }
    ASSERT_TRUE(handled.waitFor([&] { return seen.size() == std::size_t(count); }));
    // Stopping first ends the forwarding, so notices can be read without a lock; 50 datagrams must
    // have left just one.
    gui.run([&] { listener.stop(); });
    ASSERT_EQ(notices.size(), 1u);
    EXPECT_NE(notices[0].find("127.0.0.1:" + std::to_string(closed.port())), std::string::npos) << notices[0];
    EXPECT_NE(notices[0].find("refused"), std::string::npos) << notices[0];
}

// The first IPv4 address of a non-loopback interface, or an empty string if there is none or the
// list cannot be read.
std::string ownInterfaceAddress() {
    ifaddrs* list = nullptr;
    std::string found;
    if (::getifaddrs(&list) != 0) return found;
    for (const ifaddrs* i = list; i && found.empty(); i = i->ifa_next) {
        // ifa_addr is null for an interface without an address, so it is tested before the family.
        if (!i->ifa_addr || i->ifa_addr->sa_family != AF_INET || (i->ifa_flags & IFF_LOOPBACK)) continue;
        char text[INET_ADDRSTRLEN] = {};
        inet_ntop(AF_INET, &reinterpret_cast<const sockaddr_in*>(i->ifa_addr)->sin_addr, text, sizeof text);
        found = text;
    }
    ::freeifaddrs(list);
    return found;
}

// The third argument is the listener's own port. A destination that leads back to it would have
// each datagram received and forwarded again, so 4123 with own port 4123 is refused while 4124
// passes.
TEST(ForwardDestination, ThisMachinesOwnPortIsRefusedByEveryName) {
    std::vector<std::string> hosts = {"127.0.0.1", "127.45.6.7", "0.0.0.0", "localhost", "127.255.255.255",
                                      "255.255.255.255"};
    if (const std::string own = ownInterfaceAddress(); !own.empty()) hosts.push_back(own);
    for (const std::string& host : hosts) {
        UdpForwarder forwarder({});
        try {
            forwarder.addDestination(host, 4123, 4123);
            ADD_FAILURE() << host << " accepted";
        } catch (const ForwardError& e) {
            EXPECT_NE(std::string(e.what()).find("own port 4123"), std::string::npos) << e.what();
        }
        EXPECT_TRUE(forwarder.isEmpty()) << host;
        // Another port of the same host is fine.
        EXPECT_NO_THROW(forwarder.addDestination(host, 4124, 4123)) << host;
    }
}

TEST(ForwardDestination, BadOnesAreRefusedWithTheirReason) {
    struct Case {
        std::string host;
        std::uint16_t port;
        std::string reason;
    };
    const Case cases[] = {
        {"no-such-host.invalid", 4001, "cannot resolve host 'no-such-host.invalid'"},
        {"127.0.0.1", 0, "port 0"},
    };
    for (const Case& c : cases) {
        UdpForwarder forwarder({});
        try {
            forwarder.addDestination(c.host, c.port, 4000);
            ADD_FAILURE() << c.host << " accepted";
        } catch (const ForwardError& e) {
            EXPECT_NE(std::string(e.what()).find(c.reason), std::string::npos) << e.what();
        }
    }
    UdpForwarder full({});
    // Repeating one destination is accepted up to the limit, so the throw after the loop comes
    // from the count, not from the duplicate.
    for (std::size_t i = 0; i < UdpForwarder::MaxDestinations; ++i) full.addDestination("127.0.0.1", 5000, 4000);
    EXPECT_THROW(full.addDestination("127.0.0.1", 5000, 4000), ForwardError);
}

} // namespace
