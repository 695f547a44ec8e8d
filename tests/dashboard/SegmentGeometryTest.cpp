/*
 * Checks the plain functions behind the segment displays, with no widget involved: a character to
 * its lit segments, a range to a cell count, and a number or text to the contents of its cells.
 * Most cases are table rows, each run as a test of its own. Segments and number cells are first
 * turned into short strings by the helpers in SegmentNames.h, so a row and its failure message can
 * be read directly.
 */
#include <gtest/gtest.h>

#include "SegmentGeometry.h"
#include "SegmentNames.h"

using namespace SegmentGeometry;

namespace {

// The segments must be listed from a to g, since segmentNames reads the bits from the lowest up.
// 'A' as "abcefg" is bits 0, 1, 2, 4, 5 and 6, or 0x77.
struct GlyphCase {
    char ch;
    const char* segments;
};

class SegmentsOfTest : public ::testing::TestWithParam<GlyphCase> {};

TEST_P(SegmentsOfTest, LightsTheCharactersSegments) {
    EXPECT_EQ(segmentNames(segmentsOf(GetParam().ch)), GetParam().segments) << "'" << GetParam().ch << "'";
}

// '\x80' is negative where char is signed, so its row catches a lookup that uses the character
// directly as an index.
INSTANTIATE_TEST_SUITE_P(
    GearCell, SegmentsOfTest,
    ::testing::Values(GlyphCase{'A', "abcefg"}, GlyphCase{'-', "g"}, GlyphCase{'0', "abcdef"}, GlyphCase{'1', "bc"},
                      GlyphCase{'2', "abdeg"}, GlyphCase{'3', "abcdg"}, GlyphCase{'4', "bcfg"},
                      GlyphCase{'5', "acdfg"}, GlyphCase{'6', "acdefg"}, GlyphCase{'7', "abc"},
                      GlyphCase{'8', "abcdefg"}, GlyphCase{'9', "abcdfg"},
                      // outside the font: a dark cell
                      GlyphCase{' ', ""}, GlyphCase{'\0', ""}, GlyphCase{'@', ""}, GlyphCase{'\x80', ""},
                      GlyphCase{'W', ""}));

// A sign takes no cell, so -1000 needs four; 9.9 counts only its 9, and a range of zeros still
// gets one cell.
TEST(autoCellCount, IntegerDigitsOfTheLargerBound) {
    EXPECT_EQ(autoCellCount(0, 8000), 4);
    EXPECT_EQ(autoCellCount(0, 240), 3);
    EXPECT_EQ(autoCellCount(-1000, 240), 4);
    EXPECT_EQ(autoCellCount(0, 0), 1);
    EXPECT_EQ(autoCellCount(0, 9.9), 1);
}

struct NumberCase {
    double value;
    int cells;
    const char* shown;
};

class NumberToCellsTest : public ::testing::TestWithParam<NumberCase> {};

TEST_P(NumberToCellsTest, DigitsAndPoint) {
    const auto& c = GetParam();
    EXPECT_EQ(cellsToString(numberToCells(c.value, c.cells)), c.shown) << c.value;
}

// The point shares a digit's cell and is shown even with no decimals after it. Decimals fill the
// cells the integer digits leave: 35 in four cells leaves two, "35.00", while 1000 leaves none,
// "1000.".
INSTANTIATE_TEST_SUITE_P(Rpmgauge, NumberToCellsTest,
                         ::testing::Values(NumberCase{0, 4, "0.000"}, NumberCase{5, 4, "5.000"},
                                           NumberCase{35, 4, "35.00"}, NumberCase{240, 4, "240.0"},
                                           NumberCase{850, 4, "850.0"}, NumberCase{999, 4, "999.0"},
                                           NumberCase{1000, 4, "1000."}, NumberCase{7999, 4, "7999."},
                                           NumberCase{8000, 4, "8000."}));
INSTANTIATE_TEST_SUITE_P(Speedgauge, NumberToCellsTest,
                         ::testing::Values(NumberCase{0, 3, "0.00"}, NumberCase{5, 3, "5.00"},
                                           NumberCase{35, 3, "35.0"}, NumberCase{99, 3, "99.0"},
                                           NumberCase{100, 3, "100."}, NumberCase{240, 3, "240."}));
// An overflowing number shows no point either, so its point cell must match none of the cells.
// 1e300 is also far too large for any integer type.
INSTANTIATE_TEST_SUITE_P(OutsideTheDashboard, NumberToCellsTest,
                         ::testing::Values(NumberCase{12.5, 3, "12.5"},    // decimals of a fraction
                                           NumberCase{12345, 4, "----"},   // overflow: middle segments
                                           NumberCase{1e300, 3, "---"},
                                           // the sign's bar is too thin to see: digits of the magnitude
                                           NumberCase{-5, 3, "5.00"}));

// The expected cells are always rows times cols characters long, with unused cells as spaces.
struct TextCase {
    const char* text;
    int rows, cols;
    const char* cells;
};

class TextToCellsTest : public ::testing::TestWithParam<TextCase> {};

TEST_P(TextToCellsTest, FillsRowByRow) {
    const auto& c = GetParam();
    EXPECT_EQ(textToCells(c.text, c.rows, c.cols), c.cells) << '"' << c.text << '"';
}

// A newline takes no cell, but a carriage return takes one and leaves it blank: "ab\rcd" in two
// rows of three fills "ab " and then "cd ". Text beyond the last cell is cut. Tests are named by
// index because names must be unique and cannot hold such characters.
INSTANTIATE_TEST_SUITE_P(
    Table, TextToCellsTest,
    ::testing::Values(TextCase{"A", 1, 1, "A"}, TextCase{"-1", 1, 1, "-"}, TextCase{"12", 1, 1, "1"},
                      TextCase{"254", 1, 1, "2"}, TextCase{"", 1, 1, " "}, TextCase{"\n3", 1, 1, "3"},
                      TextCase{"\r3", 1, 1, " "}, TextCase{"ab\ncd", 1, 4, "abcd"},
                      TextCase{"ab\rcd", 2, 3, "ab cd "}, TextCase{"abcdefg", 2, 3, "abcdef"},
                      TextCase{"a", 2, 2, "a   "}),
    [](const auto& info) { return "row" + std::to_string(info.index); });

} // namespace
