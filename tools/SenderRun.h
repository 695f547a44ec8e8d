#pragma once

#include <atomic>
#include <iosfwd>
#include <string>
#include <vector>

#include "SenderOptions.h"

struct SenderContext {
    std::ostream& out;
    std::ostream& err;
    const std::atomic<bool>& stop;  // set by Ctrl+C: the run ends cleanly
    bool progressInPlace = false;   // a terminal: rewrite one progress line
};

// Runs one command; returns the exit status (0 done or stopped, 1 failure).
int runSender(const SenderOptions& options, SenderContext& context);
// Parses and runs; a bad command line prints an error and returns 2.
int runCommandLine(const std::vector<std::string>& args, SenderContext& context);
