#pragma once

#include <functional>

class MainWindow;

// The program from start to exit: its command line over the settings file,
// the forwarding destinations, the application object,
// the GUI side of the hand-off, the main window, its listener started (an
// error goes to the error box), the browser view with --web, the window
// shown, the event loop and the teardown. beforeShow, if given, sees the
// window after the listener's start and before it is shown (harnesses attach
// their probes there).
// Returns the exit code: 0 after a close and after --help or --version, 1
// when the window could not be built, no display is there or the web port
// cannot be bound, 2 for a bad command line or a --forward destination that
// cannot be used.
int runTachyboard(int argc, char** argv, const std::function<void(MainWindow&)>& beforeShow = {});
