#include "ListenerTestSupport.h"

#include <dirent.h>
#include <fcntl.h>
#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <sys/syscall.h>

#include <algorithm>
#include <functional>

#include <cerrno>
#include <csignal>
#include <cstddef>
#include <cstring>

#include "Exception.h"
#include "TIdUDPServer.h"

using namespace listener_test;

namespace {

struct Delivery {
    std::vector<std::uint8_t> bytes;
    std::size_t position = 0;
    std::string peerIP;
    std::uint16_t peerPort = 0;
    bool onGui = false;
};

std::size_t OpenDescriptors() {
    std::size_t n = 0;
    if (DIR* dir = ::opendir("/proc/self/fd")) {
        while (::readdir(dir)) ++n;
        ::closedir(dir);
    }
    return n;
}

// A listener on 0.0.0.0, port 0, served by a stand-in GUI thread; it records
// every delivery, and the handler can be told to fail.
class Listener : public ::testing::Test {
protected:
    void SetUp() override {
        Configure(server);
        gui.Run([&] { server.SetActive(true); });
        ASSERT_TRUE(server.Active());
        port = server.Binding()->Port;
    }
    void TearDown() override {
        gui.Run([&] { server.SetActive(false); });
    }

    void Configure(TIdUDPServer& s) {
        s.DefaultPort = 0;
        s.BroadcastEnabled = true;
        s.OnUDPRead = [this](TIdUDPServer*, TStream& data, TIdSocketHandle& binding) {
            Delivery d;
            d.position = data.Position();
            d.bytes.resize(data.Size());
            data.Read(d.bytes.data(), d.bytes.size());
            d.peerIP = binding.PeerIP;
            d.peerPort = binding.PeerPort;
            d.onGui = std::this_thread::get_id() == gui.Id();
            bool fail = failNext;
            failNext = false;
            delivered.Update([&] { deliveries.push_back(d); });
            if (fail) throw EInvalidOp();
        };
    }

    // Waits for the n-th delivery in all.
    bool WaitForDeliveries(std::size_t n) {
        return delivered.WaitFor([&] { return deliveries.size() >= n; });
    }
    Delivery At(std::size_t i) {
        std::lock_guard<std::mutex> guard(delivered.Lock());
        return deliveries.at(i);
    }
    std::size_t Count() {
        std::lock_guard<std::mutex> guard(delivered.Lock());
        return deliveries.size();
    }

    TestGui gui;
    TIdUDPServer server{gui.queue};
    std::uint16_t port = 0;
    Sender sender;
    Signal delivered;
    std::vector<Delivery> deliveries;
    bool failNext = false; // GUI thread only
};

} // namespace

TEST_F(Listener, BindsOneSocketOnAllAddressesAndReadsItBack) {
    ASSERT_EQ(server.Bindings.size(), 1u);
    EXPECT_EQ(server.Binding(), server.Bindings[0].get());
    EXPECT_EQ(server.Binding()->IP, "0.0.0.0");
    EXPECT_NE(port, 0);
    EXPECT_TRUE(server.Binding()->HandleAllocated());

    int broadcast = 0, reuse = 1;
    socklen_t len = sizeof broadcast;
    ASSERT_EQ(::getsockopt(server.Binding()->Handle(), SOL_SOCKET, SO_BROADCAST, &broadcast, &len), 0);
    EXPECT_NE(broadcast, 0);
    len = sizeof reuse;
    ASSERT_EQ(::getsockopt(server.Binding()->Handle(), SOL_SOCKET, SO_REUSEADDR, &reuse, &len), 0);
    EXPECT_EQ(reuse, 0);
}

TEST_F(Listener, DeliversEveryFittingSizeExactlyAndDropsLongerOnesWhole) {
    const struct {
        std::size_t size;
        bool delivered;
    } cases[] = {{0, true}, {1, true}, {96, true}, {8191, true}, {8192, true}, {8193, false}, {65507, false}};
    const auto marker = Pattern(3, 0xEE);
    std::size_t expected = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.size);
        const auto bytes = Pattern(c.size, std::uint8_t(c.size));
        ASSERT_TRUE(sender.Send(bytes, port));
        ASSERT_TRUE(sender.Send(marker, port));
        if (c.delivered) {
            ASSERT_TRUE(WaitForDeliveries(expected + 2));
            Delivery d = At(expected);
            EXPECT_EQ(d.bytes, bytes);
            EXPECT_EQ(d.position, 0u);
            EXPECT_TRUE(d.onGui);
            expected += 2;
        } else {
            ASSERT_TRUE(WaitForDeliveries(expected + 1));
            expected += 1;
        }
        EXPECT_EQ(At(expected - 1).bytes, marker) << "the datagram after it is delivered";
        EXPECT_EQ(Count(), expected);
    }
}

TEST_F(Listener, RecordsTheSenderAndAcceptsAnyLocalAddress) {
    Sender other(false, "127.10.0.255");
    const struct {
        Sender* from;
        const char* to;
        const char* fromIP;
    } cases[] = {{&sender, "127.0.0.1", "127.0.0.1"},
                 {&other, "127.0.0.1", "127.10.0.255"},
                 {&sender, "127.0.0.2", "127.0.0.1"},
                 {&other, "127.1.2.3", "127.10.0.255"}};
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(cases[i].to);
        ASSERT_TRUE(cases[i].from->Send(Pattern(4, std::uint8_t(i)), port, cases[i].to));
        ASSERT_TRUE(WaitForDeliveries(i + 1));
        Delivery d = At(i);
        EXPECT_EQ(d.bytes, Pattern(4, std::uint8_t(i)));
        EXPECT_EQ(d.peerIP, cases[i].fromIP);
        EXPECT_EQ(d.peerPort, cases[i].from->Port());
    }
}

TEST_F(Listener, AcceptsLoopbackBroadcasts) {
    Sender broadcaster(true);
    ASSERT_TRUE(broadcaster.Send(Pattern(96, 1), port, "127.255.255.255"));
    ASSERT_TRUE(WaitForDeliveries(1));
    EXPECT_EQ(At(0).bytes, Pattern(96, 1));
    EXPECT_EQ(At(0).peerPort, broadcaster.Port());
}

TEST_F(Listener, SecondListenerOnTheSamePortFailsAndTheFirstKeepsReceiving) {
    const std::size_t descriptors = OpenDescriptors();
    TIdUDPServer second{gui.queue};
    Configure(second);
    second.DefaultPort = port;
    gui.Run([&] {
        try {
            second.SetActive(true);
            ADD_FAILURE() << "second start succeeded";
        } catch (const EIdCouldNotBindSocket& e) {
            EXPECT_STREQ(e.what(), "Could not bind socket. Address and port are already in use.");
            EXPECT_STREQ(e.ClassName(), "EIdCouldNotBindSocket");
            EXPECT_EQ(e.Code(), 10048);
        }
    });
    EXPECT_FALSE(second.Active());
    EXPECT_EQ(second.Binding(), nullptr);
    ASSERT_EQ(second.Bindings.size(), 1u);
    EXPECT_FALSE(second.Bindings[0]->HandleAllocated());
    EXPECT_EQ(OpenDescriptors(), descriptors) << "the unbound socket is closed";
    gui.Run([&] { second.SetActive(false); }); // does nothing

    ASSERT_TRUE(sender.Send(Pattern(8, 2), port));
    ASSERT_TRUE(WaitForDeliveries(1));
    EXPECT_EQ(At(0).bytes, Pattern(8, 2));
}

TEST_F(Listener, HandlerErrorIsDroppedAndTheNextDatagramDelivered) {
    gui.Run([&] { failNext = true; });
    ASSERT_TRUE(sender.Send(Pattern(96, 1), port));
    ASSERT_TRUE(sender.Send(Pattern(96, 2), port));
    ASSERT_TRUE(WaitForDeliveries(2));
    EXPECT_EQ(At(0).bytes, Pattern(96, 1));
    EXPECT_EQ(At(1).bytes, Pattern(96, 2));
    EXPECT_TRUE(server.Active());
}

// A loopback port with nobody on it (it was free a moment ago).
std::uint16_t ClosedPort() {
    Sender probe;
    return probe.Port();
}

// Sends from fd to a port nobody listens on. The ICMP "port unreachable"
// that comes back leaves ECONNREFUSED queued on fd for its next receive, as
// long as fd is connected to that port. Returns false if the send failed.
bool QueueRefusal(int socketFd, std::uint16_t closedPort) {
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
        ASSERT_TRUE(QueueRefusal(fd, ClosedPort()));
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
    gui.Run([&] {
        server.SetActive(false);
        server.SetActive(true);
    });
    ASSERT_TRUE(server.Active());
    ASSERT_EQ(server.Binding()->Port, port);

    // The receiving thread is in its receive: the refusal ends it with an error.
    ASSERT_TRUE(QueueRefusal(server.Binding()->Handle(), ClosedPort()));
    ASSERT_TRUE(sender.Send(Pattern(96, 4), port));
    ASSERT_TRUE(sender.Send(Pattern(12, 5), port));
    ASSERT_TRUE(WaitForDeliveries(2));
    EXPECT_EQ(At(0).bytes, Pattern(96, 4));
    EXPECT_EQ(At(1).bytes, Pattern(12, 5));
    EXPECT_EQ(Count(), 2u) << "the failed receive delivered something";
    // The receive, not anything else, took the error: none is left on the socket.
    int pending = -1;
    socklen_t len = sizeof pending;
    ASSERT_EQ(::getsockopt(server.Binding()->Handle(), SOL_SOCKET, SO_ERROR, &pending, &len), 0);
    EXPECT_EQ(pending, 0);
    EXPECT_TRUE(server.Active());
}

TEST_F(Listener, StopRunsAQueuedDeliveryBeforeReturningAndNoneAfter) {
    Signal queued;
    bool wasQueued = false;
    gui.queue.SetWaker([&] { queued.Update([&] { wasQueued = true; }); });
    std::size_t beforeStopReturned = 0;
    gui.Run([&] {
        // The GUI thread is busy here, so the delivery stays queued.
        ASSERT_TRUE(sender.Send(Pattern(20, 3), port));
        ASSERT_TRUE(queued.WaitFor([&] { return wasQueued; }));
        EXPECT_EQ(Count(), 0u);
        server.SetActive(false);
        beforeStopReturned = Count();
        EXPECT_FALSE(server.Active());
        EXPECT_EQ(server.Binding(), nullptr);
        EXPECT_FALSE(server.Bindings[0]->HandleAllocated());
        EXPECT_EQ(gui.queue.RunPending(), 0u);
    });
    EXPECT_EQ(beforeStopReturned, 1u);
    EXPECT_EQ(At(0).bytes, Pattern(20, 3));
    EXPECT_TRUE(sender.Send(Pattern(20, 4), port));
    gui.Run([] {}); // a later serving round runs nothing of the stopped listener
    EXPECT_EQ(Count(), 1u);
}

TEST_F(Listener, StopOfAnInactiveListenerDoesNothingAndRestartReceives) {
    gui.Run([&] { server.SetActive(false); });
    EXPECT_FALSE(server.Active());
    gui.Run([&] { server.SetActive(false); });
    EXPECT_FALSE(server.Active());

    // The kept binding (0.0.0.0 and the port read back) is bound again.
    gui.Run([&] { server.SetActive(true); });
    EXPECT_TRUE(server.Active());
    gui.Run([&] { server.SetActive(true); }); // already active: nothing
    EXPECT_EQ(server.Bindings.size(), 1u);
    EXPECT_EQ(server.Binding()->Port, port);
    ASSERT_TRUE(sender.Send(Pattern(5, 9), port));
    ASSERT_TRUE(WaitForDeliveries(1));
    EXPECT_EQ(At(0).bytes, Pattern(5, 9));
}

// Several bindings share the receiving thread: each socket delivers, an
// empty datagram included.
TEST(ListenerBindings, EverySocketDeliversEmptyDatagramsToo) {
    TestGui gui;
    TIdUDPServer server{gui.queue};
    for (int i = 0; i < 2; ++i) {
        server.Bindings.push_back(std::make_unique<TIdSocketHandle>());
        server.Bindings.back()->IP = "127.0.0.1";
    }
    Signal delivered;
    std::vector<std::pair<std::uint16_t, std::size_t>> seen; // binding's port, size
    server.OnUDPRead = [&](TIdUDPServer*, TStream& data, TIdSocketHandle& binding) {
        delivered.Update([&] { seen.emplace_back(binding.Port, std::size_t(data.Size())); });
    };
    gui.Run([&] { server.SetActive(true); });
    const std::uint16_t a = server.Bindings[0]->Port, b = server.Bindings[1]->Port;
    ASSERT_NE(a, b);

    Sender sender;
    ASSERT_TRUE(sender.Send(Pattern(96, 1), a));
    ASSERT_TRUE(sender.Send({}, b));
    ASSERT_TRUE(delivered.WaitFor([&] { return seen.size() >= 2; }));
    {
        std::lock_guard<std::mutex> guard(delivered.Lock());
        std::sort(seen.begin(), seen.end());
        const std::vector<std::pair<std::uint16_t, std::size_t>> expected =
            a < b ? decltype(seen){{a, 96}, {b, 0}} : decltype(seen){{b, 0}, {a, 96}};
        EXPECT_EQ(seen, expected);
    }

    gui.Run([&] { server.SetActive(false); });
    EXPECT_FALSE(server.Active());
}

TEST(ListenerStart, NeverStartedListenerStopsAsANoOp) {
    TestGui gui;
    TIdUDPServer server{gui.queue};
    EXPECT_FALSE(server.Active());
    gui.Run([&] { server.SetActive(false); });
    EXPECT_FALSE(server.Active());
    EXPECT_TRUE(server.Bindings.empty());
}

TEST(ListenerStart, BindErrorsLeaveItInactiveWithoutLeaks) {
    const struct {
        const char* ip;
        const char* message;
    } cases[] = {
        {"192.0.2.1", "Socket Error # 10049\r\nCannot assign requested address."}, // not a local address
        {"not an address", "Socket Error # 10049\r\nCannot assign requested address."},
    };
    TestGui gui;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.ip);
        const std::size_t descriptors = OpenDescriptors();
        TIdUDPServer server{gui.queue};
        server.Bindings.push_back(std::make_unique<TIdSocketHandle>());
        server.Bindings[0]->IP = c.ip;
        gui.Run([&] {
            try {
                server.SetActive(true);
                ADD_FAILURE() << "start succeeded";
            } catch (const EIdSocketError& e) {
                EXPECT_EQ(e.what(), std::string(c.message));
                EXPECT_STREQ(e.ClassName(), "EIdSocketError");
                EXPECT_EQ(e.Code(), 10049);
            }
        });
        EXPECT_FALSE(server.Active());
        EXPECT_EQ(OpenDescriptors(), descriptors);
        gui.Run([&] { server.SetActive(false); });
    }
}

#if defined(__x86_64__)
constexpr std::uint32_t kAuditArch = AUDIT_ARCH_X86_64;
#elif defined(__aarch64__)
constexpr std::uint32_t kAuditArch = AUDIT_ARCH_AARCH64;
#else
constexpr std::uint32_t kAuditArch = 0; // no filter written for this machine
#endif

// One system call the kernel is to refuse, with err, when its arguments match.
struct Refusal {
    long call;
    std::vector<std::pair<int, std::uint32_t>> arguments; // index, low 32 bits
    int err;
};

// From here on, for the calling thread and the threads it creates, the call
// fails in the kernel; every other call goes through. A filter cannot be
// taken back: only a process of its own may install it.
bool Refuse(const Refusal& r) {
    std::vector<sock_filter> filter = {
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, arch)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, kAuditArch, 1, 0),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, std::uint32_t(r.call), 1, 0),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
    };
    for (const auto& [index, value] : r.arguments) {
        // The low half of the argument: both machines are little-endian.
        filter.push_back(BPF_STMT(BPF_LD | BPF_W | BPF_ABS, std::uint32_t(offsetof(seccomp_data, args) + 8 * index)));
        filter.push_back(BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, value, 1, 0));
        filter.push_back(BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW));
    }
    filter.push_back(BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | (std::uint32_t(r.err) & SECCOMP_RET_DATA)));
    sock_fprog program{static_cast<unsigned short>(filter.size()), filter.data()};
    return ::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0 && ::prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &program) == 0;
}

// Whether this process may install a filter at all (qemu-user, for one,
// refuses), asked in a child that installs one letting everything through.
bool FiltersAllowed() {
    const pid_t pid = ::fork();
    if (pid == 0) {
        sock_filter allow = BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW);
        sock_fprog program{1, &allow};
        const bool installed = ::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0 &&
                               ::prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &program) == 0;
        ::_exit(installed ? 0 : 1);
    }
    if (pid < 0) return false;
    int status = 0;
    for (int waited = 0; ::waitpid(pid, &status, WNOHANG) == 0; ++waited) {
        if (waited == 10000) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, &status, 0);
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// Runs in the death test's own process: installs the refusal, then the
// checks, which say what did not hold. The exit code tells the test.
[[noreturn]] void WithRefusal(const Refusal& refusal, const std::function<std::string()>& checks) {
    ::alarm(60); // a hang kills the process, and the test fails
    if (!Refuse(refusal)) {
        std::fprintf(stderr, "cannot install the filter: %s\n", std::strerror(errno));
        std::_Exit(2);
    }
    const std::string failures = checks();
    std::fputs(failures.c_str(), stderr);
    std::_Exit(failures.empty() ? 0 : 1);
}

#define SKIP_WITHOUT_FILTERS()                                                                   \
    do {                                                                                         \
        if (!kAuditArch) GTEST_SKIP() << "no system call filter written for this machine";      \
        if (!FiltersAllowed()) GTEST_SKIP() << "this process may not install a system call filter"; \
        /* A process started afresh: no thread of the test runner is copied into it. */          \
        GTEST_FLAG_SET(death_test_style, "threadsafe");                                          \
    } while (false)

// The start, on a stand-in GUI thread, and what it raised ("nothing" if it did not).
std::string Start(TestGui& gui, TIdUDPServer& server, int* code = nullptr) {
    std::string raised = "nothing";
    gui.Run([&] {
        try {
            server.SetActive(true);
        } catch (const EIdSocketError& e) {
            raised = e.what();
            if (code) *code = e.Code();
        } catch (const Exception& e) {
            raised = e.what();
        }
    });
    return raised;
}

std::string StartWithTheBroadcastOptionRefused() {
    std::string failures;
    auto check = [&](bool ok, const std::string& what) {
        if (!ok) failures += what + "\n";
    };
    TestGui gui;
    TIdUDPServer server{gui.queue};
    server.BroadcastEnabled = true;
    Signal delivered;
    std::vector<std::vector<std::uint8_t>> seen;
    bool onGui = true;
    server.OnUDPRead = [&](TIdUDPServer*, TStream& data, TIdSocketHandle&) {
        std::vector<std::uint8_t> bytes(data.Size());
        data.Read(bytes.data(), bytes.size());
        const bool here = std::this_thread::get_id() == gui.Id();
        delivered.Update([&] {
            seen.push_back(bytes);
            onGui = onGui && here;
        });
    };
    int code = 0;
    const std::string raised = Start(gui, server, &code);
    check(raised == "Socket Error # 10055\r\nNo buffer space available.", "the start raised: " + raised);
    check(code == 10055, "code " + std::to_string(code));
    check(server.Active(), "the listener is inactive after the failed option");
    if (server.Active()) {
        Sender sender;
        check(sender.Send(Pattern(96, 7), server.Binding()->Port), "send");
        check(sender.Send(Pattern(0, 0), server.Binding()->Port), "send");
        check(delivered.WaitFor([&] { return seen.size() >= 2; }), "nothing delivered while active");
        std::lock_guard<std::mutex> guard(delivered.Lock());
        check(seen.size() == 2 && seen[0] == Pattern(96, 7) && seen[1].empty(), "wrong deliveries");
        check(onGui, "delivered off the GUI thread");
    }
    gui.Run([&] { server.SetActive(false); });
    check(!server.Active(), "still active after the stop");
    return failures;
}

TEST(ListenerStart, BroadcastOptionFailingIsRaisedWhileTheListenerReceives) {
    SKIP_WITHOUT_FILTERS();
    EXPECT_EXIT(WithRefusal({__NR_setsockopt, {{1, SOL_SOCKET}, {2, SO_BROADCAST}}, ENOBUFS},
                            StartWithTheBroadcastOptionRefused),
                ::testing::ExitedWithCode(0), "");
}

struct StartRefusal {
    const char* name;
    Refusal refusal;
    const char* message;
};

class ListenerStartRefused : public ::testing::TestWithParam<StartRefusal> {};

// Without a socket the start fails at once; without the receiving thread's
// wake-up the socket is bound but the thread is not started. Either way
// nothing half-started stays behind, and a stop does nothing.
std::string StartRefusedAt(const char* message) {
    std::string failures;
    auto check = [&](bool ok, const std::string& what) {
        if (!ok) failures += what + "\n";
    };
    TestGui gui;
    TIdUDPServer server{gui.queue};
    const std::size_t descriptors = OpenDescriptors();
    const std::string raised = Start(gui, server);
    check(raised == message, "the start raised: " + raised);
    check(!server.Active() && server.Binding() == nullptr, "the listener is active");
    check(server.Bindings.size() == 1 && !server.Bindings[0]->HandleAllocated(), "the socket stays open");
    check(OpenDescriptors() == descriptors, "a descriptor is left open");
    gui.Run([&] { server.SetActive(false); });
    check(!server.Active(), "the stop started something");
    return failures;
}

TEST_P(ListenerStartRefused, LeavesItInactiveWithNothingOpen) {
    SKIP_WITHOUT_FILTERS();
    const char* message = GetParam().message;
    EXPECT_EXIT(WithRefusal(GetParam().refusal, [message] { return StartRefusedAt(message); }),
                ::testing::ExitedWithCode(0), "");
}

INSTANTIATE_TEST_SUITE_P(
    Calls, ListenerStartRefused,
    ::testing::Values(StartRefusal{"Socket", {__NR_socket, {{0, AF_INET}}, EMFILE}, "Cannot allocate socket."},
                      StartRefusal{"WakeUp", {__NR_eventfd2, {}, EMFILE}, "Thread creation error: Too many open files"}),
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
        EXPECT_EQ(SocketErrorCode(c.err), c.code);
        EXPECT_EQ(SocketErrorText(c.code), c.text);
        EXPECT_EQ(SocketErrorMessage(c.code), "Socket Error # " + std::to_string(c.code) + "\r\n" + c.text);
    }
    EXPECT_EQ(SocketErrorMessage(10999), "Socket Error # 10999\r\n") << "a code without a text";
}
