#include "KeyRouting.h"
#include "TForm1.h"

#include <QKeyEvent>
#include <QTest>
#include <gtest/gtest.h>

namespace {

// A key press as the X11 platform reports it: key, modifiers and text.
struct KeyCase {
    const char* name;
    int key;
    Qt::KeyboardModifiers modifiers;
    const char16_t* text;
    int character; // what reaches the handler, or -1 for nothing
};

void PrintTo(const KeyCase& c, std::ostream* os) { *os << c.name; }

const Qt::KeyboardModifiers None = Qt::NoModifier;
const Qt::KeyboardModifiers Shift = Qt::ShiftModifier;
const Qt::KeyboardModifiers Ctrl = Qt::ControlModifier;
const Qt::KeyboardModifiers Alt = Qt::AltModifier;
const Qt::KeyboardModifiers Keypad = Qt::KeypadModifier;

const KeyCase keyCases[] = {
    {"letter", Qt::Key_A, None, u"a", 'a'},
    {"shifted letter", Qt::Key_A, Shift, u"A", 'A'},
    {"digit", Qt::Key_7, None, u"7", '7'},
    {"punctuation", Qt::Key_Comma, None, u",", ','},
    {"space", Qt::Key_Space, None, u" ", ' '},
    {"Enter", Qt::Key_Return, None, u"\r", 13},
    {"keypad Enter", Qt::Key_Enter, Keypad, u"\r", 13},
    {"Esc", Qt::Key_Escape, None, u"\x1b", 27},
    {"Backspace", Qt::Key_Backspace, None, u"\b", 8},
    {"Ctrl+A", Qt::Key_A, Ctrl, u"\x01", 1},
    {"Ctrl+Z", Qt::Key_Z, Ctrl, u"\x1a", 26},
    {"Ctrl+Shift+C", Qt::Key_C, Ctrl | Shift, u"\x03", 3},
    {"AltGr character", Qt::Key_At, None, u"@", '@'},
    {"AltGr as Ctrl+Alt", Qt::Key_At, Ctrl | Alt, u"@", '@'},
    {"keypad digit, Num Lock on", Qt::Key_5, Keypad, u"5", '5'},
    {"keypad operator", Qt::Key_Plus, Keypad, u"+", '+'},
    {"non-ASCII letter", 0xc4, Shift, u"Ä", 0xc4},
    {"letter without text", Qt::Key_Q, None, u"", 'Q'},
    {"Tab", Qt::Key_Tab, None, u"\t", -1},
    {"Shift+Tab", Qt::Key_Backtab, Shift, u"", -1},
    {"Left", Qt::Key_Left, None, u"", -1},
    {"Down", Qt::Key_Down, None, u"", -1},
    {"F1", Qt::Key_F1, None, u"", -1},
    {"F12", Qt::Key_F12, None, u"", -1},
    {"Insert", Qt::Key_Insert, None, u"", -1},
    {"Delete, despite its text", Qt::Key_Delete, None, u"\x7f", -1},
    {"Home", Qt::Key_Home, None, u"", -1},
    {"End", Qt::Key_End, None, u"", -1},
    {"Page Up", Qt::Key_PageUp, None, u"", -1},
    {"Page Down", Qt::Key_PageDown, None, u"", -1},
    {"keypad 7, Num Lock off", Qt::Key_Home, Keypad, u"", -1},
    {"Shift alone", Qt::Key_Shift, Shift, u"", -1},
    {"Ctrl alone", Qt::Key_Control, Ctrl, u"", -1},
    {"Alt alone", Qt::Key_Alt, Alt, u"", -1},
    {"Caps Lock", Qt::Key_CapsLock, None, u"", -1},
    {"AltGr alone", Qt::Key_AltGr, None, u"", -1},
    {"dead key", Qt::Key_Dead_Circumflex, None, u"", -1},
    {"Alt+letter", Qt::Key_X, Alt, u"x", -1},
    {"Alt+Space", Qt::Key_Space, Alt, u" ", -1},
    {"Alt+F4", Qt::Key_F4, Alt, u"", -1},
    {"Shift+Alt+letter", Qt::Key_X, Shift | Alt, u"X", -1},
    {"Ctrl+Alt without a character", Qt::Key_T, Ctrl | Alt, u"", -1},
    {"Ctrl+digit", Qt::Key_1, Ctrl, u"1", -1},
    {"Ctrl+F5", Qt::Key_F5, Ctrl, u"", -1},
    {"Super+letter", Qt::Key_E, Qt::MetaModifier, u"e", -1},
};

class KeyRoutingTest : public ::testing::TestWithParam<KeyCase> {};

TEST_P(KeyRoutingTest, CharacterOrNothing) {
    const KeyCase& c = GetParam();
    const auto character = KeyPressCharacter(c.key, c.modifiers, QString::fromUtf16(c.text));
    if (c.character < 0) {
        EXPECT_FALSE(character.has_value()) << "gave " << int(character->unicode());
    } else {
        ASSERT_TRUE(character.has_value());
        EXPECT_EQ(character->unicode(), c.character);
    }
}

// Through Qt's event handling of the real window: only a character switches it.
TEST_P(KeyRoutingTest, SwitchesTheWindowOnlyOnACharacter) {
    const KeyCase& c = GetParam();
    TForm1 form;
    form.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
    QTest::sendKeyEvent(QTest::KeyAction::Click, &form, Qt::Key(c.key), QString::fromUtf16(c.text), c.modifiers);
    EXPECT_EQ(form.BorderStyle(), c.character < 0 ? bsSingle : bsNone);
    EXPECT_EQ(form.WindowState(), c.character < 0 ? wsNormal : wsMaximized);
}

INSTANTIATE_TEST_SUITE_P(Table, KeyRoutingTest, ::testing::ValuesIn(keyCases),
                         [](const auto& info) { return "row" + std::to_string(info.index); });

} // namespace
