/*
 * Asks the dynamic linker which loaded module covers an address and reduces the answer to a bare
 * file name and the distance from the module's load base.
 */
#include "ModuleOffset.h"

#include <dlfcn.h>
#include <unistd.h>

ModuleOffset locateCode(const void* address) {
    Dl_info info{};
    if (!address || !dladdr(address, &info) || !info.dli_fname) return {};
    std::string path = info.dli_fname;
    if (path.empty()) { // the executable itself may come without a name
        char exe[4096];
        const ssize_t n = readlink("/proc/self/exe", exe, sizeof exe - 1);
        // readlink adds no terminating null, so its returned length bounds the copy.
        if (n > 0) path.assign(exe, std::size_t(n));
    }
    const auto slash = path.rfind('/');
    return {slash == std::string::npos ? path : path.substr(slash + 1),
            reinterpret_cast<std::uintptr_t>(address) - reinterpret_cast<std::uintptr_t>(info.dli_fbase)};
}
