/*
 * Runs one table of key presses through two tests: typesCharacter on its own, then a real
 * MainWindow that gets the press through Qt. Both must agree with the row's last column. A
 * character turns the window frameless and full screen, and other keys leave it as it was. A
 * smaller table checks which presses ask to close.
 */
#include "KeyRouting.h"
#include "MainWindow.h"

#include <QKeyEvent>
#include <QTest>
#include <gtest/gtest.h>

namespace {

// A key press as the X11 platform reports it: key, modifiers and text.
struct KeyCase {
    const char* name;
    // A plain int, so a letter can be given by its code: Qt's key values for Latin-1 letters equal
    // their code points, as with 0xc4 for Ä.
    int key;
    Qt::KeyboardModifiers modifiers;
    // Empty when the press brings no text, never null, since it is read up to its terminator.
    const char16_t* text;
    bool types; // reaches the window's key handler
};

// GoogleTest finds this by argument-dependent lookup and prints the row's name on a failure
// instead of the struct's bytes.
void PrintTo(const KeyCase& c, std::ostream* os) { *os << c.name; }

const Qt::KeyboardModifiers None = Qt::NoModifier;
const Qt::KeyboardModifiers Shift = Qt::ShiftModifier;
const Qt::KeyboardModifiers Ctrl = Qt::ControlModifier;
const Qt::KeyboardModifiers Alt = Qt::AltModifier;
const Qt::KeyboardModifiers Keypad = Qt::KeypadModifier;

// Text alone does not decide. Delete, Tab and Alt+X bring text and still type nothing, while Q
// without text does. Ctrl+A types and Ctrl+1 does not, although both bring text. Ctrl+Alt counts
// only if a character comes with it, because AltGr may be reported that way: "@" types, Ctrl+Alt+T
// without text does not.
const KeyCase keyCases[] = {
    {"letter", Qt::Key_A, None, u"a", true},
    {"shifted letter", Qt::Key_A, Shift, u"A", true},
    {"digit", Qt::Key_7, None, u"7", true},
    {"punctuation", Qt::Key_Comma, None, u",", true},
    {"space", Qt::Key_Space, None, u" ", true},
    {"Enter", Qt::Key_Return, None, u"\r", true},
    {"keypad Enter", Qt::Key_Enter, Keypad, u"\r", true},
    {"Esc", Qt::Key_Escape, None, u"\x1b", true},
    {"Backspace", Qt::Key_Backspace, None, u"\b", true},
    {"Ctrl+A", Qt::Key_A, Ctrl, u"\x01", true},
    {"Ctrl+Z", Qt::Key_Z, Ctrl, u"\x1a", true},
    {"Ctrl+Shift+C", Qt::Key_C, Ctrl | Shift, u"\x03", true},
    {"AltGr character", Qt::Key_At, None, u"@", true},
    {"AltGr as Ctrl+Alt", Qt::Key_At, Ctrl | Alt, u"@", true},
    {"keypad digit, Num Lock on", Qt::Key_5, Keypad, u"5", true},
    {"keypad operator", Qt::Key_Plus, Keypad, u"+", true},
    {"non-ASCII letter", 0xc4, Shift, u"Ä", true},
    {"letter without text", Qt::Key_Q, None, u"", true},
    {"Tab", Qt::Key_Tab, None, u"\t", false},
    {"Shift+Tab", Qt::Key_Backtab, Shift, u"", false},
    {"Left", Qt::Key_Left, None, u"", false},
    {"Down", Qt::Key_Down, None, u"", false},
    {"F1", Qt::Key_F1, None, u"", false},
    {"F12", Qt::Key_F12, None, u"", false},
    {"Insert", Qt::Key_Insert, None, u"", false},
    {"Delete, despite its text", Qt::Key_Delete, None, u"\x7f", false},
    {"Home", Qt::Key_Home, None, u"", false},
    {"End", Qt::Key_End, None, u"", false},
    {"Page Up", Qt::Key_PageUp, None, u"", false},
    {"Page Down", Qt::Key_PageDown, None, u"", false},
    {"keypad 7, Num Lock off", Qt::Key_Home, Keypad, u"", false},
    {"Shift alone", Qt::Key_Shift, Shift, u"", false},
    {"Ctrl alone", Qt::Key_Control, Ctrl, u"", false},
    {"Alt alone", Qt::Key_Alt, Alt, u"", false},
    {"Caps Lock", Qt::Key_CapsLock, None, u"", false},
    {"AltGr alone", Qt::Key_AltGr, None, u"", false},
    {"dead key", Qt::Key_Dead_Circumflex, None, u"", false},
    {"Alt+letter", Qt::Key_X, Alt, u"x", false},
    {"Alt+Space", Qt::Key_Space, Alt, u" ", false},
    {"Alt+F4", Qt::Key_F4, Alt, u"", false},
    {"Shift+Alt+letter", Qt::Key_X, Shift | Alt, u"X", false},
    {"Ctrl+Alt without a character", Qt::Key_T, Ctrl | Alt, u"", false},
    {"Ctrl+digit", Qt::Key_1, Ctrl, u"1", false},
    {"Ctrl+F5", Qt::Key_F5, Ctrl, u"", false},
    {"Super+letter", Qt::Key_E, Qt::MetaModifier, u"e", false},
};

class KeyRoutingTest : public ::testing::TestWithParam<KeyCase> {};

TEST_P(KeyRoutingTest, TypesACharacterOrNot) {
    const KeyCase& c = GetParam();
    EXPECT_EQ(typesCharacter(c.key, c.modifiers, QString::fromUtf16(c.text)), c.types);
}

// Through Qt's event handling of the real window: only a character switches it.
TEST_P(KeyRoutingTest, SwitchesTheWindowOnlyOnACharacter) {
    const KeyCase& c = GetParam();
    // Declared before the window built on it, so it is destroyed after it.
    HandoffQueue queue;
    // A new window for each row: once switched, it would stay frameless and make the next row's
    // check meaningless.
    MainWindow window(queue);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    // A click is a press and a release, so the window must still be switched after both. The row's
    // text is passed along rather than left for the test library to derive from the key.
    QTest::sendKeyEvent(QTest::KeyAction::Click, &window, Qt::Key(c.key), QString::fromUtf16(c.text), c.modifiers);
    EXPECT_EQ(window.windowFlags().testFlag(Qt::FramelessWindowHint), c.types);
    EXPECT_EQ(window.windowState().testFlag(Qt::WindowFullScreen), c.types);
}

// Shift may be held as well, but Ctrl or Super with Alt+F4 must not close.
TEST(KeyRouting, OnlyAltF4AsksToClose) {
    struct Case {
        int key;
        Qt::KeyboardModifiers modifiers;
        bool closes;
    } const cases[] = {
        {Qt::Key_F4, Alt, true},
        {Qt::Key_F4, Shift | Alt, true},
        {Qt::Key_F4, None, false},
        {Qt::Key_F4, Ctrl | Alt, false}, // a virtual terminal's switch
        {Qt::Key_F4, Alt | Qt::MetaModifier, false},
        {Qt::Key_F5, Alt, false},
        {Qt::Key_4, Alt, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.key);
        SCOPED_TRACE(int(c.modifiers));
        EXPECT_EQ(closesWindow(c.key, c.modifiers), c.closes);
        // No row types, whether it closes or not. Alt+4 is held back by Alt and not by its missing
        // text, since a plain letter without text does type in the table above.
        EXPECT_FALSE(typesCharacter(c.key, c.modifiers, QString()));
    }
}

// Test names may hold only letters, digits and underscores, which rules out "Ctrl+A", so rows are
// named by index: that one is row9. Inserting a row renames those after it.
INSTANTIATE_TEST_SUITE_P(Table, KeyRoutingTest, ::testing::ValuesIn(keyCases),
                         [](const auto& info) { return "row" + std::to_string(info.index); });

} // namespace
