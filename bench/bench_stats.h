#pragma once
// Small helpers shared by the suite's programs: a monotonic clock that the
// suite's driver can compare across processes, percentiles, and the kernel's
// UDP receive errors.
#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <ctime>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/resource.h>
#include <vector>

namespace bench {

// Udp: RcvbufErrors + InErrors of the machine (or network namespace).
inline long long udpReceiveErrors() {
    std::ifstream snmp("/proc/net/snmp");
    std::string header, values;
    while (std::getline(snmp, header) && std::getline(snmp, values)) {
        if (header.rfind("Udp:", 0) != 0) continue;
        std::istringstream names(header), nums(values);
        std::string name, value;
        long long sum = 0;
        while (names >> name && nums >> value)
            if (name == "RcvbufErrors" || name == "InErrors") sum += std::stoll(value);
        return sum;
    }
    return 0;
}

inline std::int64_t nowNs() {
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return std::int64_t(ts.tv_sec) * 1000000000LL + ts.tv_nsec;
}

inline void sleepUntilNs(std::int64_t t) {
    timespec ts{time_t(t / 1000000000LL), long(t % 1000000000LL)};
    while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &ts, nullptr) == EINTR) {
    }
}

// CPU time of the whole process (every thread), in microseconds, and its
// context switches: what an operation costs, whatever else the machine runs.
struct Usage {
    double cpu_us = 0;
    long switches = 0;
};
inline Usage processUsage() {
    rusage ru{};
    getrusage(RUSAGE_SELF, &ru);
    Usage u;
    u.cpu_us = (ru.ru_utime.tv_sec + ru.ru_stime.tv_sec) * 1e6 + ru.ru_utime.tv_usec + ru.ru_stime.tv_usec;
    u.switches = ru.ru_nvcsw + ru.ru_nivcsw;
    return u;
}

struct Summary {
    double p50 = 0, p99 = 0, max = 0;
};

// Nearest-rank percentiles.
inline Summary summarize(std::vector<double> v) {
    Summary s;
    if (v.empty()) return s;
    std::sort(v.begin(), v.end());
    auto rank = [&](double p) {
        std::size_t i = std::size_t(p * v.size() + 0.999999);
        return v[std::min(v.size() - 1, i ? i - 1 : 0)];
    };
    s.p50 = rank(0.50);
    s.p99 = rank(0.99);
    s.max = v.back();
    return s;
}

}  // namespace bench
