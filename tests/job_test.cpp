// Opening and closing a job: the RTL/GL2 and NTRX+MMR headers, the serial
// sequences, copies and labels, and the closing bytes.

#include <cstring>
#include <limits>
#include <utility>

#include "base/alloc.h"
#include "host/image_source.h"
#include "plot/gl2_encoder.h"
#include "plot/job.h"
#include "plot/ntrx_encoder.h"
#include "settings/media_tables.h"
#include "tests/plot_fixture.h"
#include "tests/settings_edit.h"

namespace {

using Bytes = std::vector<uint8_t>;

// A configured driver (the host's opening with default settings), ready for
// plot command 30.
class JobTest : public DriverTest {
protected:
    void SetUp() override {
        DriverTest::SetUp();
        // A fatal failure here keeps gtest from running the test body, so no test goes on with an
        // unconfigured driver.
        ASSERT_FALSE(HostConfigure(host, true).empty());
        // The tests compare job bytes and notifications exactly, so whatever the configuring left
        // in the host is dropped before plot command 30.
        host.job.clear();
        host.notifyCalls.clear();
    }

    // Plot command 30; returns its code word.
    int16_t BeginPlot() {
        auto rec = MakePlotCommand(30);
        return Plot(rec);
    }
    // The header as the host receives it.
    Bytes Header() {
        EXPECT_EQ(BeginPlot(), 0);
        // Command 30 leaves the header in the output buffer; only the flush hands it to host.job.
        EXPECT_EQ(OutFlush(), 0);
        Bytes out = host.job;
        // Cleared so that a test calling this in a loop gets one header at a time. The output
        // buffer itself stays allocated: such loops call OutRelease or end the job with command 2.
        host.job.clear();
        return out;
    }
    std::string HeaderText() {
        auto b = Header();
        return std::string(b.begin(), b.end());
    }
    // Switches the job to NTRX+MMR, and must run before BeginPlot. The flag comes first so that
    // the geometry is computed for that language; shortVectors comes last so that the test's value
    // stands. With 1 the header's markers use the short form 64 04 with two-byte coordinates, with
    // 0 the long form 6B 08 with four-byte ones.
    void UseNtrx(int32_t shortVectors) {
        SetNtrxFlag(true);
        ComputePlotGeometry();
        gGeometry.shortVectors = shortVectors;
    }
};

// compare cuts its range at the end of s, so a text shorter than the prefix is simply unequal.
bool StartsWith(const std::string& s, const std::string& prefix) { return s.compare(0, prefix.size(), prefix) == 0; }
// The size test must come first: for a suffix longer than s the unsigned subtraction would wrap
// round and compare would throw.
bool EndsWith(const std::string& s, const std::string& suffix) {
    return s.size() >= suffix.size() && s.compare(s.size() - suffix.size(), suffix.size(), suffix) == 0;
}

// ---- RTL/GL2 ------------------------------------------------------------------------

// E-arch sheet 48 by 36 inches, no margin, step factor 1, one copy, quality
// paper, bypass folder program: the driver's default settings.
TEST_F(JobTest, TypicalRtlHeader) {
    const std::string text = HeaderText();
    // Lengths in the RTL/GL2 header are in 1016ths of an inch: 48 x 1016 = 48768 and 36 x 1016 =
    // 36576. Without a margin PS, IP, SC and IW all name the same area.
    const std::string begin =
        "\x1B%-12345X@PJL\r\n@PJL DEFAULT FINISHPROGID=BYPASS\r\n@PJL ENTER LANGUAGE=HPGL2\r\n"
        "\x1B%0B;BP2,1;IN;MT0;PS48768,36576IP0,0,48768,36576SC0,48768,0,36576IW0,0,48768,36576;XF4,0;"
        "LA1,4,2,4SP7RFNP256CR0,255,0,255,0,255PC1,76,76,76PC2,226,226,226";
    const std::string end = "PC255,0,0,0PUPA0,0PR;TR0;";
    EXPECT_TRUE(StartsWith(text, begin)) << text.substr(0, begin.size() + 20);
    EXPECT_TRUE(EndsWith(text, end)) << text.substr(text.size() - 40);

    // Between them, one grey definition per pen, in pen order.
    const size_t from = text.find("CR0,255,0,255,0,255") + 19;
    // The 19 added above is the length of the CR instruction, so the slice begins at the first PC
    // and ends just before PUPA.
    const size_t to = text.find("PUPA0,0PR;");
    std::string palette = text.substr(from, to - from);
    int expectedPen = 1;
    size_t at = 0;
    while (at < palette.size()) {
        ASSERT_EQ(palette.compare(at, 2, "PC"), 0) << "at " << at;
        // The search starts behind the current PC, or it would find the same definition again. The
        // last definition has no successor and runs to the end of the slice.
        size_t next = palette.find("PC", at + 2);
        if (next == std::string::npos) next = palette.size();
        int pen = -1, r = -1, g = -1, b = -1;
        ASSERT_EQ(std::sscanf(palette.substr(at, next - at).c_str(), "PC%d,%d,%d,%d", &pen, &r, &g, &b), 4);
        EXPECT_EQ(pen, expectedPen);
        EXPECT_TRUE(r == g && g == b) << "pen " << pen;
        ++expectedPen;
        at = next;
    }
    // The counter starts at 1 and goes up once per definition, so 256 means that exactly pens 1 to
    // 255 were defined, without gaps or repeats.
    EXPECT_EQ(expectedPen, 256);
    EXPECT_NE(palette.find("PC7,0,0,0PC8,191,191,191"), std::string::npos);

    EXPECT_EQ(gJobExtents.plotExtentX, 48768);
    EXPECT_EQ(gJobExtents.plotExtentY, 36576);
    EXPECT_STREQ(gGl2.resumeWindow, "IW0,0,48768,36576;");
    EXPECT_STREQ(gGl2.resumePeOpener, "PE7");
    EXPECT_EQ(gVec.linePen, 7) << "the model prints no red: the line pen stays";
    EXPECT_EQ(host.notifyCalls, (std::vector<std::pair<int, int>>{{30, 1}}));
    // The token is kept for the end of the job, whose notification has host.jobToken as its first
    // value where the opening one has 30.
    EXPECT_EQ(gPlot.hostJobToken, host.jobToken);
}

TEST_F(JobTest, BeginResetsTheEncoderState) {
    // Two changes in a row, so that the state before the last one is VS_MOVED and not VS_CLOSED.
    // Each field checked below needs a value other than its reset value, or the test would pass
    // without any reset.
    SetVectorState(VS_MOVED);
    SetVectorState(VS_DRAWING);
    SetDevicePosition(0, 99);
    SetDevicePosition(99, 0);  // deviceX and prevDeviceY 99
    SetLastHostPoint(5, gVec.lastHostY);
    SetCurrentPen(9);
    SetPlotDrawn(true);
    // This flag selects the opener PE; with the default settings it is PE7, as the typical header
    // shows. The begin therefore has to choose both openers from the current settings.
    EditSettings([](DriverSettings& s) { s.deviceFlags |= DEV_PE_EIGHT_BIT; });
    ASSERT_EQ(BeginPlot(), 0);
    EXPECT_EQ(gVec.vectorState, VS_CLOSED);
    EXPECT_EQ(gVec.previousVectorState, VS_CLOSED);
    EXPECT_EQ(gVec.deviceX, 0);
    EXPECT_EQ(gVec.prevDeviceY, 0);
    EXPECT_EQ(gVec.lastHostX, -1);
    EXPECT_EQ(gVec.lastHostY, -1);
    EXPECT_EQ(gVec.currentPen, 1);
    EXPECT_EQ(gVec.plotDrawn, 0);
    EXPECT_STREQ(gGl2.peOpener, "PE");
    EXPECT_STREQ(gGl2.resumePeOpener, "PE");
}

// What an image re-sends afterwards starts empty in every job of either
// language: the host keeps the library loaded from one plot to the next.
TEST_F(JobTest, BeginEmptiesWhatAnImageResends) {
    for (const bool ntrx : {false, true}) {
        SCOPED_TRACE(ntrx ? "NTRX+MMR" : "RTL/GL2");
        if (ntrx) UseNtrx(1);
        // Both languages' records are filled in both passes, but each pass checks only those of
        // the language it begins.
        std::strcpy(gGl2.resumePen, "SP3;");
        std::strcpy(gGl2.resumeLineType, "LT4,4,1;");
        std::strcpy(gGl2.resumeWidth, "PW0.700;");
        gNtrxResume.penLen = gNtrxResume.fillPenLen = gNtrxResume.widthLen = gNtrxResume.lineTypeLen =
            RESUME_RECORD_SIZE;
        ASSERT_EQ(BeginPlot(), 0);
        if (!ntrx) {
            EXPECT_STREQ(gGl2.resumePen, "");
            EXPECT_STREQ(gGl2.resumeLineType, "");
            EXPECT_STREQ(gGl2.resumeWidth, "");
            // rfind with position 0 can match only at the very start, so this is a prefix test.
            // The window is the one record that is not empty after a begin, because the header
            // itself sends an IW.
            EXPECT_EQ(std::string(gGl2.resumeWindow).rfind("IW0,0,", 0), 0u) << "the prologue sets the window";
        } else {
            EXPECT_EQ(gNtrxResume.penLen, 0);
            EXPECT_EQ(gNtrxResume.fillPenLen, 0);
            EXPECT_EQ(gNtrxResume.widthLen, 0);
            EXPECT_EQ(gNtrxResume.lineTypeLen, 0);
        }
    }
}

TEST_F(JobTest, PlotNameAndCopies) {
    struct Case {
        const char* label;
        int32_t copies;
        const char* text;
    };
    // A label puts the pair 1,"PROVA" ahead of the pair 2,copies in the BP instruction; with an
    // empty label only the copies pair is sent.
    const Case cases[] = {
        {"PROVA", 2, "BP1,\"PROVA\",2,2;IN;"},
        {"", 3, "BP2,3;IN;"},
        {"", 1, "BP2,1;IN;"},
        {"", 99, "BP2,99;IN;"},
        // Stored values outside the dialog's 1..99 go to the nearest end.
        {"", 0, "BP2,1;IN;"},
        {"", -4, "BP2,1;IN;"},
        {"", 150, "BP2,99;IN;"},
        {"", 256, "BP2,99;IN;"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << '"' << c.label << "\" copies " << c.copies);
        std::strcpy(gJobLabel, c.label);
        EditSettings([&c](DriverSettings& s) { s.copies = c.copies; });
        const std::string text = HeaderText();
        const size_t at = text.find("\x1B%0B;");
        ASSERT_NE(at, std::string::npos);
        // The 5 steps over the language switch (escape, %0B and the semicolon). The 4 takes in
        // MT0; as well, so anything extra between the expected text and MT0 fails the comparison.
        EXPECT_EQ(text.substr(at + 5, std::strlen(c.text) + 4), std::string(c.text) + "MT0;");
        // Command 2 would free the output buffer at the end of the job; these loops never send it,
        // so they release the buffer themselves before the next begin.
        OutRelease();
    }
    EXPECT_EQ(std::strlen("BP1,\"PROVA\",2,2;IN;"), 19u);
}

TEST_F(JobTest, FolderProgramLines) {
    struct Case {
        int16_t program, margin, bin;
        const char* lines;
    };
    // Program 0 sends the bypass line alone, although that case sets a margin and a bin too. For
    // other programs margin 0 gives USEPROGRAM and 1 gives MARGINSOFF; bin 0 gives DONTCARE and a
    // higher bin is named one lower, so 14 becomes BIN_13.
    const Case cases[] = {
        {0, 1, 2, "@PJL DEFAULT FINISHPROGID=BYPASS\r\n"},
        {1, 0, 0,
         "@PJL DEFAULT FINISHPROGID=PROGRAM1\r\n@PJL DEFAULT FINISHMARGINS=USEPROGRAM\r\n"
         "@PJL DEFAULT FINISHBIN=DONTCARE\r\n"},
        {20, 1, 14,
         "@PJL DEFAULT FINISHPROGID=PROGRAM20\r\n@PJL DEFAULT FINISHMARGINS=MARGINSOFF\r\n"
         "@PJL DEFAULT FINISHBIN=BIN_13\r\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "program " << c.program);
        EditSettings([&c](DriverSettings& s) {
            s.finisherProgram = c.program;
            s.finisherMargin = c.margin;
            s.outputBin = c.bin;
        });
        const std::string text = HeaderText();
        OutRelease();
        // The lines before and after the folder program are part of the comparison, so a missing
        // or surplus line in between is noticed.
        const std::string expected = std::string("\x1B%-12345X@PJL\r\n") + c.lines + "@PJL ENTER LANGUAGE=HPGL2\r\n";
        EXPECT_EQ(text.substr(0, expected.size()), expected);
    }
}

TEST_F(JobTest, ManualOutputFlag) {
    EditSettings([](DriverSettings& s) { s.jobFlags |= JOB_MANUAL_OUTPUT; });
    EXPECT_NE(HeaderText().find("IW0,0,48768,36576;XF4,1;LA1"), std::string::npos);
}

TEST_F(JobTest, MarginsRoundAsIeeeProducts) {
    // 5 mm is 199.99999999999997 steps at 1016 per inch: m = 199.
    struct Case {
        int16_t margin;
        int32_t m;
    };
    // 10 mm, nominally 400 steps, also falls just short and is cut to 399. Rounding to the nearest
    // step would give 200 and 400 and fail here.
    const Case cases[] = {{5, 199}, {10, 399}, {0, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.margin);
        EditSettings([&c](DriverSettings& s) { s.margin = c.margin; });
        // The geometry has to be computed again after the settings change, since the begin takes
        // the sheet's extents from it.
        ComputePlotGeometry();
        const std::string text = HeaderText();
        OutRelease();
        EXPECT_EQ(gJobExtents.marginUnits, c.m);
        const int32_t x = gJobExtents.plotExtentX, y = gJobExtents.plotExtentY;
        char expected[128];
        // PS is the whole sheet, the plot area plus a margin on both sides. IP places the area
        // inside it, while SC and IW count from the area's own corner. For 5 mm, IP starts at
        // 199,199 and PS is 398 larger than the area each way.
        std::snprintf(expected, sizeof expected, "PS%d,%dIP%d,%d,%d,%dSC0,%d,0,%dIW0,0,%d,%d;", x + 2 * c.m,
                      y + 2 * c.m, c.m, c.m, x + c.m, y + c.m, x, y, x, y);
        EXPECT_NE(text.find(expected), std::string::npos) << expected;
    }
}

TEST_F(JobTest, PageSizeNamesTheLengthFirst) {
    // A custom row 36 inches wide cut at 500 mm: the width runs along X.
    EditSettings([](DriverSettings& s) {
        s.paperSize = 23;
        s.customLength = 500;
    });
    ComputePlotGeometry();
    ASSERT_EQ(gGeometry.widthAlongX, 1);
    const std::string text = HeaderText();
    char expected[64];
    // PS takes the Y extent first, while IP keeps X before Y. The width of 36 x 1016 = 36576 is
    // thus the second number of PS but the third of IP.
    std::snprintf(expected, sizeof expected, "PS%d,%dIP0,0,%d,%d", gJobExtents.plotExtentY, gJobExtents.plotExtentX,
                  gJobExtents.plotExtentX, gJobExtents.plotExtentY);
    EXPECT_NE(text.find(expected), std::string::npos) << expected;
    EXPECT_EQ(gJobExtents.plotExtentX, 36576);
}

// A host may set any area with plot command 47: the header's numbers stay
// defined (held at 2^28 - 1 device units; not a number gives 0).
TEST_F(JobTest, AnAreaBeyondAnySheetIsHeldInRange) {
    auto area = MakePlotCommand(47);
    // The record holds the X extent as a double at offset 9 and the Y extent at offset 17. Here X
    // is too large and Y is no number; the second half makes X negative and Y too large, so each
    // axis meets both the upper limit and the lowest value of 1.
    PutF64(area.data(), 9, 1e300);
    PutF64(area.data(), 17, std::numeric_limits<double>::quiet_NaN());
    Plot(area);
    const std::string text = HeaderText();
    // An extent that is not a number, or not above 0, is one device unit: a
    // page and a scale of no extent are not HP-GL/2.
    EXPECT_NE(text.find("PS268435455,1IP0,0,268435455,1SC0,268435455,0,1IW0,0,268435455,1;"), std::string::npos);
    OutRelease();

    PutF64(area.data(), 9, -1e300);
    PutF64(area.data(), 17, 1e20);
    Plot(area);
    EXPECT_NE(HeaderText().find("PS1,268435455IP0,0,1,268435455"), std::string::npos);
}

TEST_F(JobTest, SerialSequences) {
    struct Case {
        const char* name;
        uint16_t deviceFlags;
        uint32_t requestFlags;
        bool ntrx;
        std::vector<std::string> strings;
    };
    // Sequences go out only when DEV_SERIAL_SEQUENCES is set, request bit 0x40 is clear and the
    // job is RTL/GL2. The handshake then picks the set: the xon/xoff strings also serve when no
    // handshake bit is given, and 0x0200 yields none. The case with ~0x40u sets all the other
    // request bits to show that they do not hold the strings back.
    const Case cases[] = {
        {"xon/xoff", DEV_SERIAL_SEQUENCES | DEV_HANDSHAKE_XONXOFF, 0, false,
         {"\x1B.R", "\x1B.I81;0;17:", "\x1B.N10;19:", "\x1B.@;0:"}},
        {"hardware", DEV_SERIAL_SEQUENCES | DEV_HANDSHAKE_HARDWARE, 0, false, {"\x1B.R", "\x1B.@;1:"}},
        {"other handshake", DEV_SERIAL_SEQUENCES | 0x0200, 0, false, {}},
        {"not asked for", DEV_HANDSHAKE_HARDWARE, 0, false, {}},
        {"host bit 0x40", DEV_SERIAL_SEQUENCES, 0x40, false, {}},
        {"other host bits", DEV_SERIAL_SEQUENCES, ~0x40u, false, {"\x1B.R", "\x1B.I81;0;17:", "\x1B.N10;19:", "\x1B.@;0:"}},
        {"NTRX", DEV_SERIAL_SEQUENCES, 0, true, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        host.deviceStrings.clear();
        // Assigned and not or-ed in, so that no flag of the case before remains.
        EditSettings([&c](DriverSettings& s) { s.deviceFlags = c.deviceFlags; });
        SetNtrxFlag(c.ntrx);
        gPlot.requestFlags = c.requestFlags;
        ASSERT_EQ(BeginPlot(), 0);
        EXPECT_EQ(host.deviceStrings, c.strings);
        // They leave outside the job: nothing of it has reached the host.
        EXPECT_TRUE(host.job.empty());
        OutRelease();
    }
}

// ---- NTRX+MMR ------------------------------------------------------------------------

TEST_F(JobTest, NtrxHeaderRecordsInOrder) {
    UseNtrx(1);
    std::strcpy(gJobLabel, "ABC");
    const Bytes bytes = Header();
    size_t at = 0;
    // The cursor at runs through the header: each call compares n bytes as hex text and moves on,
    // and stretches that are not compared are added by hand. The closing comparison with the size
    // shows that nothing follows the last record.
    auto next = [&](size_t n) {
        Bytes part(bytes.begin() + static_cast<long>(at), bytes.begin() + static_cast<long>(std::min(at + n, bytes.size())));
        at += n;
        return Hex(part);
    };
    EXPECT_EQ(next(6), "9B 5E 00 02 00 02") << "opaque mode";
    EXPECT_EQ(next(6), "9B 4E 00 02 30 31") << "one copy";
    EXPECT_EQ(next(12), "18 01 00 00 18 02 00 00 18 02 FF FF") << "device block";
    at += 58;
    EXPECT_EQ(next(10), "F2 04 08 02 42 4A 39 31 35 30") << "model";
    EXPECT_EQ(next(4), "20 00 23 00");
    // The count of 3 covers the letters A, B and C only; the zero byte behind them is not
    // included.
    EXPECT_EQ(next(8), "14 03 00 03 41 42 43 00") << "label";
    EXPECT_EQ(next(8), "32 13 00 00 00 10 00 10") << "first pattern";
    // The 32 bytes complete the first pattern record, which is 8 + 32 = 40 bytes long. Another 255
    // records of that length follow, making 256 patterns.
    at += 32 + 255 * 40;
    EXPECT_EQ(next(12), "30 05 00 00 00 00 FF FF FF FF FF FF") << "first pen";
    // The first pen record was compared in full, so only the other 255 of 12 bytes each are
    // stepped over.
    at += 255 * 12;
    EXPECT_EQ(next(8), "41 01 00 07 47 01 00 07") << "drawing defaults";
    at += 116 + 24;
    EXPECT_EQ(next(4), "40 01 00 00");
    // The short form holds x and y in two bytes each, high byte first, followed by a zero length.
    // In the corner marker below 4B 00 is 19200 and 38 40 is 14400.
    EXPECT_EQ(next(10), "64 04 00 00 00 00 00 00 00 00") << "origin marker";
    // The far corner: the extents (19200, 14400), device units as they are.
    EXPECT_EQ(next(10), "64 04 4B 00 38 40 00 00 00 00") << "corner marker";
    EXPECT_EQ(next(4), "40 01 00 01");
    EXPECT_EQ(at, bytes.size());
    // NTRX device units are 1/400 inch: 48 x 400 = 19200 and 36 x 400 = 14400, where the RTL/GL2
    // header gives 48768 and 36576 for the same sheet.
    EXPECT_EQ(gJobExtents.plotExtentX, 19200);
    EXPECT_EQ(gJobExtents.plotExtentY, 14400);
    EXPECT_EQ(gVec.linePen, 255);
    EXPECT_STREQ(gGl2.peOpener, "PE7") << "chosen for RTL/GL2 jobs only";
}

TEST_F(JobTest, NtrxCopiesAndManualOutput) {
    struct Case {
        int32_t copies;
        bool manual;
        const char* hex;
    };
    // The count is sent as two hexadecimal digits in ASCII: 12 is 0C, bytes 30 43, and 99 is 63,
    // bytes 36 33. Values outside 1 to 99 go to the nearer end first, so 255 is sent as 63 and not
    // as FF.
    const Case cases[] = {
        {12, false, "9B 4E 00 02 30 43"},
        {1, false, "9B 4E 00 02 30 31"},
        {99, false, "9B 4E 00 02 36 33"},
        {0, false, "9B 4E 00 02 30 31"},
        {-1, false, "9B 4E 00 02 30 31"},
        {255, false, "9B 4E 00 02 36 33"},
        {1000, false, "9B 4E 00 02 36 33"},
        {2, true, "9B 4E 00 02 30 32 9B 62 00 02 00 00"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "copies " << c.copies << (c.manual ? " manual" : ""));
        UseNtrx(0);
        EditSettings([&c](DriverSettings& s) {
            s.copies = c.copies;
            if (c.manual) s.jobFlags |= JOB_MANUAL_OUTPUT;
        });
        const Bytes bytes = Header();
        OutRelease();
        // Manual output adds a second record of 6 bytes behind the copies record. The comparison
        // starts at byte 6, after the opaque mode record that opens the header.
        const size_t n = c.manual ? 12 : 6;
        EXPECT_EQ(Hex(Bytes(bytes.begin() + 6, bytes.begin() + 6 + static_cast<long>(n))), c.hex);
        if (!c.manual) {
            // Byte 12 is the first one after the copies record; finding the device block there
            // shows that no manual output record was sent.
            EXPECT_EQ(bytes[12], 0x18) << "the device block follows";
        }
    }
}

// The x and y of the long-form corner marker that ends an NTRX header
// (before the width record 40 01 00 01).
std::pair<int32_t, int32_t> LongCornerMarker(const Bytes& bytes) {
    // The last 4 bytes are the width record. The marker before it takes 18: 2 of opcode, 4 each
    // for x and y, and 8 for the zero length.
    const Bytes tail(bytes.end() - 4 - 18, bytes.end() - 4);
    EXPECT_EQ(Hex(Bytes(tail.begin(), tail.begin() + 2)), "6B 08");
    EXPECT_EQ(Hex(Bytes(tail.begin() + 10, tail.end())), "00 00 00 00 00 00 00 00") << "zero length";
    // Each byte is widened to unsigned before the shift, so that a high byte of 0x80 or more does
    // not shift into the sign bit of an int.
    auto be32 = [&](size_t at) {
        return static_cast<int32_t>(static_cast<uint32_t>(tail[at]) << 24 | static_cast<uint32_t>(tail[at + 1]) << 16 |
                                    static_cast<uint32_t>(tail[at + 2]) << 8 | tail[at + 3]);
    };
    return {be32(2), be32(6)};
}

TEST_F(JobTest, NtrxLongFormMarkersAndTransposedCorner) {
    EditSettings([](DriverSettings& s) {
        s.paperSize = 23;
        s.customLength = 500;
    });
    UseNtrx(0);
    ASSERT_EQ(gGeometry.widthAlongX, 1);
    const Bytes bytes = Header();
    // Long form; the corner is (plotExtentY, plotExtentX): 19.685 by 36
    // inches in 1/400 inch.
    EXPECT_EQ(LongCornerMarker(bytes), std::make_pair(gJobExtents.plotExtentY, gJobExtents.plotExtentX));
    // 36 x 400 = 14400 along X; 500 mm is 7874.02 units and is cut to 7874. The marker names them
    // the other way round because the width runs along X here.
    EXPECT_EQ(gJobExtents.plotExtentX, 14400);
    EXPECT_EQ(gJobExtents.plotExtentY, 7874);
}

// The far corner marker lies at the far corner of the plot area, the sheet's
// extents in 1/400 inch, whatever step factor the sheet's size chose (the
// host steps per inch change with it, the device unit does not).
TEST_F(JobTest, NtrxCornerMarkerIsTheFarCornerAtEveryStepFactor) {
    struct Case {
        const char* name;
        int16_t paperSize, customLength;  // mm
        int32_t stepFactor;
        int32_t x, y;  // 1/400 inch
    };
    // The lengths are cut to whole units: 2100 mm is 33070.87 and becomes 33070, 4200 mm is
    // 66141.73 and becomes 66141. The last is above 65535 and would not fit the two-byte
    // coordinates of the short form, hence UseNtrx(0) below.
    const Case cases[] = {
        {"E-arch 48 x 36 in", 1, 0, 1, 19200, 14400},
        {"custom 2100 mm x 36 in", 23, 2100, 2, 33070, 14400},
        {"custom 4200 mm x 36 in", 23, 4200, 4, 66141, 14400},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EditSettings([&c](DriverSettings& s) {
            s.paperSize = c.paperSize;
            // A length of 0 marks a case that does not use the custom row; the stored length is
            // then left alone.
            if (c.customLength != 0) s.customLength = c.customLength;
        });
        UseNtrx(0);
        ASSERT_EQ(gGeometry.stepFactor, c.stepFactor);
        // With the width along X the marker would be transposed and the pairs below would have to
        // be swapped.
        ASSERT_EQ(gGeometry.widthAlongX, 0);
        const Bytes bytes = Header();
        OutRelease();
        EXPECT_EQ(LongCornerMarker(bytes), std::make_pair(c.x, c.y));
        EXPECT_EQ(std::make_pair(gJobExtents.plotExtentX, gJobExtents.plotExtentY), std::make_pair(c.x, c.y));
    }
}

// ---- Whole jobs ------------------------------------------------------------------------

TEST_F(JobTest, EpilogueClosesTheJobInEitherLanguage) {
    struct Case {
        const char* name;
        bool ntrx;
        std::string tail;
    };
    // The last six bytes are the opaque mode record that opened the header, now with 00 in place
    // of 02 as its final byte.
    Bytes ntrxTail = {0x18, 0x01, 0x00, 0x00, 0x18, 0x02, 0x00, 0x00, 0x18, 0x02, 0xF3, 0x01,
                      0x00, 0x01, 0x9B, 0x5E, 0x00, 0x02, 0x00, 0x00};
    const Case cases[] = {
        {"RTL/GL2", false, "PE7<__a_;PUSP0;PG;\x1B%-12345X\r\n"},
        {"NTRX", true, std::string(ntrxTail.begin(), ntrxTail.end())},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.ntrx) UseNtrx(1);
        host.job.clear();
        host.notifyCalls.clear();
        ASSERT_EQ(BeginPlot(), 0);
        // The job needs a line drawn, because one that only moves the pen is dropped at its end
        // without sending a byte.
        auto move = MakePlotCommand(3);
        Plot(move);
        auto draw = MakePlotCommand(4);
        PutU16(draw.data(), 4, 1);
        Plot(draw);
        auto end = MakePlotCommand(2);
        Plot(end);
        const std::string job(host.job.begin(), host.job.end());
        EXPECT_TRUE(EndsWith(job, c.tail));
        EXPECT_EQ(host.notifyCalls, (std::vector<std::pair<int, int>>{{30, 1}, {host.jobToken, 1}}));
        // Command 2 has freed the buffer, so the next pass can begin without OutRelease.
        EXPECT_EQ(gOut.storage, nullptr);
    }
}

TEST_F(JobTest, AJobWithoutDrawingSendsNothing) {
    ASSERT_EQ(BeginPlot(), 0);
    auto move = MakePlotCommand(3);
    PutU16(move.data(), 4, 100);
    Plot(move);
    auto end = MakePlotCommand(2);
    Plot(end);
    EXPECT_TRUE(host.job.empty());
    EXPECT_EQ(gOut.storage, nullptr);
    // The host is told of the beginning and the end of the job even though it received no bytes.
    EXPECT_EQ(host.notifyCalls.size(), 2u);
}

// Once any byte of the job reached the host, the job ends with its
// epilogue, even when nothing was drawn: an image whose host ends it before
// its first line (its framing was sent), a buffer that filled up with pen
// changes.
TEST_F(JobTest, AJobOfWhichBytesReachedTheHostEndsWithItsEpilogue) {
    struct Case {
        const char* name;
        bool ntrx;
        bool image;  // else 2 MB of pen changes
    };
    const Case cases[] = {
        {"RTL/GL2, an image without a line", false, true},
        {"NTRX+MMR, an image without a line", true, true},
        {"RTL/GL2, a full buffer of pen changes", false, false},
        {"NTRX+MMR, a full buffer of pen changes", true, false},
    };
    const std::string rtlEpilogue = ";PUSP0;PG;\x1B%-12345X\r\n";
    // The length must be given: built from the literal alone, the string would stop at the first
    // zero byte and hold only 9B 5E.
    const std::string ntrxEnd = std::string("\x9B\x5E\x00\x02\x00\x00", 6);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Set in both directions, since the cases alternate between the languages and UseNtrx can
        // only switch to NTRX.
        SetNtrxFlag(c.ntrx);
        ComputePlotGeometry();
        host.job.clear();
        ASSERT_EQ(BeginPlot(), 0);
        if (c.image) {
            PlacedImage image;
            image.x0 = 400, image.y0 = 400, image.x1 = 440, image.y1 = 430;
            image.width = 2, image.height = 2;
            image.pixels = {1, 0, 0, 1};
            // The image service ends the image before its first line, so only the framing of the
            // image goes out.
            image.endAfterLines = 0;
            ASSERT_TRUE(HostPlaceImage(host, image));
        } else {
            auto pen = MakePlotCommand(5);
            // Runs until the full buffer first reaches the host. The bound ends the loop should
            // that never happen, and the assertion after it then reports the failure.
            for (int i = 0; host.job.empty() && i < 2 * OUT_BUFFER_SIZE; ++i) {
                PutI16(pen.data(), 0, 5);
                // Pens 3 and 4 take turns, since selecting the same pen again would be no change.
                PutI16(pen.data(), 4, static_cast<int16_t>(3 + i % 2));
                ASSERT_EQ(Plot(pen), 5);
            }
            ASSERT_FALSE(host.job.empty()) << "the buffer filled up and was sent";
        }
        // Shows that the epilogue below is owed to the bytes already sent and not to anything
        // drawn.
        EXPECT_EQ(gVec.plotDrawn, 0) << "nothing was drawn";
        auto end = MakePlotCommand(2);
        EXPECT_EQ(Plot(end), 2);
        const std::string job(host.job.begin(), host.job.end());
        EXPECT_TRUE(EndsWith(job, c.ntrx ? ntrxEnd : rtlEpilogue));
        // The image service's state is global and would otherwise carry over into the next case.
        ResetImageSourceState();
    }
}

TEST_F(JobTest, AllocationFailure) {
    // Makes the allocation of the output buffer fail in command 30. The begin must then answer -1,
    // latch the error and show a message, with no job announced to the host and no buffer left
    // behind.
    SetAllocFailure(1);
    EXPECT_EQ(BeginPlot(), -1);
    EXPECT_EQ(gCore.errorLatch, LATCH_OUTPUT);
    ASSERT_FALSE(host.messages.empty());
    EXPECT_EQ(host.messages.back(), std::string("\n") + MessageText(Msg::NoJobMemory));
    EXPECT_TRUE(host.notifyCalls.empty()) << "no job was announced";
    EXPECT_EQ(gOut.storage, nullptr);
    // A later begin answers -1 until code 49.
    EXPECT_EQ(BeginPlot(), -1);
}

}  // namespace
