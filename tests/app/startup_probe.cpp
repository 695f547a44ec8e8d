// The program's start-up as main runs it, with the error box recorded instead
// of shown. Prints what it saw, one "name value" line each, for StartupTest;
// closes the window as soon as the loop runs.
#include "ErrorBox.h"
#include "Program.h"
#include "MainWindow.h"
#include "../telemetry/SocketLookup.h"

#include <QApplication>

#include <QTimer>
#include <cstdio>

namespace {

void say(const char* name, const QString& value) {
    std::printf("%s %s\n", name, value.toUtf8().constData());
    std::fflush(stdout);
}

} // namespace

int main(int argc, char** argv) {
    setErrorBoxPresenter([](const ErrorBoxRequest& box) {
        say("box-title", box.title);
        say("box-text", box.text);
        MainWindow* window = nullptr;
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* main = qobject_cast<MainWindow*>(w)) window = main;
        say("box-window", !window ? "none" : window->isVisible() ? "visible" : "hidden");
    });
    const int code = runTachyboard(argc, argv, [](MainWindow& window) {
        // The window's listener is the probe's only socket on the port.
        say("listening", udpSocketOnPort(4000) >= 0 ? "yes" : "no");
        QTimer::singleShot(0, &window, [&window] {
            const QRect inner = window.geometry();
            say("shown", QStringLiteral("%1 %2 %3x%4")
                             .arg(window.isVisible() ? "visible" : "hidden")
                             .arg(QStringLiteral("%1,%2").arg(window.pos().x()).arg(window.pos().y()))
                             .arg(inner.width())
                             .arg(inner.height()));
            window.close();
        });
    });
    say("exit", QString::number(code));
    return code;
}
