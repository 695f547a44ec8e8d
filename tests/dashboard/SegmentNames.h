#pragma once

#include <cstdint>
#include <string>

#include "SegmentGeometry.h"

// Segments as their names ("abcefg"), for reading in tests.
inline std::string segmentNames(std::uint8_t segments) {
    std::string names;
    for (int i = 0; i < 7; ++i)
        if (segments & (1 << i)) names += char('a' + i);
    return names;
}

// A number display's cells as text ("35.0"), the point after its cell.
inline std::string cellsToString(const SegmentGeometry::NumberCells& cells) {
    std::string s;
    for (int i = 0; i < int(cells.chars.size()); ++i) {
        s += cells.chars[std::size_t(i)];
        if (i == cells.pointCell) s += '.';
    }
    return s;
}
