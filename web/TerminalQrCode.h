#pragma once

#include <QString>

// A QR code of text for a terminal: two modules a character with half
// blocks, dark modules dark whatever the terminal's colours when ansiColours
// is set; otherwise light modules are the blocks, for a dark background.
// Empty when the text does not fit a QR code.
QString terminalQrCode(const QString& text, bool ansiColours);
