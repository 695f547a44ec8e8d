// The datagram path, one fuzz input being a sequence of datagrams: store each
// into the buffer as the window's handler does, derive the readings, apply
// them to real instruments, and paint them. The only error allowed out of a
// datagram is InvalidFloatOperation, which the listener drops.
#include <QApplication>
#include <QImage>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "BarGauge.h"
#include "Dashboard.h"
#include "InvalidFloatOperation.h"
#include "FuzzInput.h"
#include "NeedleGauge.h"
#include "OutGaugePacket.h"
#include "SegmentNumberDisplay.h"
#include "SegmentTextDisplay.h"
#include "DatagramBuffer.h"
#include "TelemetryReadings.h"

namespace {

struct Target {
    Dashboard dashboard;
    OutGaugePacket packet;
    QImage canvas{480, 320, QImage::Format_ARGB32_Premultiplied};
};

Target* target = nullptr;

void check(bool ok, const char* what) {
    if (!ok) {
        fprintf(stderr, "fuzz_datagram: %s\n", what);
        abort();
    }
}

// What the seven instruments hold.
struct Shown {
    std::string gear;
    int bar;
    double rpmNeedle, speedNeedle, turboNeedle, rpmDigits, speedDigits;

    explicit Shown(const Dashboard& c)
        : gear(c.gearDisplay()->text()), bar(c.rpmBar()->value()), rpmNeedle(c.rpmDial()->value()),
          speedNeedle(c.speedDial()->value()), turboNeedle(c.turboDial()->value()),
          rpmDigits(c.rpmDigits()->value()), speedDigits(c.speedDigits()->value()) {}
};

template <class Gauge> void checkInRange(const Gauge* g, const char* what) {
    check(!std::isnan(g->value()) && g->value() >= g->minimum() && g->value() <= g->maximum(), what);
}

template <class Gauge> double limited(const Gauge* g, double v) { return std::clamp(v, g->minimum(), g->maximum()); }

} // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    new QApplication(*argc, *argv); // lives for the whole run
    target = new Target;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    auto& d = *target;
    for (const auto& payload : splitDatagrams(data, size, 32)) {
        OutGaugePacket before = d.packet;
        DatagramBuffer payloadBuffer(payload.data(), payload.size());
        d.packet.store(payloadBuffer);

        // The buffer takes the payload's first 96 bytes and keeps the rest.
        std::size_t n = payload.size() < OutGaugePacket::Size ? payload.size() : OutGaugePacket::Size;
        check(n == 0 || std::memcmp(d.packet.bytes.data(), payload.data(), n) == 0, "stored bytes differ");
        check(std::memcmp(d.packet.bytes.data() + n, before.bytes.data() + n, OutGaugePacket::Size - n) == 0,
              "bytes past a short payload changed");

        const Shown previous(d.dashboard);
        TelemetryReadings readings;
        try {
            readings = deriveReadings(d.packet);
        } catch (const InvalidFloatOperation&) {
            // Dropped by the listener; no instrument may have changed.
            const Shown now(d.dashboard);
            check(now.gear == previous.gear && now.bar == previous.bar && now.rpmNeedle == previous.rpmNeedle &&
                      now.speedNeedle == previous.speedNeedle && now.turboNeedle == previous.turboNeedle &&
                      now.rpmDigits == previous.rpmDigits && now.speedDigits == previous.speedDigits,
                  "an instrument changed although the readings failed");
            continue;
        }
        check(readings.gearText == std::to_string(int(d.packet.gear()) - 1), "gear text");

        bool completed = true;
        try {
            d.dashboard.applyReadings(readings);
        } catch (const InvalidFloatOperation&) {
            completed = false; // a NaN turbo: dropped by the listener
        }
        const Shown now(d.dashboard);
        const Dashboard& c = d.dashboard;
        checkInRange(c.rpmDial(), "rpm needle out of range");
        checkInRange(c.speedDial(), "speed needle out of range");
        checkInRange(c.turboDial(), "turbo needle out of range");
        checkInRange(c.rpmDigits(), "rpm digits out of range");
        checkInRange(c.speedDigits(), "speed digits out of range");
        check(now.bar >= c.rpmBar()->minimum() && now.bar <= c.rpmBar()->maximum(), "bar out of range");
        // The first four steps always run; the rest only when the turbo was a number.
        check(now.gear == readings.gearText, "gear not shown");
        check(now.rpmNeedle == limited(c.rpmDial(), readings.rpm), "rpm needle");
        check(now.speedNeedle == limited(c.speedDial(), readings.speedKmh), "speed needle");
        if (completed) {
            check(now.turboNeedle == limited(c.turboDial(), readings.turbo()), "turbo needle");
            check(now.rpmDigits == limited(c.rpmDigits(), readings.rpm), "rpm digits");
            check(now.speedDigits == limited(c.speedDigits(), readings.speedKmh), "speed digits");
        } else {
            check(now.turboNeedle == previous.turboNeedle && now.rpmDigits == previous.rpmDigits &&
                      now.speedDigits == previous.speedDigits,
                  "steps after a failed turbo changed an instrument");
        }
    }
    d.dashboard.render(&d.canvas);
    return 0;
}
