#pragma once

#include <cstdint>
#include <string>

// A code address as the fatal error box names it: the module that holds it
// and the offset from the module's start.
struct ModuleOffset {
    std::string module;        // file name without directory; empty if unknown
    std::uintptr_t offset = 0; // from the start of the module
};

// The module that holds a code address, and the address's offset in it.
ModuleOffset locateCode(const void* address);
