// The page module (apps/cups/page_driver.h) as the filter and the printer
// application use it: a page's lines handed in one at a time, its job read
// back from the sink and decoded by libtiff. Pages of numbered lines (each
// line carries its number in its first 48 pixels, the number and its
// complement, each bit `cell` pixels wide) show every line arriving once,
// in order; the sink, the cancel check and the refusals are the contract's.
#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <string>
#include <vector>

#include "apps/cups/page_driver.h"
#include "tests/linux/cups_support.h"

namespace {

using namespace cupstest;

constexpr int BITS = 24;

// Line y of a numbered 1-bit page (1 = black), `cell` lines and pixels a bit.
std::vector<uint8_t> NumberedLine(uint32_t width, uint32_t y, int cell) {
    std::vector<uint8_t> line((width + 7) / 8, 0);
    const uint32_t n = y / static_cast<uint32_t>(cell);
    const auto set = [&](uint32_t px) {
        if (px < width) line[px / 8] |= static_cast<uint8_t>(0x80 >> (px % 8));
    };
    for (int k = 0; k < BITS; ++k) {
        const bool one = ((n >> (BITS - 1 - k)) & 1) != 0;
        for (int j = 0; j < cell; ++j) set(static_cast<uint32_t>((one ? k : k + BITS) * cell + j));
    }
    return line;
}

long NumberOf(const PackedBitmap& b, int r, int cell) {
    long n = 0, inverse = 0;
    for (int k = 0; k < BITS; ++k) {
        n = (n << 1) | b.Pixel(r, k * cell);
        inverse = (inverse << 1) | b.Pixel(r, (k + BITS) * cell);
    }
    return (n ^ inverse) == (1L << BITS) - 1 ? n : -1;
}

struct PageRun {
    bool begun = false, ended = false;
    std::string error;
    PagePlan plan;
    std::string job;
    int sinkCalls = 0;
};

// One page of `format` through a fresh module; `lines` lines given (all by
// default).
PageRun PrintPage(const PageJobSetup& setup, const PageFormat& format, int cell, int64_t lines = -1,
              PageDriver::CancelCheck cancel = {}, int failSinkAt = 0) {
    PageRun run;
    std::string error;
    auto driver = PageDriver::Open(
        setup,
        [&run, failSinkAt](const uint8_t* bytes, size_t count) {
            if (++run.sinkCalls == failSinkAt) return false;
            run.job.append(reinterpret_cast<const char*>(bytes), count);
            return true;
        },
        cancel, error);
    if (driver == nullptr) {
        run.error = error;
        return run;
    }
    run.begun = driver->BeginPage(format, run.error, &run.plan);
    if (!run.begun) return run;
    const uint32_t count = lines < 0 ? format.height : static_cast<uint32_t>(lines);
    for (uint32_t y = 0; y < count; ++y) {
        const std::vector<uint8_t> line = NumberedLine(format.width, y, cell);
        if (!driver->WriteLine(line.data())) break;
    }
    run.ended = driver->EndPage(run.error);
    return run;
}

// A 1-bit page of a paper row's PPD size at `dpi`.
PageFormat Format(const char* sizeName, double widthInches, double lengthInches, uint32_t dpi) {
    PageFormat f;
    f.pixels = PagePixels::Black1;
    f.dpiX = f.dpiY = dpi;
    f.widthPoints = widthInches * 72;
    f.lengthPoints = lengthInches * 72;
    f.width = static_cast<uint32_t>(std::lround(widthInches * dpi));
    f.height = static_cast<uint32_t>(std::lround(lengthInches * dpi));
    f.bytesPerLine = (f.width + 7) / 8;
    f.sizeName = sizeName;
    return f;
}

// The numbers the job's device lines carry, and how often.
std::map<long, int> JobNumbers(const std::string& job, bool ntrx, int cell, std::string& problem) {
    const PackedBitmap decoded = DecodeBandsPacked(ntrx ? NtrxBands(job) : RtlBands(job), problem);
    std::map<long, int> seen;
    long previous = -1;
    for (int r = 0; r < decoded.height; ++r) {
        const long n = NumberOf(decoded, r, cell);
        if (n < 0) {
            if (problem.empty()) problem = "device line " + std::to_string(r) + " carries no number";
            continue;
        }
        if (n < previous && problem.empty()) problem = "device line " + std::to_string(r) + " goes back";
        previous = n;
        ++seen[n];
    }
    return seen;
}

TEST(PageDriver, EveryLineOnceAtTheGridTheSheetTakes) {
    struct Case {
        const char* name;
        PageFormat format;
        const char* options;  // WfLanguage
        int cell;             // the page's cell
        int deviceCell;       // pixels and lines a number takes on the sheet
        double sheetDpi;
    };
    const Case cases[] = {
        {"A4, RTL/GL2, 600 dpi", Format("A4", 8.266, 11.68, 600), "RTL", 1, 1, 600},
        {"A1, NTRX+MMR, 400 dpi", Format("A1", 23.36, 33.12, 400), "NTRX", 1, 1, 400},
        {"A1, NTRX+MMR, 600 dpi taken as 400", Format("A1", 23.36, 33.12, 600), "NTRX", 3, 2, 400},
        {"A1, NTRX+MMR, 300 dpi taken as 400", Format("A1", 23.36, 33.12, 300), "NTRX", 3, 4, 400},
        {"36 x 100 in, RTL/GL2, 200 dpi", Format("Custom.2592x7200", 36, 100, 200), "RTL", 2, 2, 100},
        {"36 x 30 in (wider than long), RTL/GL2, 300 dpi", Format("Custom.2592x2160", 36, 30, 300), "RTL", 1, 1, 300},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PageJobSetup setup;
        setup.options = {{"WfLanguage", c.options}};
        const PageRun run = PrintPage(setup, c.format, c.cell);
        ASSERT_TRUE(run.begun) << run.error;
        ASSERT_TRUE(run.ended) << run.error;
        EXPECT_EQ(run.plan.sheetDpi, c.sheetDpi);
        std::string problem;
        const std::map<long, int> seen = JobNumbers(run.job, std::string(c.options) == "NTRX", c.deviceCell, problem);
        EXPECT_EQ(problem, "");
        ASSERT_FALSE(seen.empty());
        EXPECT_EQ(seen.begin()->first, 0);
        EXPECT_EQ(seen.rbegin()->first + 1, static_cast<long>(seen.size())) << "no number lost";
        const int perNumber = c.deviceCell * (c.cell == c.deviceCell ? 1 : 1);
        for (const auto& [n, count] : seen) {
            if (n == seen.rbegin()->first) continue;  // the last may be cut
            EXPECT_EQ(count, perNumber) << "number " << n;
        }
    }
}

TEST(PageDriver, TheSinkTheCancelAndTheRefusals) {
    const PageFormat a4 = Format("A4", 8.266, 11.68, 200);
    PageJobSetup setup;
    // A device that fails: the page stops and says so; nothing more is
    // handed after the refused bytes.
    PageRun run = PrintPage(setup, a4, 1, -1, {}, 1);
    EXPECT_TRUE(run.begun);
    EXPECT_FALSE(run.ended);
    EXPECT_EQ(run.error, "the device failed (the job's bytes could not be sent)");
    EXPECT_EQ(run.sinkCalls, 1);
    EXPECT_TRUE(run.job.empty());
    // Cancelled at the hundredth line: nothing reaches the sink.
    int checks = 0;
    run = PrintPage(setup, a4, 1, -1, [&checks] { return ++checks > 100; });
    EXPECT_FALSE(run.ended);
    EXPECT_EQ(run.error, "the job was cancelled");
    EXPECT_TRUE(run.job.empty());
    // A page that ends early: a failure, nothing sent.
    run = PrintPage(setup, a4, 1, 500);
    EXPECT_FALSE(run.ended);
    EXPECT_EQ(run.error, "the page ended after 500 of its 2336 lines");
    EXPECT_TRUE(run.job.empty());
    EXPECT_EQ(run.sinkCalls, 0);
    // Formats refused before any work.
    struct Bad {
        const char* name;
        PageFormat format;
        const char* error;
    };
    PageFormat wide = a4;
    wide.width = 0x7fffffff;
    wide.bytesPerLine = 0x10000000;
    PageFormat shortLines = a4;
    shortLines.bytesPerLine -= 1;
    PageFormat notSquare = a4;
    notSquare.dpiY = 400;
    notSquare.height *= 2;  // its size at 200 x 400 dpi
    PageFormat a5 = Format("", 5.83, 8.27, 200);
    const Bad bad[] = {
        {"a width its size does not have", wide, "the page has 2147483647 x 2336 pixels"},
        {"lines shorter than the width", shortLines, "a line of 1653 pixels has 207 bytes, not 206"},
        {"a resolution that is not square", notSquare, "is not square"},
        {"a size no row has", a5, "is not in the printer's paper table"},
    };
    for (const Bad& b : bad) {
        SCOPED_TRACE(b.name);
        run = PrintPage(setup, b.format, 1);
        EXPECT_FALSE(run.begun);
        EXPECT_NE(run.error.find(b.error), std::string::npos) << run.error;
        EXPECT_EQ(run.sinkCalls, 0);
    }
    // A setup refused at Open.
    setup.copies = 0;
    run = PrintPage(setup, a4, 1);
    EXPECT_EQ(run.error, "the copies must be 1 to 9999, not 0");
}

TEST(PageDriver, StreamedPagesReachTheSinkAsTheDriverWritesThem) {
    PageJobSetup setup;
    setup.wholePages = false;
    const PageRun streamed = PrintPage(setup, Format("A1", 23.36, 33.12, 200), 1);
    ASSERT_TRUE(streamed.ended) << streamed.error;
    setup.wholePages = true;
    const PageRun whole = PrintPage(setup, Format("A1", 23.36, 33.12, 200), 1);
    ASSERT_TRUE(whole.ended) << whole.error;
    EXPECT_EQ(streamed.job, whole.job) << "the same bytes";
    EXPECT_GT(streamed.sinkCalls, 1) << "in parts";
    EXPECT_EQ(whole.sinkCalls, 1) << "whole";
}

}  // namespace
