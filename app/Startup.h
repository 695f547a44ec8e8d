#pragma once

#include <optional>
#include <string>

#include "TForm1.h"

// Why no window can be shown here (no display to talk to), or nothing when
// one can. Checked before the application object exists, since Qt aborts
// when its platform cannot start.
std::optional<std::string> DisplayProblem();

// Builds the main window into Form1: set before construction starts, cleared
// again if it raises (the error is passed on).
TForm1* CreateMainForm();

// The launcher's show command. Linux desktops pass none.
std::optional<int> LauncherShowCommand();

// 3 opens maximized (work area, frame kept), 7 minimized; anything else normal.
TWindowState WindowStateForShowCommand(std::optional<int> command);

// On a signal that ends the session (SIGTERM, SIGHUP, SIGINT) the loop ends
// without the close handler; the teardown then stops the listener.
void EndLoopOnSessionEnd();
