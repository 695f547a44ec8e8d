// Starting and stopping the listener many times while datagrams keep coming:
// no descriptor or thread may be left behind, no stop may hang, and no
// datagram may be handled once a stop has returned.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <dirent.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <mutex>
#include <thread>

#include "HandoffQueue.h"
#include "UdpListener.h"

// A thousand cycles take about a second here and under ThreadSanitizer alike
// (the stop wakes the receiving thread at once), so no build runs fewer.
constexpr int Cycles = 1000;

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

int countEntries(const char* dir) {
    int n = 0;
    if (DIR* d = opendir(dir)) {
        while (dirent* e = readdir(d))
            if (e->d_name[0] != '.') ++n;
        closedir(d);
    }
    return n;
}

// Open descriptors and what each refers to.
std::map<int, std::string> descriptors() {
    std::map<int, std::string> fds;
    if (DIR* d = opendir("/proc/self/fd")) {
        const int own = dirfd(d);
        while (dirent* e = readdir(d)) {
            if (e->d_name[0] == '.' || std::atoi(e->d_name) == own) continue;
            char target[256] = {};
            const ssize_t n = readlink((std::string("/proc/self/fd/") + e->d_name).c_str(), target, sizeof target - 1);
            fds[std::atoi(e->d_name)] = n > 0 ? std::string(target, std::size_t(n)) : "?";
        }
        closedir(d);
    }
    return fds;
}

// Descriptors open now that were not open before (or now refer to something
// else), once none is left or after two seconds. Descriptors of the test
// runner that close meanwhile are not the listener's doing: it only closes
// what it opened, and a descriptor open before the cycles was never its.
std::string leftOpen(const std::map<int, std::string>& before) {
    auto deadline = Clock::now() + 2s;
    std::string left;
    for (;;) {
        left.clear();
        for (const auto& [fd, target] : descriptors()) {
            auto it = before.find(fd);
            if (it == before.end() || it->second != target) left += std::to_string(fd) + " -> " + target + "; ";
        }
        if (left.empty() || Clock::now() > deadline) return left;
        std::this_thread::sleep_for(1ms);
    }
}

// The count of dir's entries once it has come back to want, or the last count
// seen when it has not within two seconds. A joined thread can still be listed
// for a moment: join returns when the thread clears its id, a little before the
// kernel (or qemu-user) removes it.
int settledCount(const char* dir, int want) {
    auto deadline = Clock::now() + 2s;
    int n = countEntries(dir);
    while (n != want && Clock::now() < deadline) {
        std::this_thread::sleep_for(1ms);
        n = countEntries(dir);
    }
    return n;
}

// Aborts the test program when one cycle takes longer than the limit, so a
// deadlocked start or stop fails the test instead of hanging it.
class Watchdog {
public:
    explicit Watchdog(std::chrono::seconds limit) : limit_(limit), thread_([this] { watch(); }) {}
    ~Watchdog() {
        {
            std::lock_guard<std::mutex> guard(lock_);
            done_ = true;
        }
        wake_.notify_one();
        thread_.join();
    }
    void begin(int cycle, const char* step) {
        std::lock_guard<std::mutex> guard(lock_);
        cycle_ = cycle;
        step_ = step;
        since_ = Clock::now();
    }

private:
    void watch() {
        std::unique_lock<std::mutex> guard(lock_);
        while (!wake_.wait_for(guard, 100ms, [this] { return done_; })) {
            if (Clock::now() - since_ > limit_) {
                fprintf(stderr, "Watchdog: cycle %d stuck in %s for over %lld s\n", cycle_, step_,
                        static_cast<long long>(limit_.count()));
                std::abort();
            }
        }
    }
    std::chrono::seconds limit_;
    std::mutex lock_;
    std::condition_variable wake_;
    bool done_ = false;
    int cycle_ = -1;
    const char* step_ = "setup";
    Clock::time_point since_ = Clock::now();
    std::thread thread_;
};

// Sends small datagrams to whatever port the listener has at the moment,
// paced so it does not take a whole core, until told to stop.
class Traffic {
public:
    Traffic() : fd_(socket(AF_INET, SOCK_DGRAM, 0)), thread_([this] { run(); }) {}
    ~Traffic() {
        stop_ = true;
        thread_.join();
        close(fd_);
    }
    void aim(std::uint16_t port) { port_ = port; }
    long sent() const { return sent_; }

private:
    void run() {
        const char payload[16] = "lifecycle";
        auto end = Clock::now() + 15min; // bounded even if the test forgets to stop it
        while (!stop_ && Clock::now() < end) {
            std::uint16_t port = port_;
            if (port) {
                sockaddr_in to{};
                to.sin_family = AF_INET;
                to.sin_port = htons(port);
                to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
                for (int i = 0; i < 4; ++i)
                    if (sendto(fd_, payload, sizeof payload, 0, reinterpret_cast<sockaddr*>(&to), sizeof to) > 0)
                        ++sent_;
            }
            std::this_thread::sleep_for(200us);
        }
    }
    int fd_;
    std::atomic<std::uint16_t> port_{0};
    std::atomic<bool> stop_{false};
    std::atomic<long> sent_{0};
    std::thread thread_;
};

TEST(ListenerLifecycle, StartStopCyclesUnderTrafficLeaveNothingBehind) {
    HandoffQueue queue;
    UdpListener listener(queue);
    listener.setBroadcastEnabled(true);
    bool listening = false;
    long handled = 0, handledWhileStopped = 0;
    listener.setDatagramHandler([&](DatagramBuffer&) {
        ++handled;
        if (!listening) ++handledWhileStopped;
    });

    Traffic traffic;
    Watchdog watchdog(std::chrono::seconds(30));
    const auto fds = descriptors();
    const int tasks = countEntries("/proc/self/task");

    for (int cycle = 0; cycle < Cycles; ++cycle) {
        watchdog.begin(cycle, "start");
        listener.setPort(0); // a new port each time, so no datagram of an earlier socket can arrive
        listening = true;
        listener.start();
        ASSERT_TRUE(listener.isActive());
        traffic.aim(listener.port());

        watchdog.begin(cycle, "first delivery");
        long before = handled;
        auto deadline = Clock::now() + 20s;
        queue.serveUntil([&] { return handled > before || Clock::now() > deadline; }, 10ms);
        ASSERT_GT(handled, before) << "nothing delivered in cycle " << cycle;

        // Stop while datagrams keep arriving, often with one handed off and waiting.
        watchdog.begin(cycle, "stop");
        listener.stop();
        listening = false;
        traffic.aim(0);
        ASSERT_FALSE(listener.isActive());
        ASSERT_EQ(queue.runPending(), 0u) << "a delivery was left queued after the stop in cycle " << cycle;

        if (cycle % 100 == 99) {
            ASSERT_EQ(leftOpen(fds), "") << "after cycle " << cycle;
            ASSERT_EQ(settledCount("/proc/self/task", tasks), tasks) << "after cycle " << cycle;
        }
    }
    watchdog.begin(Cycles, "teardown");
    std::this_thread::sleep_for(50ms); // datagrams still in flight to closed ports
    EXPECT_EQ(queue.runPending(), 0u);
    EXPECT_EQ(handledWhileStopped, 0);
    EXPECT_EQ(leftOpen(fds), "");
    EXPECT_EQ(settledCount("/proc/self/task", tasks), tasks);
    EXPECT_GE(handled, Cycles);
    RecordProperty("cycles", Cycles);
    RecordProperty("handled", static_cast<int>(handled));
    RecordProperty("sent", static_cast<int>(traffic.sent()));
}

} // namespace
