// Cost of turning a stored datagram into the readings, per datagram.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <random>
#include <vector>

#include "OutGaugeFields.h"
#include "OutGaugePacket.h"
#include "SpeedQuotient.h"
#include "DatagramBuffer.h"
#include "TelemetryReadings.h"

namespace {

// A drive's worth of plausible datagrams: speeds 0..90 m/s, 800..8000 rpm.
std::vector<og::Packet> driveDatagrams() {
    // The fixed seed makes every call in a run yield the same datagrams, so the benchmarks below
    // work on equal input.
    std::mt19937 random(4000);
    std::uniform_real_distribution<float> speed(0.0f, 90.0f), rpm(800.0f, 8000.0f),
        turbo(-1.0f, 2.0f);
    // The count must stay a power of two: the loops wrap their index with & 1023, so 1023 + 1 =
    // 1024 becomes 0. Another size needs another mask in each loop.
    std::vector<og::Packet> out(1024);
    for (auto& d : out) {
        OutGaugeFields fields;
        fields.gear = std::uint8_t(random() % 8);
        fields.speed = speed(random);
        fields.rpm = rpm(random);
        fields.turbo = turbo(random);
        d = og::buildPacket(fields);
    }
    return out;
}

// From an already stored packet: gear text, rpm, speed and the turbo widening.
void BM_DeriveReadings(benchmark::State& state) {
    const auto datagrams = driveDatagrams();
    std::vector<OutGaugePacket> packets(datagrams.size());
    // Filled directly and before timing starts, so the loop measures neither store() nor the copy.
    for (std::size_t i = 0; i < packets.size(); ++i) packets[i].bytes = datagrams[i];
    std::size_t i = 0;
    for (auto _ : state) {
        const TelemetryReadings r = deriveReadings(packets[i]);
        benchmark::DoNotOptimize(r.gearText.data());
        benchmark::DoNotOptimize(r.rpm);
        benchmark::DoNotOptimize(r.speedKmh);
        // The widening happens in this call, so it has to stay inside the loop to be timed.
        double turbo = r.turbo();
        benchmark::DoNotOptimize(turbo);
        i = (i + 1) & 1023;
    }
}
BENCHMARK(BM_DeriveReadings);

// The handler's telemetry share: store the payload through its buffer, then derive.
void BM_StoreAndDerive(benchmark::State& state) {
    const auto datagrams = driveDatagrams();
    OutGaugePacket packet;
    std::size_t i = 0;
    for (auto _ : state) {
        // Built anew for each datagram, so its construction counts towards the measured time.
        DatagramBuffer payloadBuffer(datagrams[i].data(), datagrams[i].size());
        packet.store(payloadBuffer);
        const TelemetryReadings r = deriveReadings(packet);
        benchmark::DoNotOptimize(r.gearText.data());
        benchmark::DoNotOptimize(r.rpm);
        benchmark::DoNotOptimize(r.speedKmh);
        double turbo = r.turbo();
        benchmark::DoNotOptimize(turbo);
        // Makes the compiler assume memory is read here, so writes to the packet are not held back
        // past the iteration.
        benchmark::ClobberMemory();
        i = (i + 1) & 1023;
    }
}
BENCHMARK(BM_StoreAndDerive);

std::vector<std::uint32_t> speedBits() {
    std::vector<std::uint32_t> out;
    // Takes the speed as its raw 32-bit pattern, the form both quotient functions are given;
    // extracting it stays outside the timed loops.
    for (const auto& d : driveDatagrams()) out.push_back(og::getU32(d, og::SpeedOffset));
    return out;
}

// The two ways to the speed quotient, each with its truncation.
void BM_SpeedKmhExact(benchmark::State& state) {
    const auto speeds = speedBits();
    std::size_t i = 0;
    for (auto _ : state) {
        std::int32_t kmh = truncateLow32(speedQuotientExact(speeds[i]));
        benchmark::DoNotOptimize(kmh);
        i = (i + 1) & 1023;
    }
}
BENCHMARK(BM_SpeedKmhExact);

void BM_SpeedKmhLongDouble(benchmark::State& state) {
    // Reports the case as skipped and returns before the loop, so no figure appears for a
    // different long double format.
    if (!LongDoubleIsX87) {
        state.SkipWithError("long double is not the x87 format here");
        return;
    }
    const auto speeds = speedBits();
    std::size_t i = 0;
    for (auto _ : state) {
        // The conversion lets both ways end in the same truncateLow32, and its cost is part of
        // this figure.
        std::int32_t kmh = truncateLow32(x87ToExtended(speedQuotientLongDouble(speeds[i])));
        benchmark::DoNotOptimize(kmh);
        i = (i + 1) & 1023;
    }
}
BENCHMARK(BM_SpeedKmhLongDouble);

}  // namespace

BENCHMARK_MAIN();
