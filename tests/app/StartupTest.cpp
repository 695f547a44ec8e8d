/*
 * Checks displayProblem under controlled environment variables, then runs the whole start-up as a
 * separate probe program while port 4000 is held. The probe reports on its standard output in
 * lines of a name and a value; runStartupProbe gathers them by name together with the exit status,
 * and the test compares them with the expected course. One deadline covers both reading the output
 * and waiting for the exit.
 */
#include "Startup.h"

#include "ApplicationTitle.h"
#include "PortHolder.h"

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <map>
#include <optional>
#include <poll.h>
#include <spawn.h>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

// Sets the display variables for one case and puts the old values back.
class DisplayEnvironment : public ::testing::Test {
protected:
    const char* const names_[3] = {"QT_QPA_PLATFORM", "DISPLAY", "WAYLAND_DISPLAY"};
    // nullopt marks a variable that was not set, which differs from one set to an empty string.
    std::map<std::string, std::optional<std::string>> saved_;

    void SetUp() override {
        for (const char* name : names_) {
            const char* value = std::getenv(name);
            saved_[name] = value ? std::optional<std::string>(value) : std::nullopt;
            // Each test starts without a display and sets only what it needs.
            unsetenv(name);
        }
    }
    void TearDown() override {
        for (const auto& [name, value] : saved_) {
            if (value) setenv(name.c_str(), value->c_str(), 1);
            else unsetenv(name.c_str());
        }
    }
};

TEST_F(DisplayEnvironment, NoDisplayAtAll) {
    const auto problem = displayProblem();
    ASSERT_TRUE(problem);
    EXPECT_EQ(problem->find('\n'), std::string::npos); // one line
}

TEST_F(DisplayEnvironment, X11DisplayThatNobodyServes) {
    // The variable is set and a problem is still expected, so its mere presence must not count as
    // a display.
    setenv("DISPLAY", ":0.0/no-such-host-or-socket", 1);
    EXPECT_TRUE(displayProblem());
}

TEST_F(DisplayEnvironment, ExplicitPlatformOrWaylandIsLeftToQt) {
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    EXPECT_FALSE(displayProblem());
    // Removed so that the Wayland variable alone decides the second result.
    unsetenv("QT_QPA_PLATFORM");
    setenv("WAYLAND_DISPLAY", "wayland-0", 1);
    EXPECT_FALSE(displayProblem());
}

struct ProbeRun {
    std::map<std::string, std::vector<std::string>> said; // name -> values in order
    // The raw value from waitpid, to be read with the W macros and only when finished is true.
    int status = -1;
    bool finished = false;
};

// Runs the start-up probe with its output read through a pipe, for at most
// 60 seconds; a probe still running then is killed.
ProbeRun runStartupProbe() {
    ProbeRun run;
    int out[2];
    // O_CLOEXEC keeps the pipe's own descriptors out of the probe; the copy that adddup2 makes as
    // its standard output stays open.
    if (pipe2(out, O_CLOEXEC) != 0) return run;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    char* argv[] = {const_cast<char*>(STARTUP_PROBE), nullptr};
    pid_t pid = -1;
    const int spawned = posix_spawn(&pid, STARTUP_PROBE, &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    // The parent's write end has to go, or read() would never see the end of the output and the
    // loop would run until the deadline.
    close(out[1]);
    if (spawned != 0) {
        close(out[0]);
        return run;
    }

    std::string text;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    // Milliseconds to the common deadline: if reading took 45 seconds, 15 remain for the exit.
    // Below zero once it has passed.
    auto left = [&] {
        return int(std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now())
                       .count());
    };
    for (bool open = true; open && left() > 0;) {
        pollfd p{out[0], POLLIN, 0};
        if (poll(&p, 1, left()) <= 0) continue;
        char buffer[512];
        const ssize_t n = read(out[0], buffer, sizeof buffer);
        if (n > 0) text.append(buffer, std::size_t(n));
        else open = false;
    }
    close(out[0]);
    while (!run.finished && left() > 0) {
        // The end of the output doesn't mean the process has ended, so this asks without blocking,
        // every 10 ms.
        const pid_t ended = waitpid(pid, &run.status, WNOHANG);
        if (ended == pid) run.finished = true;
        else if (ended < 0) break;
        else poll(nullptr, 0, 10);
    }
    if (!run.finished) {
        kill(pid, SIGKILL);
        // Reaps the killed probe so that no zombie stays; finished remains false.
        waitpid(pid, nullptr, 0);
    }

    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);) {
        // Splits at the first blank only: "shown visible 265,160 480x320" gives the name "shown"
        // and the value "visible 265,160 480x320". A line without a blank is all name, with an
        // empty value.
        const auto blank = line.find(' ');
        run.said[line.substr(0, blank)].push_back(blank == std::string::npos ? "" : line.substr(blank + 1));
    }
    return run;
}

// The start-up as main runs it, with the listener's start failing on the taken port: the
// box comes while the window is built and not yet visible, then the window
// opens as designed, with the listener inactive, and a close ends the
// program with exit code 0.
TEST(Startup, FailingListenerStartIsReportedAndStartUpGoesOn) {
#ifdef STARTUP_PROBE_NOT_STARTABLE
    GTEST_SKIP() << "the probe is a program of the emulated target, which this test cannot start";
#endif
    // Has to exist before the probe starts and last until it ends.
    PortHolder other;
    const ProbeRun run = runStartupProbe();
    ASSERT_TRUE(run.finished) << "the start-up probe did not end within its time limit";
    ASSERT_TRUE(WIFEXITED(run.status)) << "status " << run.status;
    EXPECT_EQ(WEXITSTATUS(run.status), 0);

    using Said = std::vector<std::string>;
    // A name never reported gives an empty list, so the comparison fails plainly. Whole lists are
    // compared, so a second box would fail as well.
    auto said = [&](const char* name) {
        const auto it = run.said.find(name);
        return it == run.said.end() ? Said{} : it->second;
    };
    EXPECT_EQ(said("box-text"), Said{"Could not bind socket. Address and port are already in use."});
    EXPECT_EQ(said("box-title"), Said{applicationTitleFromFileName(QStringLiteral(STARTUP_PROBE)).toStdString()});
    EXPECT_EQ(said("box-window"), Said{"hidden"});
    EXPECT_EQ(said("listening"), Said{"no"});
    EXPECT_EQ(said("shown"), Said{"visible 265,160 480x320"});
    EXPECT_EQ(said("exit"), Said{"0"});
}

} // namespace
