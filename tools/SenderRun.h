#pragma once

#include <atomic>
#include <iosfwd>
#include <string>
#include <vector>

#include "SenderOptions.h"

struct SenderContext {
    std::ostream& Out;
    std::ostream& Err;
    const std::atomic<bool>& Stop;  // set by Ctrl+C: the run ends cleanly
    bool ProgressInPlace = false;   // a terminal: rewrite one progress line
};

// Runs one command; returns the exit status (0 done or stopped, 1 failure).
int RunSender(const SenderOptions& options, SenderContext& context);
// Parses and runs; a bad command line prints an error and returns 2.
int RunCommandLine(const std::vector<std::string>& args, SenderContext& context);
