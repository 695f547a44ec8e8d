#include "TerminalQrCode.h"

#include <qrencode.h>

#include <memory>

QString terminalQrCode(const QString& text, bool ansiColours) {
    const QByteArray utf8 = text.toUtf8();
    const std::unique_ptr<QRcode, decltype(&QRcode_free)> code(
        QRcode_encodeString8bit(utf8.constData(), 0, QR_ECLEVEL_L), &QRcode_free);
    if (!code) return {};
    const int size = code->width;
    constexpr int quiet = 2; // of the standard's 4: readers manage, and it stays small
    const auto dark = [&](int x, int y) {
        if (x < 0 || y < 0 || x >= size || y >= size) return false;
        return (code->data[y * size + x] & 1) != 0;
    };
    QString out;
    for (int y = -quiet; y < size + quiet; y += 2) {
        if (ansiColours) out += QStringLiteral("\x1b[30;107m"); // black on bright white
        for (int x = -quiet; x < size + quiet; ++x) {
            bool top = dark(x, y), bottom = dark(x, y + 1);
            if (!ansiColours) { top = !top; bottom = !bottom; } // blocks are the light modules
            out += top ? (bottom ? u'█' : u'▀') : (bottom ? u'▄' : u' ');
        }
        if (ansiColours) out += QStringLiteral("\x1b[0m");
        out += u'\n';
    }
    return out;
}
