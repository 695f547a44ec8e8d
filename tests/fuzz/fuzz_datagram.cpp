// The datagram path, one fuzz input being a sequence of datagrams: store each
// into the buffer as the window's handler does, derive the readings, apply
// them to real instruments, and paint them. The only error allowed out of a
// datagram is EInvalidOp, which the listener drops.
#include <QApplication>
#include <QImage>
#include <QProgressBar>
#include <QWidget>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "DashboardControls.h"
#include "Exception.h"
#include "FuzzInput.h"
#include "OutGaugePacket.h"
#include "TILAngularGauge.h"
#include "TILSegmentGauge.h"
#include "TILSegmentText.h"
#include "TStream.h"
#include "TelemetryReadings.h"

namespace {

struct Dashboard {
    QWidget window;
    TDashboardControls controls;
    OutGaugePacket packet;
    QImage canvas{480, 320, QImage::Format_ARGB32_Premultiplied};

    Dashboard() {
        window.resize(480, 320);
        controls.CreateInstruments(&window);
    }
};

Dashboard* dashboard = nullptr;

void Check(bool ok, const char* what) {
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

    explicit Shown(const TDashboardControls& c)
        : gear(c.ILSegmentText1->Text()), bar(c.ProgressBar1->value()), rpmNeedle(c.ILAngularGauge1->Value()),
          speedNeedle(c.ILAngularGauge2->Value()), turboNeedle(c.ILAngularGauge3->Value()),
          rpmDigits(c.rpmgauge->Value()), speedDigits(c.speedgauge->Value()) {}
};

template <class Gauge> void CheckInRange(const Gauge* g, const char* what) {
    Check(!std::isnan(g->Value()) && g->Value() >= g->Min() && g->Value() <= g->Max(), what);
}

template <class Gauge> double Limited(const Gauge* g, double v) { return std::clamp(v, g->Min(), g->Max()); }

} // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    new QApplication(*argc, *argv); // lives for the whole run
    dashboard = new Dashboard;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    auto& d = *dashboard;
    for (const auto& payload : SplitDatagrams(data, size, 32)) {
        OutGaugePacket before = d.packet;
        TStream AData(payload.data(), payload.size());
        d.packet.Store(AData);

        // The buffer takes the payload's first 96 bytes and keeps the rest.
        std::size_t n = payload.size() < OutGaugePacket::Size ? payload.size() : OutGaugePacket::Size;
        Check(n == 0 || std::memcmp(d.packet.Bytes.data(), payload.data(), n) == 0, "stored bytes differ");
        Check(std::memcmp(d.packet.Bytes.data() + n, before.Bytes.data() + n, OutGaugePacket::Size - n) == 0,
              "bytes past a short payload changed");

        const Shown previous(d.controls);
        TelemetryReadings readings;
        try {
            readings = DeriveReadings(d.packet);
        } catch (const EInvalidOp&) {
            // Dropped by the listener; no instrument may have changed.
            const Shown now(d.controls);
            Check(now.gear == previous.gear && now.bar == previous.bar && now.rpmNeedle == previous.rpmNeedle &&
                      now.speedNeedle == previous.speedNeedle && now.turboNeedle == previous.turboNeedle &&
                      now.rpmDigits == previous.rpmDigits && now.speedDigits == previous.speedDigits,
                  "an instrument changed although the readings failed");
            continue;
        }
        Check(readings.GearText == std::to_string(int(d.packet.Gear()) - 1), "gear text");

        bool completed = true;
        try {
            d.controls.ApplyReadings(readings);
        } catch (const EInvalidOp&) {
            completed = false; // a NaN turbo: dropped by the listener
        }
        const Shown now(d.controls);
        const auto& c = d.controls;
        CheckInRange(c.ILAngularGauge1, "rpm needle out of range");
        CheckInRange(c.ILAngularGauge2, "speed needle out of range");
        CheckInRange(c.ILAngularGauge3, "turbo needle out of range");
        CheckInRange(c.rpmgauge, "rpm digits out of range");
        CheckInRange(c.speedgauge, "speed digits out of range");
        Check(now.bar >= c.ProgressBar1->minimum() && now.bar <= c.ProgressBar1->maximum(), "bar out of range");
        // The first four steps always run; the rest only when the turbo was a number.
        Check(now.gear == readings.GearText, "gear not shown");
        Check(now.rpmNeedle == Limited(c.ILAngularGauge1, readings.Rpm), "rpm needle");
        Check(now.speedNeedle == Limited(c.ILAngularGauge2, readings.SpeedKmh), "speed needle");
        if (completed) {
            Check(now.turboNeedle == Limited(c.ILAngularGauge3, readings.Turbo()), "turbo needle");
            Check(now.rpmDigits == Limited(c.rpmgauge, readings.Rpm), "rpm digits");
            Check(now.speedDigits == Limited(c.speedgauge, readings.SpeedKmh), "speed digits");
        } else {
            Check(now.turboNeedle == previous.turboNeedle && now.rpmDigits == previous.rpmDigits &&
                      now.speedDigits == previous.speedDigits,
                  "steps after a failed turbo changed an instrument");
        }
    }
    d.window.render(&d.canvas);
    return 0;
}
