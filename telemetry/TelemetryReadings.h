#pragma once

#include <cstdint>
#include <string>

#include "OutGaugePacket.h"

// The values derived from the buffer for one datagram. Turbo is widened only
// when asked for, at the turbo gauge's step, so a signalling NaN there fails
// after the earlier instruments have been set.
struct TelemetryReadings {
    std::string GearText;  // "-1" .. "254"
    std::int32_t Rpm = 0;
    std::int32_t SpeedKmh = 0;
    const OutGaugePacket* Packet = nullptr;

    // Exact widening of the packet's Turbo single; throws EInvalidOp for a signalling NaN.
    double Turbo() const;
};

// Gear, rpm and speed from the stored packet; throws EInvalidOp (and changes
// nothing) for NaN, infinity or a truncation outside the signed 64-bit range.
TelemetryReadings DeriveReadings(const OutGaugePacket& packet);
