#pragma once

#include <optional>
#include <string>

// Why no window can be shown here (no display to talk to), or nothing when
// one can. Checked before the application object exists, since Qt aborts
// when its platform cannot start.
std::optional<std::string> displayProblem();

// On a signal that ends the session (SIGTERM, SIGHUP, SIGINT) the loop ends
// without the close handler; the teardown then stops the listener.
void endLoopOnSessionEnd();
// Whether such a signal came. One that came under an error box of the
// start-up ended only the box's loop: start-up then ends too, with 0.
bool sessionEnded();
