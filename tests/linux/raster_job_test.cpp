// A raster image through a whole RTL/GL2 job: the emulator places an image
// of one grey, the driver draws it at the next plot command, and every
// raster transfer in the job is cut out of the stream by its framing and
// decoded by libtiff. The decoded dots must be the dither of that grey:
// dot (x, y) when the level is 255 or the threshold M[y mod 16][(x + 8) mod
// 16] is at most the level, over the image's n device pixels, and blank in
// the padding after them.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/driver_core.h"
#include "base/output_buffer.h"
#include "host/image_source.h"
#include "plot/plot_geometry.h"
#include "plot/vector_state.h"
#include "raster/halftone.h"
#include "raster/raster_bands.h"
#include "settings/driver_settings.h"
#include "settings/tone_lut.h"
#include "tests/driver_fixture.h"
#include "tests/linux/t6_tiff_support.h"
#include "tests/settings_edit.h"

namespace {

using tifftest::DecodeBlock;
using tifftest::gTiffMessages;

struct Transfer {
    int32_t width = 0, height = 0;  // from "\e*r%dS" and "\e*r%dT"
    std::vector<uint8_t> block;     // the coded bytes after the 4-byte width
};

// The decimal number at job[at]; its digit count in `digits` (0: none).
int32_t Number(const std::string& job, size_t at, size_t& digits) {
    int32_t v = 0;
    digits = 0;
    while (at + digits < job.size() && job[at + digits] >= '0' && job[at + digits] <= '9' && digits < 9) {
        v = 10 * v + (job[at + digits] - '0');
        ++digits;
    }
    return v;
}

// Every raster transfer of an RTL/GL2 job, in order.
std::vector<Transfer> Transfers(const std::string& job, std::string& error) {
    std::vector<Transfer> out;
    size_t at = 0;
    while ((at = job.find("\x1b*r", at)) != std::string::npos) {
        size_t end = 0;
        Transfer t;
        t.width = Number(job, at + 3, end);
        if (end == 0 || job[at + 3 + end] != 'S') {  // "\e*rC" and the like
            at += 3;
            continue;
        }
        at += 3 + end + 1;
        if (job.compare(at, 3, "\x1b*r") != 0) {
            error = "no height after the width";
            return out;
        }
        t.height = Number(job, at + 3, end);
        at += 3 + end;
        const std::string head = "T\x1b*r1A\x1b*b8M\x1b*b";
        if (job.compare(at, head.size(), head) != 0) {
            error = "unexpected transfer header";
            return out;
        }
        at += head.size();
        const int32_t announced = Number(job, at, end);
        at += end;
        if (job[at] != 'W' || announced < 4 || at + 1 + announced > job.size()) {
            error = "bad byte count";
            return out;
        }
        const auto* p = reinterpret_cast<const uint8_t*>(job.data()) + at + 1;
        const int32_t width = (p[0] << 24) | (p[1] << 16) | (p[2] << 8) | p[3];
        if (width != t.width) {
            error = "the data's width differs from the S command";
            return out;
        }
        t.block.assign(p + 4, p + announced);
        out.push_back(t);
        at += 1 + announced;
    }
    return out;
}

class RasterJobTest : public DriverTest {
protected:
    void SetUp() override {
        DriverTest::SetUp();
        ResetImageSourceState();
        ASSERT_TRUE(HostBeginPlot(host));
        auto load = MakePlotCommand(29);
        PutI16(load.data(), 4, 3);
        ASSERT_EQ(Plot(load), 0);
        auto begin = MakePlotCommand(30);
        ASSERT_EQ(Plot(begin), 0);
        previousError = TIFFSetErrorHandler(tifftest::CollectMessage);
        previousWarning = TIFFSetWarningHandler(tifftest::CollectMessage);
        gTiffMessages.clear();
    }
    void TearDown() override {
        TIFFSetErrorHandler(previousError);
        TIFFSetWarningHandler(previousWarning);
        ResetImageSourceState();
        DriverTest::TearDown();
    }
    TIFFErrorHandler previousError = nullptr;
    TIFFErrorHandler previousWarning = nullptr;
};

TEST_F(RasterJobTest, AnImageOfOneGreyDecodesToItsDither) {
    struct Case {
        const char* name;
        int32_t width, height;  // of the destination rectangle, host steps
        bool banded;
    };
    // Bands come cheapest with short lines: about 24300 lines of P = 64
    // pass the band limit (432 bytes of estimate per line).
    const bool alongY = (gSettings.jobFlags & JOB_LONG_SHEET) != 0;
    const Case cases[] = {
        {"one block", 1200, 700, false},
        {"bands", alongY ? 42000 : 60, alongY ? 60 : 42000, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        host.job.clear();
        gTiffMessages.clear();
        const uint8_t grey = 100;
        PlacedImage spec;
        spec.x0 = 2000;
        spec.y0 = 3000;
        spec.x1 = 2000 + c.width;
        spec.y1 = 3000 + c.height;
        spec.width = 60;
        spec.height = 35;
        spec.kind = ImageKindCode::Colour;
        spec.pixels.assign(static_cast<size_t>(spec.width) * spec.height * 3, grey);
        ASSERT_TRUE(HostPlaceImage(host, spec));
        const int level = 255 - gToneLut[grey];  // the job's table, rebuilt at plot command 29
        auto penUp = MakePlotCommand(8);
        Plot(penUp);  // draws the image
        EXPECT_EQ(ImageSourceOutstandingReplies(), 0);
        EXPECT_TRUE(host.anomalies.empty());
        OutFlush();

        std::string error;
        const std::string job(host.job.begin(), host.job.end());
        const auto transfers = Transfers(job, error);
        ASSERT_TRUE(error.empty()) << error;
        ASSERT_FALSE(transfers.empty());
        EXPECT_EQ(transfers.size() > 1, c.banded);
        // The device pixels of a line: the image's line length at host
        // resolution times the step factor; the padding adds a word or more.
        const int32_t n = gRaster.devicePixels;
        ASSERT_GT(n, 0);
        int32_t y = 0;
        for (size_t b = 0; b < transfers.size(); ++b) {
            SCOPED_TRACE("transfer " + std::to_string(b));
            const Transfer& t = transfers[b];
            EXPECT_EQ(t.width, PaddedWidth(n));
            const auto rows = DecodeBlock(t.block, t.width, t.height);
            for (const auto& m : gTiffMessages) ADD_FAILURE() << "libtiff: " << m;
            ASSERT_EQ(static_cast<int32_t>(rows.size()), t.height);
            for (int32_t r = 0; r < t.height; ++r, ++y) {
                // The expected line: the dither row y mod 16 over n pixels.
                std::vector<uint8_t> expected(rows[r].size(), 0);
                for (int32_t x = 0; x < n; ++x) {
                    if (level == 255 || DitherMatrix16(y, (x + 8) % 16) <= level)
                        expected[x / 8] = static_cast<uint8_t>(expected[x / 8] | (0x80 >> (x % 8)));
                }
                ASSERT_EQ(rows[r], expected) << "line " << y;
            }
        }
        EXPECT_EQ(y, gRaster.expectedLines - (gRaster.dpi == 600 ? gRaster.stepFactor : 0))
            << "at 600 dpi the first line is never requested";
        EXPECT_NE(job.find("\x1b*rC\x1b%0BTR0;PA"), std::string::npos) << "the vector state comes back";
    }
    // The image alone puts marks on the sheet: the plot ends with the
    // epilogue that ejects it and closes the job.
    host.job.clear();
    auto end = MakePlotCommand(2);
    Plot(end);
    const std::string job(host.job.begin(), host.job.end());
    const std::string epilogue = ";PUSP0;PG;\x1b%-12345X\r\n";
    ASSERT_GE(job.size(), epilogue.size());
    EXPECT_EQ(job.substr(job.size() - epilogue.size()), epilogue);
}

uint32_t BE32At(const std::string& job, size_t at) {
    const auto* p = reinterpret_cast<const uint8_t*>(job.data()) + at;
    return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | p[3];
}

// The same in an NTRX+MMR job at 400 dpi: every image record that is not an
// erase block carries a band whose raster data libtiff decodes to the
// dither.
class NtrxRasterJobTest : public RasterJobTest {
protected:
    void SetUp() override {
        DriverTest::SetUp();
        ResetImageSourceState();
        ASSERT_TRUE(HostBeginPlot(host));
        auto load = MakePlotCommand(29);
        PutI16(load.data(), 4, 3);
        ASSERT_EQ(Plot(load), 0);
        EditSettings([](DriverSettings& s) {
            s.jobFlags = static_cast<uint16_t>((s.jobFlags & ~JOB_RES_MASK) | JOB_NTRX | JOB_RES_400);
        });
        auto begin = MakePlotCommand(30);
        ASSERT_EQ(Plot(begin), 0);
        previousError = TIFFSetErrorHandler(tifftest::CollectMessage);
        previousWarning = TIFFSetWarningHandler(tifftest::CollectMessage);
        gTiffMessages.clear();
    }
};

TEST_F(NtrxRasterJobTest, BandsDecodeToTheDither) {
    const uint8_t grey = 60;
    PlacedImage spec;
    const bool alongY = (gSettings.jobFlags & JOB_LONG_SHEET) != 0;
    spec.x0 = 1000;
    spec.y0 = 1000;
    // 22000 lines of P = 192 pass the band limit.
    spec.x1 = 1000 + (alongY ? 44000 : 300);
    spec.y1 = 1000 + (alongY ? 300 : 44000);
    spec.width = 10;
    spec.height = 10;
    spec.kind = ImageKindCode::Colour;
    spec.pixels.assign(300, grey);
    ASSERT_TRUE(HostPlaceImage(host, spec));
    const int level = 255 - gToneLut[grey];
    auto penUp = MakePlotCommand(8);
    Plot(penUp);
    OutFlush();
    const std::string job(host.job.begin(), host.job.end());
    const std::string header("\x9B\x5F\x00\x1A", 4);
    const std::string data("\x00\x01\x9B\x5D\x00\x02\x02\x07\x9B\x5C", 10);
    const int32_t n = gRaster.devicePixels;
    int32_t y = 0, bands = 0, erases = 0;
    for (size_t at = job.find(header); at != std::string::npos; at = job.find(header, at + 1)) {
        const int32_t width = static_cast<int32_t>(BE32At(job, at + 12));
        const int32_t height = static_cast<int32_t>(BE32At(job, at + 16));
        ASSERT_EQ(job.compare(at + 28, data.size(), data), 0) << "record at " << at;
        const uint32_t coded = BE32At(job, at + 38);
        ASSERT_LE(at + 42 + coded, job.size());
        if (width == 32 && height == 1) {
            ++erases;
            EXPECT_EQ(BE32At(job, at + 20), static_cast<uint32_t>(n));
            continue;
        }
        ++bands;
        EXPECT_EQ(width, PaddedWidth(n));
        EXPECT_EQ(BE32At(job, at + 20), static_cast<uint32_t>(width)) << "destination in 400-per-inch units";
        EXPECT_EQ(BE32At(job, at + 24), static_cast<uint32_t>(height));
        const std::vector<uint8_t> block(job.begin() + at + 42, job.begin() + at + 42 + coded);
        const auto rows = DecodeBlock(block, width, height);
        for (const auto& m : gTiffMessages) ADD_FAILURE() << "libtiff: " << m;
        ASSERT_EQ(static_cast<int32_t>(rows.size()), height);
        for (int32_t r = 0; r < height; ++r, ++y) {
            std::vector<uint8_t> expected(rows[r].size(), 0);
            for (int32_t x = 0; x < n; ++x) {
                if (level == 255 || DitherMatrix16(y, (x + 8) % 16) <= level)
                    expected[x / 8] = static_cast<uint8_t>(expected[x / 8] | (0x80 >> (x % 8)));
            }
            ASSERT_EQ(rows[r], expected) << "line " << y;
        }
    }
    EXPECT_GT(bands, 1);
    EXPECT_EQ(erases, bands) << "an opaque image erases under every band";
    EXPECT_EQ(y, gRaster.expectedLines) << "every line is requested in NTRX+MMR";
}

}  // namespace
