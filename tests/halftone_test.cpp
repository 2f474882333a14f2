// Raster line conversion: the dither matrix and masks, grey levels, the
// tone table, transparency, pixel and line repetition, and the buffers.
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cstring>
#include <iterator>
#include <set>
#include <vector>

#include "base/alloc.h"
#include "base/driver_core.h"
#include "entry/entry.h"
#include "raster/halftone.h"
#include "settings/tone_lut.h"

namespace {

// Checks how host image lines become packed one-bit device lines. A test calls HalftoneBegin with
// the size and step factor, feeds host lines to ConvertImageRow, and reads the stored lines back
// through StoredPixel. The expected dots come from the thresholds of DitherMatrix16 and the level,
// which is 255 minus the toned grey. The tone table and gHalftone are shared globals, so the
// fixture resets them around each test, and a test that needs another table sets it before
// converting.
class HalftoneTest : public ::testing::Test {
protected:
    void SetUp() override { ResetAllModuleState(); }
    void TearDown() override { ResetHalftoneState(); }
};

// Reads one bit of a stored line, a row of native 32-bit words whose highest bit is the leftmost
// pixel. Pixel 37 is in word 1, shifted down by 31 - 5 = 26. Nothing is range-checked, so x must
// stay below paddedWidth.
bool StoredPixel(int32_t line, int32_t x) {
    const uint8_t* p = StoredLine(line);
    uint32_t w;
    std::memcpy(&w, p + 4 * (x / 32), 4);
    return (w >> (31 - x % 32)) & 1u;
}

// Makes the table return each grey unchanged, so a pixel's level is 255 - grey. It must run after
// the reset in SetUp, which puts the default table back.
void IdentityToneLut() {
    const int levels[5] = {0, 64, 128, 192, 255};
    RebuildToneLut(levels);
}

// Sixteen lines of one colour, 16 pixels each: the dots of one dither cell.
int DotsOfColour(uint8_t r, uint8_t g, uint8_t b, bool transparent = false) {
    // A 16 by 16 image meets each threshold of the matrix once, so the dot count is the level
    // itself, or 256 for level 255. The tone table in force at the call applies.
    EXPECT_EQ(HalftoneBegin(16, 16, 1, transparent), 0);
    std::vector<uint8_t> line;
    for (int i = 0; i < 16; ++i) line.insert(line.end(), {r, g, b});
    for (int y = 0; y < 16; ++y) EXPECT_EQ(ConvertImageRow(16, line.data(), false, 0, 0, 0), 0);
    int dots = 0;
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x) dots += StoredPixel(y, x);
    return dots;
}

// 256 different values with 1 the smallest and 256 the largest can only be the numbers 1 to 256,
// once each. The dot counts in the other tests rest on this.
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

// Level v inks the cells whose threshold is at most v, which is v cells. By that rule level 255
// would leave the cell with threshold 256 white, so it is a case of its own.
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
    // (10, 20, 30) gives (300 + 1180 + 330) / 100 = 18 after truncation, so level 237. Red gives
    // 7650 / 100 = 76 and level 179. (0, 1, 2) gives 81 / 100 = 0, so level 255.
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

// All three colours have grey 0, (0, 1, 3) through 92 / 100 = 0, and would print alike. White for
// (0, 1, 2) can therefore only come from comparing the channels with the key.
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
    // Pixels 64 to 95 are two whole cells of level 200. Elsewhere the step of 37 gives neighbours
    // different levels: 11, 48, 85 for pixels 0, 1, 2.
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
            // Padding has level 0, which inks nothing because the smallest threshold is 1.
            const int v = x < 150 ? level(x) : 0;
            ASSERT_EQ(StoredPixel(y, x), v == 255 || DitherMatrix16(y, (x + 8) % 16) <= v) << x << "," << y;
        }
}

// A bi-level line has one byte per pixel: zero is white, and any other value takes the foreground,
// so 1 and 255 print alike.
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

// The per-pixel rule the conversion must keep, whatever shortcut it takes
// for white: device pixel x of device line y has the colour of source pixel
// x div SF (white past the line, the key colour white when transparent),
// grey g, level v = 255 - ToneLutGet(g), and is a dot when v is 255 or
// M[y][(x + 8) mod 16] <= v.
struct Rgb {
    uint8_t r, g, b;
};
// Equal channels skip the weighting, whose whole-number division drops the remainder. It reads the
// tone table at the time of the call, so it must run before the table changes again. The column is
// reduced here, but y is passed as it comes, up to 47 at step factor 3.
bool ReferenceDot(const Rgb& c, int32_t x, int32_t y) {
    const int grey = c.r == c.g && c.g == c.b ? c.r : (30 * c.r + 59 * c.g + 11 * c.b) / 100;
    const int v = 255 - gToneLut[grey];
    return v == 255 || DitherMatrix16(y, (x + 8) % 16) <= v;
}

TEST_F(HalftoneTest, WhiteRunsGiveThePerPixelResult) {
    // Lines of white runs of many lengths at every alignment to the 32-pixel
    // words, between pixels of other colours: dark, light, nearly white,
    // the transparency key.
    const int runs[] = {0, 1, 2, 3, 4, 5, 7, 12, 15, 16, 17, 31, 32, 33, 63, 64, 65, 95, 96, 97, 255, 256, 257, 300};
    const Rgb others[] = {{0, 0, 0}, {128, 128, 128}, {10, 20, 30}, {255, 255, 254}, {254, 255, 255},
                          {0, 1, 2}, {255, 0, 0}, {200, 200, 200}};
    const Rgb nearWhite[] = {{255, 255, 254}, {254, 255, 255}, {255, 254, 255}, {253, 253, 253}};
    const Rgb white = {255, 255, 255};
    constexpr int32_t LENGTH = 600, LINES = 16;
    auto sourceLine = [&](int y) {
        std::vector<Rgb> line;
        for (size_t k = 0; line.size() < LENGTH; ++k) {
            line.insert(line.end(), static_cast<size_t>(runs[(k * 7 + y) % std::size(runs)]), white);
            // One to three pixels, never none, so the line grows even after a run of 0.
            const int dark = 1 + static_cast<int>((k + y) % 3);
            for (int d = 0; d < dark; ++d) {
                // Every fourth line has only nearly white pixels between its white runs.
                line.push_back(y % 4 == 3 ? nearWhite[(k + d) % std::size(nearWhite)]
                                          : others[(k * 3 + d + y) % std::size(others)]);
            }
        }
        line.resize(LENGTH);
        if (y % 3 == 2) std::fill(line.begin() + 500, line.end(), white);  // a white end
        return line;
    };
    struct Tone {
        const char* name;
        int levels[5];
        bool nearWhiteBlack;  // greys 250..254 then set to 0, white kept
    };
    // The entry for grey 255 decides what white prints: 254 gives level 1, which inks only
    // threshold 1 at row 0, column 0; 200 gives level 55; 0 gives level 255 and inks everything,
    // padding included.
    const Tone tones[] = {
        {"identity", {0, 64, 128, 192, 255}, false},
        {"identity, greys 250..254 black", {0, 64, 128, 192, 255}, true},
        {"brightening", {0, 100, 187, 230, 255}, false},
        {"255 to 254: a dot on one row in 16", {0, 64, 128, 192, 254}, false},
        {"255 to 200", {0, 50, 100, 150, 200}, false},
        {"255 to 0", {255, 192, 128, 64, 0}, false},
    };
    struct Foreground {
        const char* name;
        Rgb c;
    };
    const Foreground foregrounds[] = {{"black", {0, 0, 0}}, {"red", {255, 0, 0}}, {"white", {255, 255, 255}},
                                      {"key", {0, 1, 2}}};
    for (const Tone& tone : tones) {
        for (int32_t sf : {1, 2, 3}) {
            for (bool biLevel : {false, true}) {
                for (bool transparent : {false, true}) {
                    for (const Foreground& fg : foregrounds) {
                        // One foreground for colour lines and four for bi-level ones make 6 x 3 x
                        // 2 x 5 = 180 combinations.
                        if (!biLevel && &fg != &foregrounds[0]) continue;  // the foreground is for bi-level lines
                        SCOPED_TRACE(testing::Message() << "tone " << tone.name << ", StepFactor " << sf
                                                        << (biLevel ? ", bi-level, foreground " : ", colour")
                                                        << (biLevel ? fg.name : "")
                                                        << (transparent ? ", transparent" : ""));
                        // SetUp runs once for the whole test, so each combination resets here, or
                        // the previous tone table and stored lines would carry over.
                        ResetAllModuleState();
                        RebuildToneLut(tone.levels);
                        // Laid over the rebuilt table, so it must come after it. A nearly white
                        // pixel now has level 255, so taking it for white loses a dot on every row
                        // instead of one dot in a whole cell.
                        if (tone.nearWhiteBlack) {
                            for (int g = 250; g < 255; ++g) ToneLutSet(g, 0);
                        }
                        ASSERT_EQ(HalftoneBegin(LENGTH, LINES, sf, transparent), 0);
                        std::vector<std::vector<Rgb>> device(LINES);
                        for (int y = 0; y < LINES; ++y) {
                            const std::vector<Rgb> line = sourceLine(y);
                            // Some lines shorter than the image: white past their end.
                            const int32_t count = y == 4 ? 333 : y == 7 ? 1 : LENGTH;
                            std::vector<uint8_t> bytes;
                            for (int32_t i = 0; i < count; ++i) {
                                const Rgb& c = line[i];
                                if (biLevel) {
                                    // White becomes 0 and every other colour a non-zero byte. A
                                    // red of 0 is changed to 1, or black would read as an unset
                                    // pixel; other colours keep their red, such as 200.
                                    bytes.push_back(c.r == 255 && c.g == 255 && c.b == 255 ? 0 : c.r == 0 ? 1 : c.r);
                                } else {
                                    bytes.insert(bytes.end(), {c.r, c.g, c.b});
                                }
                            }
                            ASSERT_EQ(ConvertImageRow(count, bytes.data(), biLevel, fg.c.r, fg.c.g, fg.c.b), 0);
                            // In a transparent image a foreground equal to the key makes even the
                            // set pixels white.
                            const bool keyed = transparent && fg.c.r == 0 && fg.c.g == 1 && fg.c.b == 2;
                            for (int32_t i = 0; i < count; ++i) {
                                Rgb c = line[i];
                                if (biLevel) c = bytes[i] != 0 && !keyed ? fg.c : white;
                                if (transparent && c.r == 0 && c.g == 1 && c.b == 2) c = white;
                                device[y].insert(device[y].end(), static_cast<size_t>(sf), c);
                            }
                        }
                        ASSERT_EQ(gHalftone.linesStored, LINES * sf);
                        for (int32_t y = 0; y < LINES * sf; ++y) {
                            const std::vector<Rgb>& colours = device[y / sf];
                            int32_t wrong = -1;  // the first pixel that differs
                            for (int32_t x = 0; x < gHalftone.paddedWidth && wrong < 0; ++x) {
                                // Short lines and padding are compared too. White is still toned
                                // and dithered there, so it can print dots under a table that
                                // darkens 255.
                                const Rgb c = x < static_cast<int32_t>(colours.size()) ? colours[x] : white;
                                if (StoredPixel(y, x) != ReferenceDot(c, x, y)) wrong = x;
                            }
                            ASSERT_EQ(wrong, -1) << "device line " << y << " differs first at that pixel";
                        }
                    }
                }
            }
        }
    }
}

// The width is rounded up to a multiple of 32, then 32 more are added even if it already was one:
// 33 gives 64 + 32 = 96, and 0 gives the extra word alone.
TEST_F(HalftoneTest, PaddedWidthAddsAWordAlways) {
    EXPECT_EQ(PaddedWidth(0), 32);
    EXPECT_EQ(PaddedWidth(1), 64);
    EXPECT_EQ(PaddedWidth(32), 64);
    EXPECT_EQ(PaddedWidth(33), 96);
    EXPECT_EQ(PaddedWidth(6), 64);
}

// Width 32 fills its word exactly, so pixels 32 to 63 are all padding and must still be toned like
// the image.
TEST_F(HalftoneTest, WhiteThroughADarkeningToneTableInksThePadding) {
    // With a table that maps 255 to 0 even the padding pixels are black, up
    // to the end of the stored line.
    for (int g = 0; g < 256; ++g) ToneLutSet(g, 0);
    ASSERT_EQ(HalftoneBegin(32, 1, 1, false), 0);
    const std::vector<uint8_t> line(32 * 3, 255);
    ASSERT_EQ(ConvertImageRow(32, line.data(), false, 0, 0, 0), 0);
    for (int x = 0; x < 64; ++x) EXPECT_TRUE(StoredPixel(0, x)) << x;
}

// 8 pixels, 3 host lines and step factor 2 make a store of 6 lines with 16 image pixels each,
// padded to 64.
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

// Wherever the allocation fails, neither buffer may stay held and both pointers must be null,
// since ConvertImageRow has to refuse lines after a failed begin.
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
    // Allocation failure is switched off by now, so the refusal must come from the sizes: 2^30 x
    // 16 is 2^34, past 32 bits.
    EXPECT_EQ(HalftoneBegin(1 << 30, 1 << 30, 16, false), -1) << "sizes out of range";
    EXPECT_EQ(HalftoneBegin(-1, 1, 1, false), -1);
}

}  // namespace
