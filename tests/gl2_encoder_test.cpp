// HP-GL/2 vector encoding: PE numbers, the polyline state machine, pens,
// line types, widths and filled polygons, byte for byte.

#include <cmath>
#include <cstring>
#include <limits>

#include "plot/gl2_encoder.h"
#include "tests/plot_fixture.h"
#include "tests/settings_edit.h"

namespace {

// An independent reading of a PE number run, from the HP-GL/2 definition of
// the encoded-number format: base-32 (or base-64) digits, least significant
// first, the last one marked by the terminator range; the lowest bit of the
// value is the sign. Returns the numbers read; sets ok = false on any byte
// outside the format.
std::vector<int64_t> DecodePe(const std::string& text, bool eightBit, bool& ok) {
    std::vector<int64_t> numbers;
    ok = true;
    uint64_t value = 0;
    int shift = 0;
    for (unsigned char c : text) {
        const int digitLo = 63, digitHi = eightBit ? 126 : 94;
        const int termLo = eightBit ? 191 : 95, termHi = eightBit ? 254 : 126;
        if (c >= digitLo && c <= digitHi) {
            value |= static_cast<uint64_t>(c - digitLo) << shift;
            shift += eightBit ? 6 : 5;
        } else if (c >= termLo && c <= termHi) {
            value |= static_cast<uint64_t>(c - termLo) << shift;
            numbers.push_back((value & 1) ? -static_cast<int64_t>(value >> 1) : static_cast<int64_t>(value >> 1));
            value = 0;
            shift = 0;
        } else {
            ok = false;
            return numbers;
        }
    }
    if (shift != 0) ok = false;  // a number without its terminator
    return numbers;
}

class Gl2Test : public PlotTest {};

// ---- PE numbers ------------------------------------------------------------------

TEST_F(Gl2Test, PeNumbersAreByteExact) {
    struct Case {
        int32_t n;
        bool eightBit;
        std::vector<uint8_t> bytes;
    };
    const Case cases[] = {
        {0, false, {'_'}},          {1, false, {'a'}},           {-1, false, {'b'}},
        {15, false, {'}'}},         {50, false, {'C', 'b'}},     {-50, false, {'D', 'b'}},
        {100, false, {'G', 'e'}},   {16, false, {63, 96}},       {-16, false, {64, 96}},
        {1000, false, {79, 93, 96}}, {65535, false, {']', '^', '^', 'b'}},
        {0, true, {0xBF}},          {50, true, {0x63, 0xC0}},    {100, true, {0x47, 0xC2}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "n = " << c.n << (c.eightBit ? " eight-bit" : " seven-bit"));
        char out[8];
        const int count = PeFormatNumber(c.n, c.eightBit, out);
        EXPECT_EQ(std::vector<uint8_t>(out, out + count), c.bytes);
        EXPECT_EQ(out[count], '\0');

        // The same bytes reach the host through the buffer, in the mode of
        // the settings.
        EditSettings([&c](DriverSettings& s) { s.deviceFlags = c.eightBit ? DEV_PE_EIGHT_BIT : 0; });
        ASSERT_EQ(PeEncodeNumber(c.n), 0);
        EXPECT_EQ(TakeBytes(), c.bytes);
    }
}

TEST_F(Gl2Test, PeNumbersReadBackWithinTheirCharacterRanges) {
    // The edges of each digit count in both modes, and the extremes.
    const int32_t extremes[] = {0, 1, -1, 15, 16, -15, -16, 31, 32, -32, 511, 512, -511, -512, 2047, 2048,
                                -2048, 16383, 16384, -16384, 131071, 131072, 1 << 20, -(1 << 20),
                                std::numeric_limits<int32_t>::max(), std::numeric_limits<int32_t>::min() + 1};
    for (bool eightBit : {false, true}) {
        std::vector<int32_t> values(std::begin(extremes), std::end(extremes));
        for (int32_t n = -3000; n <= 3000; n += 7) values.push_back(n);
        for (int32_t n : values) {
            SCOPED_TRACE(testing::Message() << "n = " << n << (eightBit ? " eight-bit" : " seven-bit"));
            char out[8];
            const int count = PeFormatNumber(n, eightBit, out);
            ASSERT_GE(count, 1);
            ASSERT_LE(count, 7);
            EXPECT_EQ(std::strlen(out), static_cast<size_t>(count)) << "no zero byte inside";
            bool ok = false;
            auto read = DecodePe(std::string(out, count), eightBit, ok);
            ASSERT_TRUE(ok);
            ASSERT_EQ(read.size(), 1u);
            EXPECT_EQ(read[0], n);
        }
    }
}

// ---- Polylines ------------------------------------------------------------------

TEST_F(Gl2Test, WorkedExample) {
    ASSERT_EQ(Gl2Move(100, 50), 0);
    ASSERT_EQ(Gl2Draw(150, 50), 0);
    ASSERT_EQ(Gl2Draw(150, 0), 0);
    ASSERT_EQ(Gl2SelectPen(3), 0);
    EXPECT_EQ(Take(), "PE7<GeCbCb__Db;SP7");
    EXPECT_EQ(gVec.vectorState, VS_CLOSED);
    EXPECT_EQ(gVec.plotDrawn, 1);
    EXPECT_STREQ(gGl2.resumePen, "SP7");
}

TEST_F(Gl2Test, WorkedExampleInEightBitMode) {
    EditSettings([](DriverSettings& s) { s.deviceFlags = DEV_PE_EIGHT_BIT; });
    std::strcpy(gGl2.peOpener, "PE");
    ASSERT_EQ(Gl2Move(100, 50), 0);
    EXPECT_EQ(TakeBytes(), HexBytes({'P', 'E', '<', 0x47, 0xC2, 0x63, 0xC0}));
}

TEST_F(Gl2Test, StateTransitionsWriteWhatTheTableSays) {
    // The coordinate pair of every case is (1, 0) from the origin: "a_".
    struct Case {
        const char* name;
        int16_t from;
        int (*op)();
        const char* text;
        int16_t to;
    };
    const Case cases[] = {
        {"move from closed", VS_CLOSED, [] { return Gl2Move(1, 0); }, "PE7<a_", VS_MOVED},
        {"move from drawing", VS_DRAWING, [] { return Gl2Move(1, 0); }, "<a_", VS_MOVED},
        {"move from moved", VS_MOVED, [] { return Gl2Move(1, 0); }, "<a_", VS_MOVED},
        {"move from pen up", VS_PEN_UP, [] { return Gl2Move(1, 0); }, "a_", VS_MOVED},
        {"draw from closed", VS_CLOSED, [] { return Gl2Draw(1, 0); }, "PE7a_", VS_DRAWING},
        {"draw from pen up", VS_PEN_UP, [] { return Gl2Draw(1, 0); }, "__a_", VS_MOVED},
        {"draw from drawing", VS_DRAWING, [] { return Gl2Draw(1, 0); }, "a_", VS_DRAWING},
        {"draw from moved", VS_MOVED, [] { return Gl2Draw(1, 0); }, "a_", VS_DRAWING},
        {"pen up from drawing", VS_DRAWING, [] { return Gl2PenUp(); }, "<", VS_PEN_UP},
        {"pen up from moved", VS_MOVED, [] { return Gl2PenUp(); }, "<", VS_PEN_UP},
        {"pen up from pen up", VS_PEN_UP, [] { return Gl2PenUp(); }, "", VS_PEN_UP},
        {"pen up from closed", VS_CLOSED, [] { return Gl2PenUp(); }, "", VS_CLOSED},
        {"pen from drawing", VS_DRAWING, [] { return Gl2SelectPen(5); }, ";SP7", VS_CLOSED},
        {"pen from pen up", VS_PEN_UP, [] { return Gl2SelectPen(5); }, ";SP7", VS_CLOSED},
        {"pen from moved", VS_MOVED, [] { return Gl2SelectPen(5); }, ";SP7", VS_CLOSED},
        {"pen from closed", VS_CLOSED, [] { return Gl2SelectPen(5); }, "SP7", VS_CLOSED},
        {"line type from moved", VS_MOVED, [] { return Gl2SetLineType(0); }, ";LT", VS_CLOSED},
        {"line type from closed", VS_CLOSED, [] { return Gl2SetLineType(0); }, "LT", VS_CLOSED},
        {"width from drawing", VS_DRAWING, [] { return Gl2SetPenWidth(0); }, ";PW0.000", VS_CLOSED},
        {"width from closed", VS_CLOSED, [] { return Gl2SetPenWidth(0); }, "PW0.000", VS_CLOSED},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ResetVectorState();
        SetState(c.from);
        ASSERT_EQ(c.op(), 0);
        EXPECT_EQ(Take(), c.text);
        EXPECT_EQ(gVec.vectorState, c.to);
        // Every operation that changes the state keeps the old one.
        if (c.to != c.from) {
            EXPECT_EQ(gVec.previousVectorState, c.from);
        }
    }
}

TEST_F(Gl2Test, RepeatedPointsAreWrittenOnce) {
    // Two draws to one point, the first from VS_DRAWING: one pair.
    SetState(VS_DRAWING);
    ASSERT_EQ(Gl2Draw(10, 0), 0);
    ASSERT_EQ(Gl2Draw(10, 0), 0);
    EXPECT_EQ(Take(), "s_");

    // A move that opens a polyline, then two more moves to the same point:
    // the second writes "<" and a zero pair (the state changed with the
    // first), the third writes nothing.
    ResetVectorState();
    ASSERT_EQ(Gl2Move(4, 4), 0);
    EXPECT_EQ(Take(), "PE7<gg");
    ASSERT_EQ(Gl2Move(4, 4), 0);
    EXPECT_EQ(Take(), "<__");
    ASSERT_EQ(Gl2Move(4, 4), 0);
    EXPECT_EQ(Take(), "");

    // A closed polyline never repeats: after a pen change the move reopens.
    ASSERT_EQ(Gl2SelectPen(1), 0);
    ASSERT_EQ(Gl2Move(4, 4), 0);
    EXPECT_EQ(Take(), ";SP7PE7<__");
}

TEST_F(Gl2Test, PenUpThenDrawConsumesTheFlagWithAZeroMove) {
    ASSERT_EQ(Gl2Move(0, 0), 0);
    ASSERT_EQ(Gl2Draw(1, 1), 0);
    ASSERT_EQ(Gl2PenUp(), 0);
    ASSERT_EQ(Gl2Draw(3, 1), 0);
    ASSERT_EQ(Gl2Draw(3, 2), 0);
    EXPECT_EQ(Take(), "PE7<__aa<__c__a");
    EXPECT_EQ(gVec.vectorState, VS_DRAWING);
}

TEST_F(Gl2Test, CoordinatesAreScaledAbsolutelyThenDifferenced) {
    // With 0.5 device units per step the truncation of odd steps never
    // accumulates: 1 -> 0, 3 -> 1, 5 -> 2.
    gGeometry.coordScale = 0.5;
    ASSERT_EQ(Gl2Move(1, 1), 0);
    ASSERT_EQ(Gl2Draw(3, 3), 0);
    ASSERT_EQ(Gl2Draw(5, 5), 0);
    EXPECT_EQ(Take(), "PE7<__aaaa");
    EXPECT_EQ(gVec.deviceX, 2);
    EXPECT_EQ(gVec.prevDeviceX, 1);
    // The largest host coordinate at step factor 16.
    ResetVectorState();
    gGeometry.coordScale = 16;
    ASSERT_EQ(Gl2Move(65535, 0), 0);
    bool ok = false;
    auto numbers = DecodePe(Take().substr(4), false, ok);
    ASSERT_TRUE(ok);
    EXPECT_EQ(numbers, (std::vector<int64_t>{65535 * 16, 0}));
}

TEST_F(Gl2Test, WithTheLatchSetNothingIsWrittenAndThePositionStays) {
    ASSERT_EQ(Gl2Move(10, 10), 0);
    Take();
    SetLatch(LATCH_OUTPUT);
    EXPECT_EQ(Gl2Point(20, 20), -1);
    EXPECT_EQ(gVec.lastHostX, 10);
    EXPECT_EQ(gVec.deviceX, 10);
    EXPECT_EQ(Gl2Draw(30, 30), -1);
    EXPECT_EQ(gVec.plotDrawn, 0);
    EXPECT_EQ(Gl2SelectPen(1), -1);
    ClearLatch();
    EXPECT_EQ(Take(), "");
}

// A pen reselect after a filled polygon closes the polyline it finds open;
// the move then opens a new one. Without that, the "<" and the move's
// coordinates would follow ";SP1" outside any PE instruction.
TEST_F(Gl2Test, PenReselectClosesAnOpenPolylineAndTheMoveReopensIt) {
    ASSERT_EQ(Gl2Draw(2, 0), 0);  // an open polyline when the reselect is requested
    RequestPenReselect();
    ASSERT_EQ(Gl2Move(2, 2), 0);
    EXPECT_EQ(Take(), "PE7c_;SP1PE7<_c");
    EXPECT_EQ(gVec.vectorState, VS_MOVED);
    EXPECT_EQ(gVec.penReselectPending, 0);

    // From a closed state the reselect leaves the state as it was.
    ResetVectorState();
    RequestPenReselect();
    ASSERT_EQ(Gl2Move(0, 1), 0);
    EXPECT_EQ(Take(), ";SP1PE7<_a");

    // The same point as the last draw is not dropped once the reselect has
    // closed the polyline: the move reopens at it.
    ResetVectorState();
    ASSERT_EQ(Gl2Draw(2, 0), 0);
    ASSERT_EQ(Gl2Draw(4, 0), 0);
    Take();
    RequestPenReselect();
    ASSERT_EQ(Gl2Move(4, 0), 0);
    EXPECT_EQ(Take(), ";SP1PE7<__");
    ASSERT_EQ(Gl2Draw(6, 0), 0);
    EXPECT_EQ(Take(), "c_");
}

// ---- Attributes -----------------------------------------------------------------

TEST_F(Gl2Test, PenChangesDrawWithTheLinePen) {
    const uint16_t pens[] = {0, 1, 7, 200, 65535};
    for (uint16_t pen : pens) {
        SCOPED_TRACE(pen);
        SetState(VS_DRAWING);
        ASSERT_EQ(Gl2SelectPen(pen), 0);
        EXPECT_EQ(Take(), ";SP7");
        EXPECT_EQ(gVec.currentPen, 7);
    }
    SetLinePen(255);
    ASSERT_EQ(Gl2SelectPen(3), 0);
    EXPECT_EQ(Take(), "SP255");
    EXPECT_STREQ(gGl2.resumePen, "SP255");
}

TEST_F(Gl2Test, LineTypes) {
    struct Case {
        int32_t maxLineType;
        uint16_t type;
        const char* text;
    };
    const Case cases[] = {
        {0, 3, "LT"},          // no limit announced: every type solid
        {8, 0, "LT"},          {8, 1, "LT-1,1.0"},     {8, 2, "LT-2,1.0"},   {8, 3, "LT-3,2.0"},
        {8, 5, "LT-5,2.0"},    {8, 8, "LT-8,2.0"},     {7, 8, "LT"},         {7, 3, "LT-3,2.0"},
        // A limit above the eight patterns: the types without one are solid.
        {20, 9, "LT"},         {20, 255, "LT"},
        // A negative limit compares as a large unsigned one.
        {-1, 4, "LT-4,2.0"},   {-1, 40000, "LT"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "limit " << c.maxLineType << " type " << c.type);
        gPlot.maxLineType = c.maxLineType;
        ASSERT_EQ(Gl2SetLineType(c.type), 0);
        EXPECT_EQ(Take(), c.text);
        EXPECT_STREQ(gGl2.resumeLineType, c.text);
    }
}

TEST_F(Gl2Test, PenWidths) {
    struct Case {
        double inches;
        const char* text;
    };
    const Case cases[] = {
        {0.0, "PW0.000"},      {0.35 / 25.4, "PW0.350"}, {1.0, "PW25.400"},
        {297.0 / 25.4, "PW297.000"}, {20.0, "PW297.000"}, {-0.1, "PW297.000"},
        {std::numeric_limits<double>::infinity(), "PW297.000"},
        {-std::numeric_limits<double>::infinity(), "PW297.000"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.inches);
        ASSERT_EQ(Gl2SetPenWidth(c.inches), 0);
        EXPECT_EQ(Take(), c.text);
        EXPECT_STREQ(gGl2.resumeWidth, c.text);
    }
}

TEST_F(Gl2Test, AWidthThatIsNotANumberIsRefusedWithoutOutput) {
    SetState(VS_DRAWING);
    ASSERT_EQ(Gl2SetPenWidth(0.5), 0);
    Take();
    SetState(VS_DRAWING);
    EXPECT_EQ(Gl2SetPenWidth(std::numeric_limits<double>::quiet_NaN()), -1);
    EXPECT_EQ(Take(), "");
    EXPECT_EQ(gVec.vectorState, VS_DRAWING) << "the open polyline stays open";
    EXPECT_STREQ(gGl2.resumeWidth, "PW12.700");
}

// ---- Polygons ---------------------------------------------------------------------

TEST_F(Gl2Test, TwoPointPolygonWithHalftoneFill) {
    EditSettings([](DriverSettings& s) { s.deviceFlags = DEV_HALFTONE_FILL; });
    const uint16_t points[] = {10, 0, 10, 10};
    ASSERT_EQ(Gl2FillPolygon(3, 2, points), 0);
    // Pen 3, pen up to the first point, polygon mode, the second point,
    // back to the first, close and fill; no pen afterwards.
    EXPECT_EQ(Take(), "SP3PE7<s_;PM0PE7_s_t;PM2FP");
    EXPECT_EQ(gVec.vectorState, VS_CLOSED);
    EXPECT_EQ(gVec.previousVectorState, VS_DRAWING);
    EXPECT_EQ(gVec.plotDrawn, 1);
    EXPECT_STREQ(gGl2.resumePen, "") << "the fill pen is not kept for resuming";
}

TEST_F(Gl2Test, SolidFillUsesTheLinePenThenSelectsThePolygonPen) {
    EditSettings([](DriverSettings& s) { s.deviceFlags = 0; });
    SetState(VS_DRAWING);
    const uint16_t points[] = {0, 0, 2, 0, 2, 2};
    ASSERT_EQ(Gl2FillPolygon(9, 3, points), 0);
    EXPECT_EQ(Take(), ";SP7PE7<__;PM0PE7c__cdd;PM2FPSP9");
}

TEST_F(Gl2Test, PolygonVerticesNeedNoAlignment) {
    // The host's vertex list may start at an odd address.
    uint8_t raw[1 + 8] = {};
    const uint16_t points[] = {1, 0, 0, 1};
    std::memcpy(raw + 1, points, sizeof points);
    EditSettings([](DriverSettings& s) { s.deviceFlags = DEV_HALFTONE_FILL; });
    ASSERT_EQ(Gl2FillPolygon(1, 2, reinterpret_cast<const uint16_t*>(raw + 1)), 0);
    EXPECT_EQ(Take(), "SP1PE7<a_;PM0PE7baab;PM2FP");
}

// ---- Palette -----------------------------------------------------------------------

std::vector<std::string> gPaletteLines;
int CollectLine(const char* text) {
    gPaletteLines.emplace_back(text);
    return 0;
}

TEST_F(Gl2Test, PaletteDefinesPens1To255AsGreyLevels) {
    gPaletteLines.clear();
    SetLinePen(7);
    ASSERT_EQ(Gl2WritePalette(true, CollectLine), 0);
    ASSERT_EQ(gPaletteLines.size(), 255u);
    EXPECT_EQ(gPaletteLines[0], "PC1,76,76,76");     // pure red
    EXPECT_EQ(gPaletteLines[1], "PC2,226,226,226");  // yellow
    EXPECT_EQ(gPaletteLines[6], "PC7,0,0,0");
    EXPECT_EQ(gPaletteLines[7], "PC8,191,191,191");
    EXPECT_EQ(gPaletteLines[254], "PC255,0,0,0");
    // The model prints no red: the line pen stays as it was.
    EXPECT_EQ(gVec.linePen, 7);
}

}  // namespace
