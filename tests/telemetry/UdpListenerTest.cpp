#include "ListenerTestSupport.h"
#include "SeccompHarness.h"

#include <fcntl.h>

#include <cerrno>

#include "InvalidFloatOperation.h"
#include "SocketError.h"
#include "SocketLookup.h"
#include "ThreadCreationError.h"
#include "UdpListener.h"

using namespace listener_test;
using namespace seccomp_harness;

namespace {

struct Delivery {
    std::vector<std::uint8_t> bytes;
    std::size_t firstRead = 0; // bytes the handler's first read got
    bool onGui = false;
};

// A listener on 0.0.0.0, port 0, served by a stand-in GUI thread; it records
// every delivery, and the handler can be told to fail.
class Listener : public ::testing::Test {
protected:
    void SetUp() override {
        configure(listener);
        gui.run([&] { listener.start(); });
        ASSERT_TRUE(listener.isActive());
        port = listener.port();
    }
    void TearDown() override {
        gui.run([&] { listener.stop(); });
    }

    void configure(UdpListener& s) {
        s.setBroadcastEnabled(true);
        s.setDatagramHandler([this](DatagramBuffer& data) {
            Delivery d;
            d.bytes.resize(data.size());
            d.firstRead = data.read(d.bytes.data(), d.bytes.size());
            d.onGui = std::this_thread::get_id() == gui.id();
            bool fail = failNext;
            failNext = false;
            delivered.update([&] { deliveries.push_back(d); });
            if (fail) throw InvalidFloatOperation();
        });
    }

    // Waits for the n-th delivery in all.
    bool waitForDeliveries(std::size_t n) {
        return delivered.waitFor([&] { return deliveries.size() >= n; });
    }
    Delivery at(std::size_t i) {
        std::lock_guard<std::mutex> guard(delivered.lock());
        return deliveries.at(i);
    }
    std::size_t count() {
        std::lock_guard<std::mutex> guard(delivered.lock());
        return deliveries.size();
    }

    TestGui gui;
    UdpListener listener{gui.queue};
    std::uint16_t port = 0;
    Sender sender;
    Signal delivered;
    std::vector<Delivery> deliveries;
    bool failNext = false; // GUI thread only
};

} // namespace

TEST_F(Listener, BindsOneSocketOnAllAddressesAndReadsItBack) {
    EXPECT_NE(port, 0);
    const int fd = udpSocketOnPort(port);
    ASSERT_GE(fd, 0);
    sockaddr_in bound{};
    socklen_t boundLength = sizeof bound;
    ASSERT_EQ(::getsockname(fd, reinterpret_cast<sockaddr*>(&bound), &boundLength), 0);
    EXPECT_EQ(bound.sin_addr.s_addr, htonl(INADDR_ANY));

    int broadcast = 0, reuse = 1;
    socklen_t len = sizeof broadcast;
    ASSERT_EQ(::getsockopt(fd, SOL_SOCKET, SO_BROADCAST, &broadcast, &len), 0);
    EXPECT_NE(broadcast, 0);
    len = sizeof reuse;
    ASSERT_EQ(::getsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &reuse, &len), 0);
    EXPECT_EQ(reuse, 0);
}

TEST_F(Listener, DeliversEveryFittingSizeExactlyAndDropsLongerOnesWhole) {
    const struct {
        std::size_t size;
        bool delivered;
    } cases[] = {{0, true}, {1, true}, {96, true}, {8191, true}, {8192, true}, {8193, false}, {65507, false}};
    const auto marker = pattern(3, 0xEE);
    std::size_t expected = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.size);
        const auto bytes = pattern(c.size, std::uint8_t(c.size));
        ASSERT_TRUE(sender.send(bytes, port));
        ASSERT_TRUE(sender.send(marker, port));
        if (c.delivered) {
            ASSERT_TRUE(waitForDeliveries(expected + 2));
            Delivery d = at(expected);
            EXPECT_EQ(d.bytes, bytes);
            EXPECT_EQ(d.firstRead, c.size) << "the payload is read from its start";
            EXPECT_TRUE(d.onGui);
            expected += 2;
        } else {
            ASSERT_TRUE(waitForDeliveries(expected + 1));
            expected += 1;
        }
        EXPECT_EQ(at(expected - 1).bytes, marker) << "the datagram after it is delivered";
        EXPECT_EQ(count(), expected);
    }
}

TEST_F(Listener, AcceptsAnySenderOnAnyLocalAddress) {
    Sender other(false, "127.10.0.255");
    const struct {
        Sender* from;
        const char* to;
    } cases[] = {{&sender, "127.0.0.1"}, {&other, "127.0.0.1"}, {&sender, "127.0.0.2"}, {&other, "127.1.2.3"}};
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(cases[i].to);
        ASSERT_TRUE(cases[i].from->send(pattern(4, std::uint8_t(i)), port, cases[i].to));
        ASSERT_TRUE(waitForDeliveries(i + 1));
        EXPECT_EQ(at(i).bytes, pattern(4, std::uint8_t(i)));
    }
}

TEST_F(Listener, AcceptsLoopbackBroadcasts) {
    Sender broadcaster(true);
    ASSERT_TRUE(broadcaster.send(pattern(96, 1), port, "127.255.255.255"));
    ASSERT_TRUE(waitForDeliveries(1));
    EXPECT_EQ(at(0).bytes, pattern(96, 1));
}

TEST_F(Listener, SecondListenerOnTheSamePortFailsAndTheFirstKeepsReceiving) {
    const std::size_t descriptors = openDescriptors();
    UdpListener second{gui.queue};
    configure(second);
    second.setPort(port);
    gui.run([&] {
        try {
            second.start();
            ADD_FAILURE() << "second start succeeded";
        } catch (const BindError& e) {
            EXPECT_STREQ(e.what(), "Could not bind socket. Address and port are already in use.");
            EXPECT_STREQ(e.className(), "EIdCouldNotBindSocket");
            EXPECT_EQ(e.code(), 10048);
        }
    });
    EXPECT_FALSE(second.isActive());
    EXPECT_EQ(openDescriptors(), descriptors) << "the unbound socket is closed";
    gui.run([&] { second.stop(); }); // does nothing

    ASSERT_TRUE(sender.send(pattern(8, 2), port));
    ASSERT_TRUE(waitForDeliveries(1));
    EXPECT_EQ(at(0).bytes, pattern(8, 2));
}

TEST_F(Listener, HandlerErrorIsDroppedAndTheNextDatagramDelivered) {
    gui.run([&] { failNext = true; });
    ASSERT_TRUE(sender.send(pattern(96, 1), port));
    ASSERT_TRUE(sender.send(pattern(96, 2), port));
    ASSERT_TRUE(waitForDeliveries(2));
    EXPECT_EQ(at(0).bytes, pattern(96, 1));
    EXPECT_EQ(at(1).bytes, pattern(96, 2));
    EXPECT_TRUE(listener.isActive());
}

// A loopback port with nobody on it (it was free a moment ago).
std::uint16_t closedPort() {
    Sender probe;
    return probe.port();
}

// Sends from fd to a port nobody listens on. The ICMP "port unreachable"
// that comes back leaves ECONNREFUSED queued on fd for its next receive, as
// long as fd is connected to that port. Returns false if the send failed.
bool queueRefusal(int socketFd, std::uint16_t closedPort) {
    // The same socket through a descriptor of its own: ThreadSanitizer tracks
    // descriptors by number and would take connect here and the receiving
    // thread's receive on the listener's number for a race.
    const int fd = ::fcntl(socketFd, F_DUPFD_CLOEXEC, 0);
    if (fd < 0) return false;
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(closedPort);
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const bool sent = ::connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to) == 0 && ::send(fd, "x", 1, 0) == 1;
    // Disconnected again, so datagrams from any sender reach it once more.
    sockaddr unspecified{};
    unspecified.sa_family = AF_UNSPEC;
    ::connect(fd, &unspecified, sizeof unspecified);
    ::close(fd);
    return sent;
}

TEST_F(Listener, FailedReceiveIsDroppedAndReceivingGoesOn) {
    // The failure this relies on, shown on a socket of the test's own.
    {
        const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        ASSERT_GE(fd, 0);
        ASSERT_TRUE(queueRefusal(fd, closedPort()));
        timeval limit{10, 0};
        ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
        char byte;
        const ssize_t n = ::recv(fd, &byte, 1, 0);
        const int err = errno;
        ::close(fd);
        ASSERT_EQ(n, -1);
        ASSERT_EQ(err, ECONNREFUSED) << "no refusal came back on loopback";
    }

    // Bound again by the number it was given: the kernel takes back a port it
    // picked itself when the socket is disconnected.
    gui.run([&] {
        listener.stop();
        listener.start();
    });
    ASSERT_TRUE(listener.isActive());
    ASSERT_EQ(listener.port(), port);

    // The receiving thread is in its receive: the refusal ends it with an error.
    ASSERT_TRUE(queueRefusal(udpSocketOnPort(port), closedPort()));
    ASSERT_TRUE(sender.send(pattern(96, 4), port));
    ASSERT_TRUE(sender.send(pattern(12, 5), port));
    ASSERT_TRUE(waitForDeliveries(2));
    EXPECT_EQ(at(0).bytes, pattern(96, 4));
    EXPECT_EQ(at(1).bytes, pattern(12, 5));
    EXPECT_EQ(count(), 2u) << "the failed receive delivered something";
    // The receive, not anything else, took the error: none is left on the socket.
    int pending = -1;
    socklen_t len = sizeof pending;
    ASSERT_EQ(::getsockopt(udpSocketOnPort(port), SOL_SOCKET, SO_ERROR, &pending, &len), 0);
    EXPECT_EQ(pending, 0);
    EXPECT_TRUE(listener.isActive());
}

TEST_F(Listener, StopRunsAQueuedDeliveryBeforeReturningAndNoneAfter) {
    Signal queued;
    bool wasQueued = false;
    gui.queue.setWaker([&] { queued.update([&] { wasQueued = true; }); });
    std::size_t beforeStopReturned = 0;
    gui.run([&] {
        // The GUI thread is busy here, so the delivery stays queued.
        ASSERT_TRUE(sender.send(pattern(20, 3), port));
        ASSERT_TRUE(queued.waitFor([&] { return wasQueued; }));
        EXPECT_EQ(count(), 0u);
        listener.stop();
        beforeStopReturned = count();
        EXPECT_FALSE(listener.isActive());
        EXPECT_EQ(gui.queue.runPending(), 0u);
    });
    EXPECT_EQ(beforeStopReturned, 1u);
    EXPECT_EQ(at(0).bytes, pattern(20, 3));
    EXPECT_TRUE(sender.send(pattern(20, 4), port));
    gui.run([] {}); // a later serving round runs nothing of the stopped listener
    EXPECT_EQ(count(), 1u);
}

TEST_F(Listener, StopOfAnInactiveListenerDoesNothingAndRestartReceives) {
    gui.run([&] { listener.stop(); });
    EXPECT_FALSE(listener.isActive());
    gui.run([&] { listener.stop(); });
    EXPECT_FALSE(listener.isActive());

    // The kept address (0.0.0.0) and the port read back are bound again.
    gui.run([&] { listener.start(); });
    EXPECT_TRUE(listener.isActive());
    gui.run([&] { listener.start(); }); // already active: nothing
    EXPECT_EQ(listener.port(), port);
    ASSERT_TRUE(sender.send(pattern(5, 9), port));
    ASSERT_TRUE(waitForDeliveries(1));
    EXPECT_EQ(at(0).bytes, pattern(5, 9));
}

TEST(ListenerStart, NeverStartedListenerStopsAsANoOp) {
    TestGui gui;
    UdpListener listener{gui.queue};
    EXPECT_FALSE(listener.isActive());
    gui.run([&] { listener.stop(); });
    EXPECT_FALSE(listener.isActive());
}

// The start, on the calling thread, and what it raised ("nothing" if it did not).
std::string start(UdpListener& listener, int* code = nullptr) {
    try {
        listener.start();
    } catch (const SocketError& e) {
        if (code) *code = e.code();
        return e.what();
    } catch (const Exception& e) {
        return e.what();
    }
    return "nothing";
}

std::string startWithTheBroadcastOptionRefused() {
    Failures failures;
    TestGui gui;
    UdpListener listener{gui.queue};
    listener.setBroadcastEnabled(true);
    Signal delivered;
    std::vector<std::vector<std::uint8_t>> seen;
    bool onGui = true;
    listener.setDatagramHandler([&](DatagramBuffer& data) {
        std::vector<std::uint8_t> bytes(data.size());
        data.read(bytes.data(), bytes.size());
        const bool here = std::this_thread::get_id() == gui.id();
        delivered.update([&] {
            seen.push_back(bytes);
            onGui = onGui && here;
        });
    });
    int code = 0;
    std::string raised;
    gui.run([&] { raised = start(listener, &code); });
    failures.check(raised == "Socket Error # 10055\r\nNo buffer space available.", "the start raised: " + raised);
    failures.check(code == 10055, "code " + std::to_string(code));
    failures.check(listener.isActive(), "the listener is inactive after the failed option");
    if (listener.isActive()) {
        Sender sender;
        failures.check(sender.send(pattern(96, 7), listener.port()), "send");
        failures.check(sender.send(pattern(0, 0), listener.port()), "send");
        failures.check(delivered.waitFor([&] { return seen.size() >= 2; }), "nothing delivered while active");
        std::lock_guard<std::mutex> guard(delivered.lock());
        failures.check(seen.size() == 2 && seen[0] == pattern(96, 7) && seen[1].empty(), "wrong deliveries");
        failures.check(onGui, "delivered off the GUI thread");
    }
    gui.run([&] { listener.stop(); });
    failures.check(!listener.isActive(), "still active after the stop");
    return failures.text();
}

TEST(ListenerStart, BroadcastOptionFailingIsRaisedWhileTheListenerReceives) {
    SKIP_WITHOUT_FILTERS();
    EXPECT_EXIT(withRefusal({__NR_setsockopt, {{1, SOL_SOCKET}, {2, SO_BROADCAST}}, ENOBUFS},
                            startWithTheBroadcastOptionRefused),
                ::testing::ExitedWithCode(0), "");
}

struct StartRefusal {
    const char* name;
    Refusal refusal;
    const char* message;
};

class ListenerStartRefused : public ::testing::TestWithParam<StartRefusal> {};

// Without a socket the start fails at once; without a bind the socket is
// closed again; without the receiving thread the socket is bound but nothing
// receives on it. Either way nothing half-started
// stays behind, and a stop does nothing. The start runs on the filtered
// thread itself; it delivers nothing, so no GUI thread is needed.
std::string startRefusedAt(const char* message) {
    Failures failures;
    HandoffQueue queue;
    UdpListener listener{queue};
    const std::size_t descriptors = openDescriptors();
    const std::string raised = start(listener);
    failures.check(raised == message, "the start raised: " + raised);
    failures.check(!listener.isActive(), "the listener is active");
    failures.check(openDescriptors() == descriptors, "a descriptor is left open");
    listener.stop();
    failures.check(!listener.isActive(), "the stop started something");
    return failures.text();
}

TEST_P(ListenerStartRefused, LeavesItInactiveWithNothingOpen) {
    SKIP_WITHOUT_FILTERS();
    const char* message = GetParam().message;
    EXPECT_EXIT(withRefusal(GetParam().refusal, [message] { return startRefusedAt(message); }),
                ::testing::ExitedWithCode(0), "");
}

// glibc makes threads with clone3 and falls back to clone only when the
// kernel lacks clone3, not when it refuses it.
INSTANTIATE_TEST_SUITE_P(
    Calls, ListenerStartRefused,
    ::testing::Values(StartRefusal{"Socket", {__NR_socket, {{0, AF_INET}}, EMFILE}, "Cannot allocate socket."},
                      StartRefusal{"Bind", {__NR_bind, {}, EADDRNOTAVAIL},
                                   "Socket Error # 10049\r\nCannot assign requested address."},
                      StartRefusal{"Thread", {__NR_clone3, {}, EAGAIN},
                                   "Thread creation error: Resource temporarily unavailable"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(SocketErrors, MapsErrnoOntoCodesAndTexts) {
    const struct {
        int err;
        int code;
        const char* text;
    } cases[] = {
        {EACCES, 10013, "Access denied."},
        {EMSGSIZE, 10040, "Message too long."},
        {EADDRINUSE, 10048, "Address already in use."},
        {EADDRNOTAVAIL, 10049, "Cannot assign requested address."},
        {ENOBUFS, 10055, "No buffer space available."},
        {ECONNREFUSED, 10061, "Connection refused."},
        {ENOMEM, ENOMEM, "Cannot allocate memory."}, // no counterpart: errno and the C library's text
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.err);
        EXPECT_EQ(socketErrorCode(c.err), c.code);
        EXPECT_EQ(socketErrorText(c.code), c.text);
        EXPECT_EQ(socketErrorMessage(c.code), "Socket Error # " + std::to_string(c.code) + "\r\n" + c.text);
    }
    EXPECT_EQ(socketErrorMessage(10999), "Socket Error # 10999\r\n") << "a code without a text";
}
