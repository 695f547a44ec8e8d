#pragma once

#include <string>
#include <vector>

// Pure geometry of a needle gauge: where values stand on the dial and what
// the scale reads. Angles are screen degrees, clockwise from 3 o'clock.
namespace GaugeGeometry {

// A dial's scale map, as QwtScaleMap: a range of values laid onto an arc.
// The value minimum stands at 360 - maxAngle, maximum at 360 - minAngle,
// values growing clockwise; majorCount labelled ticks from minimum to maximum
// with minorCount ticks between neighbours.
struct ScaleMap {
    double minimum = 0, maximum = 100;
    double minAngle = 315, maxAngle = 225;
    int majorCount = 9, minorCount = 1;
};

double scaleStart(const ScaleMap& scale);
double scaleSweep(const ScaleMap& scale);

// Share of the range covered by value; 0 for an empty range.
double rangeFraction(double value, double min, double max);

// Angle of the needle for value (already limited to the scale's range).
double needleAngle(double value, const ScaleMap& scale);

struct Tick {
    double angle;
    double value;
};

std::vector<Tick> majorTicks(const ScaleMap& scale);
// Minor ticks carry no label; their value is where they stand on the scale.
std::vector<Tick> minorTicks(const ScaleMap& scale);

// Decimals of the scale labels.
int labelDecimals(double min, double max, int numberDigits, bool fixedPrecision);

// Fixed-point label text with the given decimal separator, no grouping.
std::string labelText(double value, int decimals, const std::string& decimalPoint);

// The value limited to min..max; infinities are limited too. A NaN cannot be
// ordered against the range: it raises InvalidFloatOperation and nothing is returned.
double limitValue(double value, double min, double max);

} // namespace GaugeGeometry
