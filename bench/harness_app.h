#pragma once

// Adapts the benchmark harnesses to the program's entry in the app library:
// its own entry and window, unchanged.

#include <QObject>

#include <memory>

#include "GuiHandoff.h"
#include "Program.h"
#include "MainWindow.h"

namespace harness {

// The main window as the program builds it, not yet shown and with its
// listener inactive; destroyed before the application.
inline std::unique_ptr<MainWindow> createWindow(HandoffQueue& queue) { return std::make_unique<MainWindow>(queue); }

// The whole program, as main runs it, with probe watching the main window's
// events from before it is shown. It gets none of the harness's arguments:
// the program takes none.
inline int runProgram(char* argv0, QObject* probe) {
    char* argv[] = {argv0, nullptr};
    return runTachyboard(1, argv, [probe](MainWindow& window) {
        if (probe) window.installEventFilter(probe);
    });
}

} // namespace harness
