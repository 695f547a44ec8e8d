#include "CpuColocation.h"

#include <dirent.h>
#include <fcntl.h>
#include <sched.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <ctime>
#include <mutex>
#include <string>
#include <vector>

namespace {

std::int64_t NowNs() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return std::int64_t(ts.tv_sec) * 1'000'000'000 + ts.tv_nsec;
}

// Several listeners may hand off to the same thread: it is pinned once, to
// one CPU for all of them, and gets its own CPUs back when the last lets go.
struct ServerPin {
    pid_t tid;
    int users;
    int cpu;
    cpu_set_t own;
    std::vector<pid_t> before;  // the process's threads when it was pinned
};
// Never destroyed: a receiving thread still running while the process exits
// must not find them gone.
std::mutex& serverPinsLock = *new std::mutex;
std::vector<ServerPin>& serverPins = *new std::vector<ServerPin>;

// The CPU to share: where the caller runs now, if both threads may run there.
int ChooseCpu(const cpu_set_t& a, const cpu_set_t& b) {
    const int here = sched_getcpu();
    if (here >= 0 && here < CPU_SETSIZE && CPU_ISSET(here, &a) && CPU_ISSET(here, &b)) return here;
    for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu)
        if (CPU_ISSET(cpu, &a) && CPU_ISSET(cpu, &b)) return cpu;
    return -1;
}

bool PinTo(pid_t tid, int cpu) {
    cpu_set_t one;
    CPU_ZERO(&one);
    CPU_SET(cpu, &one);
    return sched_setaffinity(tid, sizeof one, &one) == 0;
}

// The thread's time on a CPU and runnable but waiting for one (the first two
// fields of its schedstat), in nanoseconds; false if unknown.
bool ReadTimes(int fd, std::int64_t& run, std::int64_t& waited) {
    if (fd < 0) return false;
    char text[96];
    const ssize_t n = pread(fd, text, sizeof text - 1, 0);
    if (n <= 0) return false;
    text[n] = '\0';
    char* end = nullptr;
    const unsigned long long r = std::strtoull(text, &end, 10);
    if (end == text) return false;
    char* start = end;
    const unsigned long long w = std::strtoull(start, &end, 10);
    if (end == start) return false;
    run = std::int64_t(r);
    waited = std::int64_t(w);
    return true;
}

std::vector<pid_t> ProcessThreads() {
    std::vector<pid_t> tids;
    if (DIR* dir = opendir("/proc/self/task")) {
        while (dirent* e = readdir(dir))
            if (e->d_name[0] != '.') tids.push_back(pid_t(std::atoi(e->d_name)));
        closedir(dir);
    }
    return tids;
}

// Threads the pinned thread started meanwhile inherited its one CPU: they get
// its own CPU set too. A thread that was there before the pin is not touched.
void FreeInheritors(const ServerPin& pin, pid_t self) {
    for (pid_t tid : ProcessThreads()) {
        if (tid == self || tid == pin.tid || std::find(pin.before.begin(), pin.before.end(), tid) != pin.before.end())
            continue;
        cpu_set_t mask;
        if (sched_getaffinity(tid, sizeof mask, &mask) == 0 && CPU_COUNT(&mask) == 1 && CPU_ISSET(pin.cpu, &mask))
            sched_setaffinity(tid, sizeof pin.own, &pin.own);
    }
}

int OpenSchedStat(pid_t tid) {
    const std::string path = "/proc/self/task/" + std::to_string(tid) + "/schedstat";
    return open(path.c_str(), O_RDONLY | O_CLOEXEC);
}

} // namespace

pid_t CurrentThreadId() noexcept {
    thread_local const pid_t tid = gettid();
    return tid;
}

std::int64_t WaitBeyondEachOther(const TPairTimes& from, const TPairTimes& to) {
    const auto beyond = [](std::int64_t waited, std::int64_t partnerRan) {
        return std::max<std::int64_t>(0, waited - partnerRan);
    };
    return beyond(to.selfWaited - from.selfWaited, to.serverRun - from.serverRun) +
           beyond(to.serverWaited - from.serverWaited, to.selfRun - from.selfRun);
}

// -------------------------------------------------------------- policy

TColocationPolicy::Action TColocationPolicy::OnHandoff(std::int64_t nowNs) {
    lastHandoffNs_ = nowNs;
    if (!pinned_) return !never_ && nowNs >= retryAtNs_ ? Action::Pin : Action::None;
    ++windowHandoffs_;
    return nowNs - windowStartNs_ >= kWindowNs ? Action::Measure : Action::None;
}

TColocationPolicy::Action TColocationPolicy::OnIdle(std::int64_t nowNs) {
    return pinned_ && nowNs - lastHandoffNs_ >= kIdleNs ? Action::Release : Action::None;
}

void TColocationPolicy::Pinned(bool ok, std::int64_t nowNs, const std::optional<TPairTimes>& times) {
    if (!ok) {
        never_ = true;
        return;
    }
    pinned_ = true;
    windowStartNs_ = nowNs;
    windowTimes_ = times;
    windowHandoffs_ = 0;
}

TColocationPolicy::Action TColocationPolicy::Judge(std::int64_t nowNs, const std::optional<TPairTimes>& times) {
    const std::optional<TPairTimes> before = windowTimes_;
    const std::int64_t handoffs = windowHandoffs_;
    windowStartNs_ = nowNs;
    windowTimes_ = times;
    windowHandoffs_ = 0;
    if (!before || !times) return Action::None;  // not measurable here: stay
    const std::int64_t waited = WaitBeyondEachOther(*before, *times);
    if (waited > kBusyTotalNs && waited > kBusyPerHandoffNs * handoffs) {
        retryAtNs_ = nowNs + kBackOffNs;
        return Action::Release;
    }
    return Action::None;
}

void TColocationPolicy::Released() { pinned_ = false; }

// -------------------------------------------------------------- system side

TCpuColocation::~TCpuColocation() {
    if (policy_.IsPinned()) Release();
}

void TCpuColocation::AfterHandoff(pid_t server) {
    if (server <= 0) return;
    const std::int64_t now = NowNs();
    switch (policy_.OnHandoff(now)) {
    case TColocationPolicy::Action::Pin: {
        const bool ok = Pin(server);
        policy_.Pinned(ok, now, ok ? Times() : std::nullopt);
        break;
    }
    case TColocationPolicy::Action::Measure:
        if (policy_.Judge(now, Times()) == TColocationPolicy::Action::Release) Release();
        break;
    default:
        break;
    }
}

void TCpuColocation::AfterIdleWait() {
    if (policy_.OnIdle(NowNs()) == TColocationPolicy::Action::Release) Release();
}

bool TCpuColocation::Pin(pid_t server) {
    if (server == CurrentThreadId()) return false;
    cpu_set_t serverOwn;
    if (sched_getaffinity(0, sizeof ownCpus_, &ownCpus_) != 0) return false;
    if (sched_getaffinity(server, sizeof serverOwn, &serverOwn) != 0) return false;
    // One CPU for all: nothing to gain.
    if (CPU_COUNT(&ownCpus_) < 2 && CPU_COUNT(&serverOwn) < 2) return false;

    int cpu;
    {
        std::lock_guard<std::mutex> guard(serverPinsLock);
        ServerPin* pin = nullptr;
        for (auto& p : serverPins)
            if (p.tid == server) pin = &p;
        if (pin) {
            cpu = pin->cpu;
            if (!CPU_ISSET(cpu, &ownCpus_)) return false;
            ++pin->users;
        } else {
            cpu = ChooseCpu(ownCpus_, serverOwn);
            if (cpu < 0 || !PinTo(server, cpu)) return false;
            serverPins.push_back({server, 1, cpu, serverOwn, ProcessThreads()});
        }
    }
    server_ = server;
    if (!PinTo(0, cpu)) {
        Release();
        return false;
    }
    selfStat_ = OpenSchedStat(CurrentThreadId());
    serverStat_ = OpenSchedStat(server_);
    return true;
}

void TCpuColocation::Release() {
    sched_setaffinity(0, sizeof ownCpus_, &ownCpus_);
    {
        std::lock_guard<std::mutex> guard(serverPinsLock);
        for (auto it = serverPins.begin(); it != serverPins.end(); ++it) {
            if (it->tid != server_) continue;
            if (--it->users == 0) {
                // Fails only if the thread is gone, and then there is nothing to give back.
                sched_setaffinity(it->tid, sizeof it->own, &it->own);
                FreeInheritors(*it, CurrentThreadId());
                serverPins.erase(it);
            }
            break;
        }
    }
    if (selfStat_ >= 0) close(selfStat_);
    if (serverStat_ >= 0) close(serverStat_);
    selfStat_ = serverStat_ = -1;
    server_ = 0;
    policy_.Released();
}

std::optional<TPairTimes> TCpuColocation::Times() const {
    TPairTimes now;
    if (!ReadTimes(selfStat_, now.selfRun, now.selfWaited) ||
        !ReadTimes(serverStat_, now.serverRun, now.serverWaited))
        return std::nullopt;
    return now;
}
