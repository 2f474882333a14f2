// The T.6 coder: the block bytes of hand-coded examples, the run-length
// rule, EOFB and the fill, the run lists, and a full output area.
//
// The expected bytes below were coded by hand from the T.4 tables: for
// example one white line is V0 (1), EOFB (000000000001 twice), then 7 fill
// bits: 1000 0000 0000 1000 0000 0000 1000 0000 = 80 08 00 80.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "base/alloc.h"
#include "base/driver_core.h"
#include "entry/entry.h"
#include "raster/t6_encoder.h"
#include "tests/t6_test_support.h"

namespace {

using t6test::EncodeImage;
using t6test::MakeImage;

class T6EncoderTest : public ::testing::Test {
protected:
    void SetUp() override { ResetAllModuleState(); }
};

std::vector<uint8_t> Hex(std::initializer_list<int> bytes) {
    return std::vector<uint8_t>(bytes.begin(), bytes.end());
}

TEST_F(T6EncoderTest, HandCodedBlocks) {
    struct Case {
        const char* name;
        int32_t width, height;
        bool (*black)(int32_t x, int32_t y);
        std::vector<uint8_t> expected;
    };
    const Case cases[] = {
        {"one white line of 32", 32, 1, [](int32_t, int32_t) { return false; },
         Hex({0x80, 0x08, 0x00, 0x80})},
        {"one white line of 64", 64, 1, [](int32_t, int32_t) { return false; },
         Hex({0x80, 0x08, 0x00, 0x80})},
        // 001, white 0 (0011 0101), black make-up 64 (0000 0011 11), black 0
        // (0000 1101 11), EOFB: 63 bits, filled to 64.
        {"one black line of 64", 64, 1, [](int32_t, int32_t) { return true; },
         Hex({0x26, 0xA0, 0x78, 0x6E, 0x00, 0x20, 0x02, 0x00})},
        // 001, white 0, black 8 (0001 01), V0, EOFB: 42 bits, filled to 48.
        {"pixels 0-7 black at 64", 64, 1, [](int32_t x, int32_t) { return x < 8; },
         Hex({0x26, 0xA2, 0xC0, 0x04, 0x00, 0x40})},
        // The second line is V0 V0 V0.
        {"pixels 0-7 black twice", 64, 2, [](int32_t x, int32_t) { return x < 8; },
         Hex({0x26, 0xA2, 0xF8, 0x00, 0x80, 0x08})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto coded = EncodeImage(MakeImage(c.width, c.height, c.black));
        ASSERT_EQ(coded.encodeResult, 0);
        ASSERT_EQ(coded.finishResult, 0);
        EXPECT_EQ(coded.bytes, c.expected);
    }
}

// The bits a run puts out, read back from a fresh writer.
std::vector<uint8_t> RunBits(const RunCodeTable& table, int32_t run, int32_t* bits) {
    static uint8_t area[64];
    std::memset(area, 0, sizeof area);
    BeginBlock(area, sizeof area, 32, false);
    EXPECT_EQ(PutRunLength(table, run), 0);
    *bits = gT6.writer.count * 8 + gT6.writer.used;
    std::memcpy(area + gT6.writer.count, &gT6.writer.accumulator, 4);
    SwapWordBytes(area, gT6.writer.count + 4);
    return std::vector<uint8_t>(area, area + (*bits + 7) / 8);
}

TEST_F(T6EncoderTest, RunLengthsUseMakeUpCodesUpTo2560) {
    struct Case {
        const char* name;
        const RunCodeTable* table;
        int32_t run;
        int32_t bits;
        std::vector<uint8_t> expected;
    };
    const Case cases[] = {
        // make-up 64 (1101 1) + terminating 0 (0011 0101)
        {"white 64", &WhiteRunCodes, 64, 13, Hex({0xD9, 0xA8})},
        // make-up 2560 (0000 0001 1111) + make-up 64 (1101 1) + terminating 0
        {"white 2624", &WhiteRunCodes, 2624, 25, Hex({0x01, 0xFD, 0x9A, 0x80})},
        // make-up 2560 + make-up 64 (0000 0011 11) + terminating 0 (0000 1101 11)
        {"black 2624", &BlackRunCodes, 2624, 32, Hex({0x01, 0xF0, 0x3C, 0x37})},
        // make-up 2560 twice, then terminating 5 (1100)
        {"white 5125", &WhiteRunCodes, 5125, 28, Hex({0x01, 0xF0, 0x1F, 0xC0})},
        // terminating 63 alone (0011 0100)
        {"white 63", &WhiteRunCodes, 63, 8, Hex({0x34})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        int32_t bits = 0;
        auto got = RunBits(*c.table, c.run, &bits);
        EXPECT_EQ(bits, c.bits);
        EXPECT_EQ(got, c.expected);
    }
}

TEST_F(T6EncoderTest, TablesHoldTheStandardsCodes) {
    // Lengths of a few entries that are easy to get wrong.
    EXPECT_EQ(WhiteRunCodes[0].length, 8);
    EXPECT_EQ(BlackRunCodes[0].length, 10);
    EXPECT_EQ(WhiteRunCodes[64 + 25].length, 6) << "white make-up 1664 is 0110 00";
    EXPECT_EQ(BlackRunCodes[63 + 27].length, 13) << "black make-up 1728";
    EXPECT_EQ(WhiteRunCodes[63 + 28].code, BlackRunCodes[63 + 28].code) << "1792 is shared";
    EXPECT_EQ(WhiteRunCodes[103].code, 0x01F00000u) << "2560 is 0000 0001 1111";
    EXPECT_EQ(VerticalCodes[0].code, 0x80000000u);
    EXPECT_EQ(VerticalCodes[3].length, 7);
    EXPECT_EQ(VerticalCodes[4].code, 0x40000000u) << "VL1 is 010";
    // Every code is a prefix-free member of its table: no terminating code
    // of one colour is a prefix of another of the same colour.
    for (const RunCodeTable* table : {&WhiteRunCodes, &BlackRunCodes}) {
        for (int i = 0; i < RUN_TABLE_SIZE; ++i) {
            for (int j = 0; j < RUN_TABLE_SIZE; ++j) {
                if (i == j) continue;
                const T4Code a = (*table)[i], b = (*table)[j];
                if (a.length > b.length) continue;
                const uint32_t mask = ~(0xFFFFFFFFu >> a.length);
                EXPECT_NE(a.code, b.code & mask) << "entry " << i << " prefixes entry " << j;
            }
        }
    }
}

TEST_F(T6EncoderTest, FinishBlockFillsTo16Or32Bits) {
    struct Case {
        int32_t bitsBefore;  // bits written before EOFB
        int32_t expectedCount;
    };
    // EOFB is 24 bits: used bits of the last word 24 -> 4 bytes; 32 -> no
    // fill; 40 (8 used) -> 6; 47 (15 used) -> 6; 48 (exactly 16) -> 8.
    const Case cases[] = {{0, 4}, {8, 4}, {16, 6}, {23, 6}, {24, 8}, {31, 8}, {40, 8}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.bitsBefore);
        uint8_t area[32] = {};
        BeginBlock(area, sizeof area, 32, false);
        for (int32_t n = c.bitsBefore; n > 0; n -= 8) ASSERT_EQ(PutBits(0xFF000000u, n < 8 ? n : 8), 0);
        ASSERT_EQ(FinishBlock(), 0);
        EXPECT_EQ(gT6.writer.count, c.expectedCount);
        SwapWordBytes(area, gT6.writer.count);
        // The EOFB bits sit right after the ones, then zero fill.
        const int32_t eofbEnd = c.bitsBefore + 24;
        for (int32_t bit = 0; bit < gT6.writer.count * 8; ++bit) {
            const bool one = (area[bit / 8] >> (7 - bit % 8)) & 1;
            const bool expected = bit < c.bitsBefore || bit == c.bitsBefore + 11 || bit == eofbEnd - 1;
            ASSERT_EQ(one, expected) << "bit " << bit;
        }
    }
}

TEST_F(T6EncoderTest, FindRunsAndClipRuns) {
    struct Case {
        const char* name;
        int32_t width;
        bool (*black)(int32_t x, int32_t y);
        std::vector<int32_t> runs;  // pairs, closing pair included
    };
    const Case cases[] = {
        {"white", 64, [](int32_t, int32_t) { return false; }, {64, 64}},
        {"black to the end", 64, [](int32_t, int32_t) { return true; }, {0, 64, 64, 64}},
        {"run across words", 96, [](int32_t x, int32_t) { return x >= 30 && x < 70; },
         {30, 70, 96, 96}},
        {"word of ones", 128, [](int32_t x, int32_t) { return x >= 32 && x < 64; }, {32, 64, 128, 128}},
        {"last pixel", 64, [](int32_t x, int32_t) { return x == 63; }, {63, 64, 64, 64}},
        {"alternate", 32, [](int32_t x, int32_t) { return x % 2 == 1; },
         {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22, 23, 24, 25, 26,
          27, 28, 29, 30, 31, 32, 32, 32}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto img = MakeImage(c.width, 1, c.black);
        std::vector<int32_t> list(RunListWords(c.width), -7);
        const int32_t count = ClipRuns(list.data(), FindRuns(img.Bytes(), c.width, list.data()), c.width);
        ASSERT_EQ(count * 2, static_cast<int32_t>(c.runs.size()));
        EXPECT_EQ(list[0], count);
        EXPECT_EQ(std::vector<int32_t>(list.begin() + 1, list.begin() + 1 + 2 * count), c.runs);
        EXPECT_EQ(list[1 + 2 * count], c.width) << "sentinel";
        EXPECT_EQ(list[2 + 2 * count], c.width) << "sentinel";
    }
    // ClipRuns on a list whose last runs reach past the line: one is cut
    // at P, one that starts at P is dropped.
    std::vector<int32_t> list = {0, 5, 9, 60, 70, 64, 80, 0, 0, 0, 0};
    EXPECT_EQ(ClipRuns(list.data(), 3, 64), 3);
    EXPECT_EQ(std::vector<int32_t>(list.begin(), list.begin() + 7), (std::vector<int32_t>{3, 5, 9, 60, 64, 64, 64}));
}

// Lines of width 64 whose pixels 0..62 are black code as 24 bits, then 3
// bits each (V0 white, V0 black, V0 white): the 32nd bit is the second V0 of
// the fourth line, the 64th the first V0 of the fifteenth.
bool Black0To62(int32_t x, int32_t) { return x < 63; }

TEST_F(T6EncoderTest, FullAreaReportsTheFailedWrite) {
    struct Case {
        const char* name;
        int32_t height;
        uint32_t capacity;
        bool (*black)(int32_t x, int32_t y);
        int expected;
    };
    const Case cases[] = {
        {"vertical code, a0 black", 4, 0, Black0To62, MMR_ERR_VERTICAL_BLACK},
        {"vertical code, a0 white", 15, 4, Black0To62, MMR_ERR_VERTICAL_WHITE},
        // 24 bits, a white line (pass 0001 and V0: 29), two more white lines
        // (31), then a line of pixels 0..62 starts with 001 over bit 32.
        {"horizontal code, a0 white", 5, 0,
         [](int32_t x, int32_t y) { return (y == 0 || y == 4) && x < 63; }, MMR_ERR_HORIZONTAL_WHITE},
        // 24 bits, then pixels 40..63 black: 001 (27) and the white run 40
        // (0010 1001) over bit 32.
        {"first run, a0 white", 2, 0,
         [](int32_t x, int32_t y) { return y == 0 ? x < 63 : x >= 40; }, MMR_ERR_RUN1_WHITE},
        // 24 bits, then pixels 4..63 black: 001 (27), white 4 (1011, 31) and
        // the black run 60 over bit 32.
        {"second run, a0 white", 2, 0,
         [](int32_t x, int32_t y) { return y == 0 ? x < 63 : x >= 4; }, MMR_ERR_RUN2_WHITE},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto coded = EncodeImage(MakeImage(64, c.height, c.black), c.capacity == 0 ? 1 : c.capacity, false);
        EXPECT_EQ(coded.encodeResult, c.expected);
    }
}

TEST_F(T6EncoderTest, FinishBlockFailsWhenTheLastWordDoesNotFit) {
    // 31 bits of the black line fit without a stored word; EOFB needs one.
    auto coded = EncodeImage(MakeImage(64, 1, [](int32_t, int32_t) { return true; }), 1, false);
    EXPECT_EQ(coded.encodeResult, 0);
    EXPECT_EQ(coded.finishResult, MMR_ERR_LAST_WORD);
}

// One-pixel runs on every other line: each such line is horizontal codes of
// 12 bits per two pixels, each white line pass codes of 4 bits per two.
bool Pathological(int32_t x, int32_t y) { return y % 2 == 0 && x % 2 == 0; }

TEST_F(T6EncoderTest, SmallAreaGrowsAndKeepsTheBlock) {
    const auto img = MakeImage(2048, 40, Pathological);
    const auto reference = EncodeImage(img, 1 << 20, false);
    ASSERT_EQ(reference.encodeResult, 0);
    ASSERT_GE(reference.bytes.size(), 2048u * 40 / 2) << "4 bits per pixel";

    const int growthsBefore = gT6.growths;
    const auto grown = EncodeImage(img, 64, true);
    EXPECT_EQ(grown.encodeResult, 0);
    EXPECT_EQ(grown.finishResult, 0);
    EXPECT_GT(gT6.growths, growthsBefore);
    EXPECT_EQ(grown.bytes, reference.bytes);
}

TEST_F(T6EncoderTest, SmallAreaThatCannotGrowFailsWithoutOverrun) {
    const auto img = MakeImage(2048, 40, Pathological);
    // The growth allocation fails: the coder reports the write that did not
    // fit and never stores past the area, which sits inside a guarded block.
    constexpr uint32_t capacity = 256;
    std::vector<uint8_t> guarded(capacity + 64, 0xA5);
    std::vector<int32_t> work(2 * static_cast<size_t>(RunListWords(img.width)));
    BeginBlock(guarded.data(), capacity, img.width, false);
    SetWhiteRunList(work.data() + RunListWords(img.width), img.width);
    const int result = EncodeBand(img.Bytes(), img.height, img.width / 8, work.data(),
                                  work.data() + RunListWords(img.width));
    EXPECT_LE(result, MMR_ERR_PASS_WHITE);
    EXPECT_GE(result, MMR_ERR_RUN2_BLACK);
    EXPECT_LE(gT6.writer.count, static_cast<int32_t>(capacity));
    for (uint32_t i = capacity; i < guarded.size(); ++i) ASSERT_EQ(guarded[i], 0xA5) << "byte " << i;

    // A growable area whose growth is refused behaves the same.
    SetAllocFailure(2);  // the area itself is allocation 1
    auto refused = EncodeImage(img, capacity, true);
    EXPECT_LE(refused.encodeResult, MMR_ERR_PASS_WHITE);
    EXPECT_GE(refused.encodeResult, MMR_ERR_RUN2_BLACK);
}

TEST_F(T6EncoderTest, EveryBlockStartsAgainstAWhiteLine) {
    // Coding lines 2..3 of an image as their own block gives the same bytes
    // as an image made of those lines alone.
    auto whole = MakeImage(128, 4, [](int32_t x, int32_t y) { return (x / (y + 1)) % 2 == 0; });
    auto tail = MakeImage(128, 2, [](int32_t x, int32_t y) { return (x / (y + 3)) % 2 == 0; });
    std::vector<int32_t> work(2 * static_cast<size_t>(RunListWords(128)), -1);
    std::vector<uint8_t> area(4096);
    BeginBlock(area.data(), area.size(), 128, false);
    SetWhiteRunList(work.data() + RunListWords(128), 128);
    ASSERT_EQ(EncodeBand(whole.Bytes() + 2 * 16, 2, 16, work.data(), work.data() + RunListWords(128)), 0);
    ASSERT_EQ(FinishBlock(), 0);
    SwapWordBytes(area.data(), gT6.writer.count);
    std::vector<uint8_t> band(area.begin(), area.begin() + gT6.writer.count);
    EXPECT_EQ(band, EncodeImage(tail).bytes);
}

TEST_F(T6EncoderTest, SwapWordBytesCoversAPartialLastWord) {
    uint8_t area[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    SwapWordBytes(area, 6);
    EXPECT_EQ(std::vector<uint8_t>(area, area + 8), Hex({4, 3, 2, 1, 8, 7, 6, 5}));
}

}  // namespace
