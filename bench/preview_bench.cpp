// Preview benchmark: the PNG preview of the demo photo job at 100 dpi beside
// the time wfplot takes to write that job, measured in the same run, both
// as the user runs them (wfplot, then wfview --png on its job), and the
// preview also inside this process (reading with libtiff's decoding,
// drawing, PNG writing). The figure to compare is the ratio of preview to
// writing; best of the iterations.
//
// Run: build/linux32/wfdrv_bench --benchmark_filter=Preview
#include <benchmark/benchmark.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/linux/command_files.h"
#include "apps/wfview/preview.h"

namespace fs = std::filesystem;

namespace {

double Seconds(const std::string& command) {
    const auto t0 = std::chrono::steady_clock::now();
    const int rc = std::system(command.c_str());
    const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    return (rc == 0) ? s : -1;
}

void PreviewOfThePhotoJob(benchmark::State& state, bool ntrx) {
    const fs::path dir = fs::temp_directory_path() / ("wfdrv_preview_bench_" + std::to_string(getpid()));
    fs::create_directories(dir);
    const std::string job = (dir / "photo.prn").string(), png = (dir / "photo.png").string();
    const std::string write = "'" + Beside("wfplot") + "' " + (ntrx ? "--ntrx " : "") + "'" WF_SOURCE_DIR
                              "/examples/photo.plot' -o '" + job + "' >/dev/null 2>&1";
    const std::string view = "'" + Beside("wfview") + "' --png '" + png + "' --dpi 100 '" + job + "' >/dev/null 2>&1";
    double bestWrite = 1e9, bestView = 1e9, bestInside = 1e9;
    for (auto _ : state) {
        const double w = Seconds(write);
        const double v = Seconds(view);
        const auto t0 = std::chrono::steady_clock::now();
        std::string error;
        const int rc = wfview::WritePreview(job, png, 100, 0, false, error);
        const double inside = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        if (w < 0 || v < 0 || rc != 0) {
            state.SkipWithError(("wfplot or wfview failed: " + error).c_str());
            break;
        }
        bestWrite = std::min(bestWrite, w);
        bestView = std::min(bestView, v);
        bestInside = std::min(bestInside, inside);
        state.SetIterationTime(v);
    }
    state.counters["write s"] = bestWrite;
    state.counters["wfview s"] = bestView;
    state.counters["in-process s"] = bestInside;
    state.counters["preview/write"] = bestView / bestWrite;
    std::printf("Preview of the photo job (%s, %.1f MB) at 100 dpi: wfplot writes it in %.2f s, wfview previews it in %.2f s "
                "(%.2fx the writing; %.2f s inside one process)\n",
                ntrx ? "NTRX+MMR" : "RTL/GL2", fs::exists(job) ? fs::file_size(job) / 1e6 : 0.0, bestWrite, bestView,
                bestView / bestWrite, bestInside);
    fs::remove_all(dir);
}

}  // namespace

BENCHMARK_CAPTURE(PreviewOfThePhotoJob, RtlGl2, false)->Unit(benchmark::kMillisecond)->Iterations(3)->UseManualTime();
BENCHMARK_CAPTURE(PreviewOfThePhotoJob, Ntrx, true)->Unit(benchmark::kMillisecond)->Iterations(3)->UseManualTime();
