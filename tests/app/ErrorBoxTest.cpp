/*
 * Checks what error boxes say and when one opens. The table tests call the text functions
 * directly; the fixture tests replace the presenter with one that records each request, so nothing
 * appears on screen, and then read the title, text and fatal flag from the record. The fatal tests
 * throw real exceptions, because class, module and offset are taken from the caught one.
 */
#include "ErrorBox.h"

#include "ApplicationTitle.h"
#include "InvalidFloatOperation.h"
#include "ModuleOffset.h"

#include <QRegularExpression>
#include <gtest/gtest.h>
#include <stdexcept>
#include <vector>

namespace {

struct TextCase {
    const char* message;
    const char* shown;
};

class ErrorBoxTextTest : public ::testing::TestWithParam<TextCase> {};

// The rows follow one rule: a full stop is added if the last byte is above 0x2E, read as unsigned.
// "!" (0x21), ")" (0x29), blanks and line ends stay as they are, while "7" (0x37) gets one. Read
// as signed, the last byte of "ü", 0xBC, would be negative and get none. An empty message stays
// empty.
TEST_P(ErrorBoxTextTest, FullStopRule) {
    EXPECT_EQ(errorBoxText(GetParam().message), GetParam().shown);
}

INSTANTIATE_TEST_SUITE_P(Rule, ErrorBoxTextTest, ::testing::Values(
    TextCase{"", ""},
    TextCase{"Could not bind socket", "Could not bind socket."},
    TextCase{"Could not bind socket. Address and port are already in use.",
             "Could not bind socket. Address and port are already in use."},
    TextCase{"Stop!", "Stop!"},
    TextCase{"Closed (code 3)", "Closed (code 3)"},
    TextCase{"trailing blank ", "trailing blank "},
    TextCase{"line break\n", "line break\n"},
    TextCase{"Socket Error # 10013\r\n", "Socket Error # 10013\r\n"},
    TextCase{"dash-", "dash-"},          // 0x2D sorts before "."
    TextCase{"slash/", "slash/."},       // 0x2F sorts after
    TextCase{"code 7", "code 7."},
    TextCase{"Größe ü", "Größe ü."},     // multi-byte: its last byte is above 0x2E
    TextCase{"wait…", "wait…."}));

struct FatalCase {
    const char* message;
    const char* tail; // what follows ".\r\n"
};

class FatalErrorTextTest : public ::testing::TestWithParam<FatalCase> {};

TEST_P(FatalErrorTextTest, Format) {
    // The offset is written in upper case and padded to eight digits: 0x1a2b3c becomes 001A2B3C.
    // An empty message adds only the line end, with no full stop of its own.
    EXPECT_EQ(fatalErrorText("EInvalidOp", "tachyboard", 0x1a2b3c, GetParam().message),
              std::string("Exception EInvalidOp in module tachyboard at 001A2B3C.\r\n") + GetParam().tail);
}

// Only a final "." spares the added one here.
INSTANTIATE_TEST_SUITE_P(Rule, FatalErrorTextTest, ::testing::Values(
    FatalCase{"Invalid floating point operation", "Invalid floating point operation.\r\n"},
    FatalCase{"Cannot allocate socket.", "Cannot allocate socket.\r\n"},
    FatalCase{"Stop!", "Stop!.\r\n"},
    FatalCase{"", "\r\n"}));

// Records the boxes instead of showing them.
class ErrorBoxRecorder : public ::testing::Test {
protected:
    void SetUp() override {
        previous_ = setErrorBoxPresenter([this](const ErrorBoxRequest& r) {
            // Recorded before the nested call, which runs as an event handler would while a box is
            // open. That call has to return without reaching this presenter, or the two would call
            // each other without end.
            boxes_.push_back(r);
            if (nested_) showErrorBox("raised while the box is open");
        });
    }
    // The recording presenter captures this fixture, so the previous one must be back before the
    // fixture is destroyed.
    void TearDown() override { setErrorBoxPresenter(previous_); }

    std::vector<ErrorBoxRequest> boxes_;
    bool nested_ = false;

private:
    ErrorBoxPresenter previous_;
};

TEST_F(ErrorBoxRecorder, TitledWithTheApplicationTitle) {
    showErrorBox("Failed");
    ASSERT_EQ(boxes_.size(), 1u);
    EXPECT_EQ(boxes_[0].title, applicationTitle());
    EXPECT_EQ(boxes_[0].text, QStringLiteral("Failed."));
    EXPECT_FALSE(boxes_[0].fatal);
}

TEST_F(ErrorBoxRecorder, HandlerErrorsAreReportedAndDropped) {
    // False means the callable threw and its error was shown; true means it finished, and no box
    // is recorded. A thrown int carries no message, hence the "Unknown error." below.
    EXPECT_FALSE(reportErrors([] { throw InvalidFloatOperation(); }));
    EXPECT_FALSE(reportErrors([] { throw 42; }));
    EXPECT_TRUE(reportErrors([] {}));
    ASSERT_EQ(boxes_.size(), 2u);
    EXPECT_EQ(boxes_[0].text, QStringLiteral("Invalid floating point operation."));
    EXPECT_EQ(boxes_[1].text, QStringLiteral("Unknown error."));
}

TEST_F(ErrorBoxRecorder, AnErrorWhileABoxIsOpenOpensNoSecondBox) {
    nested_ = true;
    showErrorBox("first");
    ASSERT_EQ(boxes_.size(), 1u);
    // The second box checks that the block ends with the first one and does not silence later
    // errors.
    nested_ = false;
    showErrorBox("after it closed");
    EXPECT_EQ(boxes_.size(), 2u);
}

// Must remain a function of its own: the fatal test takes its address as the lower bound of the
// throw's offset, which inlining would make meaningless.
[[gnu::noinline]] void buildFails() { raiseError(InvalidFloatOperation()); }

TEST_F(ErrorBoxRecorder, FatalBoxNamesClassModuleAndPlace) {
    try {
        buildFails();
    } catch (...) {
        showFatalError(std::current_exception());
    }
    ASSERT_EQ(boxes_.size(), 1u);
    EXPECT_TRUE(boxes_[0].fatal);
    EXPECT_EQ(boxes_[0].title, QStringLiteral("Application Error"));
    const QRegularExpression format(QStringLiteral(
        "^Exception EInvalidOp in module app_tests at ([0-9A-F]{8})\\.\r\nInvalid floating point operation\\.\r\n$"));
    const auto match = format.match(boxes_[0].text);
    ASSERT_TRUE(match.hasMatch()) << boxes_[0].text.toStdString();

    // The offset is the throw inside buildFails, in this program's file.
    const ModuleOffset thrower = locateCode(reinterpret_cast<const void*>(&buildFails));
    const std::uintptr_t offset = match.captured(1).toULongLong(nullptr, 16);
    // Both values are offsets within the module, so the load address plays no part. The throw
    // comes after the function's first byte, and 256 bytes leave ample room for a body of one
    // statement.
    EXPECT_GT(offset, thrower.offset);
    EXPECT_LT(offset, thrower.offset + 256);
}

TEST_F(ErrorBoxRecorder, FatalBoxNamesForeignErrorsByType) {
    try {
        throw std::out_of_range("index 9");
    } catch (...) {
        showFatalError(std::current_exception());
    }
    try {
        throw 7;
    } catch (...) {
        showFatalError(std::current_exception());
    }
    ASSERT_EQ(boxes_.size(), 2u);
    // The type appears under its readable C++ name, std::out_of_range, not the mangled one; an int
    // works the same way although it has no class and no message.
    EXPECT_TRUE(boxes_[0].text.startsWith(QStringLiteral("Exception std::out_of_range in module app_tests at ")));
    EXPECT_TRUE(boxes_[0].text.endsWith(QStringLiteral("\r\nindex 9.\r\n")));
    EXPECT_TRUE(boxes_[1].text.startsWith(QStringLiteral("Exception int in module ")));
}

} // namespace
