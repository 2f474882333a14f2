// The plot command entry: latch rules per command, job commands, settings
// commands, the legend and the settings summary.

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <limits>

#include "plot/job.h"
#include "settings/media_tables.h"
#include "tests/plot_fixture.h"
#include "tests/settings_edit.h"

namespace {

using Record = std::vector<uint8_t>;
using Bytes = std::vector<uint8_t>;

// NTRX jobs are binary, so tests turn the job text into bytes and compare it as hex.
Bytes ToBytes(const std::string& s) { return Bytes(s.begin(), s.end()); }

// A driver after the host's opening (default settings) and plot command 49,
// as a plot begins.
class DispatcherTest : public DriverTest {
protected:
    void SetUp() override {
        DriverTest::SetUp();
        // A fatal failure in SetUp keeps the test body from running, so no test goes on from a
        // plot that did not begin. ClearHost comes last and drops what the opening left on the
        // host side, so a test sees just its own output, messages and notifications.
        ASSERT_TRUE(HostBeginPlot(host));
        ASSERT_EQ(gCore.errorLatch, 0);
        ClearHost();
    }
    // Empties what the test host has recorded and leaves the driver alone. Bytes the driver still
    // holds in its output buffer are not dropped and can arrive after this call.
    void ClearHost() {
        host.job.clear();
        host.messages.clear();
        host.notifyCalls.clear();
    }

    // Builds a fresh record for the code, lets fill write the arguments, then hands it to the
    // driver, which answers in the same record. The record stays in last, so a test can read
    // further answer fields until the next command replaces it.
    int16_t Send(int code, const std::function<void(uint8_t*)>& fill = nullptr) {
        last = MakePlotCommand(code);
        if (fill) fill(last.data());
        return Plot(last);
    }
    // Plot command 49 from an accepted host.
    int16_t SendAcceptedInitialise() {
        last = MakeAcceptedInitialise(true);
        return Plot(last);
    }
    int16_t Move(int x, int y) {
        // The coordinates are unsigned 16-bit words at offsets 4 and 6, so a negative argument
        // would wrap: -1 is sent as 65535.
        return Send(3, [&](uint8_t* r) { PutU16(r, 4, static_cast<uint16_t>(x)), PutU16(r, 6, static_cast<uint16_t>(y)); });
    }
    int16_t Draw(int x, int y) {
        return Send(4, [&](uint8_t* r) { PutU16(r, 4, static_cast<uint16_t>(x)), PutU16(r, 6, static_cast<uint16_t>(y)); });
    }
    int16_t Word4(int code, int value) {
        return Send(code, [&](uint8_t* r) { PutI16(r, 4, value); });
    }
    // Plot command 33 with its vertices in the record.
    static constexpr int ALL_PAIRS = std::numeric_limits<int>::min();
    // The pen goes to offset 6, the count to offset 10 and the vertices to offset 12 onwards. The
    // count may deliberately disagree with xy, which is how the bounds are tested. The loop does
    // not check the record size, so xy must hold no more than 511 pairs.
    int16_t PolygonInRecord(int pen, const std::vector<uint16_t>& xy, int count = ALL_PAIRS) {
        return Send(33, [&](uint8_t* r) {
            PutI16(r, 6, pen);
            PutI16(r, 10, count != ALL_PAIRS ? count : static_cast<int>(xy.size() / 2));
            for (size_t i = 0; i < xy.size(); ++i) PutU16(r, 12 + 2 * static_cast<int>(i), xy[i]);
        });
    }
    // Plot command 54 with the vertices at an address.
    int16_t PolygonByAddress(int pen, const uint16_t* list, int count) {
        // Here the pen is at offset 4 and the count at offset 6, unlike plot command 33, and the
        // record carries just the pointer. The list has to stay alive until the command returns.
        return Send(54, [&](uint8_t* r) {
            PutI16(r, 4, pen);
            PutI16(r, 6, count);
            PutPtr(r, 8, list);
        });
    }
    // Flushes first, because the driver buffers its output, then takes the bytes away from the
    // host. Each call therefore returns what was written since the call before, which lets a test
    // check one command at a time.
    std::string Job() {
        OutFlush();
        std::string s(host.job.begin(), host.job.end());
        host.job.clear();
        return s;
    }
    // Plot command 30 and the header dropped: what follows is the drawing.
    void BeginJobWithoutHeader() {
        // A failed ASSERT in a helper leaves the helper alone, not the calling test. The test then
        // goes on and fails again at its own output checks.
        ASSERT_EQ(Send(30), 0);
        Job();
    }
    // Has to run before plot command 30, because the job takes its language there and a later
    // switch waits for the next job.
    void UseNtrx() {
        SetNtrxFlag(true);
        ComputePlotGeometry();
    }

    // The record of the latest command as the driver left it, with the answer in its code word.
    Record last;
};

// ---- Latch rules -------------------------------------------------------------------------

// The answer of each command while the latch is set and a job's buffer is
// held: -1 and nothing done, 0 and nothing done, or the command works.
TEST_F(DispatcherTest, LatchColumn) {
    struct Case {
        int code;
        int16_t answer;  // the code word afterwards; the code itself = untouched
        bool ntrx;
    };
    const Case cases[] = {
        {3, -1, false},  {4, -1, false},  {5, -1, false},  {7, -1, false},  {8, 8, false},   {41, -1, false},
        {3, -1, true},   {4, -1, true},   {5, -1, true},   {7, -1, true},   {8, 8, true},    {41, -1, true},
        {29, -1, false}, {30, -1, false}, {46, -1, false}, {47, -1, false}, {48, -1, false},
        {33, 0, false},  {54, 0, false},  {33, 0, true},
        {15, 15, false}, {31, 31, false}, {36, 36, false}, {43, 43, false}, {50, 50, false},
        {9, 9, false},   {2, 2, false},   {49, 49, false},
    };
    const uint16_t vertices[] = {0, 0, 10, 0, 10, 10};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "plot command " << c.code << (c.ntrx ? " (NTRX)" : ""));
        // The cases share one driver, so the vector state, the language, the buffer and the latch
        // are all set up again for each. Otherwise the buffer released by plot command 2, or the
        // latch cleared by 49, would carry over into the next case.
        ResetVectorState();
        SetNtrxFlag(c.ntrx);
        ASSERT_TRUE(OutAllocate());  // a fresh job's buffer: nothing of it lost yet
        SetLatch(LATCH_OUTPUT);
        ClearHost();
        const int16_t answer = Send(c.code, [&](uint8_t* r) {
            PutI16(r, 4, 3);   // host version (29) / limit (36) / coordinates
            PutI16(r, 6, 1);   // polygon pen (33) / count (54)
            PutI16(r, 10, 3);  // polygon count (33)
            for (int i = 0; i < 6; ++i) PutU16(r, 12 + 2 * i, vertices[i]);
            PutI16(r, 6, c.code == 54 ? 3 : 1);
            PutPtr(r, 8, c.code == 54 ? vertices : nullptr);
            r[7] = c.code == 49 ? 2 : r[7];
            if (c.code == 49) PutI16(r, 4, 1);
        });
        EXPECT_EQ(answer, c.answer);
        EXPECT_TRUE(host.job.empty());
        if (c.code == 15 || c.code == 31) {
            EXPECT_FALSE(host.messages.empty()) << "messages are shown all the same";
        }
        if (c.code == 36) {
            // The 3 comes from the word at offset 4, so plot command 36 still takes its limit
            // while the latch is set.
            EXPECT_EQ(gPlot.maxLineType, 3);
        }
        if (c.code == 2) {
            EXPECT_EQ(gOut.storage, nullptr) << "the buffer is released";
        }
        if (c.code == 49) {
            EXPECT_EQ(gCore.errorLatch, 0) << "only code 49 clears the latch";
        } else {
            EXPECT_NE(gCore.errorLatch, 0);
        }
    }
}

TEST_F(DispatcherTest, OutsideAJobVectorCommandsAnswerWithoutOutput) {
    // No buffer: writes succeed without effect, the state moves on.
    EXPECT_EQ(Move(10, 10), 3);
    EXPECT_EQ(Draw(20, 10), 4);
    EXPECT_EQ(gVec.vectorState, VS_DRAWING);
    // The position is followed without a job as well, so the vector state does not depend on a
    // buffer being there.
    EXPECT_EQ(gVec.deviceX, 20);
    EXPECT_TRUE(host.job.empty());
}

// ---- Vector commands ----------------------------------------------------------------------

TEST_F(DispatcherTest, VectorCommandsReachTheEncoderOfTheJobsLanguage) {
    BeginJobWithoutHeader();
    EXPECT_EQ(Move(100, 50), 3);
    EXPECT_EQ(Draw(150, 50), 4);
    EXPECT_EQ(Send(8), 8);
    EXPECT_EQ(Draw(150, 0), 4);
    EXPECT_EQ(Word4(5, 12), 5);
    EXPECT_EQ(Word4(7, 0), 7);
    EXPECT_EQ(Send(41, [](uint8_t* r) { PutF64(r, 4, 0.5); }), 0) << "plot command 41 answers 0";
    // The width 0.5 is written as PW12.700, which is 0.5 times 25.4. Line type 0 gives a bare LT,
    // and pen 12 appears as SP7 in this language.
    EXPECT_EQ(Job(), "PE7<GeCbCb_<___Db;SP7LTPW12.700");
    // Frees the first job's buffer, so the NTRX job below starts with one of its own.
    OutRelease();

    UseNtrx();
    // The vector form normally follows from the plot area. It is fixed here so that the expected
    // bytes do not depend on the default sheet, and it is set before plot command 30 because a
    // running job keeps the form it began with.
    gGeometry.shortVectors = 1;
    BeginJobWithoutHeader();
    EXPECT_EQ(Move(100, 50), 3);
    EXPECT_EQ(Draw(150, 50), 4);
    EXPECT_EQ(Word4(5, 12), 5);
    const std::string ntrx = Job();
    EXPECT_EQ(Hex(ToBytes(ntrx)), "64 04 00 32 00 19 00 19 00 00 41 01 00 FF 47 01 00 0C");
}

// The job's language is chosen when plot command 30 begins it: settings
// that change during the job (plot command 29 reads them again) take effect
// with the next job, and a job never mixes the two languages.
TEST_F(DispatcherTest, AJobKeepsTheLanguageItBeganWith) {
    BeginJobWithoutHeader();
    EXPECT_EQ(Move(100, 50), 3);
    EXPECT_EQ(Draw(150, 50), 4);
    // This text is the reference: the second job repeats the same move and draw after the flag has
    // changed and must produce the same bytes.
    const std::string rtl = Job();
    ASSERT_EQ(rtl.rfind("PE7", 0), 0u) << rtl;

    BeginJobWithoutHeader();
    SetNtrxFlag(true);  // as a stored record read during the job would
    EXPECT_EQ(Move(100, 50), 3);
    EXPECT_EQ(Draw(150, 50), 4);
    EXPECT_EQ(Job(), rtl) << "the RTL/GL2 job stays RTL/GL2";
    // Ends the RTL/GL2 job. The flag set during it may count from the next plot command 30 on.
    EXPECT_EQ(Send(2), 2);
    ClearHost();

    UseNtrx();
    gGeometry.shortVectors = 1;
    BeginJobWithoutHeader();
    EXPECT_EQ(Move(100, 50), 3);
    EXPECT_EQ(Draw(150, 50), 4);
    EXPECT_EQ(Hex(ToBytes(Job())), "64 04 00 32 00 19 00 19 00 00") << "the next job is NTRX";
}

// The same for the rest of the settings and the plot geometry: whatever
// changes them during the job (plot command 29, request 21, a dialog) takes
// effect with the next job. The job keeps the PE encoding, the scale, the
// fill style and the resolution its prologue announced.
TEST_F(DispatcherTest, AJobKeepsTheSettingsAndGeometryItBeganWith) {
    struct Case {
        const char* name;
        bool ntrx;
        // A plain function pointer, so the lambdas in the table cannot capture anything. They work
        // on the driver's global settings and geometry.
        void (*change)();  // what a settings reload during the job does
    };
    const Case cases[] = {
        {"eight-bit PE switched off", false,
         [] { EditSettings([](DriverSettings& s) { s.deviceFlags &= static_cast<uint16_t>(~DEV_PE_EIGHT_BIT); }); }},
        {"another sheet and step factor", false,
         [] {
             EditSettings([](DriverSettings& s) { s.paperSize = 23, s.customLength = 15000; });
             // Changing the settings is not enough for this case: the geometry is computed again
             // as well, so both the stored values and the scale derived from them differ from
             // those the job began with.
             ComputePlotGeometry();
         }},
        {"solid fill and 200 dpi", false,
         [] {
             EditSettings([](DriverSettings& s) {
                 s.deviceFlags &= static_cast<uint16_t>(~DEV_HALFTONE_FILL);
                 // The old resolution bits are cleared before the new ones are set. An OR alone
                 // would mix the two values into a third.
                 s.jobFlags = static_cast<uint16_t>((s.jobFlags & ~JOB_RES_MASK) | JOB_RES_200);
             });
         }},
        {"NTRX+MMR, another sheet", true,
         [] {
             EditSettings([](DriverSettings& s) { s.paperSize = 23, s.customLength = 15000; });
             ComputePlotGeometry();
             UpdateShortVectors();
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Draws one complete job from freshly built default settings, so two runs differ in
        // nothing but the change. The job is read after plot command 2 with its header included,
        // so the prologue is compared too.
        const auto run = [&](bool change) {
            BuildDefaultSettings(0);
            EditSettings([&c](DriverSettings& s) {
                s.deviceFlags |= DEV_PE_EIGHT_BIT;
                if (c.ntrx) s.jobFlags |= JOB_NTRX;
            });
            ComputePlotGeometry();
            UpdateShortVectors();
            ClearHost();
            EXPECT_EQ(Send(30), 0);
            EXPECT_EQ(Move(100, 50), 3);
            EXPECT_EQ(Draw(1500, 50), 4);
            // The change falls between two draws of an open job. The draw, the polygon and the
            // long line after it would show a switched encoding, fill style or scale.
            if (change) c.change();
            EXPECT_EQ(Draw(1500, 700), 4);
            EXPECT_EQ(PolygonInRecord(9, {0, 0, 400, 0, 400, 400}), 0);
            EXPECT_EQ(Move(2, 2), 3);
            EXPECT_EQ(Draw(3000, 2000), 4);
            EXPECT_EQ(Send(2), 2);
            return std::string(host.job.begin(), host.job.end());
        };
        const std::string without = run(false);
        const std::string with = run(true);
        EXPECT_EQ(with, without);
        if (!c.ntrx) {
            // Without the eight-bit flag the command starts with PE7. This check makes sure the
            // job really began in eight-bit form, as otherwise switching the flag off could not
            // show any difference.
            EXPECT_NE(without.find("PE<"), std::string::npos) << "the job is in eight-bit PE";
        }
    }
    // The next job takes the settings in force at its plot command 30.
    EditSettings([](DriverSettings& s) { s.deviceFlags &= static_cast<uint16_t>(~DEV_PE_EIGHT_BIT); });
    // The last case left the NTRX flag on, so it is cleared to get an RTL/GL2 job whose PE form
    // can be checked.
    SetNtrxFlag(false);
    ComputePlotGeometry();
    BeginJobWithoutHeader();
    EXPECT_EQ(Move(100, 50), 3);
    EXPECT_EQ(Draw(150, 50), 4);
    EXPECT_EQ(Job().rfind("PE7", 0), 0u);
}

TEST_F(DispatcherTest, AFailedWidthAnswersMinusOne) {
    BeginJobWithoutHeader();
    // A width that is not a number is refused with -1 and writes nothing, so no broken PW reaches
    // the job.
    EXPECT_EQ(Send(41, [](uint8_t* r) { PutF64(r, 4, std::numeric_limits<double>::quiet_NaN()); }), -1);
    EXPECT_EQ(Job(), "");
}

TEST_F(DispatcherTest, LineTypeLimits) {
    BeginJobWithoutHeader();
    struct Step {
        const char* name;
        int code;
        int value;  // word 4 (36) or byte 8 (43)
        int type;
        const char* text;
    };
    // The limit persists from step to step, so "never set" has to come first. Under limit 7, type
    // 3 gives LT-3,2.0; under limit 2 it falls back to a bare LT. Type 9 stays a bare LT even
    // after byte 200, while type 8 gets its pattern under -1.
    const Step steps[] = {
        {"never set", 0, 0, 3, "LT"},
        {"36 with 7", 36, 7, 3, "LT-3,2.0"},
        {"36 with 2", 36, 2, 3, "LT"},
        {"43 with byte 5", 43, 5, 5, "LT-5,2.0"},
        {"43 with byte 200", 43, 200, 9, "LT"},
        {"36 with -1", 36, -1, 8, "LT-8,2.0"},
    };
    for (const auto& s : steps) {
        SCOPED_TRACE(s.name);
        if (s.code == 36) {
            EXPECT_EQ(Word4(36, s.value), 36);
        } else if (s.code == 43) {
            EXPECT_EQ(Send(43, [&](uint8_t* r) { r[8] = static_cast<uint8_t>(s.value); }), 43);
        }
        EXPECT_EQ(Word4(7, s.type), 7);
        EXPECT_EQ(Job(), s.text);
    }
    EXPECT_EQ(gCore.currentModel, 0);
}

// ---- Polygons -------------------------------------------------------------------------------

TEST_F(DispatcherTest, PolygonCountsOfOneOrLessDoNothing) {
    BeginJobWithoutHeader();
    const uint16_t list[] = {1, 1, 2, 2};
    for (int count : {1, 0, -5}) {
        SCOPED_TRACE(count);
        // The code word stays as it was instead of turning into 0, the answer of a polygon that
        // was drawn. No pen selection is requested either, because the polygon changed no pen.
        EXPECT_EQ(PolygonInRecord(3, {1, 1, 2, 2}, count), 33);
        EXPECT_EQ(PolygonByAddress(3, list, count), 54);
        EXPECT_EQ(gVec.penReselectPending, 0);
    }
    EXPECT_EQ(Job(), "");
}

TEST_F(DispatcherTest, AfterAPolygonTheNextMoveSelectsThePenAgain) {
    BeginJobWithoutHeader();
    // Two vertices, from four values, are the smallest polygon that is drawn.
    EXPECT_EQ(PolygonInRecord(3, {0, 0, 4, 0}), 0);
    EXPECT_EQ(gVec.penReselectPending, 1);
    // PM0 opens polygon mode, PM2 closes it and FP fills. The first vertex is reached with the pen
    // up before PM0, and the rest follow inside polygon mode in a new PE.
    EXPECT_EQ(Job(), "SP3PE7<__;PM0PE7g_h_;PM2FP");
    EXPECT_EQ(Move(2, 2), 3);
    // The polygon leaves its FP without a terminator, so the next command begins with the
    // semicolon. SP1 then brings back the line pen in place of the polygon's pen 3.
    EXPECT_EQ(Job(), ";SP1PE7<cc");
    EXPECT_EQ(gVec.penReselectPending, 0);
}

// A draw that follows a polygon with no move between is a line like any
// other: it is drawn with CurrentPen, not with the grey pen the polygon left
// selected (halftone fill: the fill pen; solid fill: the trailing "SP" of
// the host's pen). The move after it selects nothing more.
TEST_F(DispatcherTest, ADrawRightAfterAPolygonSelectsThePenAgain) {
    struct Case {
        const char* name;
        bool halftone;
    };
    const Case cases[] = {{"halftone fill", true}, {"solid fill", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EditSettings([&c](DriverSettings& s) {
            if (c.halftone) {
                s.deviceFlags |= DEV_HALFTONE_FILL;
            } else {
                s.deviceFlags &= ~DEV_HALFTONE_FILL;
            }
        });
        BeginJobWithoutHeader();
        EXPECT_EQ(PolygonInRecord(9, {0, 0, 4, 0}), 0);
        const std::string outline = "PE7<__;PM0PE7g_h_;PM2FP";
        // With halftone fill, pen 9 is selected once and fills the outline. With solid fill the
        // line pen fills it and pen 9 is selected afterwards. In both cases pen 9 is the selected
        // one when the polygon ends, which is why the draw below must send SP1.
        const std::string polygon = c.halftone ? "SP9" + outline
                                               : "SP" + std::to_string(gVec.linePen) + outline + "SP9";
        EXPECT_EQ(Job(), polygon);
        EXPECT_EQ(Draw(2, 0), 4);
        EXPECT_EQ(Job(), ";SP1PE7c_");
        EXPECT_EQ(gVec.penReselectPending, 0);
        EXPECT_EQ(Move(2, 2), 3);
        // The PE opened by the draw is still running, so the move adds its own part alone: no SP
        // and no new PE7.
        EXPECT_EQ(Job(), "<_c");
    }
}

TEST_F(DispatcherTest, NtrxReselectHappensEvenWhenTheMoveIsARepeat) {
    UseNtrx();
    gGeometry.shortVectors = 1;
    BeginJobWithoutHeader();
    EXPECT_EQ(PolygonInRecord(3, {0, 0, 4, 0}), 0);
    EXPECT_EQ(Draw(10, 0), 4);
    EXPECT_EQ(Draw(20, 0), 4);
    Job();
    // The position is already 20, 0, so there is no movement to encode. The pen selection is the
    // whole output, and it must not be lost by an early return for repeated moves.
    EXPECT_EQ(Move(20, 0), 3);
    EXPECT_EQ(Hex(ToBytes(Job())), "41 01 00 01");
    EXPECT_EQ(gVec.penReselectPending, 0);
}

// The host's record is 2056 bytes: from offset 12 it holds 511 vertex pairs.
TEST_F(DispatcherTest, PolygonInRecordIsBoundedByTheRecord) {
    BeginJobWithoutHeader();
    // The bound follows from the layout: 2056 bytes less 12 leaves 2044, and at 4 bytes a pair
    // that makes 511 pairs.
    std::vector<uint16_t> xy(2 * 511);
    for (size_t i = 0; i < xy.size(); ++i) xy[i] = static_cast<uint16_t>((i * 37) % 500);
    EXPECT_EQ(PolygonInRecord(2, xy), 0);
    const std::string polygon = Job();
    EXPECT_EQ(polygon.substr(polygon.size() - 6), ";PM2FP");
    EXPECT_EQ(gVec.lastHostX, xy[0]) << "the outline closed at the first vertex";

    // The polygon just drawn left a pen selection pending. Clearing it here lets the last check
    // show that the refused polygons requested none.
    CancelPenReselect();
    // A count of 512 would end at 12 + 4 * 512 = 2060, four bytes past the record. Just the count
    // claims more; the record itself still holds 511 pairs. The refusal comes before any output,
    // so no half polygon is left in the job.
    EXPECT_EQ(PolygonInRecord(2, xy, 512), -1);
    EXPECT_EQ(PolygonInRecord(2, xy, 32767), -1);
    EXPECT_EQ(Job(), "");
    EXPECT_EQ(gVec.penReselectPending, 0);
}

TEST_F(DispatcherTest, PolygonByAddress) {
    BeginJobWithoutHeader();
    // 1000 pairs take 4000 bytes, more than a record can hold, so this shows that the record's
    // bound does not apply to a list given by address.
    std::vector<uint16_t> list(2 * 1000);
    for (size_t i = 0; i < list.size(); ++i) list[i] = static_cast<uint16_t>(i % 300);
    EXPECT_EQ(PolygonByAddress(4, list.data(), 1000), 0);
    const std::string polygon = Job();
    EXPECT_EQ(polygon.substr(0, 7), "SP4PE7<");
    EXPECT_EQ(polygon.substr(polygon.size() - 6), ";PM2FP");
    EXPECT_EQ(gVec.penReselectPending, 1);

    // No vertex list at all: refused, nothing read.
    CancelPenReselect();
    EXPECT_EQ(PolygonByAddress(4, nullptr, 3), -1);
    EXPECT_EQ(Job(), "");
    EXPECT_EQ(gVec.penReselectPending, 0);
}

// ---- Job commands -----------------------------------------------------------------------------

TEST_F(DispatcherTest, AbortThenEndSendsNothingAndBlocksTheNextJob) {
    ASSERT_EQ(Send(30), 0);
    EXPECT_EQ(Draw(10, 10), 4);
    EXPECT_EQ(Send(9), 9);
    EXPECT_EQ(gCore.errorLatch, LATCH_OUTPUT);
    EXPECT_EQ(gPlot.copiesShown, 1);
    EXPECT_NE(gOut.storage, nullptr) << "the buffer stays until the end of the plot";
    // After an abort the end of the plot answers normally, unlike a failed flush, which answers
    // -1. The held bytes are thrown away with the buffer.
    EXPECT_EQ(Send(2), 2);
    EXPECT_TRUE(host.job.empty());
    EXPECT_EQ(gOut.storage, nullptr);
    // One notification comes from the start of the job and one from its end. The aborted job still
    // gets its end notification.
    EXPECT_EQ(host.notifyCalls, (std::vector<std::pair<int, int>>{{30, 1}, {host.jobToken, 1}}));
    // The end of the plot does not clear the latch, so the next job is refused until plot command
    // 49 has accepted the host again.
    EXPECT_EQ(Send(30), -1);
    SendAcceptedInitialise();
    EXPECT_EQ(Send(30), 0);
}

TEST_F(DispatcherTest, EndPlotNotifiesAgainWithTheSameToken) {
    ASSERT_EQ(Send(30), 0);
    EXPECT_EQ(Draw(10, 10), 4);
    EXPECT_EQ(Send(2), 2);
    const size_t sent = host.job.size();
    EXPECT_GT(sent, 0u);
    EXPECT_EQ(gVec.plotDrawn, 0);
    EXPECT_EQ(gVec.vectorState, VS_CLOSED);
    EXPECT_EQ(Send(2), 2);
    EXPECT_EQ(host.job.size(), sent) << "the second end has nothing to send";
    // The second end sends no bytes but still notifies, with the token of the job that is already
    // finished: three calls in all.
    EXPECT_EQ(host.notifyCalls,
              (std::vector<std::pair<int, int>>{{30, 1}, {host.jobToken, 1}, {host.jobToken, 1}}));
}

TEST_F(DispatcherTest, AFailedFinalFlushLatchesTheOutput) {
    ASSERT_EQ(Send(30), 0);
    EXPECT_EQ(Draw(10, 10), 4);
    // The failure is placed so that part of the job has already gone out when the output breaks
    // off.
    host.failWriteAt = 2;
    EXPECT_EQ(Send(2), -1) << "the end of a plot whose output failed reports it";
    EXPECT_EQ(gCore.errorLatch, LATCH_OUTPUT);
    // These are the bytes that arrived before the failure. Nothing is sent after it, yet the
    // buffer is released and the end is still notified.
    EXPECT_EQ(host.job.size(), 128u);
    EXPECT_EQ(gOut.storage, nullptr);
    EXPECT_EQ(host.notifyCalls.size(), 2u);
}

TEST_F(DispatcherTest, InitialiseResetsTheJobState) {
    ASSERT_EQ(Send(30), 0);
    EXPECT_EQ(Draw(10, 10), 4);
    // These lines push the state away from its starting values, so the checks below prove that
    // plot command 49 resets it and not merely that it was never touched.
    RequestPenReselect();
    SetLinePen(255);
    SetLatch(LATCH_CONFIG);
    gPlot.paperNameListPending = 0;
    const int16_t answer = SendAcceptedInitialise();
    EXPECT_EQ(answer, 49) << "the code word is not set";
    EXPECT_EQ(gCore.errorLatch, 0);
    EXPECT_EQ(gOut.storage, nullptr);
    EXPECT_EQ(gVec.plotDrawn, 0);
    EXPECT_EQ(gVec.penReselectPending, 0);
    EXPECT_EQ(gVec.linePen, 7);
    EXPECT_EQ(gPlot.hostJobToken, -1);
    EXPECT_EQ(gPlot.paperNameListPending, 1);
    EXPECT_EQ(gGeometry.areaX, 0.0);
    EXPECT_EQ(gGeometry.areaY, 0.0);
    EXPECT_TRUE(host.job.empty()) << "the held bytes are dropped";
    // CheckHost answered in the record.
    EXPECT_EQ(GetI16(last.data(), 10), 0);
    // The text at offset 86 is read as a C string, so the answer has to be terminated with a zero
    // byte inside the record.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(last.data()) + 86).substr(0, 5), "Tarvo");
    // A refused host latches again.
    Send(49, [](uint8_t* r) { PutI16(r, 4, 0); });
    EXPECT_EQ(GetI16(last.data(), 10), -3);
    EXPECT_EQ(gCore.errorLatch, LATCH_CONFIG);
}

// Where two jobs part: empty when they are equal, else the offset and a
// few bytes of each from there.
std::string WhereJobsDiffer(const std::string& a, const std::string& b) {
    if (a == b) return "";
    size_t at = 0;
    while (at < a.size() && at < b.size() && a[at] == b[at]) ++at;
    // When one job is a prefix of the other, the offset equals the shorter length and substr gives
    // an empty string. "ab" and "abc" part at byte 2, with "" against "c".
    return "at byte " + std::to_string(at) + ": \"" + a.substr(at, 24) + "\" against \"" + b.substr(at, 24) + "\"";
}

// The codes of the command table.
bool IsPlotCommand(int code) {
    // This list has to match the driver's command table. A command added there and not here would
    // be sent below as an unknown code and break that test.
    constexpr int commands[] = {2, 3, 4, 5, 7, 8, 9, 15, 29, 30, 31, 33, 36, 41, 43, 46, 47, 48, 49, 50, 52, 54};
    return std::find(std::begin(commands), std::end(commands), code) != std::end(commands);
}

// A code that names no command, sent between two draws inside a job, in
// either language and with the latch clear or set (after part of the job
// reached the host): its record stays as the host filled it, nothing is
// shown, and the job, the draw after it with its answer included, is the
// job without it. Outside a job the record stays too. (Every code of the
// 16-bit word: tests/scenario/unknown_codes_test.cpp.)
TEST_F(DispatcherTest, CodesOutsideTheTableDoNothing) {
    std::vector<int> codes = {-32768, -1, 64, 65, 100, 1000, 32767};
    // The 22 commands all lie below 64, so this adds the 42 gaps between them to the seven codes
    // above, 49 codes in all.
    for (int code = 0; code < 64; ++code) {
        if (!IsPlotCommand(code)) codes.push_back(code);
    }
    // Means that no extra code is sent. It lies outside the 16-bit range, so it cannot be mistaken
    // for a tested code.
    constexpr int NONE = std::numeric_limits<int>::min();
    struct Outcome {
        std::string job;
        int16_t nextAnswer = 0;
        std::vector<std::string> messages;
        std::string recordChange;
    };
    const auto run = [&](bool ntrx, bool latched, int code) {
        // Clears the latch and drops whatever the run before left behind, so the runs do not
        // influence each other.
        SendAcceptedInitialise();
        SetNtrxFlag(ntrx);
        ComputePlotGeometry();
        ClearHost();
        Outcome o;
        EXPECT_EQ(Send(30), 0);
        EXPECT_EQ(Move(100, 100), 3);
        EXPECT_EQ(Draw(200, 100), 4);
        if (latched) {
            // Part of the job must reach the host before the abort throws the rest away. Without
            // this flush a latched job would be empty and the comparison would prove nothing.
            OutFlush();
            EXPECT_EQ(Send(9), 9);
        }
        if (code != NONE) {
            Record rec = MakePlotCommand(code);
            // Bytes 0 and 1 hold the code and are left alone. The rest get a running pattern, i *
            // 7 modulo 256, so byte 2 is 14 and byte 37 is 3, and a changed byte stands out from
            // its neighbours.
            for (size_t i = 2; i < rec.size(); ++i) rec[i] = static_cast<uint8_t>(i * 7);
            const Record before = rec;
            Plot(rec);
            o.recordChange = DescribeRecordChange(before, rec);
        }
        o.nextAnswer = Draw(300, 150);
        Send(2);
        o.job.assign(host.job.begin(), host.job.end());
        o.messages = host.messages;
        return o;
    };
    for (bool ntrx : {false, true}) {
        for (bool latched : {false, true}) {
            SCOPED_TRACE(testing::Message() << (ntrx ? "NTRX+MMR" : "RTL/GL2") << (latched ? ", latch set" : ""));
            const Outcome without = run(ntrx, latched, NONE);
            ASSERT_FALSE(without.job.empty());
            EXPECT_EQ(without.nextAnswer, latched ? -1 : 4);
            for (int code : codes) {
                SCOPED_TRACE(code);
                const Outcome with = run(ntrx, latched, code);
                EXPECT_EQ(with.recordChange, "");
                EXPECT_EQ(with.messages, without.messages);
                EXPECT_EQ(with.nextAnswer, without.nextAnswer);
                EXPECT_EQ(WhereJobsDiffer(with.job, without.job), "");
            }
        }
    }
    // Outside a job.
    SendAcceptedInitialise();
    ClearHost();
    for (int code : codes) {
        SCOPED_TRACE(code);
        Record rec = MakePlotCommand(code);
        for (size_t i = 2; i < rec.size(); ++i) rec[i] = static_cast<uint8_t>(i * 7);
        const Record before = rec;
        Plot(rec);
        EXPECT_EQ(rec, before);
    }
    EXPECT_TRUE(host.messages.empty());
    EXPECT_TRUE(host.job.empty());
}

// A stored image waits exactly one call: whatever command comes next, the
// image is drawn before it.
TEST_F(DispatcherTest, AStoredImageIsDrawnBeforeTheNextCommand) {
    for (int next : {6, 100, 49, 30, 2}) {
        SCOPED_TRACE(next);
        auto image = MakePlotCommand(52);
        Plot(image);
        ASSERT_EQ(gPlot.imagePending, IMAGE_PENDING_MARK);
        // Plot command 49 needs the record of an accepted host here, as a plain one would be
        // refused. 6 and 100 name no command, so for them the record must come back unchanged even
        // though the waiting image was dealt with in the same call.
        Record rec = next == 49 ? MakeAcceptedInitialise(true) : MakePlotCommand(next);
        const Record before = rec;
        Plot(rec);
        EXPECT_EQ(gPlot.imagePending, 0);
        if (next == 6 || next == 100) {
            EXPECT_EQ(rec, before);
            EXPECT_TRUE(host.messages.empty());
            EXPECT_TRUE(host.job.empty());
        }
    }
}

// ---- Settings commands --------------------------------------------------------------------------

TEST_F(DispatcherTest, LoadSettings) {
    uint8_t stored[SETTINGS_SIZE];
    ASSERT_TRUE(HostStoreRead(host, stored));
    struct Case {
        int32_t copies;
        int32_t expected;
    };
    // A stored count of 100 or more is replaced by 1, and 99 is the largest one kept. Zero and
    // negative counts pass through unchanged.
    const Case cases[] = {{150, 1}, {100, 1}, {99, 99}, {0, 0}, {-3, -3}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.copies);
        PutI32(stored, SettingsOffset::copies, c.copies);
        ASSERT_TRUE(HostStoreWrite(host, stored));
        // The label and the 77 at offset 6 are planted so that the checks can see them being
        // cleared: the label ends up empty and the word 0.
        std::strcpy(gJobLabel, "LABEL");
        const int16_t answer = Send(29, [](uint8_t* r) {
            PutI16(r, 4, 3);
            PutI16(r, 6, 77);
            PutU32(r, 11, 0x12345678);
        });
        EXPECT_EQ(answer, 0);
        EXPECT_EQ(gSettings.copies, c.expected);
        EXPECT_EQ(gPlot.copiesShown, c.expected);
        EXPECT_EQ(GetI16(last.data(), 4), 3);
        EXPECT_EQ(GetI16(last.data(), 6), 0);
        EXPECT_EQ(gCore.hostWindow, 0x12345678u);
        EXPECT_STREQ(gJobLabel, "");
    }
}

TEST_F(DispatcherTest, LoadSettingsFailures) {
    EXPECT_EQ(Word4(29, 2), -1);
    EXPECT_EQ(host.messages, std::vector<std::string>{std::string("\n") + MessageText(Msg::BadVersion) + "\n"});
    EXPECT_EQ(gCore.errorLatch, LATCH_CONFIG);
    // Version 3 is the accepted one, so this refusal comes from the latch alone.
    EXPECT_EQ(Word4(29, 3), -1) << "latched";

    // The latch has to go first, or the command would be refused before it tried to read the
    // settings.
    ClearLatch();
    host.messages.clear();
    host.failRead = true;
    EXPECT_EQ(Word4(29, 3), -1);
    EXPECT_EQ(host.messages, std::vector<std::string>{std::string("\n") + MessageText(Msg::SettingsNotFound) + "\n"});
    EXPECT_EQ(gCore.errorLatch, LATCH_CONFIG);
}

TEST_F(DispatcherTest, ConfigurationDialog) {
    const int16_t answer = Send(46, [](uint8_t* r) { PutU32(r, 5, 0x40); });
    EXPECT_EQ(answer, 19);
    const uint8_t* r = last.data();
    EXPECT_EQ(r[139], 2);
    EXPECT_EQ(r[140], 0);
    EXPECT_EQ(gPlot.requestFlags, 0x40u);
    EXPECT_EQ(GetF64(r, 9), 48.0);
    EXPECT_EQ(GetF64(r, 25), 48.0);
    EXPECT_EQ(GetF64(r, 17), 36.0);
    EXPECT_EQ(GetF64(r, 33), 36.0);
    EXPECT_EQ(GetF64(r, 41), 1016.0);
    EXPECT_EQ(GetF64(r, 49), 1016.0);
    // Four bytes are compared, so the terminating zero has to be there too.
    EXPECT_EQ(std::memcmp(r + 73, "MAX", 4), 0);
    uint8_t stored[SETTINGS_SIZE], packed[SETTINGS_SIZE];
    ASSERT_TRUE(HostStoreRead(host, stored));
    // The settings in use are packed into the stored form and compared byte by byte, which shows
    // that the dialog wrote exactly what the driver now works with.
    PackSettings(gSettings, packed);
    EXPECT_EQ(std::memcmp(stored, packed, SETTINGS_SIZE), 0);

    host.failWrite = true;
    EXPECT_EQ(Send(46), -1);
    EXPECT_EQ(host.messages.back(), std::string("\n") + MessageText(Msg::SettingsNotStored) + "\n");
    EXPECT_EQ(gCore.errorLatch, LATCH_CONFIG);
}

TEST_F(DispatcherTest, PlotAreaAndPaperList) {
    struct Case {
        const char* name;
        double x, y;
        double expectX, expectY;
        bool max;
    };
    // A request of 60 x 40 is cut to 48 x 36 and marked MAX, and a request of exactly 48 x 36 is
    // marked as well. 50 x 30 is kept as asked, although 50 is more than 48.
    const Case cases[] = {
        {"larger request", 60, 40, 48, 36, true},
        {"smaller request", 50, 30, 50, 30, false},
        {"exact request", 48, 36, 48, 36, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Plot command 48 uses this mark up, so each case has to set it again. The call after the
        // loop shows what happens without it.
        gPlot.paperNameListPending = 1;
        const int16_t answer = Send(48, [&](uint8_t* r) {
            PutU32(r, 5, 0x1234);
            PutF64(r, 9, c.x);
            PutF64(r, 17, c.y);
            // The two step values differ, so a mix-up of the axes would be noticed.
            PutF64(r, 41, 1000.0);
            PutF64(r, 49, 1001.0);
        });
        EXPECT_EQ(answer, 19);
        const uint8_t* r = last.data();
        EXPECT_EQ(GetF64(r, 25), 48.0);
        EXPECT_EQ(GetF64(r, 33), 36.0);
        EXPECT_EQ(GetF64(r, 9), c.expectX);
        EXPECT_EQ(GetF64(r, 17), c.expectY);
        EXPECT_EQ(std::memcmp(r + 73, "MAX", 4) == 0, c.max);
        EXPECT_EQ(r[139], 2);
        EXPECT_EQ(gGeometry.areaX, c.expectX);
        EXPECT_EQ(gGeometry.areaY, c.expectY);
        EXPECT_EQ(gGeometry.stepsPerInchX, 1000.0) << "the host's steps are kept";
        EXPECT_EQ(gGeometry.stepsPerInchY, 1001.0);
        EXPECT_EQ(gPlot.paperCount, 41);
        // Paper rows count from 1: entry 1 is the first name of the list.
        EXPECT_STREQ(PaperNameEntry(1), "E-arch(36pollice)     ");
    }
    // Without plot command 49 in between, the next one answers 0 and only
    // takes the flags.
    const double areaX = gGeometry.areaX;
    const int16_t answer = Send(48, [](uint8_t* r) {
        PutU32(r, 5, 0x99);
        PutF64(r, 9, 10.0);
    });
    EXPECT_EQ(answer, 0);
    EXPECT_EQ(gPlot.requestFlags, 0x99u);
    EXPECT_EQ(gGeometry.areaX, areaX);
    EXPECT_EQ(last[139], 0);
    EXPECT_EQ(GetF64(last.data(), 25), 0.0);
}

TEST_F(DispatcherTest, PlotAreaResetsAPaperRowTheListDoesNotHold) {
    // The list holds 41 rows, so 42 is the first row past its end and 0 the first one before its
    // start. Each of these falls back to row 1, while 41, checked below, is kept.
    for (int32_t paper : {42, 99, 0, -3}) {
        SCOPED_TRACE(paper);
        gPlot.paperNameListPending = 1;
        EditSettings([paper](DriverSettings& s) { s.paperSize = paper; });
        EXPECT_EQ(Send(48), 19);
        EXPECT_EQ(gSettings.paperSize, 1);
    }
    gPlot.paperNameListPending = 1;
    EditSettings([](DriverSettings& s) { s.paperSize = 41; });
    EXPECT_EQ(Send(48), 19);
    EXPECT_EQ(gSettings.paperSize, 41);
}

TEST_F(DispatcherTest, SetPlotAreaDecidesTheNtrxVectorForm) {
    struct Case {
        bool ntrx;
        double x, y;
        int32_t shortVectors;
    };
    // In NTRX, 40 still allows the short form, while 41 in x or 40.9575 in y rules it out, so
    // either side alone is enough. In RTL/GL2 the same 41 leaves the value at 1.
    const Case cases[] = {{true, 40, 30, 1}, {true, 41, 30, 0}, {true, 30, 40.9575, 0}, {false, 41, 30, 1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.x << " x " << c.y << (c.ntrx ? " NTRX" : " RTL/GL2"));
        // Set back to 1 each time, because the cases before may have left a 0 that would hide the
        // result.
        gGeometry.shortVectors = 1;
        SetNtrxFlag(c.ntrx);
        const int16_t answer = Send(47, [&](uint8_t* r) {
            PutF64(r, 9, c.x);
            PutF64(r, 17, c.y);
            PutU32(r, 5, 0x40);
        });
        EXPECT_EQ(answer, 47) << "the code word is not set";
        EXPECT_EQ(last[139], 2);
        EXPECT_EQ(gGeometry.areaX, c.x);
        EXPECT_EQ(gGeometry.areaY, c.y);
        EXPECT_EQ(gGeometry.shortVectors, c.shortVectors);
        EXPECT_EQ(gPlot.requestFlags, 0x40u);
    }
}

// ---- Messages ---------------------------------------------------------------------------------------

TEST_F(DispatcherTest, LineTypeLegend) {
    EXPECT_EQ(Send(15), 15);
    // Each sample is 32 characters wide. Pattern 7 repeats every 11 characters and is therefore
    // cut off in its third round. Order and padding count, since the whole list is compared.
    const std::vector<std::string> expected = {
        "\nTipo di linea n. 0 = Linea piena",
        "\n                1 = ................................",
        "\n                2 = ----    ----    ----    ----    ",
        "\n                3 = -----   -----   -----   -----   ",
        "\n                4 = ------. ------. ------. ------. ",
        "\n                5 = ---- -  ---- -  ---- -  ---- -  ",
        "\n                6 = --- - - --- - - --- - - --- - - ",
        "\n                7 = ------ . . ------ . . ------ . .",
        "\n",
    };
    EXPECT_EQ(host.messages, expected);
}

TEST_F(DispatcherTest, SettingsSummaryWithTheDefaults) {
    // The summary takes the paper name from the list, and plot command 48 builds that list just
    // while this mark is set. Without it the name would be blank.
    gPlot.paperNameListPending = 1;
    Send(48);
    host.messages.clear();
    EXPECT_EQ(Send(31), 31);
    // The texts are in code page 1252, where \xE0 is an accented a. The space after it ends the
    // hex escape; a hex digit there would be read as part of it.
    const std::vector<std::string> expected = {
        " Plotter: ",
        "9150/9130 Wide Format",
        "\n Selezionare il tipo di carta: Carta di qualit\xE0          ",
        "\n Formato carta: E-arch(36pollice)      ",
        "\n Seleziona i dati generati:  HP-RTL/GL2 ",
        "\n Programma: Bypass piegat.  ",
        "\n Nessuna uscita manuale ",
        "\n Riempire un poligono. (Mezzitoni) ",
        "\n Risoluzione immagine: ",
        "600dpi ",
        "\n Numero di copie:  1 ",
        "\n Porta del plotter: ",
        "Parallela ",
        "\n",
    };
    EXPECT_EQ(host.messages, expected);
}

TEST_F(DispatcherTest, SettingsSummaryVariants) {
    gPlot.paperNameListPending = 1;
    Send(48);
    struct Case {
        const char* name;
        std::function<void()> set;
        std::vector<std::string> lines;  // each must be among the messages
    };
    const Case cases[] = {
        {"folder program with margin and bin",
         [] {
             EditSettings([](DriverSettings& s) {
                 s.finisherProgram = 2;
                 s.finisherMargin = 1;
                 s.outputBin = 3;
             });
         },
         {"\n Programma: Programma 2     ", "\n Margine: Sempre disattiv.         ", "\n Vass. di uscita: Scomparto 2   "}},
        {"rows beyond the tables",
         [] {
             // The rows that do not exist show the same paper type and folding program as the
             // default summary, so a bad stored value still gives a readable line.
             EditSettings([](DriverSettings& s) {
                 s.paperType = 40;
                 s.finisherProgram = 300;
                 s.finisherMargin = -2;
                 s.outputBin = 99;
             });
         },
         {"\n Selezionare il tipo di carta: Carta di qualit\xE0          ", "\n Programma: Bypass piegat.  ",
          "\n Margine: Usa impostaz. programma  ", "\n Vass. di uscita: Indifferente  "}},
        {"NTRX", [] { SetNtrxFlag(true); },
         {"\n Selezionare il tipo di carta:  ", "\n Seleziona i dati generati: NTRX+MMR "}},
        {"solid fill, manual output, 400 dpi, 12 copies",
         [] {
             EditSettings([](DriverSettings& s) {
                 s.deviceFlags = 0;
                 s.jobFlags = static_cast<uint16_t>((s.jobFlags & ~JOB_RES_MASK) | JOB_RES_400 | JOB_MANUAL_OUTPUT);
             });
             // The summary shows this count and not the one in the settings. It is padded to two
             // columns, so 1 appears with an extra space and 12 without.
             gPlot.copiesShown = 12;
         },
         {"\n Riempire un poligono. (Tinta unita) ", "\n Uscita manuale ", "400dpi ", "\n Numero di copie: 12 "}},
        {"300 dpi",
         [] {
             EditSettings([](DriverSettings& s) {
                 s.jobFlags = static_cast<uint16_t>((s.jobFlags & ~JOB_RES_MASK) | JOB_RES_300);
             });
         },
         {"300dpi "}},
        {"resolution bits of no value",
         [] {
             EditSettings([](DriverSettings& s) {
                 s.jobFlags = static_cast<uint16_t>((s.jobFlags & ~JOB_RES_MASK) | 0x0300);
             });
         },
         {"200dpi "}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case changes the global settings, so they are saved here and put back at the end of
        // the round. The shown copies are kept separately because a case changes them directly.
        const DriverSettings saved = gSettings;
        const int32_t copies = gPlot.copiesShown;
        c.set();
        host.messages.clear();
        Send(31);
        for (const auto& line : c.lines) {
            EXPECT_NE(std::find(host.messages.begin(), host.messages.end(), line), host.messages.end())
                << Cp1252ToUtf8(line);
        }
        UseSettings(saved);
        gPlot.copiesShown = copies;
    }
}

// A composed summary line is shown as text: a '%' in a name is not read as
// a format directive.
TEST_F(DispatcherTest, SummaryShowsComposedLinesAsText) {
    gPlot.paperNameListPending = 1;
    Send(48);
    // The name is overwritten after plot command 48 has built the list, and paper size 1 selects
    // this first row. Taken as a format, %s and %n would reach for arguments that were never
    // passed.
    std::strcpy(gPlot.paperNames[0], "A%sB%n%d");
    EditSettings([](DriverSettings& s) { s.paperSize = 1; });
    host.messages.clear();
    Send(31);
    EXPECT_NE(std::find(host.messages.begin(), host.messages.end(), "\n Formato carta: A%sB%n%d "), host.messages.end());
}

// The paper name comes from the list only for a row the list holds.
TEST_F(DispatcherTest, SummaryNeverReadsOutsideThePaperList) {
    struct Case {
        const char* name;
        bool listBuilt;
        int32_t paperSize;
    };
    const Case cases[] = {
        {"list not built", false, 1}, {"row 0", true, 0}, {"row 42", true, 42},
        {"row -7", true, -7},         {"row 1000000", true, 1000000},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ResetPlotCommandState();
        if (c.listBuilt) {
            gPlot.paperNameListPending = 1;
            Send(48);
        }
        // The row has to be set after plot command 48, which would put a row outside the list back
        // to 1 and leave nothing to test.
        EditSettings([&c](DriverSettings& s) { s.paperSize = c.paperSize; });
        host.messages.clear();
        Send(31);
        // The line itself is still shown, just with an empty name.
        EXPECT_NE(std::find(host.messages.begin(), host.messages.end(), "\n Formato carta:  "), host.messages.end());
    }
}

}  // namespace
