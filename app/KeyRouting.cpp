#include "KeyRouting.h"

namespace {

// A character that typing inserts, as opposed to a control code.
bool printable(QChar c) {
    return c.unicode() >= 0x20 && c.unicode() != 0x7f && !(c.unicode() >= 0x80 && c.unicode() < 0xa0);
}

bool printableText(const QString& text) { return !text.isEmpty() && printable(text.at(0)); }

} // namespace

bool typesCharacter(int key, Qt::KeyboardModifiers modifiers, const QString& text) {
    const bool ctrl = modifiers.testFlag(Qt::ControlModifier);
    const bool alt = modifiers.testFlag(Qt::AltModifier);
    if (alt && !ctrl) return false;
    // Super combinations belong to the desktop.
    if (modifiers.testFlag(Qt::MetaModifier)) return false;

    switch (key) {
    case Qt::Key_Tab:
    case Qt::Key_Backtab:
        return false; // focus navigation takes them
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Escape:
    case Qt::Key_Backspace:
        return true; // control characters, but characters
    default:
        break;
    }

    // Ctrl with a letter or [ \ ] types a control character; with anything
    // else, nothing.
    if (ctrl && !alt)
        return (key >= Qt::Key_A && key <= Qt::Key_Z) || key == Qt::Key_BracketLeft ||
               key == Qt::Key_Backslash || key == Qt::Key_BracketRight || key == Qt::Key_Space;
    // Ctrl+Alt is how some layouts report AltGr: a character only if one was typed.
    if (ctrl && alt) return printableText(text);

    // Qt numbers keys without a character of their own from 0x01000000 on:
    // arrows, Home, End, Page Up/Down, Insert, Delete, F1..F35, modifiers,
    // Caps/Num/Scroll Lock, dead keys, media keys.
    if (key >= 0x01000000 && key != Qt::Key_unknown) return false;

    return printableText(text) || (key >= 0x20 && key <= 0xffff && printable(QChar(char16_t(key))));
}

bool closesWindow(int key, Qt::KeyboardModifiers modifiers) {
    return key == Qt::Key_F4 && modifiers.testFlag(Qt::AltModifier) && !modifiers.testFlag(Qt::ControlModifier) &&
           !modifiers.testFlag(Qt::MetaModifier);
}
