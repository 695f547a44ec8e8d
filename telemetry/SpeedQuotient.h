#pragma once

#include <bit>
#include <cfloat>
#include <cstdint>
#include <cstring>

#include "ExtendedFloat.h"

// Road speed in km/h is the speed in m/s divided by SpeedDivisor, the
// extended-precision value nearest 0.27777778 (not 1/3.6), with the quotient
// rounded once to a 64-bit significand, to nearest, ties to even.
//
// Two ways to get that quotient, both built and tested everywhere:
// - the x87 80-bit long double, where long double is that format (x86);
// - an exact integer division, for every other machine (aarch64's 128-bit
//   long double rounds differently when the quotient lies next to a whole
//   number).
// Nothing here raises a floating-point trap or touches the floating-point
// environment: invalid values are found by looking at bits and ranges first.

// SpeedDivisor's significand and exponent: 0x8E38E3A14F9B73B9 * 2^-65
// (biased exponent 0x3FFD).
inline constexpr std::uint64_t SpeedDivisorSignificand = 0x8E38E3A14F9B73B9ULL;
inline constexpr std::int32_t SpeedDivisorExponent = -65;
inline constexpr long double SpeedDivisor = 0x8.E38E3A14F9B73B9p-5L;

// True where long double is the x87 80-bit format.
inline constexpr bool LongDoubleIsX87 = LDBL_MANT_DIG == 64 && LDBL_MAX_EXP == 16384;

// A finite binary32 pattern (NaNs and infinities must be rejected before), exactly.
ExtendedFloat singleToExtended(std::uint32_t singleBits) noexcept;

// The quotient by exact integer arithmetic; the pattern must be finite.
ExtendedFloat speedQuotientExact(std::uint32_t singleBits) noexcept;

// The quotient in this machine's long double; the pattern must be finite.
// Only where LongDoubleIsX87 is this the rounding that counts.
inline long double speedQuotientLongDouble(std::uint32_t singleBits) noexcept {
    return static_cast<long double>(std::bit_cast<float>(singleBits)) / SpeedDivisor;
}

// An x87 long double taken apart; meaningful only where LongDoubleIsX87.
inline ExtendedFloat x87ToExtended(long double value) noexcept {
    if constexpr (!LongDoubleIsX87) return {};
    // Little-endian: 64-bit significand with explicit integer bit, then the
    // 15-bit biased exponent and the sign.
    unsigned char raw[sizeof(long double)];
    std::memcpy(raw, &value, sizeof value);
    std::uint64_t significand;
    std::uint16_t signExponent;
    std::memcpy(&significand, raw, 8);
    std::memcpy(&signExponent, raw + 8, 2);
    ExtendedFloat v;
    v.negative = (signExponent >> 15) != 0;
    v.significand = significand;
    v.exponent = significand ? std::int32_t(signExponent & 0x7FFF) - 16383 - 63 : 0;
    return v;
}

// The quotient by whichever way fits this machine.
inline ExtendedFloat speedQuotient(std::uint32_t singleBits) noexcept {
    if constexpr (LongDoubleIsX87)
        return x87ToExtended(speedQuotientLongDouble(singleBits));
    else
        return speedQuotientExact(singleBits);
}

// Truncates toward zero to a signed 64-bit integer and keeps its low 32 bits
// as two's complement. Throws InvalidFloatOperation when the truncation lies outside
// -2^63 .. 2^63-1 (exactly -2^63 is valid and gives 0).
std::int32_t truncateLow32(const ExtendedFloat& value);

// True for a binary32 NaN or infinity.
constexpr bool singleIsNaNOrInfinity(std::uint32_t bits) noexcept {
    return (bits & 0x7F800000u) == 0x7F800000u;
}

// True for a binary32 signalling NaN (quiet bit clear, payload non-zero).
constexpr bool singleIsSignallingNaN(std::uint32_t bits) noexcept {
    return (bits & 0x7FC00000u) == 0x7F800000u && (bits & 0x003FFFFFu) != 0;
}
