#include "SpeedQuotient.h"

#include <bit>

#include "InvalidFloatOperation.h"

namespace {

__extension__ typedef unsigned __int128 UInt128;

constexpr std::uint64_t Bit63 = std::uint64_t(1) << 63;

}  // namespace

ExtendedFloat singleToExtended(std::uint32_t bits) noexcept {
    ExtendedFloat v;
    v.negative = (bits >> 31) != 0;
    const std::uint32_t exponent = (bits >> 23) & 0xFF;
    std::uint32_t fraction = bits & 0x7FFFFF;
    if (exponent == 0 && fraction == 0) return v;  // ±0
    std::int32_t e = exponent == 0 ? -149 : std::int32_t(exponent) - 150;
    if (exponent != 0) fraction |= 0x800000;
    // Normalise so bit 63 is set: denormal singles are normal here.
    const int shift = std::countl_zero(std::uint64_t(fraction));
    v.significand = std::uint64_t(fraction) << shift;
    v.exponent = e - shift;
    return v;
}

ExtendedFloat speedQuotientExact(std::uint32_t bits) noexcept {
    ExtendedFloat x = singleToExtended(bits);
    if (x.significand == 0) return x;
    // x = m * 2^e with m in [2^23, 2^24); quotient = m * 2^104 / M * 2^(e+65-104).
    // m * 2^104 < 2^128 and M in [2^63, 2^64), so the integer quotient has 64
    // or 65 bits and the remainder decides the rounding exactly.
    const std::uint64_t m = x.significand >> 40;
    const std::int32_t e = x.exponent + 40;
    const UInt128 n = UInt128(m) << 104;
    const UInt128 q = n / SpeedDivisorSignificand;
    const std::uint64_t r = std::uint64_t(n % SpeedDivisorSignificand);

    ExtendedFloat out;
    out.negative = x.negative;
    bool roundUp;
    if (q >> 64) {
        const bool half = (q & 1) != 0;
        out.significand = std::uint64_t(q >> 1);
        out.exponent = e - SpeedDivisorExponent - 104 + 1;
        roundUp = half && (r != 0 || (out.significand & 1));
    } else {
        out.significand = std::uint64_t(q);
        out.exponent = e - SpeedDivisorExponent - 104;
        // r against M - r rather than 2r against M: 2r may not fit. M is odd,
        // so r is never exactly half of it.
        roundUp = r > SpeedDivisorSignificand - r;
    }
    if (roundUp && ++out.significand == 0) {
        out.significand = Bit63;
        ++out.exponent;
    }
    return out;
}

std::int32_t truncateLow32(const ExtendedFloat& v) {
    if (v.significand == 0 || v.exponent <= -64) return 0;
    if (v.exponent >= 0) {
        // |v| >= 2^63: only -2^63 itself fits, and its low 32 bits are 0.
        if (v.negative && v.significand == Bit63 && v.exponent == 0) return 0;
        raiseError(InvalidFloatOperation());
    }
    const std::uint64_t magnitude = v.significand >> -v.exponent;
    const std::uint64_t twos = v.negative ? std::uint64_t(0) - magnitude : magnitude;
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(twos));
}
