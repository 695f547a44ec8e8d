#include "KeyRouting.h"

namespace {

// A character that typing inserts, as opposed to a control code.
bool Printable(QChar c) {
    return c.unicode() >= 0x20 && c.unicode() != 0x7f && !(c.unicode() >= 0x80 && c.unicode() < 0xa0);
}

std::optional<QChar> FromText(const QString& text) {
    if (text.isEmpty() || !Printable(text.at(0))) return std::nullopt;
    return text.at(0);
}

} // namespace

std::optional<QChar> KeyPressCharacter(int key, Qt::KeyboardModifiers modifiers, const QString& text) {
    const bool ctrl = modifiers.testFlag(Qt::ControlModifier);
    const bool alt = modifiers.testFlag(Qt::AltModifier);
    if (alt && !ctrl) return std::nullopt;
    // Super combinations belong to the desktop.
    if (modifiers.testFlag(Qt::MetaModifier)) return std::nullopt;

    switch (key) {
    case Qt::Key_Tab:
    case Qt::Key_Backtab:
        return std::nullopt; // focus navigation takes them
    case Qt::Key_Return:
    case Qt::Key_Enter:
        return QChar(ctrl && !alt ? 10 : 13);
    case Qt::Key_Escape:
        return QChar(27);
    case Qt::Key_Backspace:
        return QChar(ctrl && !alt ? 127 : 8);
    default:
        break;
    }

    if (ctrl && !alt) {
        if (key >= Qt::Key_A && key <= Qt::Key_Z) return QChar(char16_t(key - Qt::Key_A + 1));
        switch (key) {
        case Qt::Key_BracketLeft: return QChar(27);
        case Qt::Key_Backslash: return QChar(28);
        case Qt::Key_BracketRight: return QChar(29);
        case Qt::Key_Space: return QChar(32);
        default: return std::nullopt;
        }
    }
    // Ctrl+Alt is how some layouts report AltGr: a character only if one was typed.
    if (ctrl && alt) return FromText(text);

    // Qt numbers keys without a character of their own from 0x01000000 on:
    // arrows, Home, End, Page Up/Down, Insert, Delete, F1..F35, modifiers,
    // Caps/Num/Scroll Lock, dead keys, media keys.
    if (key >= 0x01000000 && key != Qt::Key_unknown) return std::nullopt;

    if (auto c = FromText(text)) return c;
    if (key >= 0x20 && key <= 0xffff && Printable(QChar(char16_t(key)))) return QChar(char16_t(key));
    return std::nullopt;
}
