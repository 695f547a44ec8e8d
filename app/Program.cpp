#include "Program.h"

#include "AddressWindow.h"
#include "Application.h"
#include "CommandLine.h"
#include "Dashboard.h"
#include "ErrorBox.h"
#include "FrameClock.h"
#include "GuiHandoff.h"
#include "InstrumentCache.h"
#include "MainWindow.h"
#include "QrCode.h"
#include "SettingsFile.h"
#include "Startup.h"
#include "TerminalQrCode.h"
#include "UdpForwarder.h"
#include "WebServer.h"

#include <QGuiApplication>
#include <QStringList>
#include <cstdio>
#include <memory>
#include <optional>
#include <unistd.h>

namespace {

// The instruments keep their pixmaps at the window's ratio and at each of
// the browser view's pictures', with one to spare for a picture replaced.
static_assert(InstrumentCache::MaxRatios >= PictureChoice::MaxPictures + 2);

// --web: the browser view renders the dashboard and follows the window's frames.
std::unique_ptr<WebServer> startWebServer(MainWindow& window, const CommandLine& options) {
    Dashboard* dashboard = window.dashboard();
    auto server = std::make_unique<WebServer>(dashboard);
    QString error;
    if (!server->listen(options.webAddress, options.webPort, &error)) {
        std::fprintf(stderr, "tachyboard: %s\n", qPrintable(error));
        return nullptr;
    }
    QObject::connect(&FrameClock::of(&window), &FrameClock::framePainted, server.get(),
                     [web = server.get(), dashboard](const QRegion& region) {
                         web->dashboardPainted(region.translated(-dashboard->pos()));
                     });
    return server;
}

// A desktop's menu starts programs on a window system's platform: there a
// window manager places a second window and the player can close it. On the
// framebuffer or VNC it would lie over the dashboard for good.
bool onWindowSystem() {
    const QString platform = QGuiApplication::platformName();
    return platform == u"xcb" || platform.startsWith(u"wayland");
}

// The addresses and a QR code of the first on standard output, and also in a
// window when nobody reads it, as when started from a menu.
std::unique_ptr<AddressWindow> announceAddresses(const WebServer& server, const MainWindow& window) {
    const QList<QUrl> urls = server.urls();
    const QrCode code = urls.isEmpty() ? QrCode() : QrCode::encode(urls.first().toString());
    const bool terminal = isatty(STDOUT_FILENO);
    std::printf("The dashboard is in the browser at:\n");
    for (const QUrl& url : urls) std::printf("  %s\n", qPrintable(url.toString()));
    std::printf("%s", qPrintable(terminalQrCode(code, terminal)));
    std::fflush(stdout);
    if (terminal || urls.isEmpty() || !onWindowSystem()) return nullptr;
    auto addressWindow = std::make_unique<AddressWindow>(urls, code);
    addressWindow->placeBeside(window.frameGeometry());
    addressWindow->show();
    return addressWindow;
}

// The destinations, resolved once. One the command line names and cannot
// be used is refused (nullopt); one of the settings file's is a problem
// and left out.
std::optional<std::unique_ptr<UdpForwarder>> startForwarding(const CommandLine& options, bool fromCommandLine,
                                                              QStringList* problems) {
    if (options.destinations.isEmpty()) return nullptr;
    auto forwarder = std::make_unique<UdpForwarder>(
        [](const std::string& text) { std::fprintf(stderr, "tachyboard: %s\n", text.c_str()); });
    for (const CommandLine::Destination& destination : options.destinations) {
        try {
            forwarder->addDestination(destination.host.toStdString(), destination.port, options.port);
        } catch (const ForwardError& e) {
            if (fromCommandLine) {
                std::fprintf(stderr, "tachyboard: --forward: %s\n%s\n", e.what(), qPrintable(CommandLine::usageLine()));
                return std::nullopt;
            }
            problems->append(QStringLiteral("settings file %1: forward: %2").arg(settingsFilePath(), QString::fromStdString(e.what())));
        }
    }
    if (forwarder->isEmpty()) forwarder.reset();
    return forwarder;
}

// Problems of the settings file on standard error, and in the error box
// when nobody reads that, as when started from a menu.
void sayProblems(const QStringList& problems) {
    for (const QString& problem : problems) std::fprintf(stderr, "tachyboard: %s\n", qPrintable(problem));
    if (!problems.isEmpty() && !isatty(STDERR_FILENO)) showErrorBox(problems.join(u'\n').toStdString());
}

} // namespace

int runTachyboard(int argc, char** argv, const std::function<void(MainWindow&)>& beforeShow) {
    QStringList arguments;
    for (int i = 1; i < argc; ++i) arguments.append(QString::fromLocal8Bit(argv[i]));
    QStringList problems;
    const CommandLine options = CommandLine::parse(arguments, readSettingsFile(settingsFilePath(), &problems));
    switch (options.action) {
    case CommandLine::Action::Help: std::printf("%s", qPrintable(CommandLine::helpText())); return 0;
    case CommandLine::Action::Version: std::printf("tachyboard %s\n", TACHYBOARD_VERSION); return 0;
    case CommandLine::Action::Error:
        std::fprintf(stderr, "tachyboard: %s\n%s\n", qPrintable(options.error), qPrintable(CommandLine::usageLine()));
        return 2;
    case CommandLine::Action::Run: break;
    }
    const bool destinationsFromCommandLine = !CommandLine::parse(arguments).destinations.isEmpty();
    auto forwarder = startForwarding(options, destinationsFromCommandLine, &problems);
    if (!forwarder) return 2;
    if (const auto problem = displayProblem()) {
        std::fprintf(stderr, "tachyboard: %s\n", problem->c_str());
        return 1;
    }
    Application application(argc, argv);
    // Before the window, which hands its datagrams through it.
    HandoffQueue queue;
    GuiHandoff handoff(queue);
    endLoopOnSessionEnd();
    sayProblems(problems);
    if (sessionEnded()) return 0;

    std::unique_ptr<MainWindow> window;
    try {
        window = std::make_unique<MainWindow>(queue);
    } catch (...) {
        showFatalError(std::current_exception());
        return 1;
    }
    reportErrors([&] { window->startListening(options.port, forwarder->get()); }); // reported, and start-up goes on
    if (beforeShow) beforeShow(*window);
    std::unique_ptr<WebServer> web;
    if (options.web && !(web = startWebServer(*window, options))) return 1;

    if (options.fullScreen) {
        // After an error, reported, it opens bordered.
        if (!reportErrors([&] { window->showBorderlessFullScreen(); })) window->show();
    } else {
        window->show();
    }
    window->activateWindow();
    window->setFocus(Qt::ActiveWindowFocusReason);
    // After the dashboard, which keeps the focus: the window stands beside it.
    std::unique_ptr<AddressWindow> addressWindow;
    if (web) addressWindow = announceAddresses(*web, *window);
    if (sessionEnded()) return 0;
    const int code = application.exec();
    addressWindow.reset();
    web.reset();
    window.reset(); // stops the listener if the loop ended without a close
    return code;
}
