#pragma once

#include <string>
#include <vector>

// Pure geometry of an angular gauge: where values stand on the dial and what
// the scale reads. Angles are screen degrees, clockwise from 3 o'clock.
namespace GaugeGeometry {

// Start and sweep of the scale from the pack-style MinAngle/MaxAngle pair.
double ScaleStart(double minAngle, double maxAngle);
double ScaleSweep(double minAngle, double maxAngle);

// Share of the range covered by value; 0 for an empty range.
double RangeFraction(double value, double min, double max);

// Angle of the needle for value (already limited to min..max).
double NeedleAngle(double value, double min, double max, double minAngle, double maxAngle);

struct Tick {
    double Angle;
    double Value;
};

// majorCount ticks from Min to Max with minorCount ticks between neighbours.
std::vector<Tick> MajorTicks(double min, double max, double minAngle, double maxAngle, int majorCount,
                             int minorCount);
// Minor ticks carry no label; their Value is where they stand on the scale.
std::vector<Tick> MinorTicks(double min, double max, double minAngle, double maxAngle, int majorCount,
                             int minorCount);

// Decimals of the scale labels.
int LabelDecimals(double min, double max, int numberDigits, bool fixedPrecision);

// Fixed-point label text with the given decimal separator, no grouping.
std::string LabelText(double value, int decimals, const std::string& decimalPoint);

// The value limited to min..max; infinities are limited too. A NaN cannot be
// ordered against the range: it raises EInvalidOp and nothing is returned.
double LimitValue(double value, double min, double max);

} // namespace GaugeGeometry
