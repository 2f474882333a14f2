// Raster benchmarks: our T.6 coder beside libtiff's Group 4 coder on the
// same halftoned bits, and the whole raster path (line conversion through
// SendRaster, the host sink discarding the bytes), on three sheets of
// 10016 x 14000 pixels: a grey gradient, a 50 % grey, and a mostly white
// drawing-like page. The summary gives each figure in megapixels per second
// and as a ratio to libtiff measured in the same run, and the peak memory of
// the raster path beside the size of its image store (gHalftone.imageStore).
//
// Run: build/linux32/wfdrv_bench (Google Benchmark options apply).
#include <benchmark/benchmark.h>
#include <tiffio.h>

#include <chrono>
#include <cstdio>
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

// Builds synthetic RGB sheets, halftones them through the driver and times three routes over them.
// Both coder benchmarks take their input from Halftoned, which makes each sheet's bits once and
// keeps them; the raster path starts from RGB lines and runs the driver from RasterBegin to
// RasterEnd on every pass. The routes share the driver's global state, so each use of it begins
// with ResetAllModuleState. Record and the benchmarks leave their figures in maps keyed by sheet
// name, and main prints them through Summary once all runs are over.
constexpr int32_t WIDTH = 10016;  // a multiple of 32: PaddedWidth 10048
constexpr int32_t HEIGHT = 14000;

enum class Sheet { Gradient, Grey50, Drawing };
// These names are also the map keys and the benchmark name suffixes, so Summary finds a figure
// only if it builds the key from the same name.
const char* SheetName(Sheet s) {
    return s == Sheet::Gradient ? "gradient" : s == Sheet::Grey50 ? "grey50" : "drawing";
}

// One host line of the sheet, RGB.
void SourceLine(Sheet sheet, int32_t y, std::vector<uint8_t>& rgb) {
    rgb.resize(static_cast<size_t>(WIDTH) * 3);
    for (int32_t x = 0; x < WIDTH; ++x) {
        uint8_t g = 255;
        switch (sheet) {
            // The ramp runs from 0 at x = 0 to exactly 255 at x = 10015; x = 5000 gives 1275000 /
            // 10015 = 127. The largest product, 2553825, fits an int easily.
            case Sheet::Gradient: g = static_cast<uint8_t>(x * 255 / (WIDTH - 1)); break;
            case Sheet::Grey50: g = 127; break;  // level 128 through an identity table
            case Sheet::Drawing:
                // Vertical rules 3 pixels wide every 700, horizontal rules 3 lines high every 500,
                // diagonals every 997, and bars 2 lines high every 40 between x = 2001 and 2399. x
                // - y may be negative, but a remainder of zero has no sign, so the diagonals
                // continue left of the main one.
                g = (x % 700 < 3 || y % 500 < 3 || (x - y) % 997 == 0 || (x > 2000 && x < 2400 && y % 40 < 2)) ? 0
                                                                                                            : 255;
                break;
        }
        rgb[3 * x] = rgb[3 * x + 1] = rgb[3 * x + 2] = g;
    }
}

// ---- A host that discards every byte ---------------------------------------
int64_t gSinkBytes = 0;
// Must return nonzero: the output buffer takes 0 for a failed write, shows an error and refuses
// the rest of the output.
int WF_CDECL SinkWrite(int, int, const void*, int count, int) {
    gSinkBytes += count;
    return 1;
}
uint8_t gServices[HOST_SERVICES_SIZE];

// Every slot but WriteBytes stays zero, so the other host calls take their fallbacks. The table
// has static storage because SetHostServices keeps only its address.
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
    std::vector<uint8_t> lines;  // HEIGHT stored lines of bytesPerLine bytes
    int32_t paddedWidth = 0;
    int32_t bytesPerLine = 0;
};

// The first call for a sheet does the halftoning and resets the driver, so callers make it before
// their timed loop. Later calls return the stored copy, and the reference stays valid because
// adding to a std::map moves no existing element.
const StoredSheet& Halftoned(Sheet sheet) {
    static std::map<Sheet, StoredSheet> cache;
    auto it = cache.find(sheet);
    if (it != cache.end()) return it->second;
    ResetAllModuleState();
    IdentityToneLut();
    StoredSheet& s = cache[sheet];
    HalftoneBegin(WIDTH, HEIGHT, 1, false);
    std::vector<uint8_t> rgb;
    for (int32_t y = 0; y < HEIGHT; ++y) {
        SourceLine(sheet, y, rgb);
        ConvertImageRow(WIDTH, rgb.data(), false, 0, 0, 0);
    }
    s.paddedWidth = gHalftone.paddedWidth;
    s.bytesPerLine = s.paddedWidth / 8;
    // The lines are copied out before HalftoneRelease gives up the image store. With a padded
    // width of 10048, a line is 1256 bytes and the sheet 14000 * 1256 = 17584000 bytes.
    s.lines.assign(gHalftone.imageStore, gHalftone.imageStore + static_cast<size_t>(HEIGHT) * s.bytesPerLine);
    HalftoneRelease();
    return s;
}

// ---- Results for the summary -------------------------------------------------------
std::map<std::string, double> gMpxPerSecond;
std::map<std::string, double> gBitsPerPixel;
std::map<std::string, std::pair<double, double>> gMemory;  // peak MB, image store MB

// The map keeps the best iteration, starting from the zero that operator[] inserts, while the
// counter is overwritten each time. For example, 140672000 pixels in 0.5 s give 281.3 Mpx/s.
void Record(benchmark::State& state, const std::string& key, double seconds, int64_t pixels) {
    const double mpx = static_cast<double>(pixels) / seconds / 1e6;
    if (mpx > gMpxPerSecond[key]) gMpxPerSecond[key] = mpx;
    state.counters["Mpx/s"] = mpx;
}

// ---- Our coder ------------------------------------------------------------------------
void BM_T6Ours(benchmark::State& state, Sheet sheet) {
    const StoredSheet& s = Halftoned(sheet);
    // Room for the coded block: 14000 * (1256 + 100) * 4 = 75936000 bytes, over four times the
    // uncoded sheet and well within 32 bits.
    const uint32_t capacity = static_cast<uint32_t>(HEIGHT) * (s.bytesPerLine + 100) * 4;
    std::vector<uint8_t> area(capacity);
    // One allocation serves two run lists of equal length: the coder gets the first half as work
    // and the second as reference.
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
        // Coded bits per padded pixel: a block of 1758400 bytes would give 14067200 / 140672000 =
        // 0.10.
        gBitsPerPixel[SheetName(sheet)] = block.count * 8.0 / (static_cast<double>(s.paddedWidth) * HEIGHT);
    }
}

// ---- libtiff's Group 4 coder, writing to memory -------------------------------------------
struct MemSink {
    std::vector<uint8_t> data;
    toff_t position = 0;
};
tsize_t SinkRead(thandle_t, tdata_t, tsize_t) { return 0; }
// Writes at the current position and grows the data only when the write passes its end, so libtiff
// can seek back and overwrite bytes it has already written, such as the header's directory offset.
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
// Returning 0 tells libtiff that the file can't be mapped into memory.
int SinkMap(thandle_t, tdata_t*, toff_t*) { return 0; }
void SinkUnmap(thandle_t, tdata_t, toff_t) {}

void BM_T6Libtiff(benchmark::State& state, Sheet sheet) {
    const StoredSheet& s = Halftoned(sheet);
    // The same lines as bytes, most significant bit first.
    std::vector<uint8_t> rows(s.lines.size());
    // A stored line is a run of 32-bit words whose top bit is the leftmost pixel, whereas libtiff
    // wants bytes in reading order. The word 0x80000000 becomes 80 00 00 00, which keeps its one
    // set bit leftmost. Lines are whole words (1256 / 4 = 314), so no bytes are left over.
    for (size_t i = 0; i + 3 < rows.size(); i += 4) {
        uint32_t w;
        std::memcpy(&w, s.lines.data() + i, 4);
        rows[i] = static_cast<uint8_t>(w >> 24);
        rows[i + 1] = static_cast<uint8_t>(w >> 16);
        rows[i + 2] = static_cast<uint8_t>(w >> 8);
        rows[i + 3] = static_cast<uint8_t>(w);
    }
    MemSink sink;
    // Reserved up front, and clear() keeps the capacity, so the vector needn't reallocate inside
    // the timed part while the output stays within this size.
    sink.data.reserve(static_cast<size_t>(HEIGHT) * (s.bytesPerLine + 100) * 4);
    for (auto _ : state) {
        // Position and data are reset together; a position left at the old end would make the
        // first write pad the front with zeros.
        sink.position = 0;
        sink.data.clear();
        TIFF* tif = TIFFClientOpen("bench", "w", &sink, SinkRead, SinkWriteTiff, SinkSeek, SinkClose, SinkSize,
                                   SinkMap, SinkUnmap);
        TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, static_cast<uint32_t>(s.paddedWidth));
        TIFFSetField(tif, TIFFTAG_IMAGELENGTH, static_cast<uint32_t>(HEIGHT));
        TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, 1);
        TIFFSetField(tif, TIFFTAG_COMPRESSION, COMPRESSION_CCITTFAX4);
        TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISWHITE);
        // One strip for the whole sheet. Group 4 starts each strip from a white reference line, so
        // smaller strips would restart the coding and no longer match the single block that
        // BM_T6Ours codes.
        TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, static_cast<uint32_t>(HEIGHT));
        const auto t0 = std::chrono::steady_clock::now();
        for (int32_t y = 0; y < HEIGHT; ++y) TIFFWriteScanline(tif, rows.data() + static_cast<size_t>(y) * s.bytesPerLine, y, 0);
        // Closing belongs to the timed part, since it flushes the coded data still pending and
        // writes the directory.
        TIFFClose(tif);
        const auto t1 = std::chrono::steady_clock::now();
        Record(state, std::string("libtiff ") + SheetName(sheet), std::chrono::duration<double>(t1 - t0).count(),
               static_cast<int64_t>(s.paddedWidth) * HEIGHT);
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

// Without this, the peak would still be that of earlier benchmarks and their large buffers. The
// stream is flushed when it goes out of scope, so the reset has taken place by the time the
// function returns.
void ResetPeakMemory() {
    std::ofstream clear("/proc/self/clear_refs");
    clear << "5";  // resets VmHWM to the current resident size
}

void BM_RasterPath(benchmark::State& state, Sheet sheet) {
    // The host lines, made before timing.
    std::vector<std::vector<uint8_t>> period;
    // 2000 lines hold whole periods of the 500-line rules and 40-line bars; the diagonals start
    // over with each repeat. That takes about 60 MB of RGB instead of 420 MB for all 14000 lines.
    // The other two sheets don't depend on y, so one line is enough.
    const int32_t distinct = sheet == Sheet::Drawing ? 2000 : 1;
    for (int32_t y = 0; y < distinct; ++y) {
        period.emplace_back();
        SourceLine(sheet, y, period.back());
    }
    for (auto _ : state) {
        ResetAllModuleState();
        IdentityToneLut();
        // Must follow ResetAllModuleState, which clears the host table along with the other module
        // state; without a table every write would count as failed.
        UseNullHost();
        SelectResolution(JOB_RES_600, RtlRasterFraming);
        ResetPeakMemory();
        // Taken after the source lines exist and the peak is reset, so the difference from the
        // later peak shows what the raster path adds.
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
        // Counts the 10016 real pixels of a line, whereas the coder benchmarks count the 10048
        // padded ones that they code.
        Record(state, std::string("path ") + SheetName(sheet), std::chrono::duration<double>(t1 - t0).count(),
               static_cast<int64_t>(WIDTH) * HEIGHT);
        if (before >= 0 && peak >= 0) gMemory[SheetName(sheet)] = {(peak - before) / 1024.0, storeMb};
        state.counters["peak MB"] = (peak - before) / 1024.0;
        state.counters["ImageStore MB"] = storeMb;
    }
}

// A benchmark left out by a filter has no entry, so operator[] supplies zeros and its columns
// print as 0. The test on lib keeps the ratios from dividing by zero; 300 Mpx/s against libtiff's
// 200 prints as 1.50x.
void Summary() {
    std::printf("\nRaster summary, %d x %d pixels, one thread (best of the runs):\n", WIDTH, HEIGHT);
    std::printf("%-9s %12s %12s %7s %12s %7s %9s %9s %12s\n", "sheet", "libtiff", "our T.6", "ratio", "whole path",
                "ratio", "bits/px", "peak MB", "ImageStore");
    for (Sheet s : {Sheet::Gradient, Sheet::Grey50, Sheet::Drawing}) {
        const std::string n = SheetName(s);
        const double lib = gMpxPerSecond["libtiff " + n];
        const double ours = gMpxPerSecond["ours " + n];
        const double path = gMpxPerSecond["path " + n];
        std::printf("%-9s %8.0f Mpx %8.0f Mpx %6.2fx %8.0f Mpx %6.2fx %9.2f %9.1f %9.1f MB\n", n.c_str(), lib, ours,
                    lib > 0 ? ours / lib : 0.0, path, lib > 0 ? path / lib : 0.0, gBitsPerPixel[n],
                    gMemory[n].first, gMemory[n].second);
    }
}

}  // namespace

int main(int argc, char** argv) {
    // Iteration counts are fixed, so the library doesn't repeat these long runs to reach a minimum
    // time. The extra argument s is handed on to each benchmark function.
    for (Sheet s : {Sheet::Gradient, Sheet::Grey50, Sheet::Drawing}) {
        const std::string n = SheetName(s);
        benchmark::RegisterBenchmark(("T6Libtiff/" + n).c_str(), BM_T6Libtiff, s)
            ->Unit(benchmark::kMillisecond)->Iterations(3);
        benchmark::RegisterBenchmark(("T6Ours/" + n).c_str(), BM_T6Ours, s)->Unit(benchmark::kMillisecond)->Iterations(5);
        benchmark::RegisterBenchmark(("RasterPath/" + n).c_str(), BM_RasterPath, s)
            ->Unit(benchmark::kMillisecond)->Iterations(2);
    }
    benchmark::Initialize(&argc, argv);
    // Initialize has removed the options it knows from argv, so whatever remains is a mistake and
    // ends the program before any long run starts.
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    Summary();
    return 0;
}
