/*
 * Turns text into a square grid of modules stored row by row; isDark() looks one up, and toImage()
 * paints through it.
 */
#include "QrCode.h"

#include <qrencode.h>

#include <memory>

QrCode QrCode::encode(const QString& text) {
    const QByteArray utf8 = text.toUtf8();
    const std::unique_ptr<QRcode, decltype(&QRcode_free)> code(
        QRcode_encodeString8bit(utf8.constData(), 0, QR_ECLEVEL_L), &QRcode_free);
    QrCode result;
    if (!code || code->width <= 0) return result;
    result.size_ = code->width;
    result.dark_.resize(qsizetype(code->width) * code->width);
    // libqrencode packs several flags into each byte; the lowest bit alone says dark.
    for (qsizetype i = 0; i < result.dark_.size(); ++i) result.dark_[i] = (code->data[i] & 1) != 0;
    return result;
}

bool QrCode::isDark(int x, int y) const {
    if (x < 0 || y < 0 || x >= size_ || y >= size_) return false;
    return dark_[qsizetype(y) * size_ + x];
}

QImage QrCode::toImage(int quietZone) const {
    if (isNull()) return {};
    const int side = size_ + 2 * quietZone;
    QImage image(side, side, QImage::Format_Grayscale8);
    // With a quietZone of 4, pixel 0 asks isDark() for -4, which lies outside the code and so
    // comes out white.
    for (int y = 0; y < side; ++y) {
        uchar* line = image.scanLine(y);
        for (int x = 0; x < side; ++x) line[x] = isDark(x - quietZone, y - quietZone) ? 0 : 255;
    }
    return image;
}
