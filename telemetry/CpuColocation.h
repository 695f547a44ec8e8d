#pragma once

#include <sched.h>
#include <sys/types.h>

#include <cstdint>
#include <optional>

// The two sides of a synchronous hand-off never run at the same time: the
// receiving thread sleeps while the GUI thread runs the call, and the other
// way round. Left to the scheduler, each wake-up tends to land on the other,
// idle CPU, which must first be woken itself: per datagram that is two
// cross-CPU wake-ups, and in a virtual machine a sleeping virtual CPU can take
// milliseconds to answer. So while datagrams flow the receiving thread keeps
// itself and the thread it hands off to on one CPU, and lets both go again
// when the flow stops or when that CPU turns out to be busy. Threads the GUI
// thread started meanwhile inherited the one CPU; they are let go too.

// The two threads' schedstat times: on a CPU, and runnable but waiting for one.
struct TPairTimes {
    std::int64_t selfRun = 0, selfWaited = 0;
    std::int64_t serverRun = 0, serverWaited = 0;
};
// What the two threads, sharing one CPU, waited for it between two samples
// beyond the time each waited while the other ran (the paint after a
// hand-off, say): their wait for other programs.
std::int64_t WaitBeyondEachOther(const TPairTimes& from, const TPairTimes& to);

// The decisions, apart from the system calls so they can be tested alone.
class TColocationPolicy {
public:
    enum class Action {
        None,
        Pin,      // put both threads on one CPU
        Measure,  // read the threads' schedstat times, then call Judge
        Release,  // give both threads back their own CPUs
    };

    // Waiting for a CPU is judged over windows of this length.
    static constexpr std::int64_t kWindowNs = 1'000'000'000;
    // A window without hand-offs ends the pairing (the flow stopped).
    static constexpr std::int64_t kIdleNs = 1'000'000'000;
    // The shared CPU is busy when, over a window, the two threads waited for
    // it more than this per hand-off on average and more than kBusyTotalNs in
    // all, not counting the time each waited while the other ran.
    static constexpr std::int64_t kBusyPerHandoffNs = 500'000;
    static constexpr std::int64_t kBusyTotalNs = 5'000'000;
    // After a busy CPU, the scheduler places the threads freely this long.
    static constexpr std::int64_t kBackOffNs = 10'000'000'000;

    // After each hand-off.
    Action OnHandoff(std::int64_t nowNs);
    // After a wait for datagrams that ended without one.
    Action OnIdle(std::int64_t nowNs);
    // The outcome of Pin, with the threads' times then (none if unknown). A
    // pin that cannot be made is not tried again.
    void Pinned(bool ok, std::int64_t nowNs, const std::optional<TPairTimes>& times);
    // The outcome of Measure, with the threads' times now: None or Release.
    Action Judge(std::int64_t nowNs, const std::optional<TPairTimes>& times);
    // After Release was carried out.
    void Released();

    bool IsPinned() const { return pinned_; }

private:
    bool pinned_ = false;
    bool never_ = false;
    std::int64_t retryAtNs_ = 0;
    std::int64_t lastHandoffNs_ = 0;
    std::int64_t windowStartNs_ = 0;
    std::optional<TPairTimes> windowTimes_;  // at the window's start
    std::int64_t windowHandoffs_ = 0;
};

// The system side, owned by the receiving thread: call it from that thread only.
class TCpuColocation {
public:
    TCpuColocation() = default;
    ~TCpuColocation();  // gives both threads their own CPUs back
    TCpuColocation(const TCpuColocation&) = delete;
    TCpuColocation& operator=(const TCpuColocation&) = delete;

    // After a hand-off that ran on thread `server` (0: unknown, nothing done).
    void AfterHandoff(pid_t server);
    // After a wait for datagrams that timed out.
    void AfterIdleWait();

    bool IsPinned() const { return policy_.IsPinned(); }

private:
    bool Pin(pid_t server);
    void Release();
    std::optional<TPairTimes> Times() const;

    TColocationPolicy policy_;
    cpu_set_t ownCpus_{};  // the receiving thread's CPU set before the pin
    pid_t server_ = 0;
    int selfStat_ = -1;
    int serverStat_ = -1;
};

// The kernel's id of the calling thread, cached per thread.
pid_t CurrentThreadId() noexcept;
