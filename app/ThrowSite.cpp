#include "ThrowSite.h"

#include <dlfcn.h>
#include <typeinfo>
#include <unistd.h>

namespace {
thread_local const void* threadThrowSite = nullptr;
}

// Every throw of the process passes here first (this definition in the
// executable takes precedence over the C++ runtime's), so the fatal error box
// can say where an error arose after the stack has been unwound.
// <cxxabi.h> is not included: its declaration carries attributes of its own.
extern "C" [[noreturn]] void __cxa_throw(void* object, std::type_info* type, void (*destructor)(void*)) {
    threadThrowSite = __builtin_return_address(0);
    using Throw = void (*)(void*, std::type_info*, void (*)(void*));
    static const Throw next = reinterpret_cast<Throw>(dlsym(RTLD_NEXT, "__cxa_throw"));
    next(object, type, destructor);
    __builtin_unreachable();
}

const void* lastThrowSite() noexcept { return threadThrowSite; }

ModuleOffset locateCode(const void* address) {
    Dl_info info{};
    if (!address || !dladdr(address, &info) || !info.dli_fname) return {};
    std::string path = info.dli_fname;
    if (path.empty()) { // the executable itself may come without a name
        char exe[4096];
        const ssize_t n = readlink("/proc/self/exe", exe, sizeof exe - 1);
        if (n > 0) path.assign(exe, std::size_t(n));
    }
    const auto slash = path.rfind('/');
    return {slash == std::string::npos ? path : path.substr(slash + 1),
            reinterpret_cast<std::uintptr_t>(address) - reinterpret_cast<std::uintptr_t>(info.dli_fbase)};
}
