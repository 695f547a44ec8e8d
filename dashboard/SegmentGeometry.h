#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// Pure logic of the seven-segment displays: which segments a character lights,
// which characters a number gauge shows and where its point is, and how a
// text fills the cells of a text display.
namespace SegmentGeometry {

// Segment bits: a top, b upper right, c lower right, d bottom, e lower left,
// f upper left, g middle.
enum Segment : std::uint8_t { A = 1, B = 2, C = 4, D = 8, E = 16, F = 32, G = 64 };

// Segments of a character; 0 (dark) for characters outside the font.
std::uint8_t segmentsOf(char ch);

// Number of integer digits of the larger absolute bound: a number display's
// cell count.
int autoCellCount(double min, double max);

struct NumberCells {
    std::string chars;   // one per cell from the left: '0'..'9', ' ' dark, '-' overflow
    int pointCell = -1;  // cell from the left whose decimal point is lit, -1 none
};

// What a number gauge of cellCount cells shows for value.
NumberCells numberToCells(double value, int cellCount);

// Characters of text placed row by row into rows x cols cells (' ' blank).
// A line feed is skipped, a carriage return ends the row.
std::string textToCells(std::string_view text, int rows, int cols);

} // namespace SegmentGeometry
