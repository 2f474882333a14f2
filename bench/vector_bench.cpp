// Vector throughput of the plot command entry for a large drawing: a million
// moves and draws, short and long segments, in either output language,
// through HandlePlotCommand and the output buffer to our host emulator's job
// sink.
//
// The reference, measured in the same run, writes the same points the naive
// way: absolute decimal coordinates, "PU%d,%d;" / "PD%d,%d;" through
// snprintf, appended to a buffer. The ratios are printed at the end.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <vector>

#include "base/driver_core.h"
#include "base/output_buffer.h"
#include "entry/entry.h"
#include "host/host_emulator.h"
#include "plot/plot_geometry.h"
#include "settings/driver_settings.h"
#include "tests/settings_edit.h"

namespace {

constexpr int COMMANDS = 1000000;
constexpr int DRAWS_PER_MOVE = 9;

struct Command {
    int16_t code;  // 3 move, 4 draw
    uint16_t x, y;
};

// Polylines of one move and nine draws; every other polyline takes short
// steps (up to 15 steps, one PE character a number), the rest long ones (up
// to 4000 steps), inside a 48 x 36 inch sheet at 1016 steps per inch.
std::vector<Command> MakeDrawing() {
    std::vector<Command> commands;
    commands.reserve(COMMANDS);
    uint32_t seed = 12345;
    auto next = [&seed](int range) {
        seed = seed * 1664525u + 1013904223u;
        return static_cast<int>((seed >> 8) % static_cast<uint32_t>(2 * range + 1)) - range;
    };
    auto clamp = [](int v, int hi) { return v < 0 ? 0 : (v > hi ? hi : v); };
    int x = 24000, y = 18000;
    for (int line = 0; static_cast<int>(commands.size()) < COMMANDS; ++line) {
        const int step = (line % 2 == 0) ? 15 : 4000;
        x = clamp(x + next(4000), 48000);
        y = clamp(y + next(4000), 36000);
        commands.push_back({3, static_cast<uint16_t>(x), static_cast<uint16_t>(y)});
        for (int i = 0; i < DRAWS_PER_MOVE && static_cast<int>(commands.size()) < COMMANDS; ++i) {
            x = clamp(x + next(step), 48000);
            y = clamp(y + next(step), 36000);
            commands.push_back({4, static_cast<uint16_t>(x), static_cast<uint16_t>(y)});
        }
    }
    return commands;
}

const std::vector<Command>& Drawing() {
    static const std::vector<Command> drawing = MakeDrawing();
    return drawing;
}

// Commands per second of each benchmark's fastest pass over the drawing,
// for the closing ratios (the fastest pass is the one least disturbed by
// other work on the machine).
struct Rates {
    double rtl = 0, ntrx = 0, naive = 0;
    ~Rates() {
        if (naive <= 0) return;
        std::printf("\nVector commands per second (fastest pass): RTL/GL2 %.3g, NTRX %.3g, naive decimal %.3g\n", rtl,
                    ntrx, naive);
        if (rtl > 0) std::printf("Ratio RTL/GL2 / naive decimal: %.2f\n", rtl / naive);
        if (ntrx > 0) std::printf("Ratio NTRX / naive decimal:    %.2f\n", ntrx / naive);
    }
};
Rates gRates;

void DriverThroughput(benchmark::State& state, bool ntrx) {
    const auto& drawing = Drawing();
    ResetAllModuleState();
    HostEmulator host;
    HostInit(host);
    if (!HostLoadDriver(host, &PLADI) || HostConfigure(host, true).empty()) {
        state.SkipWithError("the driver did not configure");
        return;
    }
    if (ntrx) {
        SetNtrxFlag(true);
        ComputePlotGeometry();
        gGeometry.shortVectors = 0;  // a 48 x 36 inch sheet takes the long form
    }
    std::vector<uint8_t> record = MakePlotCommand(30);
    HandlePlotCommand(record.data());
    host.job.reserve(16u << 20);

    double fastest = 1e30;
    int64_t bytes = 0;
    for (auto _ : state) {
        state.PauseTiming();
        host.job.clear();
        host.writeSizes.clear();
        state.ResumeTiming();
        const auto start = std::chrono::steady_clock::now();
        uint8_t* rec = record.data();
        for (const Command& c : drawing) {
            PutI16(rec, REC_CODE, c.code);
            PutU16(rec, 4, c.x);
            PutU16(rec, 6, c.y);
            HandlePlotCommand(rec);
        }
        OutFlush();
        fastest = std::min(fastest, std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
        bytes += static_cast<int64_t>(host.job.size());
        benchmark::DoNotOptimize(host.job.data());
    }
    const double commands = static_cast<double>(state.iterations()) * COMMANDS;
    state.counters["cmds/s"] = benchmark::Counter(commands, benchmark::Counter::kIsRate);
    state.counters["bytes/s"] = benchmark::Counter(static_cast<double>(bytes), benchmark::Counter::kIsRate);
    state.counters["bytes/cmd"] = static_cast<double>(bytes) / commands;
    (ntrx ? gRates.ntrx : gRates.rtl) = COMMANDS / fastest;
    OutRelease();
    ResetAllModuleState();
}

void BM_VectorsRtlGl2(benchmark::State& state) { DriverThroughput(state, false); }
void BM_VectorsNtrx(benchmark::State& state) { DriverThroughput(state, true); }

// The same points as absolute decimal coordinates in device units.
void BM_NaiveDecimalReference(benchmark::State& state) {
    const auto& drawing = Drawing();
    std::vector<char> buffer(OUT_BUFFER_SIZE);
    double fastest = 1e30;
    int64_t bytes = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        size_t fill = 0;
        char text[32];
        for (const Command& c : drawing) {
            const int n = std::snprintf(text, sizeof text, c.code == 3 ? "PU%d,%d;" : "PD%d,%d;", c.x, c.y);
            if (fill + static_cast<size_t>(n) >= buffer.size()) {
                bytes += static_cast<int64_t>(fill);
                fill = 0;
            }
            std::memcpy(buffer.data() + fill, text, static_cast<size_t>(n));
            fill += static_cast<size_t>(n);
        }
        bytes += static_cast<int64_t>(fill);
        benchmark::DoNotOptimize(buffer.data());
        fastest = std::min(fastest, std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
    const double commands = static_cast<double>(state.iterations()) * COMMANDS;
    state.counters["cmds/s"] = benchmark::Counter(commands, benchmark::Counter::kIsRate);
    state.counters["bytes/s"] = benchmark::Counter(static_cast<double>(bytes), benchmark::Counter::kIsRate);
    state.counters["bytes/cmd"] = static_cast<double>(bytes) / commands;
    gRates.naive = COMMANDS / fastest;
}

}  // namespace

BENCHMARK(BM_NaiveDecimalReference)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_VectorsRtlGl2)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_VectorsNtrx)->Unit(benchmark::kMillisecond);
