// The fixed pen palette, its grey rule and the red-pen rule.

#include <gtest/gtest.h>

#include <vector>

#include "base/driver_core.h"
#include "entry/entry.h"
#include "plot/vector_state.h"
#include "settings/driver_settings.h"
#include "settings/media_tables.h"
#include "tests/settings_edit.h"

namespace {

// Checks the fixed pen table and the two rules built on pens: PenGrey, which turns a colour into a
// grey level, and IsRedPen, which depends on the current model and the settings. The table and
// grey tests only read, while the red-pen test changes the model and the settings. Module state is
// therefore reset both before and after each test, so nothing leaks in or out.
class PaletteTest : public ::testing::Test {
protected:
    void SetUp() override { ResetAllModuleState(); }
    void TearDown() override { ResetAllModuleState(); }
};

TEST_F(PaletteTest, PaletteEntries) {
    struct Case { int pen; uint8_t r, g, b; };
    const Case cases[] = {
        {0, 0x00, 0x00, 0x00},   {1, 0xff, 0x00, 0x00},   {2, 0xff, 0xff, 0x00},   {7, 0x00, 0x00, 0x00},
        {8, 0xbf, 0xbf, 0xbf},   {9, 0x7f, 0x7f, 0x7f},   {57, 0x47, 0x49, 0x23},  {134, 0x00, 0x7f, 0x99},
        {191, 0xbf, 0x7f, 0xff}, {249, 0x23, 0x11, 0x16}, {250, 0x54, 0x54, 0x54}, {254, 0xdb, 0xdb, 0xdb},
        {255, 0x00, 0x00, 0x00},
    };
    for (const Case& c : cases) {
        const PenColour& e = PenPalette[c.pen];
        EXPECT_EQ(e.r, c.r) << "pen " << c.pen;
        EXPECT_EQ(e.g, c.g) << "pen " << c.pen;
        EXPECT_EQ(e.b, c.b) << "pen " << c.pen;
    }
}

// The expected values fit weights of 30, 59 and 11 hundredths, with the fraction cut off: pen 1
// gives 30 * 255 / 100 = 76.5, so 76, and pen 2 gives 89 * 255 / 100 = 226.95, so 226. Rounding
// would break both.
TEST_F(PaletteTest, GreyLevels) {
    struct Case { const char* name; PenColour c; int grey; };
    const Case cases[] = {
        {"pen 1, red", PenPalette[1], 76},
        {"pen 2, yellow", PenPalette[2], 226},
        {"pen 8, neutral", PenPalette[8], 191},
        {"pen 3, green", PenPalette[3], 150},
        {"pen 5, blue", PenPalette[5], 28},
        {"pen 252, neutral", PenPalette[252], 0x96},
        {"neutral white", {255, 255, 255}, 255},
        {"near white, truncated", {255, 255, 254}, 254},
        {"faint red, truncated to 0", {1, 0, 0}, 0},
        {"green and blue", {0, 255, 255}, 178},
    };
    for (const Case& c : cases) EXPECT_EQ(PenGrey(c.c), c.grey) << c.name;
}

// Truncation can turn a faint colour into grey 0, so the whole table is walked to show that no pen
// but these three ends up black.
TEST_F(PaletteTest, OnlyPens0And7And255AreBlack) {
    std::vector<int> black;
    for (int pen = 0; pen < 256; ++pen) {
        const int g = PenGrey(PenPalette[pen]);
        EXPECT_GE(g, 0) << "pen " << pen;
        EXPECT_LE(g, 255) << "pen " << pen;
        if (g == 0) black.push_back(pen);
    }
    EXPECT_EQ(black, (std::vector<int>{0, 7, 255}));
}

// The one model has no red printing, so no pen is ever the red pen, however
// the settings are set.
TEST_F(PaletteTest, NoRedPenWithoutRedPrinting) {
    // The expectations below hold only while this row has no red printing, so the test stops here
    // if that changes.
    ASSERT_EQ(ModelRow(0).hasRedPrint, 0);
    for (int16_t model : {0, 1, -1}) {
        SetCurrentModel(model);
        for (int pen : {-1, 0, 1, 7, 100, 255, 256}) {
            // The pen asked about is made the red pen and the job flag is set, which leaves only
            // the model to say no. Pens -1 and 256 lie just outside the table.
            EditSettings([pen](DriverSettings& s) {
                s.jobFlags = JOB_RED_PRINT;
                s.redPen = pen;
            });
            EXPECT_FALSE(IsRedPen(pen)) << "model " << model << ", pen " << pen << " as red pen";
            EditSettings([](DriverSettings& s) { s.jobFlags = 0xFFFF; });
            EXPECT_FALSE(IsRedPen(pen)) << "model " << model << ", pen " << pen << ", every job flag";
        }
    }
}

}  // namespace
