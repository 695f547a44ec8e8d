#pragma once

#include <QString>

class QrCode;

// A QR code for a terminal: two modules a character with half blocks, dark
// modules dark whatever the terminal's colours when ansiColours is set;
// otherwise light modules are the blocks, for a dark background. Empty for a
// null code.
QString terminalQrCode(const QrCode& code, bool ansiColours);
