#include "TelemetryReadings.h"

#include <bit>
#include <string>

#include "InvalidFloatOperation.h"
#include "SpeedQuotient.h"

namespace {

// Truncation of a single field to the low 32 bits of its 64-bit integer.
std::int32_t truncateSingle(std::uint32_t bits) {
    if (singleIsNaNOrInfinity(bits)) raiseError(InvalidFloatOperation());
    return truncateLow32(singleToExtended(bits));
}

std::int32_t speedKmhOf(std::uint32_t bits) {
    // Checked before dividing: the division must never see a NaN or infinity.
    if (singleIsNaNOrInfinity(bits)) raiseError(InvalidFloatOperation());
    return truncateLow32(speedQuotient(bits));
}

}  // namespace

double TelemetryReadings::turbo() const {
    if (singleIsSignallingNaN(turboBits)) raiseError(InvalidFloatOperation());
    return static_cast<double>(std::bit_cast<float>(turboBits));
}

TelemetryReadings deriveReadings(const OutGaugePacket& packet) {
    TelemetryReadings r;
    r.rpm = truncateSingle(packet.rpmBits());
    r.speedKmh = speedKmhOf(packet.speedBits());

    // "-1" .. "254": short enough to stay in the string's own buffer.
    r.gearText = std::to_string(int(packet.gear()) - 1);
    r.turboBits = packet.turboBits();
    return r;
}
