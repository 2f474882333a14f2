// The raster reader against libcups: pages of every raster type written by
// cupsRasterWriteHeader2/cupsRasterWritePixels (PWG raster, compressed by
// libcups), read back, give the lines written (16-bit samples in our byte
// order) and the headers libcups's own reader gives, byte for byte; the
// filter's forms refuse the types the filter does not print.
#include <cups/cups.h>
#include <cups/raster.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "apps/cups/raster_stream.h"

namespace {

struct TypeCase {
    const char* name;   // the PWG raster type
    bool filterTakes;   // a form the filter prints
};

constexpr TypeCase TYPES[] = {
    {"sgray_8", true}, {"srgb_8", true}, {"black_1", true}, {"black_8", true},
    {"cmyk_8", false}, {"sgray_16", false}, {"srgb_16", false},
};

// Lines that exercise the coder: runs of one repeated pixel (up to the
// 128-pixel limit and beyond), literal runs, lines repeated after each
// other, and the line's end inside a run.
std::vector<std::vector<uint8_t>> LinesOf(const cups_page_header2_t& h, unsigned seed) {
    const size_t bpl = h.cupsBytesPerLine, unit = std::max(1u, h.cupsBitsPerPixel / 8);
    std::vector<std::vector<uint8_t>> lines;
    auto next = [&seed] { return seed = seed * 1103515245u + 12345u, seed >> 16; };
    for (unsigned y = 0; y < h.cupsHeight; ++y) {
        if (y > 0 && next() % 4 == 0) {
            lines.push_back(lines.back());
            continue;
        }
        std::vector<uint8_t> line(bpl);
        for (size_t x = 0; x < bpl;) {
            const size_t run = std::min(bpl - x, unit * (1 + next() % 300));
            if (next() % 2 == 0) {
                std::vector<uint8_t> pixel(unit);
                for (auto& b : pixel) b = static_cast<uint8_t>(next());
                for (size_t i = 0; i < run; ++i) line[x + i] = pixel[i % unit];
            } else {
                for (size_t i = 0; i < run; ++i) line[x + i] = static_cast<uint8_t>(next());
            }
            x += run;
        }
        lines.push_back(line);
    }
    return lines;
}

std::string TempPath() {
    char path[] = "/tmp/raster_stream_test.XXXXXX";
    const int fd = mkstemp(path);
    if (fd >= 0) close(fd);
    return path;
}

TEST(RasterStream, ReadsBackWhatLibcupsWroteForEveryType) {
    for (const TypeCase& t : TYPES) {
        SCOPED_TRACE(t.name);
        const std::string path = TempPath();
        // Two pages of A6 at 72 dpi (298 x 420 pixels), the second with
        // other lines.
        std::vector<std::vector<std::vector<uint8_t>>> pages;
        cups_page_header2_t h;
        {
            const int fd = open(path.c_str(), O_WRONLY | O_TRUNC);
            cups_raster_t* out = cupsRasterOpen(fd, CUPS_RASTER_WRITE_PWG);
            ASSERT_NE(out, nullptr);
            ASSERT_TRUE(cupsRasterInitPWGHeader(&h, pwgMediaForPWG("iso_a6_105x148mm"), t.name, 72, 72, "one-sided",
                                                nullptr));
            for (unsigned page = 0; page < 2; ++page) {
                pages.push_back(LinesOf(h, 7 + page));
                ASSERT_TRUE(cupsRasterWriteHeader2(out, &h));
                for (auto& line : pages.back())
                    ASSERT_EQ(cupsRasterWritePixels(out, line.data(), h.cupsBytesPerLine), h.cupsBytesPerLine);
            }
            cupsRasterClose(out);
            close(fd);
        }
        for (const RasterPixels mode : {RasterPixels::FilterForms, RasterPixels::AnyChunked}) {
            SCOPED_TRACE(mode == RasterPixels::AnyChunked ? "any chunked pixels" : "the filter's forms");
            // libcups's reader, for the headers.
            const int cupsFd = open(path.c_str(), O_RDONLY);
            cups_raster_t* in = cupsRasterOpen(cupsFd, CUPS_RASTER_READ);
            ASSERT_NE(in, nullptr);
            const int fd = open(path.c_str(), O_RDONLY);
            RasterStream stream([fd](uint8_t* into, size_t count) { return read(fd, into, count); }, mode);
            RasterPage page;
            std::string error;
            if (mode == RasterPixels::FilterForms && !t.filterTakes) {
                EXPECT_EQ(stream.NextPage(page, error), RasterStream::Next::Failed);
                EXPECT_NE(error.find("is not taken"), std::string::npos) << error;
                cupsRasterClose(in);
                close(cupsFd);
                close(fd);
                continue;
            }
            for (const auto& lines : pages) {
                ASSERT_EQ(stream.NextPage(page, error), RasterStream::Next::Page) << error;
                EXPECT_EQ(stream.version(), 2);
                EXPECT_TRUE(stream.swapped());  // PWG raster is big-endian
                // The header as libcups reads it, byte for byte.
                ASSERT_EQ(stream.hostHeader().size(), sizeof h);
                cups_page_header2_t read{};
                ASSERT_TRUE(cupsRasterReadHeader2(in, &read));
                EXPECT_EQ(std::memcmp(stream.hostHeader().data(), &read, sizeof read), 0);
                std::vector<uint8_t> skip(read.cupsBytesPerLine);
                for (unsigned y = 0; y < read.cupsHeight; ++y) cupsRasterReadPixels(in, skip.data(), read.cupsBytesPerLine);
                std::vector<uint8_t> line(page.format.bytesPerLine);
                for (size_t y = 0; y < lines.size(); ++y) {
                    ASSERT_TRUE(stream.ReadLine(line.data(), error)) << "line " << y << ": " << error;
                    ASSERT_EQ(line, lines[y]) << "line " << y;
                }
                EXPECT_FALSE(stream.ReadLine(line.data(), error));
            }
            EXPECT_EQ(stream.NextPage(page, error), RasterStream::Next::End) << error;
            cupsRasterClose(in);
            close(cupsFd);
            close(fd);
        }
        std::remove(path.c_str());
    }
}

}  // namespace
