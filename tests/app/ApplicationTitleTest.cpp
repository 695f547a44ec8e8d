#include "ApplicationTitle.h"

#include <QCoreApplication>
#include <gtest/gtest.h>

namespace {

struct TitleCase {
    const char* path;
    const char* title;
};

void PrintTo(const TitleCase& c, std::ostream* os) { *os << c.path; }

class ApplicationTitleTest : public ::testing::TestWithParam<TitleCase> {};

TEST_P(ApplicationTitleTest, FromExecutableFileName) {
    EXPECT_EQ(applicationTitleFromFileName(QString::fromUtf8(GetParam().path)), QString::fromUtf8(GetParam().title));
}

INSTANTIATE_TEST_SUITE_P(Rule, ApplicationTitleTest, ::testing::Values(
    TitleCase{"/usr/bin/tachyboard", "tachyboard"},  // the first character is not raised
    TitleCase{"/opt/DASH.Board", "Dash"},          // cut at the first dot, rest lower case
    TitleCase{"/opt/Dash.board.exe", "Dash"},
    TitleCase{"TACHYBOARD", "Tachyboard"},         // no directory
    TitleCase{"/x/mY-Dash_2", "my-dash_2"},
    TitleCase{"/tools.d/Probe", "Probe"},          // a dot in the directory does not count
    TitleCase{"/x/.hidden", ""},
    TitleCase{"/x/ÉCRAN.bin", "Écran"},            // lower case beyond ASCII
    TitleCase{"/x/", ""}));

TEST(applicationTitle, OfThisProcess) {
    EXPECT_EQ(applicationTitle(), QStringLiteral("app_tests"));
}

} // namespace
