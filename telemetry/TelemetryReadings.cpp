#include "TelemetryReadings.h"

#include <array>
#include <bit>

#include "Exception.h"
#include "SpeedQuotient.h"

namespace {

// Gear byte -> its text ("-1" .. "254"), made once at compile time.
struct GearTextEntry {
    char text[3];
    std::uint8_t length;
};

constexpr std::array<GearTextEntry, 256> GearTexts = [] {
    std::array<GearTextEntry, 256> table{};
    for (int gear = 0; gear < 256; ++gear) {
        GearTextEntry& e = table[gear];
        const int shown = gear - 1;
        if (shown < 0) {
            e.text[0] = '-';
            e.text[1] = char('0' - shown);
            e.length = 2;
            continue;
        }
        char digits[3];
        int n = 0;
        int rest = shown;
        do {
            digits[n++] = char('0' + rest % 10);
            rest /= 10;
        } while (rest);
        for (int i = 0; i < n; ++i) e.text[i] = digits[n - 1 - i];
        e.length = std::uint8_t(n);
    }
    return table;
}();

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

    // At most three characters: they stay in the string's own buffer.
    const GearTextEntry& gear = GearTexts[packet.Gear()];
    r.GearText.assign(gear.text, gear.length);
    r.Packet = &packet;
    return r;
}
