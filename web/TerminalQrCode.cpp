#include "TerminalQrCode.h"

#include "QrCode.h"

QString terminalQrCode(const QrCode& code, bool ansiColours) {
    if (code.isNull()) return {};
    const int size = code.size();
    constexpr int quiet = 2; // of the standard's 4: readers manage, and it stays small
    QString out;
    for (int y = -quiet; y < size + quiet; y += 2) {
        if (ansiColours) out += QStringLiteral("\x1b[30;107m"); // black on bright white
        for (int x = -quiet; x < size + quiet; ++x) {
            bool top = code.isDark(x, y), bottom = code.isDark(x, y + 1);
            if (!ansiColours) { top = !top; bottom = !bottom; } // blocks are the light modules
            out += top ? (bottom ? u'█' : u'▀') : (bottom ? u'▄' : u' ');
        }
        if (ansiColours) out += QStringLiteral("\x1b[0m");
        out += u'\n';
    }
    return out;
}
