/*
 * Checks the policy that decides when a receiving thread and the thread it hands datagrams to
 * should share one CPU, first as plain logic on invented clock values, then on live threads. The
 * policy only answers with an action: its caller carries that out and reports back through Pinned,
 * Judge or Released, and later answers build on that report. The live test watches the result from
 * outside, by reading the threads' CPU masks from the kernel.
 */
#include "ListenerTestSupport.h"

#include <dirent.h>
#include <sched.h>

#include "CpuColocation.h"
#include "TIdUDPServer.h"

using namespace listener_test;
using Action = TColocationPolicy::Action;
using P = TColocationPolicy;

namespace {

constexpr std::int64_t kMs = 1'000'000;

// Times of a pair in which only the receiving thread waited, ns in all.
std::optional<TPairTimes> Waited(std::int64_t ns) {
    if (ns < 0) return std::nullopt;  // not measurable
    TPairTimes times;
    times.selfWaited = ns;
    return times;
}

// A pinned policy whose window opened at t = 0 with nothing waited yet.
P PinnedAtZero() {
    P policy;
    // EXPECT and not ASSERT: a fatal assertion returns void, which a function returning a policy
    // cannot do.
    EXPECT_EQ(policy.OnHandoff(0), Action::Pin);
    // The zero wait is the baseline, so the figure a test later passes to Judge is also the wait
    // within the window.
    policy.Pinned(true, 0, Waited(0));
    return policy;
}

} // namespace

TEST(ColocationPolicy, PinsAtTheFirstHandoffAndMeasuresOncePerWindow) {
    P policy = PinnedAtZero();
    EXPECT_TRUE(policy.IsPinned());
    EXPECT_EQ(policy.OnHandoff(10 * kMs), Action::None);
    EXPECT_EQ(policy.OnHandoff(P::kWindowNs - 1), Action::None);
    // The window's end is inclusive: one nanosecond earlier still gives None.
    EXPECT_EQ(policy.OnHandoff(P::kWindowNs), Action::Measure);
    EXPECT_EQ(policy.Judge(P::kWindowNs, Waited(1 * kMs)), Action::None);
    // A new window opens at the judgement.
    EXPECT_EQ(policy.OnHandoff(P::kWindowNs + 10 * kMs), Action::None);
    EXPECT_EQ(policy.OnHandoff(2 * P::kWindowNs), Action::Measure);
}

TEST(ColocationPolicy, ReleasesOnlyWhenTheSharedCpuMadeThemWait) {
    struct Case {
        const char* what;
        int handoffs;            // in the window, before the judgement
        std::int64_t waitedNs;   // in the window; -1: not measurable
        Action expected;
    };
    // Release needs both the total and the average per hand-off above their limits. The flood
    // waits 440 ms in all but only about 7 us each; three hand-offs wait 1 ms each but only 3 ms
    // in all. A value exactly at a limit does not count as busy.
    const Case cases[] = {
        {"100 Hz, cross-CPU-sized waits", 100, 15 * kMs, Action::None},
        {"flood: large total, a few us per hand-off", 60000, 440 * kMs, Action::None},
        {"100 Hz, a busy CPU", 100, 100 * kMs, Action::Release},
        {"few hand-offs, each waiting long, small total", 3, 3 * kMs, Action::None},
        {"just over both limits", 9, P::kBusyTotalNs + 1, Action::Release},
        {"per hand-off exactly at the limit", 20, 20 * P::kBusyPerHandoffNs, Action::None},
        {"wait not measurable", 100, -1, Action::None},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        P policy = PinnedAtZero();
        // Makes one call fewer than c.handoffs, because the call at the window's end that asks for
        // the measurement completes the number: 99 + 1 for 100.
        for (int i = 1; i < c.handoffs; ++i) policy.OnHandoff(i);
        ASSERT_EQ(policy.OnHandoff(P::kWindowNs), Action::Measure);
        EXPECT_EQ(policy.Judge(P::kWindowNs, Waited(c.waitedNs)), c.expected);
    }
}

TEST(ColocationPolicy, CountsOnlyTheWaitBeyondEachOthersRuns) {
    struct Case {
        const char* what;
        TPairTimes delta;  // run and wait of each thread over the window
        std::int64_t expected;
    };
    // Each delta lists the receiver's run and wait, then the server's. A thread's wait counts only
    // as far as it exceeds the other's run, and a shortfall counts as 0: in the last case 30 - 20
    // = 10 ms and 10 - 3 = 7 ms, 17 ms together.
    const Case cases[] = {
        {"each waited exactly while the other ran", {3 * kMs, 20 * kMs, 20 * kMs, 3 * kMs}, 0},
        {"waits shorter than the partner's runs", {3 * kMs, 5 * kMs, 20 * kMs, 1 * kMs}, 0},
        {"a busy CPU: the receiver waited past the paint", {3 * kMs, 90 * kMs, 20 * kMs, 3 * kMs}, 70 * kMs},
        {"both waited past each other", {3 * kMs, 30 * kMs, 20 * kMs, 10 * kMs}, 10 * kMs + 7 * kMs},
    };
    // Large, unequal starting values, so a result taken from the running totals instead of their
    // differences would show.
    const TPairTimes from{1000 * kMs, 500 * kMs, 2000 * kMs, 700 * kMs};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const TPairTimes to{from.selfRun + c.delta.selfRun, from.selfWaited + c.delta.selfWaited,
                            from.serverRun + c.delta.serverRun, from.serverWaited + c.delta.serverWaited};
        EXPECT_EQ(WaitBeyondEachOther(from, to), c.expected);
    }
}

TEST(ColocationPolicy, BacksOffAfterABusyCpuButNotAfterAnIdleSpell) {
    P policy = PinnedAtZero();
    for (int i = 1; i < 100; ++i) policy.OnHandoff(i);
    ASSERT_EQ(policy.OnHandoff(P::kWindowNs), Action::Measure);
    // 100 ms over 100 hand-offs is 1 ms each, the same load as the busy case above.
    ASSERT_EQ(policy.Judge(P::kWindowNs, Waited(100 * kMs)), Action::Release);
    policy.Released();
    EXPECT_FALSE(policy.IsPinned());
    EXPECT_EQ(policy.OnHandoff(P::kWindowNs + 10 * kMs), Action::None);
    // The back-off runs from the judgement at kWindowNs, not from the pin at 0, and Pin comes back
    // exactly at its end.
    EXPECT_EQ(policy.OnHandoff(P::kWindowNs + P::kBackOffNs - 1), Action::None);
    EXPECT_EQ(policy.OnHandoff(P::kWindowNs + P::kBackOffNs), Action::Pin);

    // The flow stops: released after an idle spell, pinned again by the next datagram.
    P idle = PinnedAtZero();
    // Idle time counts from this last hand-off, so the release is due at 5 ms + kIdleNs and not at
    // kIdleNs.
    idle.OnHandoff(5 * kMs);
    EXPECT_EQ(idle.OnIdle(5 * kMs + P::kIdleNs - 1), Action::None);
    EXPECT_EQ(idle.OnIdle(5 * kMs + P::kIdleNs), Action::Release);
    idle.Released();
    // Once released, more idle time asks for nothing; the next hand-off pins again.
    EXPECT_EQ(idle.OnIdle(10 * P::kIdleNs), Action::None);
    EXPECT_EQ(idle.OnHandoff(10 * P::kIdleNs + 1), Action::Pin);
}

TEST(ColocationPolicy, APinThatCannotBeMadeIsNotTriedAgain) {
    P policy;
    ASSERT_EQ(policy.OnHandoff(0), Action::Pin);
    policy.Pinned(false, 0, std::nullopt);
    EXPECT_FALSE(policy.IsPinned());
    EXPECT_EQ(policy.OnHandoff(1), Action::None);
    // A failed pin is final, unlike a release for a busy CPU: even a hundred back-off periods
    // later no new attempt is asked for.
    EXPECT_EQ(policy.OnHandoff(100 * P::kBackOffNs), Action::None);
    EXPECT_EQ(policy.OnIdle(100 * P::kBackOffNs), Action::None);
}

namespace {

// The CPUs a thread may run on, in ascending order, or an empty list when the kernel does not
// answer, for instance because the thread has ended.
std::vector<int> Cpus(pid_t tid) {
    cpu_set_t set;
    std::vector<int> cpus;
    if (sched_getaffinity(tid, sizeof set, &set) != 0) return cpus;
    for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu)
        if (CPU_ISSET(cpu, &set)) cpus.push_back(cpu);
    return cpus;
}

// The kernel's ids of this process's threads with the given name.
std::vector<pid_t> ThreadsNamed(const std::string& name) {
    std::vector<pid_t> tids;
    DIR* dir = ::opendir("/proc/self/task");
    if (!dir) return tids;
    while (dirent* e = ::readdir(dir)) {
        if (e->d_name[0] == '.') continue;
        FILE* f = std::fopen(("/proc/self/task/" + std::string(e->d_name) + "/comm").c_str(), "r");
        // A thread can end between being listed and being opened; it is then skipped.
        if (!f) continue;
        char comm[64] = {};
        // The kernel ends the name with a newline, so adding one to the wanted name makes this a
        // whole-name match and not a prefix match.
        if (std::fgets(comm, sizeof comm, f) && name + "\n" == comm) tids.push_back(std::atoi(e->d_name));
        std::fclose(f);
    }
    ::closedir(dir);
    return tids;
}

// Polls every 5 ms until pred holds. It is tried before the clock is looked at, so it runs at
// least once however short the limit.
template <class P> bool Eventually(P pred, std::chrono::milliseconds limit = kLimit) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!pred()) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

} // namespace

// While datagrams flow, the receiving thread and the thread it hands off to
// share one CPU; an idle spell and the stop give the serving thread, and the
// threads it started meanwhile, its own CPUs back.
TEST(ListenerColocation, SharesOneCpuWhileDatagramsFlowAndGivesItBack) {
    TestGui gui;
    pid_t guiTid = 0;
    gui.Run([&] { guiTid = CurrentThreadId(); });
    // Taken before the listener starts, as the mask that every later "given back" check compares
    // with.
    const std::vector<int> own = Cpus(guiTid);
    if (own.size() < 2) GTEST_SKIP() << "one CPU: nothing to share";

    // Declared after gui, so it is destroyed first, while the queue it uses still exists.
    TIdUDPServer server(gui.queue);
    // Port 0 lets the kernel choose a free port, which is read back once the server is active.
    server.DefaultPort = 0;
    std::atomic<int> handled{0};
    server.OnUDPRead = [&](TIdUDPServer*, TStream&, TIdSocketHandle&) { handled.fetch_add(1); };
    gui.Run([&] { server.SetActive(true); });
    const std::uint16_t port = server.Binding()->Port;
    std::vector<pid_t> receiving;
    ASSERT_TRUE(Eventually([&] { return (receiving = ThreadsNamed("udp-receive")).size() == 1; }));

    Sender sender;
    auto pinned = [&] {
        const auto a = Cpus(receiving[0]), b = Cpus(guiTid);
        // The size check also keeps two failed reads, both empty lists, from passing as a shared
        // CPU.
        return a.size() == 1 && a == b;
    };
    // Sends five datagrams, waits until they are handled, then expects the shared CPU. Counting
    // from the current total lets it run twice. A failed ASSERT in here leaves only the lambda,
    // not the test.
    auto flow = [&] {
        const int before = handled.load();
        for (int i = 0; i < 5; ++i) ASSERT_TRUE(sender.Send(Pattern(96, std::uint8_t(i)), port));
        ASSERT_TRUE(Eventually([&] { return handled.load() >= before + 5; }));
        EXPECT_TRUE(Eventually(pinned)) << "the two threads should share one CPU";
    };
    flow();
    // A thread the serving thread starts meanwhile inherits its one CPU...
    std::atomic<pid_t> childTid{0};
    std::atomic<bool> childQuit{false};
    std::thread child;
    // The child is created inside the job because a new thread inherits the mask of the thread
    // that creates it.
    gui.Run([&] {
        child = std::thread([&] {
            childTid = CurrentThreadId();
            while (!childQuit) std::this_thread::sleep_for(std::chrono::milliseconds(2));
        });
    });
    // The id must be known first: the kernel takes 0 to mean the calling thread, so Cpus(0) would
    // report the test's own mask.
    ASSERT_TRUE(Eventually([&] { return childTid.load() != 0; }));
    EXPECT_EQ(Cpus(childTid).size(), 1u);
    EXPECT_TRUE(Eventually([&] { return Cpus(guiTid) == own; }))
        << "an idle spell should give the serving thread its CPUs back";
    // ...and gets the serving thread's own CPUs back with it.
    EXPECT_TRUE(Eventually([&] { return Cpus(childTid) == own; }));
    childQuit = true;
    child.join();
    // Pins a second time after the idle release, so that the stop below has something to undo.
    flow();

    gui.Run([&] { server.SetActive(false); });
    // Checked without polling: the CPUs must be back by the time the stop returns.
    EXPECT_EQ(Cpus(guiTid), own);
}
