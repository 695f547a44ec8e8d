#include "MainWindow.h"

#include "Dashboard.h"
#include "ErrorBox.h"
#include "KeyRouting.h"
#include "ProgramIcon.h"
#include "TelemetryReadings.h"
#include "X11WindowManager.h"

#include <QApplication>
#include <QCloseEvent>
#include <QKeyEvent>
#include <QScreen>
#include <QWindow>

const char* const MainWindow::WindowTitle = "Tachyboard 0.1B iPhone/Touch 4 960x480 -> 320x480  KORVATH";

MainWindow::MainWindow(HandoffQueue& queue, QWidget* parent) : QWidget(parent), listener_(queue) {
    setWindowTitle(QString::fromUtf8(WindowTitle));
    // A window without an icon of its own shows the application's; decoding
    // the images again would only delay the first frame.
    if (QApplication::windowIcon().isNull()) setWindowIcon(programIcon());
    setLayoutDirection(Qt::LeftToRight);

    // Past the instruments, in full screen, the background is the colour of
    // window text.
    QPalette background = palette();
    background.setColor(QPalette::Window, background.color(QPalette::WindowText));
    setPalette(background);
    setAutoFillBackground(true);
    QFont font(QStringLiteral("MS Sans Serif"));
    font.setPixelSize(11);
    setFont(font);

    // The window itself takes the keys: none of its instruments takes the focus.
    setFocusPolicy(Qt::StrongFocus);
    dashboard_ = new Dashboard(this);
    dashboard_->move(0, 0);

    listener_.setPort(4000);
    listener_.setBroadcastEnabled(true);
    listener_.setDatagramHandler([this](DatagramBuffer& payload) { handleDatagram(payload); });

    // The outer corner at the designed place, as stored: no centring, no placement.
    move(DesignedPosition);
    resize(Dashboard::Width, Dashboard::Height);
}

MainWindow::~MainWindow() = default;

void MainWindow::startListening(quint16 port, UdpForwarder* forwarder) {
    listener_.setPort(port);
    listener_.setForwarder(forwarder);
    listener_.start();
}

void MainWindow::handleDatagram(DatagramBuffer& payload) {
    packet_.store(payload);
    dashboard_->applyReadings(deriveReadings(packet_));
}

namespace {

// Whether the window system gives a full-screen window the screen itself: a
// Wayland compositor does, and an X11 window manager that supports the state.
// Qt's framebuffer and VNC platforms apply a state only when a window is
// shown, and X11 without a window manager not at all.
bool windowSystemSizesFullScreen(QWindow* window) {
    const QString platform = QGuiApplication::platformName();
    if (platform == QLatin1String("xcb")) return x11WindowManagerShowsFullScreen(window);
    return platform.startsWith(QLatin1String("wayland"));
}

// Whether the window system closes the window on Alt+F4 itself: an X11
// window manager does. A Wayland compositor that binds the key keeps it
// from the window, and one that passes it on (weston) leaves the close to
// the window, as X11 started by xinit and Qt's framebuffer and VNC
// platforms do.
bool windowSystemClosesOnAltF4(QWindow* window) {
    return QGuiApplication::platformName() == QLatin1String("xcb") && x11WindowManagerRuns(window);
}

} // namespace

void MainWindow::showBorderlessFullScreen() {
    if (!windowFlags().testFlag(Qt::FramelessWindowHint) && !isVisible()) {
        // Not shown yet, so mapped straight in the full-screen state, and
        // where nothing sizes it, at the screen's rectangle.
        setWindowFlag(Qt::FramelessWindowHint);
        winId(); // the native window, which knows its window manager
        if (!windowSystemSizesFullScreen(windowHandle())) setGeometry(screen()->geometry());
    } else if (!windowFlags().testFlag(Qt::FramelessWindowHint)) {
        // Without its frame the window keeps its outer rectangle, which the
        // client area now fills, until the window manager makes it full screen.
        const QRect outer = frameGeometry();
        setWindowFlag(Qt::FramelessWindowHint); // hides the window
        setGeometry(outer);
        // Mapped again before full screen is asked for: a window mapped with
        // the full-screen state right after its unmap was at times left at
        // its old rectangle by the window manager.
        show();
    } else if (isVisible() && windowState().testFlag(Qt::WindowFullScreen)) {
        return;
    }
    showFullScreen();
    // Set through the native window: the widget's setGeometry would end the
    // full-screen state again.
    if (QWindow* window = windowHandle(); window && !windowSystemSizesFullScreen(window))
        window->setGeometry(screen()->geometry());
    raise();
    activateWindow();
    setFocus(Qt::ActiveWindowFocusReason);
}

void MainWindow::keyPressEvent(QKeyEvent* event) {
    if (closesWindow(event->key(), event->modifiers()) && !windowSystemClosesOnAltF4(windowHandle())) {
        event->accept();
        close();
        return;
    }
    if (!typesCharacter(event->key(), event->modifiers(), event->text())) {
        event->ignore();
        return;
    }
    event->accept();
    reportErrors([this] { showBorderlessFullScreen(); });
}

void MainWindow::closeEvent(QCloseEvent* event) {
    // The window stays on screen until the teardown after the loop.
    event->ignore();
    if (!reportErrors([this] { listener_.stop(); })) return; // the close is abandoned
    QMetaObject::invokeMethod(QCoreApplication::instance(), [] { QCoreApplication::exit(0); }, Qt::QueuedConnection);
}

void MainWindow::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // The frame can be maximized but not dragged to another size. Once per
    // mapping: a spontaneous show is the window coming back from minimized.
    if (!event->spontaneous() && !windowFlags().testFlag(Qt::FramelessWindowHint))
        offerMaximizeWithoutResizing(windowHandle());
}

void MainWindow::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    if (event->type() == QEvent::ActivationChange && isActiveWindow() && !focusWidget()) {
        setFocus(Qt::ActiveWindowFocusReason);
    }
}
