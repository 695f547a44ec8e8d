// The real window (MainWindow from the app library) under measurement, with every
// hook kept here: the program itself has no switches for benchmarking.
//
//   harness_window startup               as the program starts; prints the
//                                      monotonic time of the first painted
//                                      frame and quits
//   harness_window throughput SECONDS    offscreen: datagrams per second through
//                                      socket, hand-off, handler and painting
//   harness_window latency COUNT RATE    offscreen: send -> handler done at RATE Hz
//
// The input modes bind port 0 on loopback instead of 4000 (the program's port)
// so they never meet another copy of the program; the rest of the program's
// start is the same call.
#include <QApplication>
#include <QTimer>
#include <QWidget>

#include <algorithm>
#include <array>
#include <atomic>
#include <functional>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "MainWindow.h"
#include "UdpListener.h"
#include "DatagramBuffer.h"
#include "bench_stats.h"
#include "harness_app.h"

namespace {

// Stamps the first paint of the watched window once the event loop is back,
// that is after the frame has been painted and flushed.
class FirstPaint : public QObject {
public:
    bool eventFilter(QObject*, QEvent* e) override {
        if (e->type() == QEvent::Paint && !seen_) {
            seen_ = true;
            QTimer::singleShot(0, [] {
                std::printf("first_paint_ns %lld\n", static_cast<long long>(bench::nowNs()));
                std::fflush(stdout);
                QCoreApplication::quit();
            });
        }
        return false;
    }
private:
    bool seen_ = false;
};

// Counts paint events of the window's instruments.
class PaintCounter : public QObject {
public:
    std::atomic<long> paints{0};
    bool eventFilter(QObject*, QEvent* e) override {
        if (e->type() == QEvent::Paint) paints.fetch_add(1, std::memory_order_relaxed);
        return false;
    }
};

// Datagrams that each change every instrument against the one before:
// gear, rpm, speed and turbo all move.
std::vector<std::array<std::uint8_t, 96>> drivePackets() {
    std::vector<std::array<std::uint8_t, 96>> out;
    for (int i = 0; i < 97; ++i) {
        std::array<std::uint8_t, 96> p{};
        p[10] = std::uint8_t(2 + i % 6);
        const float speed = 5.0f + float(i % 50);            // m/s
        const float rpm = 1000.0f + 61.0f * float(i);          // 1000 .. 6856
        const float turbo = -0.9f + 0.0183f * float(i % 97);   // -0.9 .. 0.86
        std::memcpy(&p[12], &speed, 4);
        std::memcpy(&p[16], &rpm, 4);
        std::memcpy(&p[20], &turbo, 4);
        out.push_back(p);
    }
    return out;
}

// The window's input path on a free loopback port: a listener like the
// window's own, on the same hand-off queue, feeding the window's handler.
struct Input {
    MainWindow& window;
    UdpListener listener;
    int tx = -1;
    sockaddr_in to{};

    Input(MainWindow& w, HandoffQueue& queue) : window(w), listener(queue) {}

    // Starts the listener as the program does, on a free loopback port. before
    // sees each payload through a copy, so the handler reads it from its start.
    void start(std::function<void(DatagramBuffer&)> before, std::function<void()> after) {
        listener.setBroadcastEnabled(true);
        listener.setDatagramHandler([this, before, after](DatagramBuffer& d) {
            DatagramBuffer look = d;
            before(look);
            try {
                window.handleDatagram(d);
            } catch (...) {
                after();
                throw;
            }
            after();
        });
        listener.start();
        to.sin_family = AF_INET;
        to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        to.sin_port = htons(listener.port());
        tx = socket(AF_INET, SOCK_DGRAM, 0);
    }
    void send(const std::uint8_t* p, std::size_t n) {
        sendto(tx, p, n, 0, reinterpret_cast<const sockaddr*>(&to), sizeof to);
    }
    void stop() {
        listener.stop();
        close(tx);
    }
};

void finish() {
    QMetaObject::invokeMethod(qApp, [] { QCoreApplication::quit(); }, Qt::QueuedConnection);
}

int throughput(HandoffQueue& queue, double seconds) {
    const auto owned = harness::createWindow(queue);
    MainWindow& window = *owned;
    window.show();
    PaintCounter counter;
    for (QWidget* w : window.findChildren<QWidget*>()) w->installEventFilter(&counter);

    // The sender keeps at most maxInFlight datagrams in flight, well inside the
    // socket's default receive buffer, and sleeps until half have been handled.
    constexpr long maxInFlight = 64;
    std::atomic<long> handled{0};
    std::mutex m;
    std::condition_variable cv;
    std::atomic<long> sent{0};
    Input in(window, queue);
    std::atomic<bool> waiting{false};
    in.start([](DatagramBuffer&) {}, [&] {
        const long h = handled.fetch_add(1, std::memory_order_acq_rel) + 1;
        if (waiting.load(std::memory_order_acquire) && sent.load(std::memory_order_acquire) - h <= maxInFlight / 2) {
            std::lock_guard g(m);
            waiting.store(false, std::memory_order_release);
            cv.notify_one();
        }
    });

    long result_count = 0, lost = 0, drops = 0, paints = 0, switches = 0;
    double elapsed = 0, cpu_us = 0;
    std::thread sender([&] {
        const auto packets = drivePackets();
        auto run = [&](double secs) {
            const std::int64_t end = bench::nowNs() + std::int64_t(secs * 1e9);
            std::size_t k = 0;
            while (bench::nowNs() < end) {
                {
                    std::unique_lock lock(m);
                    waiting.store(true, std::memory_order_release);
                    cv.wait_for(lock, std::chrono::milliseconds(100), [&] {
                        return sent.load() - handled.load() <= maxInFlight / 2;
                    });
                    waiting.store(false, std::memory_order_release);
                }
                while (sent.load() - handled.load() < maxInFlight) {
                    sent.fetch_add(1, std::memory_order_release);
                    in.send(packets[k].data(), packets[k].size());
                    k = (k + 1) % packets.size();
                }
            }
            // Drain, with a limit so a lost datagram cannot hang the run.
            const std::int64_t limit = bench::nowNs() + 2000000000LL;
            while (handled.load() < sent.load() && bench::nowNs() < limit)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
        };
        run(0.3);  // warm-up
        const long long errors0 = bench::udpReceiveErrors();
        const long h0 = handled.load(), p0 = counter.paints.load();
        const bench::Usage u0 = bench::processUsage();
        const std::int64_t t0 = bench::nowNs();
        run(seconds);
        const std::int64_t t1 = bench::nowNs();
        const bench::Usage u1 = bench::processUsage();
        cpu_us = u1.cpu_us - u0.cpu_us;
        switches = u1.switches - u0.switches;
        result_count = handled.load() - h0;
        lost = sent.load() - handled.load();
        drops = bench::udpReceiveErrors() - errors0;
        paints = counter.paints.load() - p0;
        elapsed = (t1 - t0) / 1e9;
        finish();
    });
    QApplication::exec();
    sender.join();
    in.stop();
    // CPU and switches include the sender thread: it stands for the simulator.
    std::printf("{\"datagrams\": %ld, \"seconds\": %.4f, \"per_s\": %.1f, \"paints_per_s\": %.1f, "
                "\"kernel_drops\": %ld, \"lost\": %ld, \"cpu_us_per_datagram\": %.3f, "
                "\"switches_per_datagram\": %.2f}\n",
                result_count, elapsed, result_count / elapsed, paints / elapsed, drops, lost,
                cpu_us / result_count, double(switches) / result_count);
    return 0;
}

int latency(HandoffQueue& queue, int count, double rate) {
    const auto owned = harness::createWindow(queue);
    MainWindow& window = *owned;
    window.show();
    std::vector<std::int64_t> sentAt(count, 0), startAt(count, 0), doneAt(count, -1);
    std::atomic<int> done{0};
    std::uint32_t current = 0;
    Input in(window, queue);
    in.start([&](DatagramBuffer& d) {
                 d.read(&current, 4);
                 if (current < std::uint32_t(count)) startAt[current] = bench::nowNs();
             },
             [&] {
                 if (current < std::uint32_t(count)) doneAt[current] = bench::nowNs();
                 done.fetch_add(1, std::memory_order_release);
             });
    std::thread sender([&] {
        auto packets = drivePackets();
        const std::int64_t period = std::int64_t(1e9 / rate);
        std::int64_t next = bench::nowNs() + 300000000LL;  // let the window settle
        for (int i = 0; i < count; ++i) {
            next += period;
            bench::sleepUntilNs(next);
            auto p = packets[i % packets.size()];
            std::uint32_t seq = i;
            std::memcpy(p.data(), &seq, 4);
            sentAt[i] = bench::nowNs();
            in.send(p.data(), p.size());
        }
        const std::int64_t limit = bench::nowNs() + 2000000000LL;
        while (done.load(std::memory_order_acquire) < count && bench::nowNs() < limit)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        finish();
    });
    QApplication::exec();
    sender.join();
    in.stop();
    std::vector<double> us;
    for (int i = 0; i < count; ++i)
        if (doneAt[i] >= 0) us.push_back((doneAt[i] - sentAt[i]) / 1000.0);
    const bench::Summary s = bench::summarize(us);
    // The slowest datagrams: place in the run, latency, and how much of it
    // came before the handler started (µs). A slow start (caches being
    // built) and a slow moment of the machine look different here.
    std::vector<int> order;
    for (int i = 0; i < count; ++i)
        if (doneAt[i] >= 0) order.push_back(i);
    const auto late = [&](int i) { return doneAt[i] - sentAt[i]; };
    std::sort(order.begin(), order.end(), [&](int a, int b) { return late(a) > late(b); });
    std::string slowest;
    for (std::size_t k = 0; k < order.size() && k < 8; ++k)
        slowest += (k ? ", " : "") + std::string("[") + std::to_string(order[k]) + ", " +
                   std::to_string(late(order[k]) / 1000) + ", " +
                   std::to_string((startAt[order[k]] - sentAt[order[k]]) / 1000) + "]";
    std::printf("{\"count\": %d, \"handled\": %zu, \"rate_hz\": %.1f, \"p50_us\": %.2f, "
                "\"p99_us\": %.2f, \"max_us\": %.2f, \"slowest_index_us\": [%s]}\n",
                count, us.size(), rate, s.p50, s.p99, s.max, slowest.c_str());
    return us.size() == std::size_t(count) ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
    const std::string mode = argc > 1 ? argv[1] : "";
    if (mode == "startup") {
        FirstPaint probe;
        return harness::runProgram(argv[0], &probe);
    }
    QApplication app(argc, argv);
    HandoffQueue queue;
    GuiHandoff handoff(queue);  // as the program's entry creates it
    if (mode == "throughput") return throughput(queue, argc > 2 ? std::atof(argv[2]) : 2.0);
    if (mode == "latency")
        return latency(queue, argc > 2 ? std::atoi(argv[2]) : 500, argc > 3 ? std::atof(argv[3]) : 100.0);
    std::fprintf(stderr, "usage: harness_window startup | throughput SECONDS | latency COUNT RATE\n");
    return 2;
}
