#pragma once

#include <QChar>
#include <QString>
#include <Qt>
#include <optional>

// Which key presses reach the window's key handler, and as which character.
// Decided from the key, its modifiers and Qt's text together: Qt reports text
// for some keys that type nothing here (Delete gives "\x7f"), and synthetic
// events may carry no text at all.
// Empty result: the key produces no character for the window (Tab and
// Shift+Tab, navigation, editing and function keys, modifiers alone, anything
// with Alt but not Ctrl, which belongs to the window manager).
std::optional<QChar> KeyPressCharacter(int key, Qt::KeyboardModifiers modifiers, const QString& text);
