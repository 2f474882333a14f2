// Raster band transfer: both framings byte for byte, band cutting and the
// moves between bands, the resolution text, and buffer failures.
#include <string>
#include <vector>

#include "base/alloc.h"
#include "raster/halftone.h"
#include "raster/raster_bands.h"
#include "raster/t6_encoder.h"
#include "settings/driver_settings.h"
#include "tests/driver_fixture.h"

namespace {

using Bytes = std::vector<uint8_t>;

Bytes B(const std::string& s) { return Bytes(s.begin(), s.end()); }
Bytes Cat(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}
Bytes BE32(uint32_t v) { return {uint8_t(v >> 24), uint8_t(v >> 16), uint8_t(v >> 8), uint8_t(v)}; }

int CountOf(const Bytes& hay, const Bytes& needle) {
    int n = 0;
    for (auto it = hay.begin(); (it = std::search(it, hay.end(), needle.begin(), needle.end())) != hay.end(); ++it) ++n;
    return n;
}

class RasterBandsTest : public DriverTest {
protected:
    // Stores `lines` host lines of `length` pixels, pixel x black when
    // black(x, line).
    void StoreLines(int32_t length, int32_t lines, bool (*black)(int32_t, int32_t)) {
        std::vector<uint8_t> row(static_cast<size_t>(length));
        for (int32_t y = 0; y < lines; ++y) {
            for (int32_t x = 0; x < length; ++x) row[x] = black(x, y) ? 1 : 0;
            ASSERT_EQ(ConvertImageRow(length, row.data(), true, 0, 0, 0), 0);
        }
    }
};

bool First8(int32_t x, int32_t) { return x < 8; }
bool Sparse(int32_t x, int32_t y) { return (x + 7 * y) % 997 == 0; }

TEST_F(RasterBandsTest, RtlBlockOfOneLine) {
    EXPECT_EQ(SelectResolution(JOB_RES_600, RtlRasterFraming), 600);
    ASSERT_EQ(RasterBegin(8, 1, false, RtlRasterFraming, 0, 0, 1, false), 0);
    StoreLines(8, 1, First8);
    ASSERT_EQ(SendRaster(), 0);
    RasterEnd();
    const Bytes expected = Cat({B("\x1b%1A\x1b&a0N\x1b*t600R"), B("\x1b*r64S\x1b*r1T\x1b*r1A\x1b*b8M\x1b*b10W"),
                                {0x00, 0x00, 0x00, 0x40, 0x26, 0xA2, 0xC0, 0x04, 0x00, 0x40},
                                B("\x1b*rC\x1b%0B")});
    EXPECT_EQ(host.job, expected);
    EXPECT_EQ(gHalftone.imageStore, nullptr) << "RasterEnd frees the buffers";
    EXPECT_EQ(gRaster.workArea, nullptr);
}

TEST_F(RasterBandsTest, ResolutionText) {
    // Before any image the text is 22 spaces, and a code that is none of
    // the four changes nothing.
    EXPECT_EQ(SelectResolution(0, RtlRasterFraming), 0);
    ASSERT_EQ(RasterBegin(8, 1, false, RtlRasterFraming, 0, 0, 1, false), 0);
    EXPECT_EQ(host.job, Cat({B("\x1b%1A\x1b&a0N"), B(std::string(22, ' '))}));
    RasterEnd();
    struct Case {
        uint16_t flags;
        bool ntrx;
        int dpi;
        const char* text;
    };
    const Case cases[] = {
        {JOB_RES_300, false, 300, "\x1b*t300R"}, {JOB_RES_200, false, 200, "\x1b*t200R"},
        {JOB_RES_MASK, false, 200, "\x1b*t200R"}, {JOB_RES_400, true, 400, "\x1b*t200R"},
        {JOB_RES_400 | JOB_NTRX, false, 400, "\x1b*t400R"}, {JOB_RES_600, false, 600, "\x1b*t600R"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text + 1);
        EXPECT_EQ(SelectResolution(c.flags, c.ntrx ? NtrxRasterFraming : RtlRasterFraming), c.dpi);
        EXPECT_STREQ(gRaster.resolutionText, c.text);
    }
}

TEST_F(RasterBandsTest, OneBlockBelowTheBandLimit) {
    // 1000 lines of P = 4096: 1000 x 612 x 4 bytes, one block, no move.
    SelectResolution(JOB_RES_600, RtlRasterFraming);
    ASSERT_EQ(RasterBegin(4064, 1000, false, RtlRasterFraming, 0, 0, 1, false), 0);
    StoreLines(4064, 1000, Sparse);
    ASSERT_EQ(SendRaster(), 0);
    RasterEnd();
    EXPECT_EQ(CountOf(host.job, B("\x1b*r1000T")), 1);
    EXPECT_EQ(CountOf(host.job, B("\x1b*r4096S")), 1);
    EXPECT_EQ(CountOf(host.job, B("PR")), 0);
}

TEST_F(RasterBandsTest, BandHeights) {
    struct Case {
        int32_t lines, band;
    };
    const Case cases[] = {{5000, 160}, {1024, 32}, {1056, 64}, {31, 32}, {1, 32}, {40000, 1280}};
    for (const Case& c : cases) EXPECT_EQ(BandLines(c.lines), c.band) << c.lines << " lines";
}

TEST_F(RasterBandsTest, RtlBandsAndMoves) {
    // 5000 lines of P = 8192: 31 bands of 160 lines, a last band of 40, 31
    // moves of trunc(160 / 600 * 1016) = 270 along the line direction.
    struct Case {
        const char* name;
        bool linesAlongY;
        const char* move;
    };
    const Case cases[] = {{"lines along x", false, "PR0,270"}, {"lines along y", true, "PR270,0"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        host.job.clear();
        SelectResolution(JOB_RES_600, RtlRasterFraming);
        ASSERT_EQ(RasterBegin(8160, 5000, false, RtlRasterFraming, 0, 0, 1, c.linesAlongY), 0);
        StoreLines(8160, 5000, Sparse);
        ASSERT_EQ(SendRaster(), 0);
        RasterEnd();
        EXPECT_EQ(CountOf(host.job, B("\x1b*r8192S")), 32);
        EXPECT_EQ(CountOf(host.job, B("\x1b*r160T")), 31);
        EXPECT_EQ(CountOf(host.job, B("\x1b*r40T")), 1);
        EXPECT_EQ(CountOf(host.job, B(c.move)), 31);
        EXPECT_EQ(CountOf(host.job, B("\x1b*rC\x1b%0B")), 32);
        EXPECT_EQ(CountOf(host.job, B("\x1b%1A\x1b&a0N\x1b*t600R")), 32);
        const Bytes move = Cat({B("\x1b*rC\x1b%0B"), B(c.move), B("\x1b%1A\x1b&a0N\x1b*t600R\x1b*r8192S\x1b*r160T")});
        EXPECT_EQ(CountOf(host.job, move), 30) << "each move sits between two bands of 160";
    }
}

TEST_F(RasterBandsTest, NtrxBandsAt200Dpi) {
    // P = 4096 and 5000 lines at 200 dpi: bands of 160 lines announced as
    // 8192 x 320 (400-per-inch units), the origin moving by 320.
    for (bool transparent : {false, true}) {
        SCOPED_TRACE(transparent ? "transparent" : "opaque");
        host.job.clear();
        SelectResolution(JOB_RES_200, NtrxRasterFraming);
        ASSERT_EQ(RasterBegin(4064, 5000, transparent, NtrxRasterFraming, 1000, 2000, 1, false), 0);
        StoreLines(4064, 5000, Sparse);
        ASSERT_EQ(SendRaster(), 0);
        RasterEnd();
        const Bytes first = Cat({{0x9B, 0x5F, 0x00, 0x1A}, BE32(1000), BE32(2000), BE32(4096), BE32(160), BE32(8192),
                                 BE32(320), {0x00, 0x01, 0x9B, 0x5D, 0x00, 0x02, 0x02, 0x07, 0x9B, 0x5C}});
        const Bytes second = Cat({{0x9B, 0x5F, 0x00, 0x1A}, BE32(1000), BE32(2320), BE32(4096), BE32(160)});
        const Bytes erase = Cat({{0x9B, 0x5F, 0x00, 0x1A}, BE32(1000), BE32(2000), BE32(32), BE32(1), BE32(8128),
                                 BE32(320), {0x00, 0x01, 0x9B, 0x5D, 0x00, 0x02, 0x02, 0x07, 0x9B, 0x5C}, BE32(4),
                                 {0x80, 0x08, 0x00, 0x80, 0x9B, 0x5D, 0x00, 0x02, 0x02, 0x00, 0x9B, 0x5E, 0x00, 0x02,
                                  0x00, 0x01, 0x9B, 0x52, 0x00, 0x02, 0x00, 0x00}});
        EXPECT_EQ(CountOf(host.job, first), 1);
        EXPECT_EQ(CountOf(host.job, second), 1);
        EXPECT_EQ(CountOf(host.job, {0x9B, 0x5F, 0x00, 0x1A}), transparent ? 32 : 64);
        EXPECT_EQ(CountOf(host.job, erase), transparent ? 0 : 1);
        // The job opens with the 200 dpi resolution record; it ends with
        // raster-op 0 and the 400 dpi record whatever the resolution.
        const Bytes open = {0x9B, 0x52, 0x00, 0x02, 0x00, 0x00};
        ASSERT_GE(host.job.size(), 12u);
        EXPECT_TRUE(std::equal(open.begin(), open.end(), host.job.begin()));
        const Bytes end = {0x9B, 0x5D, 0x00, 0x02, 0x02, 0x00, 0x9B, 0x52, 0x00, 0x02, 0x00, 0x01};
        EXPECT_TRUE(std::equal(end.begin(), end.end(), host.job.end() - 12));
    }
}

TEST_F(RasterBandsTest, NtrxOneBlockAt400Dpi) {
    SelectResolution(JOB_RES_400, NtrxRasterFraming);
    ASSERT_EQ(RasterBegin(8, 1, false, NtrxRasterFraming, 7, 9, 1, true), 0);
    StoreLines(8, 1, First8);
    ASSERT_EQ(SendRaster(), 0);
    RasterEnd();
    const Bytes expected = Cat({
        {0x9B, 0x52, 0x00, 0x02, 0x00, 0x01},  // resolution 400
        // the erase block under the band: 32 x 1 stretched over 8 x 1
        {0x9B, 0x5F, 0x00, 0x1A}, BE32(7), BE32(9), BE32(32), BE32(1), BE32(8), BE32(1),
        {0x00, 0x01, 0x9B, 0x5D, 0x00, 0x02, 0x02, 0x07, 0x9B, 0x5C}, BE32(4), {0x80, 0x08, 0x00, 0x80},
        {0x9B, 0x5D, 0x00, 0x02, 0x02, 0x00, 0x9B, 0x5E, 0x00, 0x02, 0x00, 0x01, 0x9B, 0x52, 0x00, 0x02, 0x00, 0x01},
        // the band
        {0x9B, 0x5F, 0x00, 0x1A}, BE32(7), BE32(9), BE32(64), BE32(1), BE32(64), BE32(1),
        {0x00, 0x01, 0x9B, 0x5D, 0x00, 0x02, 0x02, 0x07, 0x9B, 0x5C}, BE32(6), {0x26, 0xA2, 0xC0, 0x04, 0x00, 0x40},
        // the end
        {0x9B, 0x5D, 0x00, 0x02, 0x02, 0x00, 0x9B, 0x52, 0x00, 0x02, 0x00, 0x01},
    });
    EXPECT_EQ(host.job, expected);
}

TEST_F(RasterBandsTest, NoStoredLineFramesNothing) {
    SelectResolution(JOB_RES_400, RtlRasterFraming);
    ASSERT_EQ(RasterBegin(100, 10, false, RtlRasterFraming, 0, 0, 1, false), 0);
    host.job.clear();
    EXPECT_EQ(SendRaster(), 0);
    EXPECT_TRUE(host.job.empty());
    RasterEnd();
    EXPECT_EQ(host.job, B("\x1b*rC\x1b%0B"));
}

TEST_F(RasterBandsTest, BufferFailures) {
    SelectResolution(JOB_RES_400, RtlRasterFraming);
    // RasterBegin: nothing written, nothing held, and RasterEnd adds nothing.
    for (int n = 1; n <= 6; ++n) {
        SCOPED_TRACE(n);
        host.job.clear();
        SetAllocFailure(n);
        EXPECT_EQ(RasterBegin(100, 10, false, RtlRasterFraming, 0, 0, 1, false), RASTER_ERR_NO_MEMORY);
        SetAllocFailure(0);
        EXPECT_FALSE(gRaster.rasterOpen);
        EXPECT_EQ(gHalftone.imageStore, nullptr);
        RasterEnd();
        EXPECT_TRUE(host.job.empty());
    }
    // SendRaster's work area (the 7th allocation) and output area (the 8th).
    for (int n = 7; n <= 8; ++n) {
        SCOPED_TRACE(n);
        host.job.clear();
        SetAllocFailure(n);
        ASSERT_EQ(RasterBegin(100, 10, false, RtlRasterFraming, 0, 0, 1, false), 0);
        StoreLines(100, 10, Sparse);
        EXPECT_EQ(SendRaster(), RASTER_ERR_NO_MEMORY);
        SetAllocFailure(0);
        RasterEnd();
        EXPECT_EQ(host.job, Cat({B("\x1b%1A\x1b&a0N\x1b*t400R\x1b*rC\x1b%0B")})) << "no block, raster mode closed";
        EXPECT_EQ(gRaster.workArea, nullptr);
    }
}

TEST_F(RasterBandsTest, BlocksOfAnImageDecodeAgainstAWhiteStart) {
    // Two bands of one image code like two images: each block starts
    // against an all-white reference line (the second band's first line is
    // coded as if nothing were above it).
    SelectResolution(JOB_RES_600, RtlRasterFraming);
    ASSERT_EQ(RasterBegin(8160, 5000, false, RtlRasterFraming, 0, 0, 1, false), 0);
    StoreLines(8160, 5000, [](int32_t x, int32_t) { return x < 8; });
    ASSERT_EQ(SendRaster(), 0);
    RasterEnd();
    // Every band of identical lines "pixels 0..7 black" starts with the
    // same first line code: 001, white 0, black 8 (26 A2 ...).
    EXPECT_EQ(CountOf(host.job, Cat({{0x00, 0x00, 0x20, 0x00, 0x26, 0xA2}})), 32);
}

}  // namespace
