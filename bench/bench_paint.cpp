// Full repaint of the seven instruments after a datagram that changed every
// one of them, rendered offscreen, with the instruments' caches on and off.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QImage>
#include <QWidget>
#include <cstdlib>
#include <cstring>

#include "DashboardControls.h"
#include "InstrumentCache.h"
#include "TelemetryReadings.h"

namespace {

struct Dashboard : TDashboardControls {
    QWidget window;
    OutGaugePacket packets[2];
    TelemetryReadings readings[2];
    QImage image{480, 320, QImage::Format_ARGB32_Premultiplied};

    Dashboard() {
        window.resize(480, 320);
        QPalette palette = window.palette();
        palette.setColor(QPalette::Window, Qt::black);
        window.setPalette(palette);
        window.setAutoFillBackground(true);
        CreateInstruments(&window);
        const float turbo[2] = {0.6f, -0.4f};
        const char* gear[2] = {"3", "4"};
        const int rpm[2] = {5200, 6100}, kmh[2] = {97, 134};
        for (int i = 0; i < 2; ++i) {
            std::memcpy(&packets[i].Bytes[OutGaugePacket::TurboOffset], &turbo[i], 4);
            readings[i] = {gear[i], rpm[i], kmh[i], &packets[i]};
        }
    }
};

void Repaint(benchmark::State& state, bool caches) {
    InstrumentCache::Enabled = caches;
    Dashboard d;
    d.window.render(&d.image); // faces and glyphs prepared once, as on the first paint
    int i = 0;
    for (auto _ : state) {
        d.ApplyReadings(d.readings[i ^= 1]);
        d.window.render(&d.image);
        benchmark::DoNotOptimize(d.image.constBits());
    }
    InstrumentCache::Enabled = true;
}

void BM_Repaint(benchmark::State& state) { Repaint(state, true); }
void BM_Repaint_NoCache(benchmark::State& state) { Repaint(state, false); }

BENCHMARK(BM_Repaint)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Repaint_NoCache)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char** argv) {
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
