// Full repaint of the dashboard after a datagram that changed every
// instrument, rendered offscreen at a device pixel ratio: the window's (1),
// or a browser viewer's (2, 3). The last case alternates ratio 1 and 3, as a
// window and a phone watching it do: each keeps its own cached faces.
#include <benchmark/benchmark.h>

#include <QImage>
#include <cstring>

#include "Dashboard.h"
#include "TelemetryReadings.h"

namespace {

struct Painted {
    Dashboard dashboard;
    OutGaugePacket packets[2];
    TelemetryReadings readings[2];

    Painted() {
        const float turbo[2] = {0.6f, -0.4f};
        const char* gear[2] = {"3", "4"};
        const int rpm[2] = {5200, 6100}, kmh[2] = {97, 134};
        for (int i = 0; i < 2; ++i) {
            std::memcpy(&packets[i].bytes[OutGaugePacket::TurboOffset], &turbo[i], 4);
            readings[i] = {gear[i], rpm[i], kmh[i], packets[i].turboBits()};
        }
    }
};

QImage imageAt(qreal dpr) {
    QImage image((QSizeF(Dashboard::Width, Dashboard::Height) * dpr).toSize(), QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(dpr);
    return image;
}

void BM_Repaint(benchmark::State& state) {
    Painted d;
    QImage image = imageAt(qreal(state.range(0)));
    d.dashboard.render(&image); // faces and glyphs prepared once, as on the first paint
    int i = 0;
    for (auto _ : state) {
        d.dashboard.applyReadings(d.readings[i ^= 1]);
        d.dashboard.render(&image);
        benchmark::DoNotOptimize(image.constBits());
    }
}

void BM_Repaint_WindowAndPhone(benchmark::State& state) {
    Painted d;
    QImage images[2] = {imageAt(1), imageAt(3)};
    for (QImage& image : images) d.dashboard.render(&image);
    int i = 0;
    for (auto _ : state) {
        d.dashboard.applyReadings(d.readings[i ^= 1]);
        for (QImage& image : images) d.dashboard.render(&image);
        benchmark::DoNotOptimize(images[1].constBits());
    }
}

BENCHMARK(BM_Repaint)->Arg(1)->Arg(2)->Arg(3)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Repaint_WindowAndPhone)->Unit(benchmark::kMicrosecond);

} // namespace
