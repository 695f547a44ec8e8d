// The whole input path on loopback: a sender thread, the listener's socket
// and receiving thread, the hand-off to a Qt GUI thread running its event
// loop, and the handler storing the packet and deriving the readings. Beside
// it, in the same run, the ceiling: two threads passing a token with a mutex
// and a condition variable, one round trip per iteration.
//
// Sender modes (the benchmark's argument): 1 sends the next datagram once the
// previous one was handled; N keeps at most N datagrams in flight. Drops are
// counted twice: datagrams sent but never handled, and the kernel's UDP
// receive-buffer errors (/proc/net/snmp, the whole machine's, so other
// traffic adds to it: run in a network namespace of its own for a clean
// figure, see bench/README.md).
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QEventLoop>
#include <QTimer>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <pthread.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "GuiHandoff.h"
#include "bench_stats.h"
#include "HandoffQueue.h"
#include "OutGaugeFields.h"
#include "OutGaugePacket.h"
#include "UdpListener.h"
#include "TelemetryReadings.h"

namespace {

constexpr long BatchSize = 2000;              // datagrams per benchmark iteration
constexpr int BatchLimitMs = 20000;       // a batch that takes longer has lost datagrams

std::vector<std::uint8_t> drivePacket(int i) {
    OutGaugeFields fields;
    fields.gear = std::uint8_t(2 + i % 5);
    fields.speed = 10.0f + float(i % 500) * 0.1f;
    fields.rpm = 1000.0f + float(i % 6000);
    fields.turbo = float(i % 100) * 0.01f;
    return og::datagram(fields);
}

// The GUI thread's hand-off queue, made in main as the program's entry makes its own.
HandoffQueue* guiQueue = nullptr;

void BM_CondVarPingPong(benchmark::State& state) {
    std::mutex m;
    std::condition_variable cv;
    int turn = 0; // 0: ponger's, 1: pinger's, 2: stop
    std::thread ponger([&] {
        pthread_setname_np(pthread_self(), "ponger");
        std::unique_lock lock(m);
        for (;;) {
            cv.wait(lock, [&] { return turn != 1; });
            if (turn == 2) return;
            turn = 1;
            cv.notify_all();
        }
    });
    {
        std::unique_lock lock(m);
        cv.wait(lock, [&] { return turn == 1; }); // ponger is up
    }
    for (auto _ : state) {
        for (long i = 0; i < BatchSize; ++i) {
            std::unique_lock lock(m);
            turn = 0;
            cv.notify_all();
            cv.wait(lock, [&] { return turn == 1; });
        }
    }
    {
        std::lock_guard lock(m);
        turn = 2;
        cv.notify_all();
    }
    ponger.join();
    state.SetItemsProcessed(state.iterations() * BatchSize);
}

void BM_InputPath(benchmark::State& state) {
    const long window = state.range(0);

    OutGaugePacket packet;
    std::atomic<long> handled{0};
    std::atomic<long> resumeAt{-1}; // the sender waits until handled reaches it
    long target = 0; // GUI thread only
    QEventLoop* loop = nullptr;

    UdpListener listener(*guiQueue);
    listener.setBroadcastEnabled(true);
    listener.setDatagramHandler([&](DatagramBuffer& data) {
        packet.store(data);
        TelemetryReadings readings = deriveReadings(packet);
        benchmark::DoNotOptimize(readings);
        long n = handled.fetch_add(1) + 1; // seq_cst with resumeAt: neither side misses the other
        // Wake the sender only where it waits, as a remote sender costs the
        // machine nothing per datagram.
        if (n == resumeAt.load()) handled.notify_one();
        if (n >= target && loop) loop->quit();
    });
    listener.start();
    const std::uint16_t port = listener.port();

    std::atomic<long> quota{0}; // datagrams the sender may send in all
    std::atomic<bool> quit{false};
    std::thread sender([&] {
        pthread_setname_np(pthread_self(), "sender");
        int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_port = htons(port);
        to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        std::vector<std::vector<std::uint8_t>> packets;
        for (int i = 0; i < 64; ++i) packets.push_back(drivePacket(i));
        long sent = 0;
        for (;;) {
            long q = quota.load(std::memory_order_acquire);
            if (quit.load()) break;
            if (sent >= q) {
                quota.wait(q);
                continue;
            }
            long h = handled.load(std::memory_order_acquire);
            if (sent - h >= window) {
                // Full: go on once half the window has been handled.
                resumeAt.store(sent - window / 2);
                for (h = handled.load(); h < resumeAt.load() && !quit.load(); h = handled.load())
                    handled.wait(h);
                continue;
            }
            const auto& p = packets[std::size_t(sent % 64)];
            ::sendto(fd, p.data(), p.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof to);
            ++sent;
        }
        ::close(fd);
    });

    const long long errorsBefore = bench::udpReceiveErrors();
    bool stuck = false;
    for (auto _ : state) {
        target = handled.load() + BatchSize;
        QEventLoop batch;
        loop = &batch;
        QTimer::singleShot(BatchLimitMs, &batch, [&] { stuck = true; batch.quit(); });
        quota.fetch_add(BatchSize, std::memory_order_release);
        quota.notify_one();
        if (handled.load() < target) batch.exec();
        loop = nullptr;
        if (stuck) break;
    }
    const long long kernelDrops = bench::udpReceiveErrors() - errorsBefore;
    const long handledTotal = handled.load();
    const long sentTotal = quota.load();

    // Release the sender from whichever wait it is in: both compare values.
    quit = true;
    quota.fetch_add(1);
    quota.notify_all();
    handled.fetch_add(1L << 40);
    handled.notify_all();
    sender.join();
    listener.stop();

    if (stuck) state.SkipWithError("datagrams lost: a batch did not complete");
    state.counters["lost"] = double(sentTotal - handledTotal);
    state.counters["kernel_drops"] = double(kernelDrops);
    state.SetItemsProcessed(handledTotal);
}

} // namespace

// Repetitions, interleaved at random (--benchmark_enable_random_interleaving,
// on by default below), put the path and its ceiling under the same load.
BENCHMARK(BM_CondVarPingPong)->UseRealTime()->MinTime(1.0)->Repetitions(5);
BENCHMARK(BM_InputPath)->Arg(1)->Arg(32)->UseRealTime()->MinTime(1.0)->Repetitions(5);

int main(int argc, char** argv) {
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QApplication app(argc, argv);
    HandoffQueue queue;
    GuiHandoff handoff(queue); // as the program's entry creates it
    guiQueue = &queue;
    std::vector<char*> args(argv, argv + argc);
    char interleave[] = "--benchmark_enable_random_interleaving=true";
    char aggregates[] = "--benchmark_report_aggregates_only=true";
    args.insert(args.begin() + 1, {interleave, aggregates});
    int count = int(args.size());
    args.push_back(nullptr);
    argv = args.data();
    argc = count;
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
