// Ceiling of the input path: the fastest two threads can hand a token back and
// forth with a mutex and a condition variable, the same primitives the
// hand-off uses. One round trip is A wakes B, B wakes A.
//
//   ref_pingpong [seconds]   prints one JSON object
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <thread>

#include "bench_stats.h"

int main(int argc, char** argv) {
    const double seconds = argc > 1 ? std::atof(argv[1]) : 2.0;
    std::mutex m;
    std::condition_variable cv;
    int turn = 0;  // 0: ponger's turn, 1: pinger's turn, 2: stop
    long long trips = 0;

    std::thread ponger([&] {
        std::unique_lock lock(m);
        for (;;) {
            cv.wait(lock, [&] { return turn != 1; });
            if (turn == 2) return;
            turn = 1;
            cv.notify_all();
        }
    });

    using clock = std::chrono::steady_clock;
    const bench::Usage u0 = bench::processUsage();
    const auto start = clock::now();
    const auto deadline = start + std::chrono::duration<double>(seconds);
    auto now = start;
    {
        std::unique_lock lock(m);
        turn = 1;
        while (now < deadline) {
            for (int i = 0; i < 256; ++i) {
                turn = 0;
                cv.notify_all();
                cv.wait(lock, [&] { return turn == 1; });
                ++trips;
            }
            now = clock::now();
        }
        turn = 2;
        cv.notify_all();
    }
    const bench::Usage u1 = bench::processUsage();
    ponger.join();
    const double elapsed = std::chrono::duration<double>(now - start).count();
    std::printf("{\"roundtrips\": %lld, \"seconds\": %.6f, \"roundtrips_per_s\": %.1f, "
                "\"cpu_us_per_roundtrip\": %.3f, \"switches_per_roundtrip\": %.2f}\n",
                trips, elapsed, trips / elapsed, (u1.cpu_us - u0.cpu_us) / trips,
                double(u1.switches - u0.switches) / trips);
    return 0;
}
