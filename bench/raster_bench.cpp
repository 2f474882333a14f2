// Raster benchmarks: our T.6 coder beside libtiff's Group 4 coder on the
// same halftoned bits, and the whole raster path (line conversion through
// SendRaster, the host sink discarding the bytes), on three sheets of
// 10016 x 14000 pixels: a grey gradient, a 50 % grey, and a mostly white
// drawing-like page. The summary gives each figure in megapixels per second
// and as a ratio to libtiff measured in the same run, and the peak memory of
// the raster path beside the size of its image store (gHalftone.imageStore).
//
// Beside them, wfplot end to end (a PNG in, a job file out) against
// libtiff coding as many dithered pixels.
//
// Run: build/linux32/wfdrv_bench (Google Benchmark options apply).
#include <benchmark/benchmark.h>
#include <png.h>
#include <tiffio.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "base/bytes.h"
#include "base/driver_core.h"
#include "base/host_contract.h"
#include "entry/entry.h"
#include "raster/halftone.h"
#include "raster/raster_bands.h"
#include "raster/t6_encoder.h"
#include "settings/driver_settings.h"
#include "settings/tone_lut.h"

namespace {

constexpr int32_t WIDTH = 10016;  // a multiple of 32: PaddedWidth 10048
constexpr int32_t HEIGHT = 14000;

// The wfplot run: a grey gradient PNG of 4000 x 3000 pixels drawn over
// 20 x 15 inches at 600 dpi, 12000 x 9000 device pixels.
constexpr int32_t PLOT_WIDTH = 12000;
constexpr int32_t PLOT_HEIGHT = 9000;

// The whole raster path runs with these numbers of coding threads.
constexpr int THREADS[] = {1, 2, 4, 8};

enum class Sheet { Gradient, Grey50, Drawing };
const char* SheetName(Sheet s) {
    return s == Sheet::Gradient ? "gradient" : s == Sheet::Grey50 ? "grey50" : "drawing";
}

// One host line of the sheet, RGB.
void SourceLine(Sheet sheet, int32_t y, std::vector<uint8_t>& rgb, int32_t width = WIDTH) {
    rgb.resize(static_cast<size_t>(width) * 3);
    for (int32_t x = 0; x < width; ++x) {
        uint8_t g = 255;
        switch (sheet) {
            case Sheet::Gradient: g = static_cast<uint8_t>(x * 255 / (width - 1)); break;
            case Sheet::Grey50: g = 127; break;  // level 128 through an identity table
            case Sheet::Drawing:
                g = (x % 700 < 3 || y % 500 < 3 || (x - y) % 997 == 0 || (x > 2000 && x < 2400 && y % 40 < 2)) ? 0
                                                                                                            : 255;
                break;
        }
        rgb[3 * x] = rgb[3 * x + 1] = rgb[3 * x + 2] = g;
    }
}

// ---- A host that discards every byte ---------------------------------------
int64_t gSinkBytes = 0;
int WF_CDECL SinkWrite(int, int, const void*, int count, int) {
    gSinkBytes += count;
    return 1;
}
uint8_t gServices[HOST_SERVICES_SIZE];

void UseNullHost() {
    std::memset(gServices, 0, sizeof gServices);
    PutPtr(gServices, static_cast<int>(HostSlot::WriteBytes), reinterpret_cast<const void*>(&SinkWrite));
    SetHostServices(gServices);
}

void IdentityToneLut() {
    const int levels[5] = {0, 64, 128, 192, 255};
    RebuildToneLut(levels);
}

// ---- The halftoned bits of each sheet, made once ---------------------------------
struct StoredSheet {
    std::vector<uint8_t> lines;  // height stored lines of bytesPerLine bytes
    int32_t paddedWidth = 0;
    int32_t bytesPerLine = 0;
    int32_t height = 0;
};

const StoredSheet& Halftoned(Sheet sheet, int32_t width = WIDTH, int32_t height = HEIGHT) {
    static std::map<std::pair<Sheet, int32_t>, StoredSheet> cache;
    auto it = cache.find({sheet, width});
    if (it != cache.end()) return it->second;
    ResetAllModuleState();
    IdentityToneLut();
    StoredSheet& s = cache[{sheet, width}];
    HalftoneBegin(width, height, 1, false);
    std::vector<uint8_t> rgb;
    for (int32_t y = 0; y < height; ++y) {
        SourceLine(sheet, y, rgb, width);
        ConvertImageRow(width, rgb.data(), false, 0, 0, 0);
    }
    s.paddedWidth = gHalftone.paddedWidth;
    s.bytesPerLine = s.paddedWidth / 8;
    s.height = height;
    s.lines.assign(gHalftone.imageStore, gHalftone.imageStore + static_cast<size_t>(height) * s.bytesPerLine);
    HalftoneRelease();
    return s;
}

// ---- Results for the summary -------------------------------------------------------
std::map<std::string, double> gMpxPerSecond;
std::map<std::string, double> gBitsPerPixel;
std::map<std::string, std::pair<double, double>> gMemory;  // peak MB, image store MB

void Record(benchmark::State& state, const std::string& key, double seconds, int64_t pixels) {
    const double mpx = static_cast<double>(pixels) / seconds / 1e6;
    if (mpx > gMpxPerSecond[key]) gMpxPerSecond[key] = mpx;
    state.counters["Mpx/s"] = mpx;
}

// ---- Our coder ------------------------------------------------------------------------
void BM_T6Ours(benchmark::State& state, Sheet sheet) {
    const StoredSheet& s = Halftoned(sheet);
    const uint32_t capacity = static_cast<uint32_t>(HEIGHT) * (s.bytesPerLine + 100) * 4;
    std::vector<uint8_t> area(capacity);
    std::vector<int32_t> work(2 * static_cast<size_t>(RunListWords(s.paddedWidth)));
    int32_t* reference = work.data() + RunListWords(s.paddedWidth);
    for (auto _ : state) {
        const auto t0 = std::chrono::steady_clock::now();
        const CodedT6Block block = CodeStoredLines(s.lines.data(), HEIGHT, s.bytesPerLine, s.paddedWidth, area.data(),
                                                   capacity, false, work.data(), reference);
        const auto t1 = std::chrono::steady_clock::now();
        benchmark::DoNotOptimize(area.data());
        Record(state, std::string("ours ") + SheetName(sheet), std::chrono::duration<double>(t1 - t0).count(),
               static_cast<int64_t>(s.paddedWidth) * HEIGHT);
        gBitsPerPixel[SheetName(sheet)] = block.count * 8.0 / (static_cast<double>(s.paddedWidth) * HEIGHT);
    }
}

// ---- libtiff's Group 4 coder, writing to memory -------------------------------------------
struct MemSink {
    std::vector<uint8_t> data;
    toff_t position = 0;
};
tsize_t SinkRead(thandle_t, tdata_t, tsize_t) { return 0; }
tsize_t SinkWriteTiff(thandle_t h, tdata_t buf, tsize_t size) {
    auto* m = static_cast<MemSink*>(h);
    if (m->position + size > m->data.size()) m->data.resize(m->position + size);
    std::memcpy(m->data.data() + m->position, buf, size);
    m->position += size;
    return size;
}
toff_t SinkSeek(thandle_t h, toff_t off, int whence) {
    auto* m = static_cast<MemSink*>(h);
    m->position = whence == SEEK_SET ? off : whence == SEEK_CUR ? m->position + off : m->data.size() + off;
    return m->position;
}
int SinkClose(thandle_t) { return 0; }
toff_t SinkSize(thandle_t h) { return static_cast<MemSink*>(h)->data.size(); }
int SinkMap(thandle_t, tdata_t*, toff_t*) { return 0; }
void SinkUnmap(thandle_t, tdata_t, toff_t) {}

void BM_T6Libtiff(benchmark::State& state, Sheet sheet, int32_t width, int32_t height, const std::string& key) {
    const StoredSheet& s = Halftoned(sheet, width, height);
    // The same lines as bytes, most significant bit first.
    std::vector<uint8_t> rows(s.lines.size());
    for (size_t i = 0; i + 3 < rows.size(); i += 4) {
        uint32_t w;
        std::memcpy(&w, s.lines.data() + i, 4);
        rows[i] = static_cast<uint8_t>(w >> 24);
        rows[i + 1] = static_cast<uint8_t>(w >> 16);
        rows[i + 2] = static_cast<uint8_t>(w >> 8);
        rows[i + 3] = static_cast<uint8_t>(w);
    }
    MemSink sink;
    sink.data.reserve(static_cast<size_t>(height) * (s.bytesPerLine + 100) * 4);
    for (auto _ : state) {
        sink.position = 0;
        sink.data.clear();
        TIFF* tif = TIFFClientOpen("bench", "w", &sink, SinkRead, SinkWriteTiff, SinkSeek, SinkClose, SinkSize,
                                   SinkMap, SinkUnmap);
        TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, static_cast<uint32_t>(s.paddedWidth));
        TIFFSetField(tif, TIFFTAG_IMAGELENGTH, static_cast<uint32_t>(height));
        TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, 1);
        TIFFSetField(tif, TIFFTAG_COMPRESSION, COMPRESSION_CCITTFAX4);
        TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISWHITE);
        TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, static_cast<uint32_t>(height));
        const auto t0 = std::chrono::steady_clock::now();
        for (int32_t y = 0; y < height; ++y) TIFFWriteScanline(tif, rows.data() + static_cast<size_t>(y) * s.bytesPerLine, y, 0);
        TIFFClose(tif);
        const auto t1 = std::chrono::steady_clock::now();
        Record(state, key, std::chrono::duration<double>(t1 - t0).count(), static_cast<int64_t>(s.paddedWidth) * height);
    }
}

// ---- wfplot end to end -------------------------------------------------------------
// The PNG and the drawing script are written once into a temporary folder;
// each run starts build/linux32/wfplot on them and waits for its job file.
std::string gPlotFolder;  // made by the first wfplot run, removed at the end
std::string PlotFolder() {
    std::string& folder = gPlotFolder;
    if (!folder.empty()) return folder;
    char name[] = "/tmp/wfdrv_bench_XXXXXX";
    if (mkdtemp(name) == nullptr) return folder;
    folder = name;
    const int w = 4000, h = 3000;
    std::vector<uint8_t> grey(static_cast<size_t>(w) * h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) grey[static_cast<size_t>(y) * w + x] = static_cast<uint8_t>(x * 255 / (w - 1));
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    image.width = w;
    image.height = h;
    image.format = PNG_FORMAT_GRAY;
    png_image_write_to_file(&image, (folder + "/gradient.png").c_str(), 0, grey.data(), 0, nullptr);
    std::ofstream(folder + "/sheet.plot") << "units in\nimage gradient.png 1 1 21 16\n";
    return folder;
}

void BM_Wfplot(benchmark::State& state) {
    const std::string folder = PlotFolder();
    const std::string command = std::string(WF_BINARY_DIR) + "/wfplot --set paperSize=23 --set customLength=2000 " +
                                folder + "/sheet.plot -o " + folder + "/sheet.prn >/dev/null 2>&1";
    for (auto _ : state) {
        const auto t0 = std::chrono::steady_clock::now();
        const int status = std::system(command.c_str());
        const auto t1 = std::chrono::steady_clock::now();
        if (status != 0) {
            state.SkipWithError("wfplot failed");
            break;
        }
        Record(state, "wfplot", std::chrono::duration<double>(t1 - t0).count(),
               static_cast<int64_t>(PLOT_WIDTH) * PLOT_HEIGHT);
    }
}

// ---- The whole raster path --------------------------------------------------------------
long StatusKilobytes(const char* field) {
    std::ifstream status("/proc/self/status");
    std::string line;
    const size_t n = std::strlen(field);
    while (std::getline(status, line)) {
        if (line.compare(0, n, field) == 0) return std::stol(line.substr(n + 1));
    }
    return -1;
}

void ResetPeakMemory() {
    std::ofstream clear("/proc/self/clear_refs");
    clear << "5";  // resets VmHWM to the current resident size
}

// The host lines of a sheet, made before timing: one line repeated, or for
// the drawing 2000 distinct lines (60 MB, beyond the cache) in turn.
const std::vector<std::vector<uint8_t>>& HostLines(Sheet sheet) {
    static std::map<Sheet, std::vector<std::vector<uint8_t>>> cache;
    auto& period = cache[sheet];
    if (!period.empty()) return period;
    const int32_t distinct = sheet == Sheet::Drawing ? 2000 : 1;
    for (int32_t y = 0; y < distinct; ++y) {
        period.emplace_back();
        SourceLine(sheet, y, period.back());
    }
    return period;
}

// The reference of the mostly white page: a plain scan of the same host
// lines, every byte read once (32 bits at a time, OR-ed together).
void BM_PlainScan(benchmark::State& state, Sheet sheet) {
    const auto& period = HostLines(sheet);
    for (auto _ : state) {
        const auto t0 = std::chrono::steady_clock::now();
        uint32_t any = 0;
        for (int32_t y = 0; y < HEIGHT; ++y) {
            const auto& line = period[static_cast<size_t>(y) % period.size()];
            const size_t words = line.size() / 4;
            for (size_t k = 0; k < words; ++k) {
                uint32_t w;
                std::memcpy(&w, line.data() + 4 * k, 4);
                any |= ~w;
            }
        }
        benchmark::DoNotOptimize(any);
        const auto t1 = std::chrono::steady_clock::now();
        Record(state, std::string("scan ") + SheetName(sheet), std::chrono::duration<double>(t1 - t0).count(),
               static_cast<int64_t>(WIDTH) * HEIGHT);
    }
}

void BM_RasterPath(benchmark::State& state, Sheet sheet, int threads) {
    const auto& period = HostLines(sheet);
    const std::string key = std::string("path ") + SheetName(sheet) + " " + std::to_string(threads);
    for (auto _ : state) {
        ResetAllModuleState();
        SetRasterThreads(threads);
        IdentityToneLut();
        UseNullHost();
        SelectResolution(JOB_RES_600, RtlRasterFraming);
        ResetPeakMemory();
        const long before = StatusKilobytes("VmRSS:");
        const auto t0 = std::chrono::steady_clock::now();
        RasterBegin(WIDTH, HEIGHT, false, RtlRasterFraming, 0, 0, 1, false);
        const double storeMb = static_cast<double>(gHalftone.imageStoreSize) / 1e6;
        for (int32_t y = 0; y < HEIGHT; ++y) {
            const auto& line = period[static_cast<size_t>(y) % period.size()];
            ConvertImageRow(WIDTH, line.data(), false, 0, 0, 0);
        }
        SendRaster();
        const long peak = StatusKilobytes("VmHWM:");
        RasterEnd();
        const auto t1 = std::chrono::steady_clock::now();
        Record(state, key, std::chrono::duration<double>(t1 - t0).count(), static_cast<int64_t>(WIDTH) * HEIGHT);
        if (before >= 0 && peak >= 0) gMemory[key] = {(peak - before) / 1024.0, storeMb};
        state.counters["peak MB"] = (peak - before) / 1024.0;
        state.counters["ImageStore MB"] = storeMb;
    }
}

void Summary() {
    const double plotLib = gMpxPerSecond["libtiff plot gradient"];
    std::printf("\nwfplot, %d x %d device pixels at 600 dpi from a 4000 x 3000 PNG: %.0f Mpx/s, "
                "%.2fx libtiff's coding of as many dithered pixels (%.0f Mpx/s)\n",
                PLOT_WIDTH, PLOT_HEIGHT, gMpxPerSecond["wfplot"], plotLib > 0 ? gMpxPerSecond["wfplot"] / plotLib : 0.0,
                plotLib);
    std::printf("\nRaster summary, %d x %d pixels (best of the runs); ratios to libtiff's coding alone:\n", WIDTH,
                HEIGHT);
    std::printf("%-9s %9s %9s %7s %8s", "sheet", "libtiff", "our T.6", "ratio", "bits/px");
    for (int t : THREADS) std::printf("  path %dT %6s", t, "ratio");
    std::printf(" %14s\n", "peak MB (8T)");
    for (Sheet s : {Sheet::Gradient, Sheet::Grey50, Sheet::Drawing}) {
        const std::string n = SheetName(s);
        const double lib = gMpxPerSecond["libtiff " + n];
        const double ours = gMpxPerSecond["ours " + n];
        std::printf("%-9s %5.0f Mpx %5.0f Mpx %6.2fx %8.2f", n.c_str(), lib, ours, lib > 0 ? ours / lib : 0.0,
                    gBitsPerPixel[n]);
        for (int t : THREADS) {
            const double path = gMpxPerSecond["path " + n + " " + std::to_string(t)];
            std::printf(" %5.0f Mpx %5.2fx", path, lib > 0 ? path / lib : 0.0);
        }
        const auto& memory = gMemory["path " + n + " 8"];
        std::printf(" %5.1f / %4.1f MB ImageStore\n", memory.first, memory.second);
    }
    const double scan = gMpxPerSecond["scan drawing"];
    for (int t : THREADS) {
        const double path = gMpxPerSecond["path drawing " + std::to_string(t)];
        std::printf("drawing, %d thread%s: the whole path takes %.2fx the time of a plain scan of its host lines "
                    "(%.0f Mpx/s)\n",
                    t, t == 1 ? "" : "s", path > 0 ? scan / path : 0.0, scan);
    }
}

}  // namespace

int main(int argc, char** argv) {
    for (Sheet s : {Sheet::Gradient, Sheet::Grey50, Sheet::Drawing}) {
        const std::string n = SheetName(s);
        benchmark::RegisterBenchmark(("T6Libtiff/" + n).c_str(), BM_T6Libtiff, s, WIDTH, HEIGHT, "libtiff " + n)
            ->Unit(benchmark::kMillisecond)->Iterations(3);
        benchmark::RegisterBenchmark(("T6Ours/" + n).c_str(), BM_T6Ours, s)->Unit(benchmark::kMillisecond)->Iterations(5);
        for (int t : THREADS) {
            benchmark::RegisterBenchmark(("RasterPath/" + n + "/threads:" + std::to_string(t)).c_str(), BM_RasterPath,
                                         s, t)
                ->Unit(benchmark::kMillisecond)->Iterations(2);
        }
    }
    benchmark::RegisterBenchmark("PlainScan/drawing", BM_PlainScan, Sheet::Drawing)
        ->Unit(benchmark::kMillisecond)->Iterations(3);
    benchmark::RegisterBenchmark("T6Libtiff/plot-gradient", BM_T6Libtiff, Sheet::Gradient, PLOT_WIDTH, PLOT_HEIGHT,
                                 std::string("libtiff plot gradient"))
        ->Unit(benchmark::kMillisecond)->Iterations(3);
    benchmark::RegisterBenchmark("Wfplot/gradient", BM_Wfplot)->Unit(benchmark::kMillisecond)->Iterations(3);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    Summary();
    if (!gPlotFolder.empty() && std::system(("rm -rf " + gPlotFolder).c_str()) != 0) return 1;
    return 0;
}
