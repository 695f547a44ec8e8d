#pragma once

#include <QImage>
#include <QString>
#include <QVector>

// A QR code's modules, encoded once by libqrencode at the lowest error
// correction level (the smallest code) and drawn in whatever style the
// caller needs: the terminal's half blocks, the address window's picture.
class QrCode {
public:
    // Null when the text does not fit a QR code.
    static QrCode encode(const QString& text);

    bool isNull() const { return size_ == 0; }
    int size() const { return size_; } // modules along a side, without a quiet zone
    // Outside the code, in the quiet zone, every module is light.
    bool isDark(int x, int y) const;
    // One pixel a module, black on white, with quietZone light modules all round.
    QImage toImage(int quietZone) const;

private:
    int size_ = 0;
    QVector<bool> dark_;
};
