/*
 * Turns characters, numbers and texts into the contents of seven-segment cells, without any
 * drawing. A number or a text first becomes one char per cell, through numberToCells or
 * textToCells, and segmentsOf then gives the segment bits that such a char lights. The functions
 * keep no state between calls.
 */
#include "SegmentGeometry.h"

#include <cmath>

namespace SegmentGeometry {

std::uint8_t segmentsOf(char ch) {
    switch (ch) {
    case '0': return A | B | C | D | E | F;
    case '1': return B | C;
    case '2': return A | B | D | E | G;
    case '3': return A | B | C | D | G;
    case '4': return B | C | F | G;
    case '5': return A | C | D | F | G;
    case '6': return A | C | D | E | F | G;
    case '7': return A | B | C;
    case '8': return A | B | C | D | E | F | G;
    case '9': return A | B | C | D | F | G;
    case '-': return G;
    case '_': return D;
    case 'A': case 'a': return A | B | C | E | F | G;
    case 'B': case 'b': return C | D | E | F | G;
    // C, H, O and U have a pattern for each case; the other letters of the font share one for
    // both.
    case 'C': return A | D | E | F;
    case 'c': return D | E | G;
    case 'D': case 'd': return B | C | D | E | G;
    case 'E': case 'e': return A | D | E | F | G;
    case 'F': case 'f': return A | E | F | G;
    case 'G': case 'g': return A | C | D | E | F;
    case 'H': return B | C | E | F | G;
    case 'h': return C | E | F | G;
    case 'I': case 'i': return E | F;
    case 'J': case 'j': return B | C | D | E;
    case 'L': case 'l': return D | E | F;
    case 'N': case 'n': return C | E | G;
    case 'O': return A | B | C | D | E | F;
    case 'o': return C | D | E | G;
    case 'P': case 'p': return A | B | E | F | G;
    case 'R': case 'r': return E | G;
    case 'S': case 's': return A | C | D | F | G;
    case 'T': case 't': return D | E | F | G;
    case 'U': return B | C | D | E | F;
    case 'u': return C | D | E;
    case 'Y': case 'y': return B | C | D | F | G;
    default: return 0;
    }
}

namespace {
int integerDigits(double magnitude) {
    // The limit on k ends the loop for infinity, which is still >= p once p itself has overflowed
    // to infinity.
    int k = 1;
    for (double p = 10; magnitude >= p && k < 400; p *= 10) ++k;
    return k;
}
} // namespace

// The fraction is cut off before counting, so a bound of 99.9 gives two cells and a range of 0 to
// 100 gives three. The sign gets no cell.
int autoCellCount(double min, double max) {
    return integerDigits(std::trunc(std::max(std::fabs(min), std::fabs(max))));
}

NumberCells numberToCells(double value, int cellCount) {
    NumberCells cells;
    if (cellCount <= 0) return cells;
    const double magnitude = std::fabs(value);
    const int k = integerDigits(std::trunc(magnitude));
    // Cells the integer part leaves over hold decimals: 7.25 in three cells has k = 1, so two
    // decimals, n = 725 and the point in cell 0.
    const int decimals = std::max(cellCount - k, 0);
    const double n = std::round(magnitude * std::pow(10.0, decimals));
    // Past 10^cellCount (or past what 64 bits hold) the cells show only g.
    if (!(n <= std::pow(10.0, cellCount)) || n >= 1e19) {
        cells.chars.assign(cellCount, '-');
        return cells;
    }
    // NaN fails the <= above and ends as dashes, and an n below 1e19 fits in 64 unsigned bits, so
    // the cast stays in range.
    auto whole = static_cast<std::uint64_t>(n);
    cells.chars.assign(cellCount, ' ');
    for (int j = 0; j < cellCount; ++j) {
        // j counts from the right; cells above the units' stay dark when empty.
        const bool empty = whole == 0 && j > decimals;
        cells.chars[cellCount - 1 - j] = empty ? ' ' : char('0' + whole % 10);
        whole /= 10;
    }
    cells.pointCell = cellCount - 1 - decimals;
    return cells;
}

std::string textToCells(std::string_view text, int rows, int cols) {
    if (rows <= 0 || cols <= 0) return {};
    std::string cells(std::size_t(rows) * cols, ' ');
    int row = 0, col = 0;
    for (const char ch : text) {
        if (row >= rows) break;
        if (ch == '\n') continue;
        if (ch == '\r') {
            ++row;
            col = 0;
            continue;
        }
        // The wrap waits for the next character, so a carriage return right after a full row moves
        // down one row, not two.
        if (col >= cols) {
            ++row;
            col = 0;
            if (row >= rows) break;
        }
        cells[std::size_t(row) * cols + col++] = ch;
    }
    return cells;
}

} // namespace SegmentGeometry
