#pragma once

#include <limits>

// A value and what it is held to in the range -1 to 1: the pure function and
// both value gauges are checked against the same rows.
struct ValueLimitCase {
    double in, out;
};

inline constexpr ValueLimitCase ValueLimitCases[] = {
    {0.5, 0.5},
    {-1, -1},
    {1, 1},
    {2, 1},
    {-3, -1},
    {std::numeric_limits<double>::infinity(), 1},
    {-std::numeric_limits<double>::infinity(), -1},
    {std::numeric_limits<double>::denorm_min(), std::numeric_limits<double>::denorm_min()},
};
