#pragma once

#include <QString>
#include <Qt>

// Whether a key press types a character, which reaches the window's key
// handler. Decided from the key, its modifiers and Qt's text together: Qt
// reports text for some keys that type nothing here (Delete gives "\x7f"),
// and synthetic events may carry no text at all. No character: Tab and
// Shift+Tab, navigation, editing and function keys, modifiers alone, anything
// with Alt but not Ctrl, which belongs to the window manager.
bool typesCharacter(int key, Qt::KeyboardModifiers modifiers, const QString& text);

// Whether a key press asks to close the window, as Alt+F4 does under
// Windows and the X11 window managers. It types no character.
bool closesWindow(int key, Qt::KeyboardModifiers modifiers);
