// The stored 40-byte settings block, whatever the host's store holds,
// followed by a small plot: the configuration (request 21 restores the
// block), the plot set-up, vectors, a filled polygon, a colour and a
// bi-level image, the end of the plot. The bytes after the block choose a
// few details of the plot (now and then the driver's defaults instead of
// the block, or steps per inch of the input's own). Every raster block of
// the job must decode with libtiff.

#include "fuzz/fuzz_host.h"

namespace {

using namespace fuzzhost;

void Plot(HostEmulator& host, int code, void (*fill)(std::vector<uint8_t>&) = nullptr) {
    std::vector<uint8_t> rec = MakePlotCommand(code);
    if (fill != nullptr) fill(rec);
    CallPlot(host, rec);
}

void Point(HostEmulator& host, int code, uint16_t x, uint16_t y) {
    std::vector<uint8_t> rec = MakePlotCommand(code);
    PutU16(rec.data(), 4, x);
    PutU16(rec.data(), 6, y);
    CallPlot(host, rec);
}

PlacedImage SmallImage(bool colour, int32_t x0, int32_t y0) {
    PlacedImage image;
    image.x0 = x0;
    image.y0 = y0;
    image.x1 = x0 + 120;
    image.y1 = y0 + 90;
    image.width = 8;
    image.height = 6;
    image.kind = colour ? ImageKindCode::Colour : ImageKindCode::BiLevel;
    image.transparent = !colour;
    for (int i = 0; i < 8 * 6; ++i) {
        if (colour) {
            image.pixels.push_back(static_cast<uint8_t>(i * 5));
            image.pixels.push_back(static_cast<uint8_t>(255 - i * 5));
            image.pixels.push_back(static_cast<uint8_t>(i * 11));
        } else {
            image.pixels.push_back(static_cast<uint8_t>((i / 3) & 1));
        }
    }
    return image;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < SETTINGS_SIZE) return 0;
    FuzzedDataProvider in(data + SETTINGS_SIZE, size - SETTINGS_SIZE);
    HostEmulator host;
    // Settings can make the small image of the plot a large one (a fine
    // resolution, few host steps an inch): an 8 MB cap keeps such a run
    // short, the larger ones being exercised as refusals.
    if (!StartDriver(host, size_t{8} << 20)) return 0;
    host.storeMemory.assign(data, data + SETTINGS_SIZE);
    const std::vector<uint8_t> reply = HostConfigure(host, in.ConsumeIntegralInRange<int>(0, 7) == 7);
    double steps = reply.empty() ? 1016.0 : GetF64(reply.data(), 24);
    if (in.ConsumeIntegralInRange<int>(0, 7) == 7) steps = in.ConsumeFloatingPoint<double>();

    Plot(host, 49, [](std::vector<uint8_t>& r) { PutI16(r.data(), 4, 1), r[7] = 2; });
    Plot(host, 36, [](std::vector<uint8_t>& r) { PutI16(r.data(), 4, 8); });
    Plot(host, 29, [](std::vector<uint8_t>& r) { PutI16(r.data(), 4, 3); });
    Plot(host, 46);
    static double gSteps;
    gSteps = steps;
    Plot(host, 48, [](std::vector<uint8_t>& r) {
        PutF64(r.data(), 9, 1e9);
        PutF64(r.data(), 17, 1e9);
        PutF64(r.data(), 41, gSteps);
        PutF64(r.data(), 49, gSteps);
    });
    Plot(host, 30);
    Plot(host, 5, [](std::vector<uint8_t>& r) { PutU16(r.data(), 4, 3); });
    Plot(host, 7, [](std::vector<uint8_t>& r) { PutU16(r.data(), 4, 2); });
    Plot(host, 41, [](std::vector<uint8_t>& r) { PutF64(r.data(), 4, 0.02); });
    Point(host, 3, 10, 10);
    Point(host, 4, 400, 10);
    Point(host, 4, 400, 300);
    Plot(host, 33, [](std::vector<uint8_t>& r) {
        PutI16(r.data(), 6, 9);
        PutI16(r.data(), 10, 3);
        const uint16_t pts[] = {50, 50, 200, 50, 120, 180};
        for (int i = 0; i < 6; ++i) PutU16(r.data(), 12 + 2 * i, pts[i]);
    });
    HostPlaceImage(host, SmallImage(true, 20, 20));
    Point(host, 3, 500, 500);
    HostPlaceImage(host, SmallImage(false, 200, 40));
    Point(host, 4, 600, 520);
    Plot(host, 2);
    Finish(host);
    return 0;
}
