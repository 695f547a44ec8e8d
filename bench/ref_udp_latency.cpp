// Ceiling of the input latency: a datagram sent on loopback and received by a
// thread blocked in recv, at the simulator's pace, with nothing else in the way.
//
//   ref_udp_latency [count] [rate_hz]   prints one JSON object (microseconds)
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <thread>
#include <vector>

#include "bench_stats.h"

int main(int argc, char** argv) {
    const int count = argc > 1 ? std::atoi(argv[1]) : 500;
    const double rate = argc > 2 ? std::atof(argv[2]) : 100.0;

    int rx = socket(AF_INET, SOCK_DGRAM, 0);
    int tx = socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = 0;
    socklen_t len = sizeof addr;
    if (rx < 0 || tx < 0 || bind(rx, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
        getsockname(rx, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
        std::perror("socket");
        return 1;
    }

    std::vector<std::int64_t> sent(count), received(count, -1);
    std::thread receiver([&] {
        std::uint8_t buf[8192];
        for (int got = 0; got < count;) {
            ssize_t n = recv(rx, buf, sizeof buf, 0);
            const std::int64_t t = bench::nowNs();
            if (n < 4) break;
            std::uint32_t seq;
            std::memcpy(&seq, buf, 4);
            if (seq >= std::uint32_t(count)) break;
            received[seq] = t;
            ++got;
        }
    });

    std::uint8_t payload[96] = {};
    const std::int64_t period = std::int64_t(1e9 / rate);
    std::int64_t next = bench::nowNs();
    for (int i = 0; i < count; ++i) {
        next += period;
        bench::sleepUntilNs(next);
        std::uint32_t seq = i;
        std::memcpy(payload, &seq, 4);
        sent[i] = bench::nowNs();
        sendto(tx, payload, sizeof payload, 0, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    }
    // The receiver ends after the last datagram; a lost one would hang it, so
    // give up after a second by sending a terminator.
    bench::sleepUntilNs(bench::nowNs() + 1000000000LL);
    std::uint32_t stop = 0xffffffffu;
    std::memcpy(payload, &stop, 4);
    sendto(tx, payload, sizeof payload, 0, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    receiver.join();

    std::vector<double> us;
    for (int i = 0; i < count; ++i)
        if (received[i] >= 0) us.push_back((received[i] - sent[i]) / 1000.0);
    bench::Summary s = bench::summarize(us);
    std::printf("{\"count\": %d, \"received\": %zu, \"rate_hz\": %.1f, \"p50_us\": %.2f, "
                "\"p99_us\": %.2f, \"max_us\": %.2f}\n",
                count, us.size(), rate, s.p50, s.p99, s.max);
    close(rx);
    close(tx);
    return us.size() == std::size_t(count) ? 0 : 1;
}
