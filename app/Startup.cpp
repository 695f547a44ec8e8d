/*
 * Finds out before Qt starts whether a display can be reached, and later turns session-ending
 * signals into an orderly end of the event loop. The signal handler only writes a byte to a pipe;
 * a notifier on the GUI thread drains it, sets the flag that sessionEnded returns and asks the
 * loop to exit. endLoopOnSessionEnd needs the application object to exist, since the notifier
 * becomes its child.
 */
#include "Startup.h"

#include <QCoreApplication>
#include <QSocketNotifier>
#include <csignal>
#include <cstdlib>
#include <dlfcn.h>
#include <fcntl.h>
#include <unistd.h>

namespace {

// An unset variable and an empty one look the same to the callers.
std::string env(const char* name) {
    const char* value = std::getenv(name);
    return value ? value : "";
}

// Whether an X server answers on display, asked through the library that Qt's
// own X11 plugin uses; nothing is linked for it.
std::optional<bool> x11DisplayReachable(const std::string& display) {
    void* xcb = dlopen("libxcb.so.1", RTLD_NOW | RTLD_LOCAL);
    // Without the library the answer is unknown, not "unreachable".
    if (!xcb) return std::nullopt;
    using Connect = void* (*)(const char*, int*);
    using HasError = int (*)(void*);
    using Disconnect = void (*)(void*);
    const auto connect = reinterpret_cast<Connect>(dlsym(xcb, "xcb_connect"));
    const auto hasError = reinterpret_cast<HasError>(dlsym(xcb, "xcb_connection_has_error"));
    const auto disconnect = reinterpret_cast<Disconnect>(dlsym(xcb, "xcb_disconnect"));
    std::optional<bool> reachable;
    if (connect && hasError && disconnect) {
        void* connection = connect(display.c_str(), nullptr);
        reachable = connection && hasError(connection) == 0;
        if (connection) disconnect(connection);
    }
    dlclose(xcb);
    return reachable;
}

int signalPipe[2] = {-1, -1};
bool ended = false; // GUI thread only

// A signal handler may call only async-signal-safe functions; write is one, Qt's are not.
void onSessionEndSignal(int) {
    const char byte = 1;
    [[maybe_unused]] const ssize_t n = write(signalPipe[1], &byte, 1);
}

} // namespace

std::optional<std::string> displayProblem() {
    if (!env("QT_QPA_PLATFORM").empty() || !env("WAYLAND_DISPLAY").empty()) return std::nullopt;
    const std::string display = env("DISPLAY");
    if (display.empty()) return "no display: neither DISPLAY nor WAYLAND_DISPLAY is set";
    // An unknown result does not compare equal to false, so only a connection that was tried and
    // failed is reported.
    if (x11DisplayReachable(display) == false) return "cannot connect to the X display \"" + display + "\"";
    return std::nullopt;
}

void endLoopOnSessionEnd() {
    // A second call does nothing. Non-blocking ends let the drain loop stop at an empty pipe and
    // keep the handler from hanging on a full one.
    if (signalPipe[0] >= 0 || pipe2(signalPipe, O_CLOEXEC | O_NONBLOCK) != 0) return;
    auto* notifier = new QSocketNotifier(signalPipe[0], QSocketNotifier::Read, QCoreApplication::instance());
    QObject::connect(notifier, &QSocketNotifier::activated, notifier, [] {
        char byte;
        while (read(signalPipe[0], &byte, 1) > 0) {}
        ended = true;
        QCoreApplication::exit(0);
    });
    struct sigaction action{};
    action.sa_handler = onSessionEndSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (int signal : {SIGTERM, SIGHUP, SIGINT}) sigaction(signal, &action, nullptr);
}

bool sessionEnded() { return ended; }
