#include "TApplication.h"

#include "ApplicationTitle.h"
#include "ErrorBox.h"
#include "ProgramIcon.h"

TApplication::TApplication(int& argc, char** argv) : QApplication(argc, argv) {
    // The title names the application (WM_CLASS, task bar). It is not made the
    // display name: Qt would append that to the window's caption.
    setApplicationName(ApplicationTitle());
    // The desktop entry's name, the component id: Wayland desktops find the
    // window's icon and menu entry by it.
    setDesktopFileName(QStringLiteral("io.github.tachyboard.tachyboard"));
    setWindowIcon(WindowIcon());
    // Closing the main window ends the loop explicitly; an error box closing
    // before the window is shown must not.
    setQuitOnLastWindowClosed(false);
}

bool TApplication::notify(QObject* receiver, QEvent* event) {
    try {
        return QApplication::notify(receiver, event);
    } catch (...) {
        ReportCurrentException();
        return true;
    }
}
