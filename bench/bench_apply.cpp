// Applying one datagram's readings to the seven instruments, painting
// excluded: the window is shown, the repaint requests pile up unprocessed.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QWidget>
#include <cstring>

#include "Dashboard.h"
#include "TelemetryReadings.h"

namespace {

struct Shown {
    Dashboard dashboard;
    OutGaugePacket packets[2];
    TelemetryReadings readings[2];

    Shown() {
        dashboard.show();
        QApplication::processEvents();
        const float turbo[2] = {0.6f, -0.4f};
        const char* gear[2] = {"3", "4"};
        const int rpm[2] = {5200, 6100}, kmh[2] = {97, 134};
        for (int i = 0; i < 2; ++i) {
            std::memcpy(&packets[i].bytes[OutGaugePacket::TurboOffset], &turbo[i], 4);
            readings[i] = {gear[i], rpm[i], kmh[i], packets[i].turboBits()};
        }
    }
};

// Every instrument changes with every datagram.
void BM_ApplyChanged(benchmark::State& state) {
    Shown d;
    int i = 0;
    for (auto _ : state) d.dashboard.applyReadings(d.readings[i ^= 1]);
}

// The same datagram again: nothing changes.
void BM_ApplyUnchanged(benchmark::State& state) {
    Shown d;
    d.dashboard.applyReadings(d.readings[0]);
    for (auto _ : state) d.dashboard.applyReadings(d.readings[0]);
}

BENCHMARK(BM_ApplyChanged);
BENCHMARK(BM_ApplyUnchanged);

} // namespace
