#pragma once

#include <cstdio>
#include <unistd.h>

// AddressSanitizer's quarantine holds freed memory: resident memory says
// nothing of what the program keeps.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool ResidentMemoryIsJudged = false;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool ResidentMemoryIsJudged = false;
#else
constexpr bool ResidentMemoryIsJudged = true;
#endif
#else
constexpr bool ResidentMemoryIsJudged = true;
#endif

// This process's resident memory in bytes (Linux), 0 when unknown: what a
// bound on memory held is checked against.
inline long long residentBytes() {
    long long pages = 0, resident = 0;
    FILE* statm = std::fopen("/proc/self/statm", "r");
    if (!statm) return 0;
    const bool read = std::fscanf(statm, "%lld %lld", &pages, &resident) == 2;
    std::fclose(statm);
    return read ? resident * sysconf(_SC_PAGESIZE) : 0;
}
