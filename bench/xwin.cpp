// X11 helper of the suite, acting as a user or window manager would.
//   xwin find PID TIMEOUT_MS   waits for a viewable window of process PID and
//                              prints "window ID NS" (monotonic ns when seen)
//   xwin close ID              sends the window manager's close request
//                              (WM_DELETE_WINDOW) and prints "sent NS"
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <unistd.h>

#include "bench_stats.h"
#include "xfind.h"

namespace {
int ignoreErrors(Display*, XErrorEvent*) { return 0; }  // windows vanish while we look
}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: xwin find PID TIMEOUT_MS | xwin close ID\n");
        return 2;
    }
    Display* d = XOpenDisplay(nullptr);
    if (!d) {
        std::fprintf(stderr, "xwin: cannot open display\n");
        return 1;
    }
    XSetErrorHandler(ignoreErrors);
    if (std::strcmp(argv[1], "find") == 0 && argc >= 4) {
        const long pid = std::atol(argv[2]);
        const std::int64_t deadline = bench::nowNs() + std::atoll(argv[3]) * 1000000LL;
        const Atom pidAtom = XInternAtom(d, "_NET_WM_PID", False);
        while (bench::nowNs() < deadline) {
            if (Window w = bench::findWindowOf(d, DefaultRootWindow(d), pidAtom, pid)) {
                std::printf("window %lu %lld\n", w, static_cast<long long>(bench::nowNs()));
                return 0;
            }
            usleep(2000);
        }
        std::fprintf(stderr, "xwin: no window of pid %ld\n", pid);
        return 1;
    }
    if (std::strcmp(argv[1], "close") == 0) {
        const Window w = std::strtoul(argv[2], nullptr, 0);
        XEvent e{};
        e.xclient.type = ClientMessage;
        e.xclient.window = w;
        e.xclient.message_type = XInternAtom(d, "WM_PROTOCOLS", False);
        e.xclient.format = 32;
        e.xclient.data.l[0] = XInternAtom(d, "WM_DELETE_WINDOW", False);
        e.xclient.data.l[1] = CurrentTime;
        const std::int64_t sent = bench::nowNs();
        XSendEvent(d, w, False, NoEventMask, &e);
        XSync(d, False);
        std::printf("sent %lld\n", static_cast<long long>(sent));
        return 0;
    }
    std::fprintf(stderr, "xwin: unknown command %s\n", argv[1]);
    return 2;
}
