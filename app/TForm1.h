#pragma once

#include <QWidget>
#include <memory>

#include "DashboardControls.h"
#include "OutGaugePacket.h"
#include "TIdUDPServer.h"
#include "TStream.h"

class QChar;

enum TFormBorderStyle { bsNone, bsSingle };
enum TWindowState { wsNormal, wsMinimized, wsMaximized };
enum TCloseAction { caNone, caHide, caFree, caMinimize };

// The latest datagram of the run. It belongs to no window: zero at start, and
// every datagram overwrites it from its first byte.
extern OutGaugePacket Packet;

class TForm1;
// The main window: set while it is being built, cleared if that fails or when it is destroyed.
extern TForm1* Form1;

// The dashboard window. Its instruments are fields inherited from
// TDashboardControls under their layout names, children of the window.
class TForm1 : public QWidget, public TDashboardControls {
    Q_OBJECT
public:
    static constexpr int DesignedLeft = 265;
    static constexpr int DesignedTop = 160;
    static constexpr int DesignedClientWidth = 480;
    static constexpr int DesignedClientHeight = 320;
    static const char* const DesignedCaption;

    // Builds the window from its layout, not yet visible; the listener is inactive.
    explicit TForm1(QWidget* parent = nullptr);
    ~TForm1() override;

    std::unique_ptr<TIdUDPServer> IdUDPServer1;

    void FormCreate(QObject* Sender);
    void FormClose(QObject* Sender, TCloseAction& Action);
    void FormKeyPress(QObject* Sender, QChar& Key);
    void IdUDPServer1UDPRead(TIdUDPServer* Sender, TStream& AData, TIdSocketHandle& ABinding);

    // OnCreate, once construction has finished: FormCreate, with an error
    // reported in the error box and start-up carrying on.
    void DoCreate();

    // Setting the current value does nothing. bsNone makes the window frameless
    // at the same outer position and size.
    TFormBorderStyle BorderStyle() const noexcept { return borderStyle_; }
    void SetBorderStyle(TFormBorderStyle value);

    // Follows the real state when the user or the window manager maximizes,
    // minimizes or restores. wsMaximized without a border covers the whole
    // monitor, panels included; with the border it fills the work area.
    TWindowState WindowState() const noexcept { return windowState_; }
    void SetWindowState(TWindowState value);

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void ApplySizeConstraints();
    void ShowInState();

    TFormBorderStyle borderStyle_ = bsSingle;
    TWindowState windowState_ = wsNormal;
};
