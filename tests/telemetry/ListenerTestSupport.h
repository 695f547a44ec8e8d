#pragma once

// Helpers for tests of the hand-off and the listener: a stand-in GUI thread,
// a recorder of deliveries and a loopback sender. Every wait is time-limited.

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <functional>
#include <future>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "HandoffQueue.h"

namespace listener_test {

constexpr std::chrono::seconds TimeLimit(10);

// A deadlock must fail the run, not hang it: report and abort.
inline void stuck(const char* what) {
    std::fprintf(stderr, "time limit exceeded: %s\n", what);
    std::fflush(stderr);
    std::abort();
}

// Serves its queue like the GUI thread does, and runs jobs the test posts.
class TestGui {
public:
    TestGui() : thread_([this] { loop(); }) {}
    ~TestGui() {
        {
            std::lock_guard<std::mutex> guard(lock_);
            quit_ = true;
        }
        queue.notify();
        thread_.join();
    }

    // Runs fn on the GUI thread and waits for it. Errors are checked inside
    // fn: an exception handed across threads by a future shows up in
    // ThreadSanitizer as a race inside the uninstrumented C++ runtime.
    void run(std::function<void()> fn) {
        auto done = std::make_shared<std::promise<void>>();
        auto finished = done->get_future();
        {
            std::lock_guard<std::mutex> guard(lock_);
            jobs_.push_back([fn = std::move(fn), done] {
                try {
                    fn();
                } catch (const std::exception& e) {
                    ADD_FAILURE() << "unexpected error on the GUI thread: " << e.what();
                }
                done->set_value();
            });
        }
        queue.notify();
        if (finished.wait_for(TimeLimit) != std::future_status::ready) stuck("job on the GUI thread");
    }

    std::thread::id id() const { return thread_.get_id(); }

    HandoffQueue queue;

private:
    void loop() {
        for (;;) {
            queue.serveUntil([this] {
                std::lock_guard<std::mutex> guard(lock_);
                return quit_ || !jobs_.empty();
            });
            std::deque<std::function<void()>> jobs;
            {
                std::lock_guard<std::mutex> guard(lock_);
                if (quit_ && jobs_.empty()) return;
                jobs.swap(jobs_);
            }
            for (auto& job : jobs) job();
        }
    }

    std::mutex lock_;
    bool quit_ = false;
    std::deque<std::function<void()>> jobs_;
    std::thread thread_; // last: starts after the rest exists
};

// Waits, time-limited, on a condition guarded by its own lock.
class Signal {
public:
    template <class F> void update(F f) {
        std::lock_guard<std::mutex> guard(lock_);
        f();
        changed_.notify_all();
    }
    template <class P> bool waitFor(P pred, std::chrono::milliseconds limit = TimeLimit) {
        std::unique_lock<std::mutex> guard(lock_);
        return changed_.wait_for(guard, limit, pred);
    }
    std::mutex& lock() { return lock_; }

private:
    std::mutex lock_;
    std::condition_variable changed_;
};

// A UDP socket on a loopback address with a port of its own.
class Sender {
public:
    explicit Sender(bool broadcast = false, const char* ip = "127.0.0.1") {
        fd_ = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        inet_pton(AF_INET, ip, &addr.sin_addr);
        ::bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
        socklen_t len = sizeof addr;
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len);
        port_ = ntohs(addr.sin_port);
        if (broadcast) {
            int on = 1;
            ::setsockopt(fd_, SOL_SOCKET, SO_BROADCAST, &on, sizeof on);
        }
    }
    ~Sender() { ::close(fd_); }
    Sender(const Sender&) = delete;
    Sender& operator=(const Sender&) = delete;

    std::uint16_t port() const { return port_; }

    // True when the whole datagram was sent.
    bool send(const std::vector<std::uint8_t>& bytes, std::uint16_t port, const char* ip = "127.0.0.1") {
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_port = htons(port);
        inet_pton(AF_INET, ip, &to.sin_addr);
        return ::sendto(fd_, bytes.data(), bytes.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof to) ==
               ssize_t(bytes.size());
    }

private:
    int fd_ = -1;
    std::uint16_t port_ = 0;
};

inline std::vector<std::uint8_t> pattern(std::size_t size, std::uint8_t seed) {
    std::vector<std::uint8_t> bytes(size);
    for (std::size_t i = 0; i < size; ++i) bytes[i] = std::uint8_t(seed + i * 7 + (i >> 8));
    return bytes;
}

} // namespace listener_test
