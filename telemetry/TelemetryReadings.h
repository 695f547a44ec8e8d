#pragma once

#include <cstdint>
#include <string>

#include "OutGaugePacket.h"

// The values derived from the buffer for one datagram. Turbo is kept as its
// single's bits and widened only when asked for, at the turbo gauge's step,
// so a signalling NaN there fails after the earlier instruments have been set.
struct TelemetryReadings {
    std::string gearText;  // "-1" .. "254"
    std::int32_t rpm = 0;
    std::int32_t speedKmh = 0;
    std::uint32_t turboBits = 0;

    // Exact widening of the Turbo single; throws InvalidFloatOperation for a signalling NaN.
    double turbo() const;
};

// Gear, rpm and speed from the stored packet; throws InvalidFloatOperation (and changes
// nothing) for NaN, infinity or a truncation outside the signed 64-bit range.
TelemetryReadings deriveReadings(const OutGaugePacket& packet);
