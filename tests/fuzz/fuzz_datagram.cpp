// The datagram path, one fuzz input being a sequence of datagrams: store each
// into the buffer as the window's handler does, derive the readings, apply
// them to real instruments, and paint them. The only error allowed out of a
// datagram is EInvalidOp, which the listener drops.
#include <QApplication>
#include <QImage>
#include <QWidget>

#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "DashboardControls.h"
#include "Exception.h"
#include "FuzzInput.h"
#include "OutGaugePacket.h"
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

        try {
            TelemetryReadings readings = DeriveReadings(d.packet);
            Check(readings.GearText == std::to_string(int(d.packet.Gear()) - 1), "gear text");
            d.controls.ApplyReadings(readings);
        } catch (const EInvalidOp&) {
            // Dropped by the listener, as a NaN or an out-of-range value would be.
        }
    }
    d.window.render(&d.canvas);
    return 0;
}
