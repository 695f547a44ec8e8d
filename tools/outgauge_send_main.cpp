/*
 * Starts the sender from the command line and lets Ctrl+C or a termination signal end it by
 * setting a flag that its loops poll.
 */
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <iostream>
#include <string>
#include <vector>

#include "SenderRun.h"

namespace {
std::atomic<bool> stopRequested{false};
static_assert(std::atomic<bool>::is_always_lock_free, "the signal handler needs a lock-free flag");

extern "C" void requestStop(int) { stopRequested.store(true); }
}  // namespace

int main(int argc, char** argv) {
    struct sigaction action {};
    action.sa_handler = requestStop;
    sigemptyset(&action.sa_mask);
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);

    std::vector<std::string> args(argv + 1, argv + argc);
    // Tests stderr and not stdout, because progress is written there even when stdout is
    // redirected to a file.
    SenderContext context{std::cout, std::cerr, stopRequested, isatty(STDERR_FILENO) == 1};
    return runCommandLine(args, context);
}
