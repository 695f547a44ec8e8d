#pragma once

#include <cstdint>

// A real value as sign, significand and binary exponent:
// (-1)^negative * significand * 2^exponent. The significand has bit 63 set,
// or is 0 for zero.
struct ExtendedFloat {
    bool negative = false;
    std::uint64_t significand = 0;
    std::int32_t exponent = 0;

    friend bool operator==(const ExtendedFloat&, const ExtendedFloat&) = default;
};
