// NTRX command encoding: packers, records, the fill pattern rule and the
// fixed set-up blocks, byte for byte.

#include <bitset>
#include <functional>
#include <cmath>
#include <limits>

#include "plot/ntrx_encoder.h"
#include "raster/halftone.h"
#include "settings/tone_lut.h"
#include "tests/plot_fixture.h"
#include "tests/settings_edit.h"

namespace {

// Runs each encoder function on a driver set to NTRX with host coordinates halved, so host (100,
// 50) appears in a record as device 00 32, 00 19. A test usually calls one function, drains what
// it wrote with TakeBytes and compares that with a literal record. Many also check the vector
// state in gVec, or the copies of the latest records in gNtrxResume. TakeBytes empties the output,
// so a test with several steps must drain it between them or the records run together.
class NtrxTest : public PlotTest {
protected:
    void SetUp() override {
        PlotTest::SetUp();
        // Assigns the whole word, not one bit, so NTRX is the only job flag set while these tests
        // run.
        EditSettings([&](DriverSettings& s) { s.jobFlags = JOB_NTRX; });
        gGeometry.coordScale = 0.5;
    }
};

using Bytes = std::vector<uint8_t>;

Bytes Concat(std::initializer_list<Bytes> parts) {
    Bytes all;
    for (const auto& p : parts) all.insert(all.end(), p.begin(), p.end());
    return all;
}

// The device block, written out as the printer expects it.
const Bytes DeviceBlock = {
    0x18, 0x01, 0x00, 0x00, 0x18, 0x02, 0x00, 0x00, 0x18, 0x02, 0xFF, 0xFF,  //
    0x18, 0x01, 0x00, 0x00, 0x18, 0x02, 0x00, 0x00, 0x18, 0x02, 0xFF, 0xFE,  //
    0x18, 0x01, 0x00, 0x00, 0x18, 0x02, 0x00, 0x00, 0x18, 0x02, 0xFF, 0xFD,  //
    0x18, 0x01, 0x00, 0x00, 0x18, 0x02, 0x00, 0x00, 0x18, 0x02, 0xFF, 0xFC,  //
    0x18, 0x01, 0x00, 0x00, 0x18, 0x02, 0x00, 0x00, 0x18, 0x02, 0xFF, 0xFB,  //
    0x18, 0x01, 0x00, 0x00, 0x18, 0x02, 0x00, 0x00, 0x18, 0x02,
};

// The packers write the high byte first and return the number of bytes written. A value too wide
// for its field keeps its low bits: 0x12345 packed as BE16 gives 23 45, and -5 gives FF FB.
TEST_F(NtrxTest, Packers) {
    struct Case {
        const char* name;
        int (*pack)(int32_t, uint8_t*);
        int32_t value;
        Bytes bytes;
    };
    const Case cases[] = {
        {"BE16 -5", PackBE16, -5, {0xFF, 0xFB}},
        {"BE16 65535", PackBE16, 65535, {0xFF, 0xFF}},
        {"BE16 0x12345", PackBE16, 0x12345, {0x23, 0x45}},
        {"BE32 -1", PackBE32, -1, {0xFF, 0xFF, 0xFF, 0xFF}},
        {"BE32 0x01020304", PackBE32, 0x01020304, {0x01, 0x02, 0x03, 0x04}},
        {"BE8 200", PackBE8, 200, {0xC8}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        uint8_t out[4] = {};
        // The returned length decides how many bytes are compared, so a packer that reports the
        // wrong count fails even when its bytes are right.
        const int n = c.pack(c.value, out);
        EXPECT_EQ(Bytes(out, out + n), c.bytes);
    }
}

// A label record is 14, a count of the 16-bit words that follow, the character count, then the
// characters padded with a zero to a whole word. "ABC" pads to two words, which with the count
// word makes 3. An empty label succeeds and writes nothing.
TEST_F(NtrxTest, LabelRecords) {
    struct Case {
        const char* label;
        Bytes bytes;
    };
    const Case cases[] = {
        {"AB", {0x14, 0x02, 0x00, 0x02, 'A', 'B'}},
        {"ABC", {0x14, 0x03, 0x00, 0x03, 'A', 'B', 'C', 0x00}},
        {"", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        ASSERT_EQ(NtrxWriteLabel(c.label), 0);
        EXPECT_EQ(TakeBytes(), c.bytes);
    }
    // The longest label: 64 characters, 33 words after the header.
    const std::string longest(64, 'x');
    ASSERT_EQ(NtrxWriteLabel(longest.c_str()), 0);
    auto bytes = TakeBytes();
    // Two header bytes, two for the character count and 64 characters, which need no padding.
    ASSERT_EQ(bytes.size(), 68u);
    EXPECT_EQ(Hex(Bytes(bytes.begin(), bytes.begin() + 4)), "14 21 00 40");
}

// The width goes out in units of 1/400 inch, held to 1..511: 0.01 inch gives 4, 1.0 gives 400 (01
// 90), and 0.0 is raised to 1.
TEST_F(NtrxTest, PenWidths) {
    struct Case {
        double inches;
        Bytes bytes;
    };
    // 2.0 inches would be 800 and is cut to 511 (01 FF). A negative width also takes the upper
    // end, not the lower one.
    const Case cases[] = {
        {0.0, {0x40, 0x01, 0x00, 0x01}},  {0.01, {0x40, 0x01, 0x00, 0x04}},
        {1.0, {0x40, 0x01, 0x01, 0x90}},  {2.0, {0x40, 0x01, 0x01, 0xFF}},
        {-0.1, {0x40, 0x01, 0x01, 0xFF}}, {511.0 / 400, {0x40, 0x01, 0x01, 0xFF}},
        {std::numeric_limits<double>::infinity(), {0x40, 0x01, 0x01, 0xFF}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.inches);
        // Starts from drawing, so that the closed state checked below can only come from the call
        // itself.
        SetState(VS_DRAWING);
        ASSERT_EQ(NtrxSetPenWidth(c.inches), 0);
        EXPECT_EQ(TakeBytes(), c.bytes);
        EXPECT_EQ(gVec.vectorState, VS_CLOSED);
        // The record is also kept in gNtrxResume with its length, and must match what was written,
        // limits applied.
        EXPECT_EQ(Bytes(gNtrxResume.width.begin(), gNtrxResume.width.end()), c.bytes);
        EXPECT_EQ(gNtrxResume.widthLen, 4);
    }
    // A width that is not a number has no record: refused, nothing written.
    SetState(VS_DRAWING);
    EXPECT_EQ(NtrxSetPenWidth(std::numeric_limits<double>::quiet_NaN()), -1);
    EXPECT_TRUE(TakeBytes().empty());
    // The refusal has to come before any state change: an accepted width would have left VS_CLOSED
    // here.
    EXPECT_EQ(gVec.vectorState, VS_DRAWING);
}

// A vector record holds the start point and the step to the end. The short form (64) uses four
// 16-bit words, the long form (6B) the same four values in 32 bits, hence the word counts 4 and 8.
TEST_F(NtrxTest, VectorRecordsShortAndLong) {
    struct Case {
        const char* name;
        int32_t shortVectors;
        Bytes bytes;
    };
    const Case cases[] = {
        {"short", 1, {0x64, 0x04, 0x00, 0x00, 0x00, 0x00, 0x00, 0x32, 0x00, 0x19}},
        {"long", 0, {0x6B, 0x08, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x32, 0, 0, 0, 0x19}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Clears what the case before left, including plotDrawn, so the check for 1 below tests
        // this draw alone.
        ResetVectorState();
        SetDevicePosition(0, 0);
        gGeometry.shortVectors = c.shortVectors;
        ASSERT_EQ(NtrxDraw(100, 50), 0);
        EXPECT_EQ(TakeBytes(), c.bytes);
        EXPECT_EQ(gVec.plotDrawn, 1);
    }
    // The next draw starts where the last one ended; a negative step is
    // two's complement.
    gGeometry.shortVectors = 1;
    // The start is device (50, 25) from the draw before. Host (60, 50) is device (30, 25), so the
    // step is -20 (FF EC) and 0.
    ASSERT_EQ(NtrxDraw(60, 50), 0);
    EXPECT_EQ(Hex(TakeBytes()), "64 04 00 32 00 19 FF EC 00 00");
}

// The short form's values are 16-bit words: a host point beyond the plot
// area the short form was chosen for would wrap. A record with a value
// outside -32768..32767 is written in the long form instead, whole: a
// vector or marker record by itself, a polygon with all its points.
TEST_F(NtrxTest, AShortFormValueThatWouldWrapGoesInTheLongForm) {
    // At scale 1 the host values reach the records unchanged, so 32767 and 40000 fall on either
    // side of the 16-bit limit.
    gGeometry.coordScale = 1.0;
    // The short form stays selected for the whole test, so a long record below is the writer's own
    // choice for that record.
    gGeometry.shortVectors = 1;
    // With halftone fill one pen record precedes the polygon and none follows it, which keeps the
    // expected bytes short.
    EditSettings([&](DriverSettings& s) { s.deviceFlags = DEV_HALFTONE_FILL; });
    struct Case {
        const char* name;
        std::function<int()> write;
        const char* hex;
    };
    const uint16_t fits[] = {100, 50, 32767, 50, 100, 80};
    // The step from x 100 to 40000 is 39900 (9B DC), too large for a signed word. That one value
    // moves the whole polygon to the long form, so the small step of 30 also takes four bytes.
    const uint16_t wraps[] = {100, 50, 40000, 50, 100, 80};
    const Case cases[] = {
        {"a step that fits", [] { return NtrxDraw(32767, 10); }, "64 04 00 00 00 00 7F FF 00 0A"},
        {"a step to beyond the word", [] { return NtrxDraw(40000, 10); },
         "6B 08 00 00 00 00 00 00 00 00 00 00 9C 40 00 00 00 0A"},
        {"a step back from beyond it", [] { return NtrxDraw(100, 10); },
         "6B 08 00 00 9C 40 00 00 00 0A FF FF 64 24 00 00 00 00"},
        {"a polygon that fits", [&] { return NtrxFillPolygon(9, 3, fits); },
         "47 01 00 09 FF 7C 00 06 00 64 00 32 7F 9B 00 00 80 65 00 1E"},
        {"a polygon with a point beyond the word", [&] { return NtrxFillPolygon(9, 3, wraps); },
         "47 01 00 09 FF 83 00 0C 00 00 00 64 00 00 00 32 00 00 9B DC 00 00 00 00 "
         "FF FF 64 24 00 00 00 1E"},
        {"a marker beyond the word", [] { return NtrxMarker(50000, 5); },
         "6B 08 00 00 C3 50 00 00 00 05 00 00 00 00 00 00 00 00"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ResetVectorState();
        // This case needs a start beyond the word as well as a step of -39900 (FF FF 64 24). It is
        // picked out by its name, so renaming it in the table means changing the name here too.
        const bool back = std::string(c.name) == "a step back from beyond it";
        SetDevicePosition(back ? 40000 : 0, back ? 10 : 0);
        ASSERT_EQ(c.write(), 0);
        EXPECT_EQ(Hex(TakeBytes()), c.hex);
    }
}

TEST_F(NtrxTest, MovesAndPenLiftsWriteNothing) {
    ASSERT_EQ(NtrxMove(10, 10), 0);
    ASSERT_EQ(NtrxMove(20, 20), 0);
    ASSERT_EQ(NtrxPenUp(), 0);
    EXPECT_TRUE(TakeBytes().empty());
    EXPECT_EQ(gVec.vectorState, VS_PEN_UP);
    // Host x 20 from the second move, halved; the first move leaves no trace in the output.
    EXPECT_EQ(gVec.deviceX, 10);
    // The draw after them starts at the last move.
    ASSERT_EQ(NtrxDraw(30, 20), 0);
    // The start is device (10, 10), and host (30, 20) is device (15, 10), so the step is 5 and 0.
    EXPECT_EQ(Hex(TakeBytes()), "64 04 00 0A 00 0A 00 05 00 00");
}

// A draw leads to VS_DRAWING and a move to VS_MOVED. Pen, line type and width records close the
// vector. Lifting the pen gives VS_PEN_UP, except from closed, where it changes nothing.
TEST_F(NtrxTest, StateTransitions) {
    struct Case {
        const char* name;
        int16_t from;
        int (*op)();
        int16_t to;
    };
    const Case cases[] = {
        {"draw from closed", VS_CLOSED, [] { return NtrxDraw(2, 2); }, VS_DRAWING},
        {"draw from pen up", VS_PEN_UP, [] { return NtrxDraw(2, 2); }, VS_DRAWING},
        {"move from drawing", VS_DRAWING, [] { return NtrxMove(2, 2); }, VS_MOVED},
        {"move from closed", VS_CLOSED, [] { return NtrxMove(2, 2); }, VS_MOVED},
        {"pen up from drawing", VS_DRAWING, [] { return NtrxPenUp(); }, VS_PEN_UP},
        {"pen up from moved", VS_MOVED, [] { return NtrxPenUp(); }, VS_PEN_UP},
        {"pen up from closed", VS_CLOSED, [] { return NtrxPenUp(); }, VS_CLOSED},
        {"pen from moved", VS_MOVED, [] { return NtrxSelectPen(1); }, VS_CLOSED},
        {"line type from drawing", VS_DRAWING, [] { return NtrxSetLineType(1); }, VS_CLOSED},
        {"width from pen up", VS_PEN_UP, [] { return NtrxSetPenWidth(0); }, VS_CLOSED},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ResetVectorState();
        // Must follow the reset, which would otherwise overwrite the starting state of the case.
        SetState(c.from);
        ASSERT_EQ(c.op(), 0);
        EXPECT_EQ(gVec.vectorState, c.to);
        // The previous state is only checked when the call changed the state; for a pen lift from
        // closed there is no transition to record.
        if (c.to != c.from) {
            EXPECT_EQ(gVec.previousVectorState, c.from);
        }
        // Drops the bytes of this case, which are not under test here, so they do not pile up for
        // the next one.
        TakeBytes();
    }
}

TEST_F(NtrxTest, RepeatedPointsAndThePenReselect) {
    ASSERT_EQ(NtrxDraw(10, 0), 0);
    ASSERT_EQ(NtrxDraw(20, 0), 0);
    // Discards the two real draws, so the empty output checked next belongs to the repeat alone.
    TakeBytes();
    ASSERT_EQ(NtrxDraw(20, 0), 0);
    EXPECT_TRUE(TakeBytes().empty()) << "a repeated draw";
    // After a polygon the move selects the pen again, even when the move
    // itself is then dropped as a repeat.
    RequestPenReselect();
    // The reselect sends the current pen, so 255 must show up as 00 FF in the record below.
    SetCurrentPen(255);
    ASSERT_EQ(NtrxMove(20, 0), 0);
    EXPECT_EQ(Hex(TakeBytes()), "41 01 00 FF");
    EXPECT_EQ(gVec.penReselectPending, 0);
    // A move that was carried out would have left VS_MOVED.
    EXPECT_EQ(gVec.vectorState, VS_DRAWING) << "the repeat changed nothing";
}

// One call writes two records: 41 with the line pen and 47 with the host's pen. Lines therefore
// stay on pen 255 while fills use pen 3, and gNtrxResume keeps each record in its own field.
TEST_F(NtrxTest, PenChangeSelectsTheLinePenAndTheHostPenForFills) {
    SetLinePen(255);
    ASSERT_EQ(NtrxSelectPen(3), 0);
    EXPECT_EQ(Hex(TakeBytes()), "41 01 00 FF 47 01 00 03");
    EXPECT_EQ(Hex(Bytes(gNtrxResume.pen.begin(), gNtrxResume.pen.end())), "41 01 00 FF");
    EXPECT_EQ(Hex(Bytes(gNtrxResume.fillPen.begin(), gNtrxResume.fillPen.end())), "47 01 00 03");
    EXPECT_EQ(gNtrxResume.penLen, 4);
    EXPECT_EQ(gNtrxResume.fillPenLen, 4);
}

// A type the limit does not allow is sent as 0, not cut to the limit: type 8 under a limit of 7
// gives 0. A limit of 20 still does not admit type 9, and with a limit of -1 type 5 passes but 300
// does not.
TEST_F(NtrxTest, LineTypeRecords) {
    struct Case {
        int32_t maxLineType;
        uint16_t type;
        const char* hex;
    };
    const Case cases[] = {
        {0, 3, "43 01 00 00"},  {8, 3, "43 01 00 03"},  {8, 8, "43 01 00 08"},  {7, 8, "43 01 00 00"},
        {8, 0, "43 01 00 00"},  {20, 9, "43 01 00 00"}, {-1, 5, "43 01 00 05"}, {-1, 300, "43 01 00 00"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "limit " << c.maxLineType << " type " << c.type);
        gPlot.maxLineType = c.maxLineType;
        ASSERT_EQ(NtrxSetLineType(c.type), 0);
        EXPECT_EQ(Hex(TakeBytes()), c.hex);
        // The kept copy holds the type after the limit was applied, not the one asked for.
        EXPECT_EQ(Hex(Bytes(gNtrxResume.lineType.begin(), gNtrxResume.lineType.end())), c.hex);
    }
}

// The halved points are (50, 25), (60, 25) and (50, 40). The record holds the first point, then
// the steps (10, 0) and (-10, 15), each relative to the point before it.
TEST_F(NtrxTest, PolygonRecords) {
    const uint16_t points[] = {100, 50, 120, 50, 100, 80};
    struct Case {
        const char* name;
        int32_t shortVectors;
        uint16_t deviceFlags;
        const char* hex;
    };
    // The 16-bit count after FF 7C or FF 83 is in words: three points take 6 in the short form and
    // 12 in the long. A solid fill selects the line pen first and puts the host's pen 9 back
    // afterwards.
    const Case cases[] = {
        {"short, halftone", 1, DEV_HALFTONE_FILL,
         "47 01 00 09 FF 7C 00 06 00 32 00 19 00 0A 00 00 FF F6 00 0F"},
        {"long, halftone", 0, DEV_HALFTONE_FILL,
         "47 01 00 09 FF 83 00 0C 00 00 00 32 00 00 00 19 00 00 00 0A 00 00 00 00 "
         "FF FF FF F6 00 00 00 0F"},
        {"short, solid", 1, 0, "47 01 00 FF FF 7C 00 06 00 32 00 19 00 0A 00 00 FF F6 00 0F 47 01 00 09"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ResetVectorState();
        // Gives the solid case a line pen that differs from the host pen 9, so the two pen records
        // can be told apart.
        SetLinePen(255);
        gGeometry.shortVectors = c.shortVectors;
        EditSettings([&](DriverSettings& s) { s.deviceFlags = c.deviceFlags; });
        ASSERT_EQ(NtrxFillPolygon(9, 3, points), 0);
        EXPECT_EQ(Hex(TakeBytes()), c.hex);
        EXPECT_EQ(gVec.vectorState, VS_CLOSED);
        EXPECT_EQ(gVec.plotDrawn, 1);
    }
}

// The word count of a polygon record is 16 bits: at four words a point the
// long form holds at most 16383 points. A larger polygon is refused whole,
// so the stream stays readable.
TEST_F(NtrxTest, PolygonsBeyondTheWordCountAreRefusedWhole) {
    // Halftone fill puts exactly one four-byte pen record in front, which fixes the extended
    // header at bytes 4 to 7.
    EditSettings([&](DriverSettings& s) { s.deviceFlags = DEV_HALFTONE_FILL; });
    std::vector<uint16_t> points(2 * 32767);
    // Values below 1000 keep every step within a word, so the short case is not moved to the long
    // form.
    for (size_t i = 0; i < points.size(); ++i) points[i] = static_cast<uint16_t>(i % 1000);
    struct Case {
        const char* name;
        int32_t shortVectors;
        int32_t count;
        int result;
        const char* header;  // bytes 4..7: the extended record's header
    };
    // 16383 points at four words are 65532 (FF FC); one more makes 65536, which no longer fits the
    // count. In the short form 32767 points at two words are 65534 (FF FE).
    const Case cases[] = {
        {"long form, 16383 points", 0, 16383, 0, "FF 83 FF FC"},
        {"long form, 16384 points", 0, 16384, -1, nullptr},
        {"short form, 32767 points", 1, 32767, 0, "FF 7C FF FE"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ResetVectorState();
        gGeometry.shortVectors = c.shortVectors;
        // Starts from moved, since a successful fill ends closed; a refused one must leave this
        // state as it was.
        SetState(VS_MOVED);
        EXPECT_EQ(NtrxFillPolygon(1, c.count, points.data()), c.result);
        auto bytes = TakeBytes();
        if (c.result < 0) {
            EXPECT_TRUE(bytes.empty());
            EXPECT_EQ(gVec.vectorState, VS_MOVED);
            EXPECT_EQ(gVec.plotDrawn, 0);
        } else {
            ASSERT_GE(bytes.size(), 8u);
            EXPECT_EQ(Hex(Bytes(bytes.begin() + 4, bytes.begin() + 8)), c.header);
            const size_t perValue = c.shortVectors ? 2 : 4;
            // Pen record, extended header, then two values a point: 8 + 2 * 4 * 16383 = 131072
            // bytes for the long case.
            EXPECT_EQ(bytes.size(), 4 + 4 + 2 * perValue * static_cast<size_t>(c.count));
        }
    }
}

// A marker's position is in device units already: coordScale (0.5 here)
// does not apply to it.
TEST_F(NtrxTest, MarkersAreZeroVectorsThatLeaveThePosition) {
    // An x of 7 matches no marker below, so a marker that moved the position would show in the
    // check at the end.
    SetDevicePosition(7, gVec.deviceY);
    ASSERT_EQ(NtrxMarker(100, 50), 0);
    gGeometry.shortVectors = 0;
    ASSERT_EQ(NtrxMarker(100, 50), 0);
    // Both records hold the marker's position followed by a step of zero, first in the short form,
    // then in the long.
    EXPECT_EQ(Hex(TakeBytes()),
              "64 04 00 64 00 32 00 00 00 00 "
              "6B 08 00 00 00 64 00 00 00 32 00 00 00 00 00 00 00 00");
    EXPECT_EQ(gVec.deviceX, 7);
    SetLatch(LATCH_OUTPUT);
    EXPECT_EQ(NtrxMarker(0, 0), -1);
    ClearLatch();
}

// The move before the latch leaves host x 10 and device x 5. The refused draw and point must
// return -1 before they touch the position or plotDrawn.
TEST_F(NtrxTest, WithTheLatchSetTheCoordinateWritersChangeNothing) {
    ASSERT_EQ(NtrxMove(10, 10), 0);
    SetLatch(LATCH_OUTPUT);
    EXPECT_EQ(NtrxDraw(30, 30), -1);
    EXPECT_EQ(NtrxPoint(40, 40), -1);
    EXPECT_EQ(gVec.lastHostX, 10);
    EXPECT_EQ(gVec.deviceX, 5);
    EXPECT_EQ(gVec.plotDrawn, 0);
    ClearLatch();
}

// ---- Fill patterns -------------------------------------------------------------------

TEST_F(NtrxTest, DitherBaseIsAnOrderingOf0To63) {
    std::bitset<64> seen;
    for (const auto& row : DitherBase8) {
        for (uint8_t v : row) {
            // Has to stop the test on failure, because setting a bit beyond 63 would make the
            // bitset throw.
            ASSERT_LT(v, 64);
            seen.set(v);
        }
    }
    // Every value from 0 to 63 occurs, so no step of the dither order is missing.
    EXPECT_TRUE(seen.all());
}

TEST_F(NtrxTest, TellingFillPatterns) {
    struct Case {
        int pattern;
        std::array<uint16_t, 16> rows;
    };
    // Higher pattern numbers have fewer bits set, from a full tile at 0 to an empty one at 255.
    // Pattern 128 has 128 of its 256 bits set, though rows 13 and 14 hold 7 and 9 instead of 8.
    const Case cases[] = {
        {0, {0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF,
             0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF}},
        {1, {0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF,
             0xFFFF, 0xFF7F, 0xFFFF, 0xFFFF}},
        {128, {0x5555, 0xAAAA, 0xAAAA, 0x5555, 0x5555, 0xAAAA, 0xAAAA, 0x5555, 0x5555, 0xAAAA, 0xAAAA, 0x5555,
               0x5555, 0xAA2A, 0xAAEA, 0x5555}},
        {254, {0, 0, 0, 0, 0, 0x0080, 0, 0, 0, 0, 0, 0, 0, 0x8000, 0, 0}},
        {255, {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.pattern);
        for (int r = 0; r < 16; ++r) {
            EXPECT_EQ(FillPatternRow(c.pattern, r), c.rows[r]) << "row " << r;
        }
    }
}

TEST_F(NtrxTest, EachPatternLiesInsideTheOneBefore) {
    for (int k = 0; k < 256; ++k) {
        SCOPED_TRACE(k);
        int bits = 0;
        for (int r = 0; r < 16; ++r) {
            bits += static_cast<int>(std::bitset<16>(FillPatternRow(k, r)).count());
            if (k > 0) {
                const uint16_t before = FillPatternRow(k - 1, r);
                // Any bit set here but clear in the pattern before would survive the mask.
                // Patterns may only lose cells as the number rises.
                EXPECT_EQ(FillPatternRow(k, r) & ~before, 0) << "row " << r;
            }
        }
        // One cell drops out per level, two at the last level but one.
        EXPECT_EQ(bits, k == 255 ? 0 : 256 - k);
    }
}

TEST_F(NtrxTest, PatternDefinitionsFollowTheDefaultToneCurve) {
    ASSERT_EQ(NtrxDefinePatterns(), 0);
    auto bytes = TakeBytes();
    // Each of the 256 records has 8 header bytes and 16 rows of two bytes. The header's word count
    // 13 hex is 19: the pattern number, two words of 16 and the 16 rows.
    ASSERT_EQ(bytes.size(), 256u * 40);
    // Pattern number 0 is all set, pattern number 255 empty.
    EXPECT_EQ(Hex(Bytes(bytes.begin(), bytes.begin() + 8)), "32 13 00 00 00 10 00 10");
    EXPECT_EQ(Bytes(bytes.begin() + 8, bytes.begin() + 40), Bytes(32, 0xFF));
    EXPECT_EQ(Hex(Bytes(bytes.end() - 40, bytes.end() - 32)), "32 13 00 FF 00 10 00 10");
    EXPECT_EQ(Bytes(bytes.end() - 32, bytes.end()), Bytes(32, 0x00));
    // Pattern number i holds the pattern of the level D(D(D(i))).
    for (int i : {1, 64, 128, 200}) {
        SCOPED_TRACE(i);
        // The default table is applied three times, so one lookup fewer or more would select
        // another pattern.
        const int level = DefaultToneLut[DefaultToneLut[DefaultToneLut[i]]];
        // Record i starts at 40 * i and its rows 8 bytes later: for 64 that is byte 2568, with row
        // 15 another 30 bytes on.
        const size_t at = 40u * i + 8;
        EXPECT_EQ((bytes[at] << 8) | bytes[at + 1], FillPatternRow(level, 0));
        EXPECT_EQ((bytes[at + 30] << 8) | bytes[at + 31], FillPatternRow(level, 15));
    }
}

// ---- Pens and fixed blocks --------------------------------------------------------------

TEST_F(NtrxTest, PenDefinitions) {
    // Starts from a pen other than 255, so the check at the end proves that defining the pens
    // changed it.
    SetLinePen(7);
    ASSERT_EQ(NtrxDefinePens(), 0);
    auto bytes = TakeBytes();
    ASSERT_EQ(bytes.size(), 256u * 12);
    // A pen record is the pen number, its grey and three words of FF FF. Pen 0 has grey 0 as well,
    // so the final check also shows that the last such pen is taken, not the first.
    EXPECT_EQ(Hex(Bytes(bytes.begin(), bytes.begin() + 12)), "30 05 00 00 00 00 FF FF FF FF FF FF");
    // Pen 1, pure red, is grey 76.
    EXPECT_EQ(Hex(Bytes(bytes.begin() + 12, bytes.begin() + 24)), "30 05 00 01 00 4C FF FF FF FF FF FF");
    EXPECT_EQ(Hex(Bytes(bytes.end() - 12, bytes.end())), "30 05 00 FF 00 00 FF FF FF FF FF FF");
    // The last pen of grey 0 becomes the line pen.
    EXPECT_EQ(gVec.linePen, 255);
}

TEST_F(NtrxTest, DeviceSetupAndTrailer) {
    // Set-up and trailer both begin with the same device block and differ only in the records
    // after it.
    ASSERT_EQ(NtrxWriteDeviceSetup(), 0);
    EXPECT_EQ(TakeBytes(), Concat({DeviceBlock, {0xF2, 0x04, 0x08, 0x02, 'B', 'J', '9', '1', '5', '0'},
                                   {0x20, 0x00, 0x23, 0x00}}));
    ASSERT_EQ(NtrxWriteJobTrailer(), 0);
    EXPECT_EQ(TakeBytes(), Concat({DeviceBlock, {0xF3, 0x01, 0x00, 0x01}}));
    // Guards the literal itself against a lost or added byte: five groups of 12 and a last one of
    // 10.
    EXPECT_EQ(DeviceBlock.size(), 70u);
}

// The order is fixed: line and fill pen, the definitions of line types 1 to 8, then six one-word
// records.
TEST_F(NtrxTest, DrawingDefaults) {
    ASSERT_EQ(NtrxWriteDrawingDefaults(), 0);
    auto bytes = TakeBytes();
    const Bytes pens = {0x41, 0x01, 0x00, 0x07, 0x47, 0x01, 0x00, 0x07};
    const Bytes type1 = {0x36, 0x04, 0x00, 0x01, 0x00, 0x00, 0x00, 0x64, 0x00, 0x00};
    // Ten words: the type number and nine lengths, 25 + 10 + 0 + 10 + 10 + 10 + 0 + 10 + 25 = 100.
    const Bytes type8 = {0x36, 0x0A, 0x00, 0x08, 0x00, 0x19, 0x00, 0x0A, 0x00, 0x00, 0x00,
                         0x0A, 0x00, 0x0A, 0x00, 0x0A, 0x00, 0x00, 0x00, 0x0A, 0x00, 0x19};
    const Bytes fixed = {0x42, 0x01, 0x00, 0x01, 0x44, 0x01, 0x00, 0x02, 0x45, 0x01, 0x00, 0x03,
                         0x39, 0x01, 0x00, 0x00, 0x48, 0x01, 0x00, 0x02, 0x50, 0x01, 0x00, 0x01};
    // Eight definitions of 10, 10, 10, 14, 14, 18, 18 and 22 bytes.
    ASSERT_EQ(bytes.size(), pens.size() + 116 + fixed.size());
    EXPECT_EQ(Bytes(bytes.begin(), bytes.begin() + 8), pens);
    EXPECT_EQ(Bytes(bytes.begin() + 8, bytes.begin() + 18), type1);
    // The last definition is found from the end, 22 bytes long and just before the 24 fixed bytes.
    EXPECT_EQ(Bytes(bytes.end() - 24 - 22, bytes.end() - 24), type8);
    EXPECT_EQ(Bytes(bytes.end() - 24, bytes.end()), fixed);
    // Each definition's lengths (after its type word) sum to 100.
    size_t at = 8;
    // Walks the definitions by their own word counts, starting after the 8 bytes of pen records,
    // so a wrong count also throws off every definition after it.
    for (int type = 1; type <= 8; ++type) {
        SCOPED_TRACE(type);
        ASSERT_EQ(bytes[at], 0x36);
        const int words = bytes[at + 1];
        EXPECT_EQ((bytes[at + 2] << 8) | bytes[at + 3], type);
        int sum = 0;
        // Word 0 is the type number and is skipped; the lengths start at word 1.
        for (int w = 1; w < words; ++w) sum += (bytes[at + 2 + 2 * w] << 8) | bytes[at + 3 + 2 * w];
        EXPECT_EQ(sum, 100);
        // Two header bytes and two for each word: type 1 has four words, so type 2 starts 10 bytes
        // on, at 18.
        at += 2 + 2 * static_cast<size_t>(words);
    }
}

// The same six-byte record comes by two routes, into a caller's buffer and into the job output.
// The mode is its last 16-bit word.
TEST_F(NtrxTest, ModeRecords) {
    uint8_t out[6];
    NtrxModeRecordBytes(1, out);
    EXPECT_EQ(Hex(Bytes(out, out + 6)), "9B 5E 00 02 00 01");
    ASSERT_EQ(NtrxModeRecord(2), 0);
    ASSERT_EQ(NtrxModeRecord(0), 0);
    EXPECT_EQ(Hex(TakeBytes()), "9B 5E 00 02 00 02 9B 5E 00 02 00 00");
}

}  // namespace
