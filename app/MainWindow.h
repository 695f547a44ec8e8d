#pragma once

#include <QWidget>

#include "OutGaugePacket.h"
#include "UdpListener.h"

class Dashboard;
class DatagramBuffer;
class UdpForwarder;

// The dashboard's window: the instruments on a black background at the
// designed place, and the telemetry listener that feeds them. A character
// key turns it borderless over the whole screen; closing it ends the
// program. Alt+F4 closes it where no window manager does.
class MainWindow : public QWidget {
    Q_OBJECT
public:
    static constexpr QPoint DesignedPosition{265, 160};
    static const char* const WindowTitle;

    // Builds the window, not yet visible, with the listener inactive. Its
    // datagrams are handed to the GUI thread through queue, which must
    // outlive the window.
    explicit MainWindow(HandoffQueue& queue, QWidget* parent = nullptr);
    ~MainWindow() override;

    Dashboard* dashboard() const { return dashboard_; }

    // Starts listening on the UDP port, all local IPv4 addresses, broadcasts
    // included, passing every datagram on through forwarder if there is one
    // (it must outlive the window). Raises the listener's error, for the
    // error box.
    void startListening(quint16 port = 4000, UdpForwarder* forwarder = nullptr);
    // Borderless over the whole screen of the window, instruments kept at the
    // top left; a window not shown yet opens so. Only closing ends it; a
    // second call shows it full screen again if the system had restored it.
    void showBorderlessFullScreen();
    // One datagram's payload, on the GUI thread: stored, turned into readings
    // and applied to the instruments. Its errors go back to the listener.
    void handleDatagram(DatagramBuffer& payload);

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    Dashboard* dashboard_;
    // The latest datagram: each one overwrites it from its first byte.
    OutGaugePacket packet_;
    // Declared last, so it stops first, while the instruments still exist:
    // its stop may still serve a delivery.
    UdpListener listener_;
};
