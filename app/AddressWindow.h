#pragma once

#include <QList>
#include <QUrl>
#include <QWidget>

class QrCode;

// The browser view's addresses for a player without a terminal, such as one
// who started the program from the desktop's menu: where to point a phone or
// tablet, and a QR code of the first address for its camera. Closing it
// leaves the dashboard running.
class AddressWindow : public QWidget {
    Q_OBJECT
public:
    // The code's side with its quiet zone, at least: a phone's camera reads
    // it from a seat.
    static constexpr int MinimumCodeSide = 200;

    // code is the first address's.
    AddressWindow(const QList<QUrl>& urls, const QrCode& code, QWidget* parent = nullptr);

    // Places the window beside the outer rectangle (the dashboard's), right of
    // it or else left of it, where the screen has room; otherwise the window
    // manager places it.
    void placeBeside(const QRect& frame);
};
