// The tone table: its default contents, index and value handling, and the
// quartic Bezier rebuild.

#include <gtest/gtest.h>

#include <array>
#include <vector>

#include "base/driver_core.h"
#include "entry/entry.h"
#include "settings/driver_settings.h"
#include "settings/tone_lut.h"

namespace {

// Exercises one global table of 256 bytes, gToneLut, which ToneLutSet changes one entry at a time
// and RebuildToneLut recomputes whole from five levels. The results are compared with the constant
// DefaultToneLut, with short lists of expected values, or with the complete tables in
// GoldenCurves. The table outlives a single test, so the fixture resets the module state around
// each one, and tests that change it several times also reset in between. Each test therefore
// starts from the default curve and can run in any order.
class ToneLutTest : public ::testing::Test {
protected:
    // The tests rely on this starting point: several compare against DefaultToneLut without
    // setting the table up themselves.
    void SetUp() override { ResetAllModuleState(); }
    // Resetting again on the way out keeps a rebuilt or edited table from reaching other tests in
    // the same process that read the global state.
    void TearDown() override { ResetAllModuleState(); }
};

// Quarter points of the index range, paired by position with the five-element expected arrays. The
// last is 255 and not 256, because index 256 wraps round to entry 0.
constexpr std::array<int, 5> CurveInputs = {0, 64, 128, 192, 255};

TEST_F(ToneLutTest, LoadTimeTableIsTheDefault) {
    // Compares the whole array, so one differing entry fails it; the five samples below then show
    // where on the curve the difference lies.
    EXPECT_EQ(gToneLut, DefaultToneLut);
    const int expected[5] = {0, 123, 187, 228, 255};  // the default tone curve
    for (int k = 0; k < 5; ++k) EXPECT_EQ(ToneLutGet(CurveInputs[k]), expected[k]) << "input " << CurveInputs[k];
}

// Reads the constant DefaultToneLut directly, without going through gToneLut, so a failure here
// points at the table's data and not at the accessors or the reset.
TEST_F(ToneLutTest, DefaultTableEntries) {
    struct Entry { int index, value; };
    // The list includes neighbours with equal values, such as 108 and 109 (both 170) and 239 and
    // 240 (both 249), where a table shifted by one entry would show up.
    const Entry entries[] = {{0, 0},     {1, 3},     {3, 12},    {17, 46},   {31, 73},
                             {47, 100},  {64, 123},  {100, 162}, {108, 170}, {109, 170},
                             {110, 171}, {128, 187}, {192, 228}, {200, 232}, {215, 239},
                             {239, 249}, {240, 249}, {254, 254}, {255, 255}};
    for (const Entry& e : entries) EXPECT_EQ(DefaultToneLut[e.index], e.value) << "entry " << e.index;
    // A brightening curve never falls and never lies below the identity.
    for (int i = 1; i < TONE_LUT_SIZE; ++i) {
        // Equality has to be allowed because the curve has flat steps: entries 239 and 240 are
        // both 249.
        EXPECT_LE(DefaultToneLut[i - 1], DefaultToneLut[i]) << "entry " << i;
        // The bound is reached near the top, where entry 254 is 254 and entry 255 is 255. Entry 0,
        // which this loop skips, is covered by the list above.
        EXPECT_GE(DefaultToneLut[i], i) << "entry " << i;
    }
}

// Index and value are each reduced to their low 8 bits. For the index that means 261 - 256 = 5 and
// -1 + 256 = 255; a plain C++ remainder would leave -1 negative and outside the table.
TEST_F(ToneLutTest, GetAndSetWrapIndexAndKeepLowByte) {
    // index and value are the arguments as passed; entry and stored are the slot and byte they
    // should end up as.
    struct Case { const char* name; int index, value, entry, stored; };
    // For the values, 0x1FF keeps 0xFF, 256 keeps 0, and -1 keeps 0xFF. Nothing is clamped:
    // clamping would turn 256 into 255 and -1 into 0.
    const Case cases[] = {
        {"plain", 10, 77, 10, 77},
        {"value above 255", 11, 0x1FF, 11, 0xFF},
        {"value 256", 12, 256, 12, 0},
        {"negative value", 13, -1, 13, 0xFF},
        {"index 256 is entry 0", 256, 5, 0, 5},
        {"index 261 is entry 5", 261, 6, 5, 6},
        {"index -1 is entry 255", -1, 7, 255, 7},
        {"index -256 is entry 0", -256, 8, 0, 8},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // SetUp runs once for the whole test, not once per case. Without this reset, the 77
        // written to entry 10 by the first case would fail the untouched-entry check of the
        // second.
        ResetAllModuleState();
        // The return value is the index as the caller gave it, not the wrapped one: setting index
        // 261 returns 261 although entry 5 is written.
        EXPECT_EQ(ToneLutSet(c.index, c.value), c.index);
        EXPECT_EQ(gToneLut[c.entry], c.stored);
        // Reading back through the original index and then through the wrapped entry shows that
        // ToneLutGet wraps the same way as ToneLutSet.
        EXPECT_EQ(ToneLutGet(c.index), c.stored);
        EXPECT_EQ(ToneLutGet(c.entry), c.stored);
        // Scans the other 255 entries to catch a write that lands in a second slot as well. ASSERT
        // leaves the test at the first mismatch, so one bad case also ends the cases after it.
        for (int i = 0; i < TONE_LUT_SIZE; ++i) {
            if (i == c.entry) continue;
            ASSERT_EQ(gToneLut[i], DefaultToneLut[i]) << "untouched entry " << i;
        }
    }
}

TEST_F(ToneLutTest, ResetRestoresTheDefaultCurve) {
    const int identity[5] = {0, 64, 128, 192, 255};
    // Moves the table well away from the default before the reset; otherwise the checks below
    // would pass even if ToneLutReset did nothing.
    RebuildToneLut(identity);
    // Adds a single-entry edit on top of the rebuild, so the reset has to undo both kinds of
    // change. Entry 64 must go from 1 back to 123.
    ToneLutSet(64, 1);
    ToneLutReset();
    const int expected[5] = {0, 123, 187, 228, 255};
    for (int k = 0; k < 5; ++k) EXPECT_EQ(ToneLutGet(CurveInputs[k]), expected[k]) << "input " << CurveInputs[k];
    EXPECT_EQ(gToneLut, DefaultToneLut);

    // The table is the default again at this point, so it is changed once more to give the
    // module-wide reset something to undo.
    RebuildToneLut(identity);
    ResetAllModuleState();
    EXPECT_EQ(gToneLut, DefaultToneLut) << "module reset";
}

// The last step is 63 and not 64, so with t = i / 255 the curve is 256t - t^4, which equals i + t
// - t^4. The excess t - t^4 is 0 at both ends and at most about 0.47, so truncation gives exactly
// i: entry 161 comes to about 161.47 and is stored as 161.
TEST_F(ToneLutTest, EvenLevelsGiveTheIdentity) {
    const int levels[5] = {0, 64, 128, 192, 255};
    RebuildToneLut(levels);
    for (int i = 0; i < TONE_LUT_SIZE; ++i) ASSERT_EQ(gToneLut[i], i) << "int levels, entry " << i;

    // Puts the default curve back so that the byte-level half cannot pass on the identity table
    // left by the int-level half.
    ToneLutReset();
    // The same five levels as bytes in a std::array; both ways of passing levels must build the
    // same table.
    RebuildToneLut(std::array<uint8_t, 5>{0, 64, 128, 192, 255});
    for (int i = 0; i < TONE_LUT_SIZE; ++i) ASSERT_EQ(gToneLut[i], i) << "byte levels, entry " << i;
}

// The curve passes through its end points only, so rebuilding from the
// default curve does not give the default table back.
TEST_F(ToneLutTest, DefaultLevelsAtTheFiveInputs) {
    // The five levels are weighted 1, 4, 6, 4, 1 over 16 at the middle of the curve. At t = 0.5
    // that is (0 + 492 + 1122 + 912 + 255) / 16 = 173.8; input 128 lies slightly past the middle,
    // at about 174.3, and is stored as 174 where the level was 187.
    RebuildToneLut(std::array<uint8_t, 5>{0, 123, 187, 228, 255});
    const int expected[5] = {0, 103, 174, 222, 255};
    for (int k = 0; k < 5; ++k) EXPECT_EQ(ToneLutGet(CurveInputs[k]), expected[k]) << "input " << CurveInputs[k];
    EXPECT_NE(gToneLut, DefaultToneLut);
}

// Whole rebuilt tables. Each was computed outside the driver with plain IEEE
// double arithmetic (64-bit floats, no wider intermediates): t = i * (1/255),
// s = 1 - t, the five terms summed in the curve's order, truncated toward
// zero, low 8 bits kept. The flat levels land within rounding of an integer
// at many samples, so any wider or reordered arithmetic shows up; "flat -1"
// also tells truncation toward zero (0) from rounding down (255).
struct GoldenCurve {
    const char* name;
    // Plain ints, so that a curve can use levels outside the byte range, such as -256 or 1000.
    std::array<int, 5> levels;
    // The stored bytes after truncation and reduction to 8 bits, one for each index.
    std::array<uint8_t, TONE_LUT_SIZE> table;
};
// In the dip curve the middle is 8 * 255 / 16 = 127.5, stored as 127. In the out-of-range curve,
// entry 1 comes to about -243.98, truncates to -243 and is stored as 13, and the last entry is 300
// - 256 = 44. In "flat 300", a sum just under 300 truncates to 299 and is stored as 43 instead of
// 44, so the 43s mark where rounding fell short. These tables must be regenerated if the order of
// the arithmetic changes.
const std::vector<GoldenCurve> GoldenCurves = {
    {"default levels",
     {0, 123, 187, 228, 255},
     {{
         0, 1, 3, 5, 7, 9, 11, 13, 15, 16, 18, 20, 22, 24, 25, 27,
         29, 31, 33, 34, 36, 38, 39, 41, 43, 44, 46, 48, 49, 51, 53, 54,
         56, 58, 59, 61, 62, 64, 65, 67, 69, 70, 72, 73, 75, 76, 78, 79,
         80, 82, 83, 85, 86, 88, 89, 91, 92, 93, 95, 96, 97, 99, 100, 102,
         103, 104, 106, 107, 108, 109, 111, 112, 113, 115, 116, 117, 118, 120, 121, 122,
         123, 124, 126, 127, 128, 129, 130, 132, 133, 134, 135, 136, 137, 138, 139, 141,
         142, 143, 144, 145, 146, 147, 148, 149, 150, 151, 152, 153, 154, 155, 156, 157,
         159, 159, 160, 161, 162, 163, 164, 165, 166, 167, 168, 169, 170, 171, 172, 173,
         174, 175, 176, 176, 177, 178, 179, 180, 181, 182, 183, 183, 184, 185, 186, 187,
         188, 188, 189, 190, 191, 192, 192, 193, 194, 195, 196, 196, 197, 198, 199, 199,
         200, 201, 202, 202, 203, 204, 205, 205, 206, 207, 208, 208, 209, 210, 210, 211,
         212, 212, 213, 214, 214, 215, 216, 216, 217, 218, 218, 219, 220, 220, 221, 221,
         222, 223, 223, 224, 224, 225, 226, 226, 227, 227, 228, 229, 229, 230, 230, 231,
         231, 232, 233, 233, 234, 234, 235, 235, 236, 236, 237, 237, 238, 239, 239, 240,
         240, 241, 241, 242, 242, 243, 243, 244, 244, 245, 245, 245, 246, 246, 247, 247,
         248, 248, 249, 249, 250, 250, 251, 251, 251, 252, 252, 253, 253, 254, 254, 255,
     }}},
    {"dip to mid grey",
     {255, 0, 255, 0, 255},
     {{
         255, 251, 247, 243, 239, 236, 232, 229, 225, 222, 219, 216, 213, 210, 207, 204,
         202, 199, 196, 194, 191, 189, 187, 185, 182, 180, 178, 176, 174, 172, 171, 169,
         167, 165, 164, 162, 161, 159, 158, 157, 155, 154, 153, 152, 150, 149, 148, 147,
         146, 145, 144, 144, 143, 142, 141, 140, 140, 139, 138, 138, 137, 136, 136, 135,
         135, 134, 134, 133, 133, 133, 132, 132, 132, 131, 131, 131, 130, 130, 130, 130,
         129, 129, 129, 129, 129, 129, 128, 128, 128, 128, 128, 128, 128, 128, 128, 128,
         127, 127, 127, 127, 127, 127, 127, 127, 127, 127, 127, 127, 127, 127, 127, 127,
         127, 127, 127, 127, 127, 127, 127, 127, 127, 127, 127, 127, 127, 127, 127, 127,
         127, 127, 127, 127, 127, 127, 127, 127, 127, 127, 127, 127, 127, 127, 127, 127,
         127, 127, 127, 127, 127, 127, 127, 127, 127, 127, 127, 127, 127, 127, 127, 127,
         128, 128, 128, 128, 128, 128, 128, 128, 128, 128, 129, 129, 129, 129, 129, 129,
         130, 130, 130, 130, 131, 131, 131, 132, 132, 132, 133, 133, 133, 134, 134, 135,
         135, 136, 136, 137, 138, 138, 139, 140, 140, 141, 142, 143, 144, 144, 145, 146,
         147, 148, 149, 150, 152, 153, 154, 155, 157, 158, 159, 161, 162, 164, 165, 167,
         169, 171, 172, 174, 176, 178, 180, 182, 185, 187, 189, 191, 194, 196, 199, 202,
         204, 207, 210, 213, 216, 219, 222, 225, 229, 232, 236, 239, 243, 247, 251, 255,
     }}},
    {"levels outside 0..255",
     {-256, 512, 1000, -40, 300},
     {{
         0, 13, 24, 36, 48, 60, 72, 83, 95, 107, 118, 130, 141, 152, 163, 174,
         185, 196, 207, 218, 229, 239, 250, 4, 14, 24, 34, 45, 55, 64, 74, 84,
         94, 103, 113, 122, 131, 140, 150, 158, 167, 176, 185, 193, 202, 210, 218, 226,
         234, 242, 250, 1, 9, 16, 24, 31, 38, 45, 52, 58, 65, 72, 78, 84,
         90, 96, 102, 108, 114, 119, 125, 130, 135, 140, 145, 150, 154, 159, 163, 168,
         172, 176, 180, 184, 188, 191, 195, 198, 201, 204, 207, 210, 213, 216, 218, 221,
         223, 225, 227, 229, 231, 233, 234, 236, 237, 239, 240, 241, 242, 243, 243, 244,
         244, 245, 245, 245, 245, 245, 245, 245, 245, 244, 244, 243, 242, 242, 241, 240,
         239, 238, 236, 235, 234, 232, 230, 229, 227, 225, 223, 221, 219, 217, 215, 213,
         210, 208, 205, 203, 200, 197, 195, 192, 189, 186, 183, 180, 177, 174, 171, 168,
         165, 161, 158, 155, 151, 148, 145, 141, 138, 134, 131, 127, 124, 120, 116, 113,
         109, 106, 102, 99, 95, 91, 88, 84, 81, 77, 74, 70, 67, 63, 60, 56,
         53, 50, 46, 43, 40, 37, 34, 31, 28, 25, 22, 19, 16, 14, 11, 9,
         6, 4, 1, 255, 253, 251, 249, 248, 246, 244, 243, 241, 240, 239, 238, 237,
         237, 236, 236, 235, 235, 235, 235, 235, 236, 237, 237, 238, 239, 241, 242, 244,
         246, 248, 250, 253, 255, 2, 5, 9, 12, 16, 20, 24, 29, 33, 38, 44,
     }}},
    {"flat 300",
     {300, 300, 300, 300, 300},
     {{
         44, 44, 44, 44, 44, 44, 43, 44, 43, 44, 44, 44, 43, 43, 43, 44,
         44, 44, 44, 44, 44, 43, 44, 44, 44, 44, 44, 44, 43, 43, 43, 43,
         44, 44, 44, 44, 44, 44, 43, 44, 44, 44, 44, 43, 44, 43, 44, 44,
         43, 43, 44, 44, 44, 44, 43, 44, 44, 43, 44, 43, 43, 43, 44, 44,
         44, 44, 43, 44, 44, 44, 43, 43, 43, 44, 44, 43, 43, 43, 43, 44,
         44, 43, 43, 44, 44, 44, 44, 44, 44, 44, 44, 43, 43, 43, 44, 44,
         44, 44, 43, 44, 44, 44, 44, 44, 44, 44, 44, 43, 43, 43, 44, 44,
         44, 43, 44, 44, 44, 44, 44, 44, 44, 44, 44, 43, 43, 43, 43, 44,
         44, 44, 44, 44, 44, 44, 44, 44, 44, 44, 44, 44, 44, 44, 44, 44,
         44, 44, 44, 44, 44, 43, 44, 44, 44, 44, 44, 44, 44, 44, 43, 44,
         44, 44, 44, 44, 44, 44, 44, 44, 44, 44, 44, 44, 44, 44, 44, 44,
         44, 44, 44, 44, 44, 44, 44, 44, 44, 44, 44, 44, 44, 44, 44, 44,
         44, 44, 44, 44, 44, 44, 44, 44, 44, 44, 44, 44, 44, 44, 44, 44,
         44, 44, 44, 44, 44, 44, 44, 44, 44, 44, 43, 44, 44, 44, 44, 44,
         44, 44, 44, 44, 44, 44, 44, 44, 44, 44, 44, 44, 44, 44, 44, 44,
         44, 44, 43, 44, 44, 44, 44, 44, 44, 44, 44, 43, 44, 43, 43, 44,
     }}},
    {"flat -1",
     {-1, -1, -1, -1, -1},
     {{
         255, 255, 255, 255, 255, 0, 0, 0, 0, 255, 255, 255, 0, 0, 255, 255,
         255, 255, 255, 255, 255, 0, 255, 255, 255, 255, 255, 255, 0, 255, 255, 255,
         255, 255, 255, 255, 255, 255, 0, 255, 255, 255, 255, 0, 0, 0, 0, 255,
         0, 0, 255, 255, 255, 255, 0, 255, 255, 255, 255, 0, 0, 0, 0, 0,
         255, 0, 255, 255, 255, 255, 0, 255, 0, 0, 255, 0, 0, 0, 255, 255,
         255, 0, 0, 255, 255, 255, 255, 255, 255, 255, 0, 0, 0, 0, 255, 255,
         0, 255, 0, 255, 255, 255, 0, 255, 255, 255, 0, 0, 0, 255, 255, 255,
         255, 255, 255, 255, 255, 255, 0, 0, 255, 0, 255, 0, 0, 0, 255, 255,
         255, 255, 255, 0, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255,
         255, 255, 255, 255, 255, 255, 255, 0, 0, 0, 255, 255, 255, 255, 0, 0,
         255, 255, 0, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 0, 0, 255,
         255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 0, 255, 255, 255, 255, 255,
         0, 255, 255, 255, 255, 0, 255, 255, 255, 255, 255, 255, 255, 255, 0, 0,
         255, 255, 255, 255, 0, 255, 0, 255, 255, 255, 255, 255, 255, 255, 255, 255,
         255, 0, 255, 255, 0, 0, 255, 255, 255, 255, 255, 255, 255, 0, 255, 255,
         255, 255, 255, 255, 255, 0, 255, 0, 255, 255, 255, 255, 255, 255, 255, 255,
     }}},
};

TEST_F(ToneLutTest, RebuildMatchesDoubleArithmeticTables) {
    for (const GoldenCurve& g : GoldenCurves) {
        SCOPED_TRACE(g.name);
        // Starts each curve from the default table, so an entry the rebuild failed to write would
        // hold a default value and not one left by the previous curve.
        ToneLutReset();
        RebuildToneLut(g.levels.data());
        // Demands exact equality with no tolerance, because a difference in the last bit of a
        // double can change the stored byte, as between 43 and 44 in the flat curve.
        for (int i = 0; i < TONE_LUT_SIZE; ++i) ASSERT_EQ(gToneLut[i], g.table[i]) << "entry " << i;
    }
}

}  // namespace
