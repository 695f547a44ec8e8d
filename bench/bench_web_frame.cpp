// One frame of the dashboard under a moving drive, as a window at 60 Hz
// paints it: alone, and with a browser viewer that takes every frame at its
// scale (1: a 480x320 page; 3.65625: a phone of 844x390 at ratio 3). Read
// the CPU column: process CPU time per frame, the viewer's work included;
// the counters split the viewer's part into drawing, cutting and encoding.
// The frame clock's wait for the next refresh is sleep, not CPU.
#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QByteArray>
#include <QtEndian>
#include <cmath>
#include <cstring>
#include <ctime>
#include <string>

#include "Dashboard.h"
#include "FrameAtlas.h"
#include "FrameClock.h"
#include "KeptPicture.h"
#include "TelemetryReadings.h"

namespace {

double cpuMicroseconds() {
    timespec now{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return double(now.tv_sec) * 1e6 + double(now.tv_nsec) / 1e3;
}

class Drive {
public:
    Drive() {
        dashboard.show();
        QObject::connect(&FrameClock::of(&dashboard), &FrameClock::framePainted,
                         [this](const QRegion& region) { painted += region; });
        frame(); // faces and glyphs prepared once, as on the first paint
    }

    // The readings of the next frame: a drive as `outgauge-send drive` plays
    // it, sampled at 60 Hz, so every needle and the digits move a little.
    QRegion frame() {
        const double t = ++count_ / 60.0;
        const float turbo = float(0.8 * std::sin(t * 3.7));
        std::memcpy(&packet_.bytes[OutGaugePacket::TurboOffset], &turbo, 4);
        const int gear = 1 + (count_ / 120) % 6;
        dashboard.applyReadings({std::to_string(gear), int(4000 + 3000 * std::sin(t * 2.1)),
                                 int(30 + 25 * std::sin(t * 1.3)), packet_.turboBits()});
        painted = QRegion();
        while (painted.isEmpty()) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        return painted;
    }

    Dashboard dashboard;
    QRegion painted;

private:
    int count_ = 0;
    OutGaugePacket packet_;
};

void BM_Frame_NoViewer(benchmark::State& state) {
    Drive drive;
    for (auto _ : state) benchmark::DoNotOptimize(drive.frame());
}

void BM_Frame_OneViewer(benchmark::State& state) {
    const double scale = double(state.range(0)) / 1024;
    Drive drive;
    KeptPicture picture(&drive.dashboard, scale);
    qint64 bytes = 0, pixels = 0, atlasPixels = 0;
    double drawing = 0, cutting = 0, encoding = 0; // µs of process CPU, in all
    for (auto _ : state) {
        // As the server does it: the picture drawn again where the window
        // repainted, the changed pixels cut out and encoded.
        const QRegion painted = drive.frame();
        const double start = cpuMicroseconds();
        const QRegion changed = picture.update(painted);
        const double drawn = cpuMicroseconds();
        const FrameAtlas atlas(picture.image(), changed);
        const double cut = cpuMicroseconds();
        const QByteArray message = atlas.toFrameMessage(picture.image().size());
        const double encoded = cpuMicroseconds();
        drawing += drawn - start, cutting += cut - drawn, encoding += encoded - cut;
        bytes += message.size();
        // The atlas covers the changed pixels within the picture; its size
        // is in its PNG's header, after the rectangles.
        for (const QRect& rect : changed & picture.image().rect()) pixels += qint64(rect.width()) * rect.height();
        const qsizetype png = 16 + 24 * qsizetype(qFromBigEndian<quint32>(message.constData() + 8));
        if (message.size() >= png + 24)
            atlasPixels += qint64(qFromBigEndian<quint32>(message.constData() + png + 16)) *
                           qFromBigEndian<quint32>(message.constData() + png + 20);
    }
    state.counters["draw us/frame"] = benchmark::Counter(drawing, benchmark::Counter::kAvgIterations);
    state.counters["cut us/frame"] = benchmark::Counter(cutting, benchmark::Counter::kAvgIterations);
    state.counters["encode us/frame"] = benchmark::Counter(encoding, benchmark::Counter::kAvgIterations);
    state.counters["atlas pixels/frame"] = benchmark::Counter(double(atlasPixels), benchmark::Counter::kAvgIterations);
    state.counters["bytes/frame"] = benchmark::Counter(double(bytes), benchmark::Counter::kAvgIterations);
    state.counters["pixels/frame"] = benchmark::Counter(double(pixels), benchmark::Counter::kAvgIterations);
}

BENCHMARK(BM_Frame_NoViewer)->MeasureProcessCPUTime()->Unit(benchmark::kMicrosecond);
// The scale in 1024ths: 1 and 3.65625.
BENCHMARK(BM_Frame_OneViewer)->Arg(1024)->Arg(3744)->MeasureProcessCPUTime()->Unit(benchmark::kMicrosecond);

} // namespace
