// Raster line conversion: the dither matrix and masks, grey levels, the
// tone table, transparency, pixel and line repetition, and the buffers.
#include <gtest/gtest.h>

#include <bit>
#include <cstring>
#include <set>
#include <vector>

#include "driver/alloc.h"
#include "driver/driver_core.h"
#include "raster/halftone.h"
#include "settings/tone_lut.h"

namespace {

class HalftoneTest : public ::testing::Test {
protected:
    void SetUp() override { ResetAllModuleState(); }
    void TearDown() override { ResetHalftoneState(); }
};

bool StoredPixel(int32_t line, int32_t x) {
    const uint8_t* p = StoredLine(line);
    uint32_t w;
    std::memcpy(&w, p + 4 * (x / 32), 4);
    return (w >> (31 - x % 32)) & 1u;
}

void IdentityToneLut() {
    const int levels[5] = {0, 64, 128, 192, 255};
    RebuildToneLut(levels);
}

// Sixteen lines of one colour, 16 pixels each: the dots of one dither cell.
int DotsOfColour(uint8_t r, uint8_t g, uint8_t b, bool transparent = false) {
    EXPECT_EQ(HalftoneBegin(16, 16, 1, transparent), 0);
    std::vector<uint8_t> line;
    for (int i = 0; i < 16; ++i) line.insert(line.end(), {r, g, b});
    for (int y = 0; y < 16; ++y) EXPECT_EQ(ConvertImageRow(16, line.data(), false, 0, 0, 0), 0);
    int dots = 0;
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x) dots += StoredPixel(y, x);
    return dots;
}

TEST_F(HalftoneTest, DitherMatrixIsAPermutationWithTheKnownFirstRow) {
    const int firstRow[16] = {1, 209, 33, 241, 73, 153, 105, 185, 2, 210, 34, 242, 74, 154, 106, 186};
    for (int j = 0; j < 16; ++j) EXPECT_EQ(DitherMatrix16(0, j), firstRow[j]) << "column " << j;
    std::set<int> seen;
    for (int i = 0; i < 16; ++i)
        for (int j = 0; j < 16; ++j) seen.insert(DitherMatrix16(i, j));
    EXPECT_EQ(seen.size(), 256u);
    EXPECT_EQ(*seen.begin(), 1);
    EXPECT_EQ(*seen.rbegin(), 256);
}

TEST_F(HalftoneTest, LevelVGivesVDotsPerCell) {
    BuildDitherMasks();
    for (int v = 0; v < 256; ++v) {
        int dots = 0;
        for (int i = 0; i < 16; ++i) dots += std::popcount(gHalftone.ditherMasks[i][v]);
        EXPECT_EQ(dots, v == 255 ? 256 : v) << "level " << v;
        if (v > 0) {
            for (int i = 0; i < 16; ++i)
                EXPECT_EQ(gHalftone.ditherMasks[i][v] & gHalftone.ditherMasks[i][v - 1],
                          gHalftone.ditherMasks[i][v - 1])
                    << "level " << v << " keeps the dots of level " << v - 1;
        }
    }
    // The cell with threshold 256 is inked only at 255.
    int row = -1, column = -1;
    for (int i = 0; i < 16; ++i)
        for (int j = 0; j < 16; ++j)
            if (DitherMatrix16(i, j) == 256) row = i, column = j;
    ASSERT_GE(row, 0);
    EXPECT_EQ(gHalftone.ditherMasks[row][254] & (0x8000 >> column), 0);
    EXPECT_NE(gHalftone.ditherMasks[row][255] & (0x8000 >> column), 0);
}

TEST_F(HalftoneTest, GreyLevelsThroughTheToneTable) {
    IdentityToneLut();
    struct Case {
        const char* name;
        uint8_t r, g, b;
        int dots;  // 255 - grey, or 256 for level 255
    };
    const Case cases[] = {
        {"black", 0, 0, 0, 256},
        {"white", 255, 255, 255, 0},
        {"(10, 20, 30): grey 18 by the formula", 10, 20, 30, 255 - 18},
        {"(77, 77, 77): grey 77 without the formula", 77, 77, 77, 255 - 77},
        {"(255, 0, 0): grey 76", 255, 0, 0, 255 - 76},
        {"(0, 1, 2) opaque is dark: grey 0", 0, 1, 2, 256},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(DotsOfColour(c.r, c.g, c.b), c.dots);
    }
}

TEST_F(HalftoneTest, DefaultToneTableBrightens) {
    // At load the table is DefaultToneLut: entry 128 is 187.
    EXPECT_EQ(DotsOfColour(128, 128, 128), 255 - 187);
    EXPECT_EQ(DotsOfColour(255, 255, 255), 0);
    EXPECT_EQ(DotsOfColour(0, 0, 0), 256);
}

TEST_F(HalftoneTest, TransparencyKeyPrintsWhite) {
    EXPECT_EQ(DotsOfColour(0, 1, 2, true), 0);
    EXPECT_EQ(DotsOfColour(0, 0, 0, true), 256);
    EXPECT_EQ(DotsOfColour(0, 1, 3, true), 256) << "only the exact key colour";
}

TEST_F(HalftoneTest, DitherCellIsOffsetByEightColumns) {
    IdentityToneLut();
    ASSERT_EQ(HalftoneBegin(64, 16, 1, false), 0);
    std::vector<uint8_t> line(64 * 3, 155);  // level 100
    for (int y = 0; y < 16; ++y) ASSERT_EQ(ConvertImageRow(64, line.data(), false, 0, 0, 0), 0);
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 64; ++x)
            ASSERT_EQ(StoredPixel(y, x), DitherMatrix16(y, (x + 8) % 16) <= 100) << x << "," << y;
}

TEST_F(HalftoneTest, EveryPixelTestsItsOwnLevel) {
    // Levels changing from pixel to pixel, with some flat stretches of 16.
    IdentityToneLut();
    auto level = [](int32_t x) { return x >= 64 && x < 96 ? 200 : (x * 37 + 11) % 256; };
    ASSERT_EQ(HalftoneBegin(150, 16, 1, false), 0);
    std::vector<uint8_t> line;
    for (int32_t x = 0; x < 150; ++x) {
        const auto g = static_cast<uint8_t>(255 - level(x));
        line.insert(line.end(), {g, g, g});
    }
    for (int y = 0; y < 16; ++y) ASSERT_EQ(ConvertImageRow(150, line.data(), false, 0, 0, 0), 0);
    for (int y = 0; y < 16; ++y)
        for (int32_t x = 0; x < gHalftone.paddedWidth; ++x) {
            const int v = x < 150 ? level(x) : 0;
            ASSERT_EQ(StoredPixel(y, x), v == 255 || DitherMatrix16(y, (x + 8) % 16) <= v) << x << "," << y;
        }
}

TEST_F(HalftoneTest, BiLevelLinesUseTheForeground) {
    IdentityToneLut();
    ASSERT_EQ(HalftoneBegin(4, 16, 1, false), 0);
    const uint8_t line[4] = {0, 1, 255, 0};
    for (int y = 0; y < 16; ++y) ASSERT_EQ(ConvertImageRow(4, line, true, 0, 0, 0), 0);
    for (int y = 0; y < 16; ++y) {
        EXPECT_FALSE(StoredPixel(y, 0));
        EXPECT_TRUE(StoredPixel(y, 1));
        EXPECT_TRUE(StoredPixel(y, 2));
        EXPECT_FALSE(StoredPixel(y, 3));
    }
    // Red: grey 76, level 179.
    ASSERT_EQ(HalftoneBegin(16, 16, 1, false), 0);
    const std::vector<uint8_t> set(16, 1);
    for (int y = 0; y < 16; ++y) ASSERT_EQ(ConvertImageRow(16, set.data(), true, 255, 0, 0), 0);
    int dots = 0;
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x) dots += StoredPixel(y, x);
    EXPECT_EQ(dots, 179);
}

TEST_F(HalftoneTest, StepFactorRepeatsPixelsAndLines) {
    IdentityToneLut();
    ASSERT_EQ(HalftoneBegin(3, 4, 2, false), 0);
    EXPECT_EQ(gHalftone.paddedWidth, 64);
    const uint8_t line[9] = {0, 0, 0, 255, 255, 255, 100, 100, 100};
    ASSERT_EQ(ConvertImageRow(3, line, false, 0, 0, 0), 0);
    ASSERT_EQ(ConvertImageRow(3, line, false, 0, 0, 0), 0);
    EXPECT_EQ(gHalftone.linesStored, 4);
    for (int y = 0; y < 4; ++y) {
        SCOPED_TRACE(y);
        EXPECT_TRUE(StoredPixel(y, 0));
        EXPECT_TRUE(StoredPixel(y, 1));
        EXPECT_FALSE(StoredPixel(y, 2));
        EXPECT_FALSE(StoredPixel(y, 3));
        // Pixels 4, 5 (level 155) use dither row y: the copies of one host
        // line use consecutive rows.
        for (int x = 4; x < 6; ++x) EXPECT_EQ(StoredPixel(y, x), DitherMatrix16(y, x + 8) <= 155);
        for (int x = 6; x < 64; ++x) EXPECT_FALSE(StoredPixel(y, x)) << x;
    }
}

TEST_F(HalftoneTest, PaddedWidthAddsAWordAlways) {
    EXPECT_EQ(PaddedWidth(0), 32);
    EXPECT_EQ(PaddedWidth(1), 64);
    EXPECT_EQ(PaddedWidth(32), 64);
    EXPECT_EQ(PaddedWidth(33), 96);
    EXPECT_EQ(PaddedWidth(6), 64);
}

TEST_F(HalftoneTest, WhiteThroughADarkeningToneTableInksThePadding) {
    // With a table that maps 255 to 0 even the padding pixels are black, up
    // to the end of the stored line.
    for (int g = 0; g < 256; ++g) ToneLutSet(g, 0);
    ASSERT_EQ(HalftoneBegin(32, 1, 1, false), 0);
    const std::vector<uint8_t> line(32 * 3, 255);
    ASSERT_EQ(ConvertImageRow(32, line.data(), false, 0, 0, 0), 0);
    for (int x = 0; x < 64; ++x) EXPECT_TRUE(StoredPixel(0, x)) << x;
}

TEST_F(HalftoneTest, RepliesOfOtherLengthsStayInsideTheBuffers) {
    ASSERT_EQ(HalftoneBegin(8, 3, 2, false), 0);
    // A short first line, then a line far longer than lineLength: the longer
    // one is cut to lineLength, the layout of the stored lines is kept.
    const std::vector<uint8_t> shortLine(2 * 3, 0);
    const std::vector<uint8_t> longLine(1000 * 3, 0);
    ASSERT_EQ(ConvertImageRow(2, shortLine.data(), false, 0, 0, 0), 0);
    ASSERT_EQ(ConvertImageRow(1000, longLine.data(), false, 0, 0, 0), 0);
    ASSERT_EQ(ConvertImageRow(8, longLine.data(), false, 0, 0, 0), 0);
    EXPECT_EQ(gHalftone.paddedWidth, 64);
    for (int y = 0; y < 6; ++y) {
        const int black = y < 2 ? 4 : 16;
        for (int x = 0; x < 64; ++x) ASSERT_EQ(StoredPixel(y, x), x < black) << x << "," << y;
    }
    // The store is full: a further line is refused and nothing changes.
    EXPECT_EQ(ConvertImageRow(8, longLine.data(), false, 0, 0, 0), -1);
    EXPECT_EQ(gHalftone.linesStored, 6);
    // A line without pixels is white.
    ASSERT_EQ(HalftoneBegin(8, 1, 1, false), 0);
    ASSERT_EQ(ConvertImageRow(5, nullptr, true, 0, 0, 0), 0);
    for (int x = 0; x < 64; ++x) EXPECT_FALSE(StoredPixel(0, x));
}

TEST_F(HalftoneTest, AllocationFailureHoldsNothing) {
    for (int n = 1; n <= 6; ++n) {
        SCOPED_TRACE(n);
        SetAllocFailure(n);
        EXPECT_EQ(HalftoneBegin(100, 10, 1, false), -1);
        EXPECT_EQ(gHalftone.imageStore, nullptr);
        EXPECT_EQ(gHalftone.repeatBuffer, nullptr);
        EXPECT_EQ(ConvertImageRow(1, nullptr, true, 0, 0, 0), -1);
        SetAllocFailure(0);
    }
    EXPECT_EQ(HalftoneBegin(1 << 30, 1 << 30, 16, false), -1) << "sizes out of range";
    EXPECT_EQ(HalftoneBegin(-1, 1, 1, false), -1);
}

}  // namespace
