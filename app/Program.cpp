#include "Program.h"

#include "ErrorBox.h"
#include "GuiHandoff.h"
#include "Startup.h"
#include "TApplication.h"
#include "TForm1.h"

#include <cstdio>
#include <memory>

int RunTachyboard(int argc, char** argv, const std::function<void(TForm1&)>& beforeShow) {
    if (const auto problem = DisplayProblem()) {
        std::fprintf(stderr, "tachyboard: %s\n", problem->c_str());
        return 1;
    }
    TApplication application(argc, argv);
    GuiHandoff handoff(THandoffQueue::Main());
    EndLoopOnSessionEnd();

    std::unique_ptr<TForm1> window;
    try {
        window.reset(CreateMainForm());
    } catch (...) {
        ShowFatalError(std::current_exception());
        return 1;
    }
    window->DoCreate(); // an error there is reported and start-up goes on
    if (beforeShow) beforeShow(*window);

    window->SetWindowState(WindowStateForShowCommand(LauncherShowCommand()));
    window->show();
    window->activateWindow();
    window->setFocus(Qt::ActiveWindowFocusReason);
    const int code = application.exec();
    window.reset(); // stops the listener if the loop ended without a close
    return code;
}
