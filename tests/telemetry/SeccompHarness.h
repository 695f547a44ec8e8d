#pragma once

// Failure paths that only the system can take: a death test's own process
// installs a seccomp filter that makes the kernel refuse one system call,
// then runs its checks.

#include <gtest/gtest.h>

#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace seccomp_harness {

#if defined(__x86_64__)
inline constexpr std::uint32_t AuditArch = AUDIT_ARCH_X86_64;
#elif defined(__aarch64__)
inline constexpr std::uint32_t AuditArch = AUDIT_ARCH_AARCH64;
#else
inline constexpr std::uint32_t AuditArch = 0; // no filter written for this machine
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
inline bool refuse(const Refusal& r) {
    std::vector<sock_filter> filter = {
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, arch)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, AuditArch, 1, 0),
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
inline bool filtersAllowed() {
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
[[noreturn]] inline void withRefusal(const Refusal& refusal, const std::function<std::string()>& checks) {
    ::alarm(60); // a hang kills the process, and the test fails
    if (!refuse(refusal)) {
        std::fprintf(stderr, "cannot install the filter: %s\n", std::strerror(errno));
        std::_Exit(2);
    }
    const std::string failures = checks();
    std::fputs(failures.c_str(), stderr);
    std::_Exit(failures.empty() ? 0 : 1);
}

// Collects what did not hold, one line each, for WithRefusal's checks.
class Failures {
public:
    void check(bool ok, const std::string& what) {
        if (!ok) text_ += what + "\n";
    }
    const std::string& text() const { return text_; }

private:
    std::string text_;
};

} // namespace seccomp_harness

#define SKIP_WITHOUT_FILTERS()                                                                              \
    do {                                                                                                    \
        if (!seccomp_harness::AuditArch) GTEST_SKIP() << "no system call filter written for this machine"; \
        if (!seccomp_harness::filtersAllowed())                                                             \
            GTEST_SKIP() << "this process may not install a system call filter";                            \
        /* A process started afresh: no thread of the test runner is copied into it. */                     \
        GTEST_FLAG_SET(death_test_style, "threadsafe");                                                     \
    } while (false)
