#include "Program.h"

#include "Application.h"
#include "ErrorBox.h"
#include "GuiHandoff.h"
#include "MainWindow.h"
#include "Startup.h"

#include <cstdio>
#include <memory>

int runTachyboard(int argc, char** argv, const std::function<void(MainWindow&)>& beforeShow) {
    if (const auto problem = displayProblem()) {
        std::fprintf(stderr, "tachyboard: %s\n", problem->c_str());
        return 1;
    }
    Application application(argc, argv);
    GuiHandoff handoff(THandoffQueue::Main());
    endLoopOnSessionEnd();

    std::unique_ptr<MainWindow> window;
    try {
        window = std::make_unique<MainWindow>();
    } catch (...) {
        showFatalError(std::current_exception());
        return 1;
    }
    reportErrors([&] { window->startListening(); }); // reported, and start-up goes on
    if (beforeShow) beforeShow(*window);

    window->show();
    window->activateWindow();
    window->setFocus(Qt::ActiveWindowFocusReason);
    const int code = application.exec();
    window.reset(); // stops the listener if the loop ended without a close
    return code;
}
