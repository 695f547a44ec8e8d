#include "TelemetryReadings.h"

#include <bit>
#include <string>

#include "Exception.h"
#include "SpeedQuotient.h"

namespace {

// Truncation of a single field to the low 32 bits of its 64-bit integer.
std::int32_t TruncateSingle(std::uint32_t bits) {
    if (SingleIsNaNOrInfinity(bits)) throw EInvalidOp();
    return TruncateLow32(SingleToExtended(bits));
}

std::int32_t SpeedKmhOf(std::uint32_t bits) {
    // Checked before dividing: the division must never see a NaN or infinity.
    if (SingleIsNaNOrInfinity(bits)) throw EInvalidOp();
    return TruncateLow32(SpeedQuotient(bits));
}

}  // namespace

double TelemetryReadings::Turbo() const {
    const std::uint32_t bits = Packet->TurboBits();
    if (SingleIsSignallingNaN(bits)) throw EInvalidOp();
    return static_cast<double>(std::bit_cast<float>(bits));
}

TelemetryReadings DeriveReadings(const OutGaugePacket& packet) {
    TelemetryReadings r;
    r.Rpm = TruncateSingle(packet.RpmBits());
    r.SpeedKmh = SpeedKmhOf(packet.SpeedBits());

    // "-1" .. "254": short enough to stay in the string's own buffer.
    r.GearText = std::to_string(int(packet.Gear()) - 1);
    r.Packet = &packet;
    return r;
}
