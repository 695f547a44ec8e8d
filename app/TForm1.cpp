#include "TForm1.h"

#include "ErrorBox.h"
#include "KeyRouting.h"
#include "ProgramIcon.h"
#include "TIdUDPServer.h"
#include "TelemetryReadings.h"

#include <QApplication>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QKeyEvent>
#include <QPalette>
#include <QScreen>
#include <QWindow>

OutGaugePacket Packet;
TForm1* Form1 = nullptr;

const char* const TForm1::DesignedCaption = "Tachyboard 0.1B iPhone/Touch 4 960x480 -> 320x480  KORVATH";

TForm1::TForm1(QWidget* parent) : QWidget(parent) {
    setWindowTitle(QString::fromUtf8(DesignedCaption));
    // A window without an icon of its own shows the application's; decoding
    // the images again would only delay the first frame.
    if (QApplication::windowIcon().isNull()) setWindowIcon(WindowIcon());
    setLayoutDirection(Qt::LeftToRight);

    QPalette palette = this->palette();
    palette.setColor(QPalette::Window, palette.color(QPalette::WindowText));
    setPalette(palette);
    setAutoFillBackground(true);

    QFont font(QStringLiteral("MS Sans Serif"));
    font.setPixelSize(11);
    setFont(font);

    // The window itself takes the keys: none of its controls is a tab stop.
    setFocusPolicy(Qt::StrongFocus);

    CreateInstruments(this);
    // A click on an instrument must leave the focus with the window.
    for (QWidget* child : findChildren<QWidget*>()) child->setFocusPolicy(Qt::NoFocus);

    IdUDPServer1 = std::make_unique<TIdUDPServer>(THandoffQueue::Main());
    IdUDPServer1->DefaultPort = 4000;
    IdUDPServer1->BroadcastEnabled = true;
    IdUDPServer1->OnUDPRead = [this](TStream& AData) { IdUDPServer1UDPRead(IdUDPServer1.get(), AData, IdUDPServer1->Binding); };

    // The outer corner at the designed place, as stored: no centring, no placement.
    move(DesignedLeft, DesignedTop);
    resize(DesignedClientWidth, DesignedClientHeight);
    ApplySizeConstraints();
}

TForm1::~TForm1() {
    // The listener goes first, while the instruments still exist: its stop may
    // still serve a delivery.
    IdUDPServer1.reset();
    if (Form1 == this) Form1 = nullptr;
}

void TForm1::FormCreate(QObject* /*Sender*/) {
    IdUDPServer1->DefaultPort = 4000;
    IdUDPServer1->SetActive(true);
}

void TForm1::FormClose(QObject* /*Sender*/, TCloseAction& /*Action*/) {
    IdUDPServer1->SetActive(false);
}

void TForm1::FormKeyPress(QObject* /*Sender*/, QChar& /*Key*/) {
    SetBorderStyle(bsNone);
    SetWindowState(wsMaximized);
}

void TForm1::IdUDPServer1UDPRead(TIdUDPServer* /*Sender*/, TStream& AData, TIdSocketHandle& /*ABinding*/) {
    Packet.Store(AData);
    const TelemetryReadings readings = DeriveReadings(Packet);
    ApplyReadings(readings);
}

void TForm1::DoCreate() {
    ReportErrors([this] { FormCreate(this); });
}

void TForm1::ApplySizeConstraints() {
    // Bordered and at normal size the frame cannot be dragged to resize; every
    // other state needs the size free so the window manager can maximize it.
    if (borderStyle_ == bsSingle && windowState_ == wsNormal) {
        setFixedSize(DesignedClientWidth, DesignedClientHeight);
    } else {
        setMinimumSize(0, 0);
        setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
    }
}

void TForm1::ShowInState() {
    switch (windowState_) {
    case wsNormal: showNormal(); break;
    case wsMinimized: showMinimized(); break;
    case wsMaximized:
        // X11 maximizes to the work area; only full screen covers the panels too.
        if (borderStyle_ == bsNone) {
            showFullScreen();
            // The framebuffer and VNC platforms apply a state only to a window
            // being shown: the screen's rectangle is given to them here. Set
            // through the native window, as the widget's setGeometry would
            // end the full-screen state again.
            if (QWindow* window = windowHandle()) window->setGeometry(screen()->geometry());
        } else {
            showMaximized();
        }
        break;
    }
}

void TForm1::SetWindowState(TWindowState value) {
    if (value == windowState_) return;
    windowState_ = value;
    ApplySizeConstraints();
    if (isVisible()) {
        ShowInState();
        return;
    }
    switch (value) {
    case wsNormal: setWindowState(Qt::WindowNoState); break;
    case wsMinimized: setWindowState(Qt::WindowMinimized); break;
    case wsMaximized: setWindowState(borderStyle_ == bsNone ? Qt::WindowFullScreen : Qt::WindowMaximized); break;
    }
}

void TForm1::SetBorderStyle(TFormBorderStyle value) {
    if (value == borderStyle_) return;
    const bool shown = isVisible();
    const QRect outer = frameGeometry();
    const QRect inner = geometry();
    borderStyle_ = value;
    ApplySizeConstraints();

    Qt::WindowFlags flags = windowFlags();
    flags.setFlag(Qt::FramelessWindowHint, value == bsNone);
    setWindowFlags(flags); // hides the window

    Qt::WindowStates states = windowState() & ~(Qt::WindowMaximized | Qt::WindowFullScreen);
    if (windowState_ == wsMaximized)
        states |= value == bsNone ? Qt::WindowFullScreen : Qt::WindowMaximized;
    // Without a frame the client area takes the former outer rectangle.
    setGeometry(value == bsNone ? outer : inner);
    setWindowState(states);
    if (shown) {
        show();
        raise();
        activateWindow();
        setFocus(Qt::ActiveWindowFocusReason);
    }
}

void TForm1::keyPressEvent(QKeyEvent* event) {
    if (!TypesCharacter(event->key(), event->modifiers(), event->text())) {
        event->ignore();
        return;
    }
    event->accept();
    QChar Key = event->text().isEmpty() ? QChar(event->key()) : event->text().at(0);
    ReportErrors([&] { FormKeyPress(this, Key); });
}

void TForm1::closeEvent(QCloseEvent* event) {
    event->ignore();
    TCloseAction Action = caHide;
    if (!ReportErrors([&] { FormClose(this, Action); })) return; // the close is abandoned
    if (Action == caNone) return;
    if (this == Form1) {
        // Closing the main window ends the application. The window stays on
        // screen until the teardown after the loop.
        QMetaObject::invokeMethod(QCoreApplication::instance(), [] { QCoreApplication::exit(0); }, Qt::QueuedConnection);
        return;
    }
    event->accept();
}

void TForm1::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    if (event->type() == QEvent::WindowStateChange) {
        const Qt::WindowStates states = windowState();
        const TWindowState now = states.testFlag(Qt::WindowMinimized) ? wsMinimized
                                 : states & (Qt::WindowMaximized | Qt::WindowFullScreen) ? wsMaximized
                                                                                          : wsNormal;
        if (now != windowState_) {
            windowState_ = now;
            ApplySizeConstraints();
        }
    } else if (event->type() == QEvent::ActivationChange && isActiveWindow() && !focusWidget()) {
        setFocus(Qt::ActiveWindowFocusReason);
    }
}
