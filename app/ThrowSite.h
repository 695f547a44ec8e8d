#pragma once

#include <string>
#include <cstdint>

// Where the latest exception of this thread was thrown: the return address of
// the throw, or null when nothing was recorded (e.g. an error thrown before
// the program's own code ran).
const void* lastThrowSite() noexcept;

struct ModuleOffset {
    std::string module;        // file name without directory; empty if unknown
    std::uintptr_t offset = 0; // from the start of the module
};

// The module that holds a code address, and the address's offset in it.
ModuleOffset locateCode(const void* address);
