// Request 21 and the plot geometry.

#include <cmath>

#include "base/bytes.h"
#include "plot/plot_geometry.h"
#include "settings/driver_settings.h"
#include "settings/media_tables.h"
#include "settings/tone_lut.h"
#include "tests/driver_fixture.h"
#include "tests/settings_edit.h"

namespace {

// Checks how stored settings become the sheet's extents, orientation and step size, both in the
// reply to request 21 and in gGeometry and gSettings. Most tests go through Configure, which
// writes an edited record to the emulated host's store, has request 20 read it and then lets
// request 21 compute from it. The others change the settings in memory and call the geometry
// functions directly, which lets them sweep many sizes without a store. Both routes leave their
// results in the same globals, so a test reads those only after its last call.
class GeometryTest : public DriverTest {
protected:
    // Stores a record made from the driver's defaults with `edit` applied,
    // then runs request 21 against it.
    std::vector<uint8_t> Configure(const std::function<void(DriverSettings&)>& edit, bool defaults = false) {
        BuildDefaultSettings();
        DriverSettings s = gSettings;
        // Building the defaults does not touch the model, so one left by an earlier Configure call
        // would otherwise be copied into this record. It is set before the edit so that a test can
        // still choose another.
        s.model = 0;
        if (edit) edit(s);
        uint8_t block[SETTINGS_SIZE];
        PackSettings(s, block);
        HostStoreWrite(host, block);
        auto r20 = MakeRequest(20);
        Request(r20);
        auto rec = MakeRequest(21);
        // A 1 in the word at offset 6 asks for the defaults in place of the stored record.
        if (defaults) PutI16(rec.data(), 6, 1);
        EXPECT_EQ(Request(rec), 0);
        return rec;
    }
};

TEST_F(GeometryTest, Request21ReplyWithDefaults) {
    auto rec = Configure(nullptr, true);
    const uint8_t* r = rec.data();
    EXPECT_EQ(GetI16(r, 2), 59);
    // X runs along the longer side, so the 36 by 48 inch sheet reports 48 first. 48 * 1016 = 48768
    // steps fit in 16 bits, hence the full 1016 steps per inch below.
    EXPECT_EQ(GetF64(r, 8), 48.0);
    EXPECT_EQ(GetF64(r, 16), 36.0);
    EXPECT_EQ(GetF64(r, 24), 1016.0);
    EXPECT_EQ(GetF64(r, 32), 1016.0);
    // Each pair is a byte offset in the reply and the word expected there.
    const int words[][2] = {{40, 395}, {42, 255}, {44, 1}, {46, 7}, {48, 2}, {50, 9600}, {52, 0}, {54, 8}, {56, 1}};
    for (const auto& w : words) EXPECT_EQ(GetI16(r, w[0]), w[1]) << "word at " << w[0];
    EXPECT_EQ(r[58], 0);
    EXPECT_EQ(gGeometry.widthAlongX, 0);
    EXPECT_EQ(gGeometry.coordScale, 1.0);
    // The default record, JOB_LONG_SHEET set by the geometry.
    EXPECT_EQ(gSettings.copies, 1);
    EXPECT_EQ(gSettings.customLength, 396);
    EXPECT_EQ(gSettings.redPen, 1);
    EXPECT_EQ(gSettings.reservedWord, 2);
    EXPECT_EQ(gSettings.deviceFlags, 0x1000);
    EXPECT_EQ(gSettings.jobFlags, 0x1100);
    EXPECT_EQ(gSettings.toneCurve, (std::array<uint8_t, 5>{0, 123, 187, 228, 255}));
    // The table is rebuilt from the curve, not the default table itself.
    EXPECT_EQ(ToneLutGet(64), 103);
}

TEST_F(GeometryTest, SerialHandshakeWordFollowsTheDeviceFlag) {
    auto rec = Configure([](DriverSettings& s) { s.deviceFlags |= DEV_SERIAL_SEQUENCES; });
    // The same word is 2 with the default settings.
    EXPECT_EQ(GetI16(rec.data(), 48), 1);
}

TEST_F(GeometryTest, SettingsSource) {
    // A stored record is used...
    auto rec = Configure([](DriverSettings& s) { s.copies = 5; s.paperSize = 2; });
    EXPECT_EQ(gSettings.copies, 5);
    EXPECT_EQ(GetF64(rec.data(), 8), 36.0);
    // ...unless the host asks for defaults,
    Configure([](DriverSettings& s) { s.copies = 5; }, true);
    EXPECT_EQ(gSettings.copies, 1);
    // or it was saved for another model (request 20 read it, request 21 replaces it),
    Configure([](DriverSettings& s) { s.copies = 5; s.model = 2; });
    EXPECT_EQ(gSettings.copies, 1);
    EXPECT_EQ(gSettings.model, 2);  // the defaults leave the model alone
}

TEST_F(GeometryTest, FailedReadGivesDefaults) {
    // The 8 in memory makes the 1 below meaningful: it can only come from the defaults replacing
    // the current settings. Request 20 is not run here, so request 21 meets the failing read
    // itself.
    EditSettings([](DriverSettings& s) { s.copies = 8; });
    host.failRead = true;
    auto rec = MakeRequest(21);
    EXPECT_EQ(Request(rec), 0);
    EXPECT_EQ(gSettings.copies, 1);
    EXPECT_TRUE(host.messages.empty());
}

TEST_F(GeometryTest, CustomLengthExample) {
    auto rtl = Configure([](DriverSettings& s) { s.paperSize = 23; s.customLength = 2000; });
    // 2000 / 25.4 = 78.74 inches, which at 1016 steps per inch is 80000 steps, too many for 16
    // bits. The step factor becomes 2 and the resolution 508.
    EXPECT_DOUBLE_EQ(GetF64(rtl.data(), 8), 78.74015748031496);
    EXPECT_EQ(GetF64(rtl.data(), 16), 36.0);
    EXPECT_EQ(GetF64(rtl.data(), 24), 508.0);
    EXPECT_EQ(gGeometry.sheetLength, 2000 * INCHES_PER_MM) << "the custom length, kept beside the table";
    EXPECT_EQ(PaperSizeRow(0, 23)->length, CUSTOM_LENGTH_INITIAL) << "the paper table is not written";
    auto ntrx = Configure([](DriverSettings& s) { s.paperSize = 23; s.customLength = 2000; s.jobFlags |= JOB_NTRX; });
    // In NTRX the same sheet needs 78.74 * 800 = 62992 steps, so the factor stays 1. The
    // coordinate scale is half the factor in this language.
    EXPECT_EQ(GetF64(ntrx.data(), 24), 800.0);
    EXPECT_EQ(gGeometry.coordScale, 0.5);
}

TEST_F(GeometryTest, MarginTenShrinksBothExtents) {
    Configure([](DriverSettings& s) { s.margin = 10; });
    for (double m : gGeometry.margins) EXPECT_DOUBLE_EQ(m, 0.3937007874015748);
    // The margin is taken off both ends of an axis, hence twice.
    EXPECT_DOUBLE_EQ(gGeometry.areaX, 48.0 - 2 * 0.3937007874015748);
    EXPECT_DOUBLE_EQ(gGeometry.areaY, 36.0 - 2 * 0.3937007874015748);
}

TEST_F(GeometryTest, SquareSheetRunsXAlongTheWidth) {
    Configure([](DriverSettings& s) { s.paperSize = 2; });
    ASSERT_NE(gSettings.jobFlags & JOB_LONG_SHEET, 0) << "row 2 is a long sheet";
    const double width = PaperSizeRow(0, 2)->width;
    // The sheet is passed in directly, bypassing the paper table. Equal sides do not count as
    // long, so the flag asserted above must be cleared, not merely left unset.
    ComputePlotGeometryFor({width, width});
    EXPECT_EQ(gGeometry.widthAlongX, 1);
    EXPECT_EQ(gSettings.jobFlags & JOB_LONG_SHEET, 0);
}

struct TierCase {
    bool ntrx;
    double extent;
    int factor;
};

TEST_F(GeometryTest, StepFactorTiers) {
    // The boundaries lie where the extent in steps reaches 65532: 64.5 * 1016 and 81.915 * 800
    // both give that. Each doubling of the factor doubles the extent covered, up to 16.
    const TierCase cases[] = {
        {false, 64.5, 1}, {false, 64.50001, 2}, {false, 129.0, 2}, {false, 129.00001, 4}, {false, 258.0, 4},
        {false, 516.0, 8}, {false, 516.1, 16}, {false, 5000.0, 16},
        {true, 81.915, 1}, {true, 81.91501, 2}, {true, 163.83, 2}, {true, 327.66, 4},
        {true, 327.67, 8}, {true, 590.55, 8}, {true, 655.33, 16},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << (c.ntrx ? "NTRX " : "RTL ") << c.extent);
        EditSettings([&c](DriverSettings& s) { s.jobFlags = c.ntrx ? JOB_NTRX : 0; });
        EXPECT_EQ(ChooseStepFactor(c.extent, 10.0), c.factor);
        // Swapping the arguments gives the same factor, because the larger extent decides.
        EXPECT_EQ(ChooseStepFactor(10.0, c.extent), c.factor);
    }
}

// Every paper row, margin and language: the orientation follows the sheet,
// both extents are addressable in 16-bit host steps, and the step is the
// smallest that does it.
TEST_F(GeometryTest, EveryPaperRowMarginAndLanguage) {
    for (int row = 1; row <= PAPER_SIZE_ROWS; ++row)
        for (int margin : {0, 5, 10})
            for (bool ntrx : {false, true}) {
                SCOPED_TRACE(::testing::Message() << "row " << row << " margin " << margin << (ntrx ? " NTRX" : " RTL"));
                // Starts from a fresh record so that nothing set for the previous combination
                // carries over, including the model, which the defaults would keep.
                UseSettings(DriverSettings{});
                BuildDefaultSettings();
                EditSettings([=](DriverSettings& s) {
                    s.paperSize = row;
                    s.margin = static_cast<int16_t>(margin);
                    // 15000 mm is 590.55 inches, long enough to need factor 16 in RTL (600000 / 16
                    // = 37500 steps) and 8 in NTRX (472440 / 8 = 59055). Only the custom row uses
                    // it.
                    s.customLength = 15000;
                    if (ntrx) s.jobFlags |= JOB_NTRX;
                });
                ComputePlotGeometry();
                const PaperSize* p = PaperSizeRow(0, row);
                const double length = p->isCustom ? 15000 * INCHES_PER_MM : p->length;
                double m = margin * INCHES_PER_MM;
                // Strictly less: a square sheet runs X along its width.
                bool longSheet = p->width < length;
                EXPECT_EQ(gGeometry.widthAlongX, longSheet ? 0 : 1);
                EXPECT_EQ((gSettings.jobFlags & JOB_LONG_SHEET) != 0, longSheet);
                double along = (longSheet ? length : p->width) - 2 * m;
                double across = (longSheet ? p->width : length) - 2 * m;
                EXPECT_NEAR(gGeometry.areaX, along, 1e-9);
                EXPECT_NEAR(gGeometry.areaY, across, 1e-9);
                EXPECT_EQ(gGeometry.stepsPerInchX, gGeometry.stepsPerInchY);
                double deviceSteps = ntrx ? 800.0 : 1016.0;
                EXPECT_EQ(gGeometry.stepsPerInchX * gGeometry.stepFactor, deviceSteps);
                EXPECT_EQ(gGeometry.coordScale, ntrx ? gGeometry.stepFactor * 0.5 : gGeometry.stepFactor);
                double largest = std::max(gGeometry.areaX, gGeometry.areaY);
                EXPECT_LE(largest * gGeometry.stepsPerInchX, HOST_STEP_LIMIT + 1e-6);
                if (gGeometry.stepFactor > 1) {
                    // Twice the resolution is what the next smaller factor would give. If that
                    // also fitted, the chosen step would be coarser than needed.
                    EXPECT_GT(largest * gGeometry.stepsPerInchX * 2, HOST_STEP_LIMIT);
                }
            }
}

TEST_F(GeometryTest, DamagedStoreFallsBackFieldByField) {
    auto rec = Configure([](DriverSettings& s) {
        s.paperSize = 99; s.paperType = 40; s.finisherProgram = 21; s.finisherMargin = 2; s.outputBin = 15;
        // Only the resolution bits are replaced, so the other job flags keep their defaults.
        s.jobFlags = static_cast<uint16_t>((s.jobFlags & ~JOB_RES_MASK) | 0x0300);
        s.copies = 7; s.margin = 5; s.reservedByte = 0x5A;
    });
    EXPECT_EQ(gSettings.paperSize, 1);
    EXPECT_EQ(gSettings.paperType, 0);
    EXPECT_EQ(gSettings.finisherProgram, 0);
    EXPECT_EQ(gSettings.finisherMargin, 0);
    EXPECT_EQ(gSettings.outputBin, 0);
    EXPECT_EQ(gSettings.jobFlags & JOB_RES_MASK, JOB_RES_600);
    // Fields with usable values survive beside the replaced ones, and the reserved byte passes
    // through unchanged.
    EXPECT_EQ(gSettings.copies, 7);
    EXPECT_EQ(gSettings.margin, 5);
    EXPECT_EQ(gSettings.reservedByte, 0x5A);
    // The replaced paper size and the kept margin work together: 48 - 10 / 25.4 = 47.606 inches.
    EXPECT_NEAR(GetF64(rec.data(), 8), 48.0 - 2 * 5 * INCHES_PER_MM, 1e-12);
    // Paper rows count from 1, so zero and negative numbers fall back just as 99 does.
    for (int16_t bad : {int16_t(0), int16_t(-3)}) {
        Configure([bad](DriverSettings& s) { s.paperSize = bad; });
        EXPECT_EQ(gSettings.paperSize, 1) << bad;
    }
}

TEST_F(GeometryTest, HugeNtrxSheetStaysAddressable) {
    // The length is close to the signed 32-bit maximum and comes to about 78.7 million inches, far
    // past the 327.66 that factor 4 covers in NTRX.
    Configure([](DriverSettings& s) { s.paperSize = 23; s.customLength = 2000000000; s.jobFlags |= JOB_NTRX; });
    EXPECT_GT(gGeometry.stepFactor, 4);
    EXPECT_GT(gGeometry.stepsPerInchX, 0.0);
}

}  // namespace
