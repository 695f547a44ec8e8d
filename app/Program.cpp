#include "Program.h"

#include "CommandLine.h"
#include "ErrorBox.h"
#include "FrameClock.h"
#include "GuiHandoff.h"
#include "Startup.h"
#include "TApplication.h"
#include "TForm1.h"
#include "TerminalQrCode.h"
#include "WebServer.h"

#include <QStringList>
#include <cstdio>
#include <memory>
#include <unistd.h>

namespace {

// --web: the browser view follows the window's frames. The dashboard's
// instruments lie in the window's top-left 480x320.
std::unique_ptr<WebServer> StartWebServer(TForm1& window, const CommandLine& options) {
    auto server = std::make_unique<WebServer>(&window);
    QString error;
    if (!server->listen(options.webAddress, options.webPort, &error)) {
        std::fprintf(stderr, "tachyboard: %s\n", qPrintable(error));
        return nullptr;
    }
    QObject::connect(&TFrameClock::Of(&window), &TFrameClock::framePainted, server.get(),
                     [web = server.get()](const QRegion& region) {
                         for (const QRect& area : region) web->dashboardPainted(area);
                     });
    const QList<QUrl> urls = server->urls();
    std::printf("The dashboard is in the browser at:\n");
    for (const QUrl& url : urls) std::printf("  %s\n", qPrintable(url.toString()));
    if (!urls.isEmpty()) std::printf("%s", qPrintable(terminalQrCode(urls.first().toString(), isatty(STDOUT_FILENO))));
    std::fflush(stdout);
    return server;
}

} // namespace

int RunTachyboard(int argc, char** argv, const std::function<void(TForm1&)>& beforeShow) {
    QStringList arguments;
    for (int i = 1; i < argc; ++i) arguments.append(QString::fromLocal8Bit(argv[i]));
    const CommandLine options = CommandLine::parse(arguments);
    switch (options.action) {
    case CommandLine::Action::Help: std::printf("%s", qPrintable(CommandLine::helpText())); return 0;
    case CommandLine::Action::Version: std::printf("tachyboard %s\n", TACHYBOARD_VERSION); return 0;
    case CommandLine::Action::Error:
        std::fprintf(stderr, "tachyboard: %s\n%s\n", qPrintable(options.error), qPrintable(CommandLine::usageLine()));
        return 2;
    case CommandLine::Action::Run: break;
    }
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
    std::unique_ptr<WebServer> web;
    if (options.web && !(web = StartWebServer(*window, options))) return 1;

    window->SetWindowState(WindowStateForShowCommand(LauncherShowCommand()));
    window->show();
    window->activateWindow();
    window->setFocus(Qt::ActiveWindowFocusReason);
    const int code = application.exec();
    web.reset();
    window.reset(); // stops the listener if the loop ended without a close
    return code;
}
