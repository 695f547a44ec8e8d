/*
 * Turns a dial's scale settings into needle angles, tick lists and label text, keeping no state
 * between calls. Needle and ticks both build on scaleStart and scaleSweep, which is what makes a
 * tick and the needle agree on where a value stands. needleAngle does not limit its input, so a
 * value goes through limitValue first.
 */
#include "GaugeGeometry.h"

#include <cmath>
#include <algorithm>
#include <charconv>

#include "InvalidFloatOperation.h"

namespace GaugeGeometry {

double scaleStart(const ScaleMap& scale) { return 360.0 - scale.maxAngle; }

// With minAngle 315 and maxAngle 225 the arc starts at 135 and sweeps 270, ending at 405, the same
// direction as 45. Angles may therefore pass 360.
double scaleSweep(const ScaleMap& scale) { return 360.0 - (scale.minAngle - scale.maxAngle); }

double rangeFraction(double value, double min, double max) {
    // Guards the division. Values outside the range are not held: they give a share below 0 or
    // above 1.
    if (max == min) return 0.0;
    return (value - min) / (max - min);
}

double needleAngle(double value, const ScaleMap& scale) {
    return scaleStart(scale) + scaleSweep(scale) * rangeFraction(value, scale.minimum, scale.maximum);
}

namespace {
// Number of equal steps the arc is cut into; 0 when there is no interval.
int stepCount(int majorCount, int minorCount) {
    // Fewer than two major ticks leave no gap to divide, so callers must deal with 0 before
    // dividing by it. Nine majors with one minor give 8 * 2 = 16 steps.
    if (majorCount < 2) return 0;
    return (majorCount - 1) * (std::max(minorCount, 0) + 1);
}
} // namespace

std::vector<Tick> majorTicks(const ScaleMap& scale) {
    const int majorCount = scale.majorCount, minorCount = scale.minorCount;
    const double min = scale.minimum, max = scale.maximum;
    std::vector<Tick> ticks;
    if (majorCount <= 0) return ticks;
    const double start = scaleStart(scale);
    if (majorCount == 1) {
        ticks.push_back({start, min});
        return ticks;
    }
    const int per = std::max(minorCount, 0) + 1;
    // At least two majors are certain here, so neither division meets zero. For 0..8000 over 270
    // degrees a step is 16.875, and major tick 4 stands at 135 + 4 * 2 * 16.875 = 270 with value
    // 4000.
    const double step = scaleSweep(scale) / stepCount(majorCount, minorCount);
    ticks.reserve(majorCount);
    for (int i = 0; i < majorCount; ++i)
        ticks.push_back({start + i * per * step, min + i * (max - min) / (majorCount - 1)});
    return ticks;
}

std::vector<Tick> minorTicks(const ScaleMap& scale) {
    const int majorCount = scale.majorCount, minorCount = scale.minorCount;
    const double min = scale.minimum, max = scale.maximum;
    std::vector<Tick> ticks;
    const int steps = stepCount(majorCount, minorCount);
    if (steps == 0 || minorCount <= 0) return ticks;
    const int per = minorCount + 1;
    const double start = scaleStart(scale);
    const double step = scaleSweep(scale) / steps;
    const double valueStep = (max - min) / steps;
    for (int i = 0; i < majorCount - 1; ++i)
        for (int k = 1; k <= minorCount; ++k) {
            // k runs from 1 to minorCount, so s never lands on a multiple of per, where the major
            // ticks stand.
            const int s = i * per + k;
            ticks.push_back({start + s * step, min + s * valueStep});
        }
    return ticks;
}

int labelDecimals(double min, double max, int numberDigits, bool fixedPrecision) {
    if (fixedPrecision) return numberDigits;
    if (numberDigits <= 0) return 0;
    const double w = std::fabs(max - min);
    int t = 0;
    if (w != 0) {
        // Truncation goes toward zero, so a span below 1 needs the extra decimal added below. With
        // numberDigits 3, a span of 2 gives 2 decimals, 0.5 gives 3, and 8000 gives -1, returned
        // as 0.
        const int q = static_cast<int>(std::trunc(std::log10(w)));
        t = numberDigits - (q + 1);
        if (w < 1) ++t;
    }
    return t < 0 ? 0 : t;
}

std::string labelText(double value, int decimals, const std::string& decimalPoint) {
    // to_chars ignores the process locale, which QApplication sets from the
    // environment; the separator is the caller's.
    char buf[512];
    // The limit of 100 decimals keeps the longest double, 309 integer digits with sign and point,
    // within the buffer.
    const auto r = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed,
                                 std::clamp(decimals, 0, 100));
    std::string text(buf, r.ec == std::errc() ? r.ptr : buf);
    if (const auto dot = text.find('.'); dot != std::string::npos) text.replace(dot, 1, decimalPoint);
    const auto first = text.find_first_not_of(" \t");
    const auto last = text.find_last_not_of(" \t");
    return first == std::string::npos ? std::string() : text.substr(first, last - first + 1);
}

double limitValue(double value, double min, double max) {
    // Tested first because both comparisons below are false for a NaN, which would otherwise be
    // returned unchanged.
    if (std::isnan(value)) raiseError(InvalidFloatOperation());
    if (value < min) return min;
    if (value > max) return max;
    return value;
}

} // namespace GaugeGeometry
