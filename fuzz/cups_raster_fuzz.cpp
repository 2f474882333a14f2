// The CUPS raster filter (RunRasterFilter, the code of rastertowfdrv) on a
// mutated raster stream. The first byte chooses the job: bit 0 NTRX+MMR,
// bit 1 150 copies (jobs of 99 and 51 made from one page), bit 2 a 10 mm
// margin, bit 3 a title that needs cutting; the rest is the raster stream.
// Every refusal must be an "ERROR:" line with exit status 1; a run that
// ends 0 must have written jobs that wfview's reader reads whole (every T.6
// block decoded by libtiff). Streams whose pages are large for a fuzzing
// run (more than 8 million pixels, or more than 3 pages) are passed over,
// after the reader has looked at their headers.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "apps/cups/raster_filter.h"
#include "apps/wfview/job_reader.h"
#include "base/alloc.h"
#include "entry/entry.h"

namespace {

constexpr uint64_t MAX_PAGE_PIXELS = 8u << 20;
constexpr int MAX_PAGES = 3;
constexpr size_t ALLOC_CAP = size_t{48} << 20;

RasterRead FromMemory(const uint8_t* data, size_t size, size_t& at) {
    return [data, size, &at](uint8_t* into, size_t count) -> ssize_t {
        const size_t n = std::min(count, size - at);
        std::memcpy(into, data + at, n);
        at += n;
        return static_cast<ssize_t>(n);
    };
}

// The headers only: false when a page is too large for a fuzzing run.
bool SmallEnough(const uint8_t* data, size_t size) {
    size_t at = 0;
    RasterStream scan(FromMemory(data, size, at));
    RasterPage page;
    std::string error;
    for (int pages = 0; scan.NextPage(page, error) == RasterStream::Next::Page;) {
        if (++pages > MAX_PAGES || uint64_t{page.format.width} * page.format.height > MAX_PAGE_PIXELS) return false;
    }
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    const uint8_t choice = data[0];
    ++data, --size;
    if (!SmallEnough(data, size)) return 0;

    ResetAllModuleState();
    SetAllocLimit(ALLOC_CAP);
    FilterArgs args;
    args.title = (choice & 8) != 0 ? std::string(80, 'T') + "\"\x01\xc3\xa8" : "fuzz";
    args.copies = (choice & 2) != 0 ? "150" : "1";
    if ((choice & 1) != 0) args.options += "WfLanguage=NTRX ";
    if ((choice & 4) != 0) args.options += "WfMargin=10 ";
    size_t at = 0;
    std::vector<uint8_t> out;
    std::vector<std::string> lines;
    FilterIo io;
    io.input = FromMemory(data, size, at);
    io.output = [&out](const uint8_t* bytes, size_t count) {
        out.insert(out.end(), bytes, bytes + count);
        return true;
    };
    io.message = [&lines](const std::string& line) { lines.push_back(line); };
    const int status = RunRasterFilter(args, io);

    int errors = 0;
    for (const std::string& line : lines) errors += line.rfind("ERROR: ", 0) == 0 ? 1 : 0;
    if (status != 0 && status != 1) std::abort();
    if ((status == 1) != (errors == 1)) std::abort();  // a refusal is one ERROR: line
    if (status == 0 && !out.empty()) {
        wfview::ReadOptions options;
        options.decodeRaster = true;
        wfview::Job job;
        if (!wfview::ReadJob(out.data(), out.size(), options, job).ok) std::abort();
    }
    SetAllocLimit(0);
    ResetAllModuleState();
    return 0;
}
