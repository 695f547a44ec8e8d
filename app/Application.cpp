#include "Application.h"

#include "ApplicationTitle.h"
#include "ErrorBox.h"
#include "ProgramIcon.h"

Application::Application(int& argc, char** argv) : QApplication(argc, argv) {
    // The title names the application (WM_CLASS, task bar). It is not made the
    // display name: Qt would append that to the window's caption.
    setApplicationName(applicationTitle());
    // The desktop entry's name, the component id: Wayland desktops find the
    // window's icon and menu entry by it.
    setDesktopFileName(QStringLiteral("io.github.tachyboard.tachyboard"));
    setWindowIcon(programIcon());
    // Closing the main window ends the loop explicitly; an error box closing
    // before the window is shown must not.
    setQuitOnLastWindowClosed(false);
}

bool Application::notify(QObject* receiver, QEvent* event) {
    try {
        return QApplication::notify(receiver, event);
    } catch (...) {
        reportCurrentException();
        return true;
    }
}
