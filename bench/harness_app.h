#pragma once

// Adapts the benchmark harnesses to the program's entry in the app library.

#include <QObject>

#include "GuiHandoff.h"
#include "Program.h"
#include "Startup.h"
#include "TForm1.h"

namespace harness {

// The GUI side of the hand-off, as the program creates it after the application.
using Handoff = GuiHandoff;

// The main window as the program builds it (into Form1), not yet shown and
// with its listener inactive. It lives until the process ends.
inline TForm1& CreateForm() { return *CreateMainForm(); }

// The whole program, as main runs it, with probe watching the main window's
// events from before it is shown.
inline int RunProgram(int argc, char** argv, QObject* probe) {
    return RunTachyboard(argc, argv, [probe](TForm1& form) {
        if (probe) form.installEventFilter(probe);
    });
}

} // namespace harness
