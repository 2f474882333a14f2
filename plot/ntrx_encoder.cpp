// NTRX command encoding.
//
// NTRX is a binary record language, every number big-endian:
//   record           opcode, word count n (one byte), n 16-bit words
//   extended record  FF (EXTENDED), opcode, word count (16-bit), the words
//   escape record    9B (ESCAPE), letter, byte count (16-bit), the bytes
// There is no open polyline: each drawn segment is one vector record with
// its absolute start and its displacement; moves only shift the start of
// the next one.

#include "plot/ntrx_encoder.h"

#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>

#include "base/driver_core.h"
#include "base/module_reset.h"
#include "base/output_buffer.h"
#include "plot/output_language.h"
#include "plot/plot_geometry.h"
#include "plot/plot_state.h"
#include "plot/vector_state.h"
#include "raster/halftone.h"
#include "settings/driver_settings.h"
#include "settings/tone_lut.h"

namespace {

// ---- Opcodes -------------------------------------------------------------
constexpr uint8_t OP_LABEL = 0x14;
// The two records 20 00 and 23 00 that close the device set-up.
constexpr uint8_t OP_SETUP_CLOSING = 0x20;
constexpr uint8_t OP_SETUP_LAST = 0x23;
constexpr uint8_t OP_PEN_DEFINE = 0x30;
constexpr uint8_t OP_PATTERN_DEFINE = 0x32;
constexpr uint8_t OP_LINE_WIDTH = 0x40;
constexpr uint8_t OP_LINE_PEN = 0x41;
constexpr uint8_t OP_LINE_TYPE = 0x43;
constexpr uint8_t OP_FILL_PEN = 0x47;
constexpr uint8_t OP_VECTOR_SHORT = 0x64;   // x, y, dx, dy as 16-bit words
constexpr uint8_t OP_VECTOR_LONG = 0x6B;    // x, y, dx, dy as 32-bit values
constexpr uint8_t OP_POLYGON_SHORT = 0x7C;  // extended; 16-bit points
constexpr uint8_t OP_POLYGON_LONG = 0x83;   // extended; 32-bit points
constexpr uint8_t OP_JOB_TRAILER = 0xF3;
constexpr uint8_t EXTENDED = 0xFF;
constexpr uint8_t ESCAPE = 0x9B;
constexpr uint8_t ESC_MODE = 0x5E;  // 9B 5E: opaque / transparent / end

constexpr int LINE_TYPES_DEFINED = 8;
constexpr int PATTERN_ROWS = 16;
constexpr int PATTERN_COUNT = 256;

// Widths in 1/400 inch, one word: 1..511.
constexpr double NTRX_UNITS_PER_INCH = 400.0;
constexpr int WIDTH_MAX = 511;

// The greatest point count whose word count (2 or 4 words a point) fits the
// 16-bit field of a polygon record.
constexpr int32_t POLYGON_SHORT_MAX_POINTS = 32767;
constexpr int32_t POLYGON_LONG_MAX_POINTS = 16383;

// ---- Fixed blocks -----------------------------------------------------------

// Device block: five groups 18 01 00 00 18 02 00 00 18 02 FF xx (xx = FF down
// to FB), then 18 01 00 00 18 02 00 00 18 02 -- 70 bytes, the last entry cut
// to its two header bytes.
constexpr std::array<uint8_t, 70> DeviceBlock = [] {
    std::array<uint8_t, 70> b{};
    int n = 0;
    for (int group = 0; group < 6; ++group) {
        const uint8_t head[10] = {0x18, 0x01, 0x00, 0x00, 0x18, 0x02, 0x00, 0x00, 0x18, 0x02};
        for (uint8_t v : head) b[n++] = v;
        if (group < 5) {
            b[n++] = 0xFF;
            b[n++] = static_cast<uint8_t>(0xFF - group);
        }
    }
    return b;
}();

// Model identification: F2, 4 words: 08 02 "BJ9150".
constexpr std::array<uint8_t, 10> ModelRecord = {0xF2, 0x04, 0x08, 0x02, 'B', 'J', '9', '1', '5', '0'};
constexpr std::array<uint8_t, 4> SetupRecords = {OP_SETUP_CLOSING, 0x00, OP_SETUP_LAST, 0x00};

// Line type definitions (record 36): type, then dash and gap lengths in
// percent of the pattern, beginning and ending with a dash.
constexpr uint8_t LineType1[] = {0x36, 0x04, 0x00, 0x01, 0x00, 0x00, 0x00, 0x64, 0x00, 0x00};
constexpr uint8_t LineType2[] = {0x36, 0x04, 0x00, 0x02, 0x00, 0x19, 0x00, 0x32, 0x00, 0x19};
constexpr uint8_t LineType3[] = {0x36, 0x04, 0x00, 0x03, 0x00, 0x23, 0x00, 0x1E, 0x00, 0x23};
constexpr uint8_t LineType4[] = {0x36, 0x06, 0x00, 0x04, 0x00, 0x28, 0x00, 0x0A, 0x00, 0x00, 0x00, 0x0A, 0x00, 0x28};
constexpr uint8_t LineType5[] = {0x36, 0x06, 0x00, 0x05, 0x00, 0x23, 0x00, 0x0A, 0x00, 0x0A, 0x00, 0x0A, 0x00, 0x23};
constexpr uint8_t LineType6[] = {0x36, 0x08, 0x00, 0x06, 0x00, 0x19, 0x00, 0x0A, 0x00, 0x0A,
                                 0x00, 0x0A, 0x00, 0x0A, 0x00, 0x0A, 0x00, 0x19};
constexpr uint8_t LineType7[] = {0x36, 0x08, 0x00, 0x07, 0x00, 0x23, 0x00, 0x0A, 0x00, 0x00,
                                 0x00, 0x0A, 0x00, 0x00, 0x00, 0x0A, 0x00, 0x23};
constexpr uint8_t LineType8[] = {0x36, 0x0A, 0x00, 0x08, 0x00, 0x19, 0x00, 0x0A, 0x00, 0x00, 0x00,
                                 0x0A, 0x00, 0x0A, 0x00, 0x0A, 0x00, 0x00, 0x00, 0x0A, 0x00, 0x19};

struct ByteRun {
    const uint8_t* bytes;
    size_t size;
};
constexpr std::array<ByteRun, LINE_TYPES_DEFINED> LineTypeDefinitions = {{
    {LineType1, sizeof LineType1},
    {LineType2, sizeof LineType2},
    {LineType3, sizeof LineType3},
    {LineType4, sizeof LineType4},
    {LineType5, sizeof LineType5},
    {LineType6, sizeof LineType6},
    {LineType7, sizeof LineType7},
    {LineType8, sizeof LineType8},
}};

// Drawing defaults: line pen 7, fill pen 7 (before the line types) and the
// fixed set-up records 42, 44, 45, 39, 48, 50 (after them).
constexpr std::array<uint8_t, 8> DefaultPens = {OP_LINE_PEN, 0x01, 0x00, 0x07, OP_FILL_PEN, 0x01, 0x00, 0x07};
constexpr std::array<uint8_t, 24> FixedSetupRecords = {
    0x42, 0x01, 0x00, 0x01, 0x44, 0x01, 0x00, 0x02, 0x45, 0x01, 0x00, 0x03,
    0x39, 0x01, 0x00, 0x00, 0x48, 0x01, 0x00, 0x02, 0x50, 0x01, 0x00, 0x01,
};
constexpr std::array<uint8_t, 4> JobTrailerRecord = {OP_JOB_TRAILER, 0x01, 0x00, 0x01};

// ---- Fill patterns ------------------------------------------------------------

// Threshold of cell (r, c) of the 16 x 16 pattern tile: the 8 x 8 base
// matrix spread over four quadrants (offsets 2, 3, 4, 5). The two cells
// that would reach 256 and 257 are moved to 255 and 1, so every level 1..254
// is one cell and 255 two: pattern k + 1 always lies inside pattern k.
constexpr int PatternThreshold(int r, int c) {
    if (r == 13 && c == 0) return 255;
    if (r == 13 && c == 8) return 1;
    return 4 * DitherBase8[r % 8][c % 8] + 2 + 2 * (r / 8) + c / 8;
}

// FillPatternTable: pattern k sets bit (r, c) when k < threshold (r, c);
// row word r has column 0 in its most significant bit.
using PatternRows = std::array<uint16_t, PATTERN_ROWS>;
constexpr std::array<PatternRows, PATTERN_COUNT> FillPatternTable = [] {
    std::array<PatternRows, PATTERN_COUNT> table{};
    for (int k = 0; k < PATTERN_COUNT; ++k) {
        for (int r = 0; r < PATTERN_ROWS; ++r) {
            uint16_t word = 0;
            for (int c = 0; c < 16; ++c) {
                if (k < PatternThreshold(r, c)) word = static_cast<uint16_t>(word | (0x8000u >> c));
            }
            table[k][r] = word;
        }
    }
    return table;
}();
static_assert(FillPatternTable[0][0] == 0xFFFF && FillPatternTable[1][13] == 0xFF7F);
static_assert(FillPatternTable[254][5] == 0x0080 && FillPatternTable[254][13] == 0x8000);
static_assert(FillPatternTable[255][13] == 0x0000);


bool ShortForm() { return JobGeometry().shortVectors == 1; }

// A record assembled in a scratch area, then appended in one write.
struct RecordBuilder {
    uint8_t bytes[64];  // the record so far
    int size;           // bytes used
};

void Put8(RecordBuilder& r, int32_t v) { r.size += PackBE8(v, r.bytes + r.size); }
void Put16(RecordBuilder& r, int32_t v) { r.size += PackBE16(v, r.bytes + r.size); }
void Put32(RecordBuilder& r, int32_t v) { r.size += PackBE32(v, r.bytes + r.size); }
// A coordinate value: one word in the short form, two in the long form.
void PutCoord(RecordBuilder& r, int32_t v, bool shortForm) {
    if (shortForm) {
        Put16(r, v);
    } else {
        Put32(r, v);
    }
}

// A value the short form's word holds without wrapping.
bool FitsWord(int32_t v) { return v >= INT16_MIN && v <= INT16_MAX; }
// The form of a record of these values: short when the plot area chose it
// and every value fits a word, else long (a point beyond the area the host
// asked for is never written wrapped).
bool ShortFormFor(int32_t a, int32_t b, int32_t c, int32_t d) {
    return ShortForm() && FitsWord(a) && FitsWord(b) && FitsWord(c) && FitsWord(d);
}
int Emit(const RecordBuilder& r) { return OutWriteBytes(static_cast<size_t>(r.size), r.bytes); }

template <size_t N>
int EmitFixed(const std::array<uint8_t, N>& bytes) {
    return OutWriteBytes(N, bytes.data());
}

// A four-byte one-word record (opcode, 01, value), also kept for resuming.
int EmitWordRecord(uint8_t opcode, int32_t value, std::array<uint8_t, RESUME_RECORD_SIZE>* keep,
                   uint8_t* keepLen) {
    RecordBuilder r{};
    Put8(r, opcode);
    Put8(r, 1);
    Put16(r, value);
    if (keep != nullptr) {
        std::memcpy(keep->data(), r.bytes, RESUME_RECORD_SIZE);
        *keepLen = RESUME_RECORD_SIZE;
    }
    return Emit(r);
}

// What every coordinate writer does first: checks that output is not
// refused (OutRefused), keeps the host point as the last one and moves the
// device position to it. False when output is refused.
bool AdvancePosition(uint32_t x, uint32_t y) {
    if (OutRefused()) return false;
    gVec.lastHostX = static_cast<int32_t>(x);
    gVec.lastHostY = static_cast<int32_t>(y);
    gVec.prevDeviceX = gVec.deviceX;
    gVec.prevDeviceY = gVec.deviceY;
    gVec.deviceX = ToDeviceUnits(x * JobGeometry().coordScale);
    gVec.deviceY = ToDeviceUnits(y * JobGeometry().coordScale);
    return true;
}

int32_t DeviceUnits(uint32_t hostValue) { return ToDeviceUnits(hostValue * JobGeometry().coordScale); }

// The form of a polygon's record: short when the start and every step fit
// a word.
bool PolygonShortForm(int32_t count, const uint16_t* points) {
    if (!ShortForm()) return false;
    int32_t x = DeviceUnits(VertexX(points, 0)), y = DeviceUnits(VertexY(points, 0));
    if (!FitsWord(x) || !FitsWord(y)) return false;
    for (int32_t i = 1; i < count; ++i) {
        const int32_t nx = DeviceUnits(VertexX(points, i)), ny = DeviceUnits(VertexY(points, i));
        if (!FitsWord(nx - x) || !FitsWord(ny - y)) return false;
        x = nx;
        y = ny;
    }
    return true;
}

}  // namespace

NtrxResumeRecords gNtrxResume = {};
const ModuleReset RESET_NTRX_RESUME(ResetNtrxResumeRecords, __FILE__);

void ResetNtrxResumeRecords() { gNtrxResume = {}; }

uint16_t FillPatternRow(int k, int r) {
    if (k < 0 || k >= PATTERN_COUNT || r < 0 || r >= PATTERN_ROWS) return 0;
    return FillPatternTable[k][r];
}

// ---- Coordinate writers ---------------------------------------------------------

namespace {

// One vector record: its start and its step.
int EmitVector(int32_t x, int32_t y, int32_t dx, int32_t dy) {
    const bool shortForm = ShortFormFor(x, y, dx, dy);
    RecordBuilder r{};
    Put8(r, shortForm ? OP_VECTOR_SHORT : OP_VECTOR_LONG);
    Put8(r, shortForm ? 4 : 8);
    PutCoord(r, x, shortForm);
    PutCoord(r, y, shortForm);
    PutCoord(r, dx, shortForm);
    PutCoord(r, dy, shortForm);
    return Emit(r);
}

int PolygonStart(uint32_t x, uint32_t y, int32_t count, bool shortForm) {
    if (!AdvancePosition(x, y)) return -1;
    if (gVec.vectorState != VS_DRAWING) return 0;
    RecordBuilder r{};
    Put8(r, EXTENDED);
    if (shortForm) {
        Put8(r, OP_POLYGON_SHORT);
        Put16(r, static_cast<uint16_t>(2 * count));
    } else {
        Put8(r, OP_POLYGON_LONG);
        Put16(r, static_cast<uint16_t>(4 * count));
    }
    PutCoord(r, gVec.deviceX, shortForm);
    PutCoord(r, gVec.deviceY, shortForm);
    return Emit(r);
}

int PolygonPoint(uint32_t x, uint32_t y, bool shortForm) {
    if (!AdvancePosition(x, y)) return -1;
    if (gVec.vectorState != VS_DRAWING) return 0;
    RecordBuilder r{};
    PutCoord(r, gVec.deviceX - gVec.prevDeviceX, shortForm);
    PutCoord(r, gVec.deviceY - gVec.prevDeviceY, shortForm);
    return Emit(r);
}

}  // namespace

int NtrxPoint(uint32_t x, uint32_t y) {
    if (!AdvancePosition(x, y)) return -1;
    if (gVec.vectorState != VS_DRAWING) return 0;
    return EmitVector(gVec.prevDeviceX, gVec.prevDeviceY, gVec.deviceX - gVec.prevDeviceX,
                      gVec.deviceY - gVec.prevDeviceY);
}

int NtrxMarker(int32_t x, int32_t y) {
    if (OutRefused()) return -1;
    return EmitVector(x, y, 0, 0);
}

int NtrxPolygonStart(uint32_t x, uint32_t y, int32_t count) { return PolygonStart(x, y, count, ShortForm()); }

int NtrxPolygonPoint(uint32_t x, uint32_t y) { return PolygonPoint(x, y, ShortForm()); }

// ---- Plot command operations ------------------------------------------------------

int NtrxMove(uint32_t x, uint32_t y) {
    if (gVec.penReselectPending) {
        // A filled polygon left its fill pen selected for lines as well.
        gVec.penReselectPending = 0;
        if (EmitWordRecord(OP_LINE_PEN, gVec.currentPen, nullptr, nullptr) < 0) return -1;
    }
    if (IsRepeatedPoint(x, y)) return 0;
    SetVectorState(VS_MOVED);
    return NtrxPoint(x, y);  // writes nothing: only the position moves
}

int NtrxDraw(uint32_t x, uint32_t y) {
    if (IsRepeatedPoint(x, y)) return 0;
    SetVectorState(VS_DRAWING);
    if (NtrxPoint(x, y) < 0) return -1;
    gVec.plotDrawn = 1;
    return 0;
}

int NtrxPenUp() {
    if (gVec.vectorState == VS_DRAWING || gVec.vectorState == VS_MOVED) SetVectorState(VS_PEN_UP);
    return 0;
}

int NtrxSelectPen(uint16_t pen) {
    SetVectorState(VS_CLOSED);
    gVec.currentPen = IsRedPen(pen) ? static_cast<int16_t>(JobSettings().redPen) : gVec.linePen;
    // Lines are drawn with the black (or red) pen, fills with the host's pen.
    if (EmitWordRecord(OP_LINE_PEN, gVec.currentPen, &gNtrxResume.pen, &gNtrxResume.penLen) < 0) return -1;
    return EmitWordRecord(OP_FILL_PEN, FillPenOf(pen), &gNtrxResume.fillPen, &gNtrxResume.fillPenLen);
}

int NtrxSetLineType(uint16_t type) {
    SetVectorState(VS_CLOSED);
    // Type 0, a type the host does not admit and a type without a
    // definition are drawn solid.
    const uint16_t limit = static_cast<uint16_t>(gPlot.maxLineType);
    const int selected = (type >= 1 && type <= limit && type <= LINE_TYPES_DEFINED) ? type : 0;
    return EmitWordRecord(OP_LINE_TYPE, selected, &gNtrxResume.lineType, &gNtrxResume.lineTypeLen);
}

int NtrxSetPenWidth(double inches) {
    // A width that is not a number has no value: refuse it, writing nothing.
    if (std::isnan(inches)) return -1;
    SetVectorState(VS_CLOSED);
    const double units = inches * NTRX_UNITS_PER_INCH;
    int value;
    if (inches < 0) {
        value = WIDTH_MAX;
    } else if (units < 1) {
        value = 1;
    } else if (units > WIDTH_MAX) {
        value = WIDTH_MAX;
    } else {
        value = static_cast<int>(std::floor(units));
    }
    return EmitWordRecord(OP_LINE_WIDTH, value, &gNtrxResume.width, &gNtrxResume.widthLen);
}

int NtrxFillPolygon(int16_t pen, int32_t count, const uint16_t* points) {
    if (count < 2 || points == nullptr) return -1;
    // The record's word count is 16 bits: a polygon it cannot count is
    // refused whole rather than sent cut.
    // A polygon whose points do not all fit the short form's words goes
    // whole in the long form.
    const bool shortForm = PolygonShortForm(count, points);
    if (count > (shortForm ? POLYGON_SHORT_MAX_POINTS : POLYGON_LONG_MAX_POINTS)) return -1;
    SetVectorState(VS_CLOSED);
    const int polygonPen = FillPenOf(pen);
    const bool halftone = (JobSettings().deviceFlags & DEV_HALFTONE_FILL) != 0;
    const int fillPen = halftone ? polygonPen : gVec.linePen;
    if (EmitWordRecord(OP_FILL_PEN, fillPen, nullptr, nullptr) < 0) return -1;
    SetVectorState(VS_DRAWING);
    if (PolygonStart(VertexX(points, 0), VertexY(points, 0), count, shortForm) < 0) return -1;
    // The outline closes by itself: the first point is not repeated.
    for (int32_t i = 1; i < count; ++i) {
        if (PolygonPoint(VertexX(points, i), VertexY(points, i), shortForm) < 0) return -1;
    }
    if (!halftone && EmitWordRecord(OP_FILL_PEN, polygonPen, nullptr, nullptr) < 0) return -1;
    SetVectorState(VS_CLOSED);
    gVec.plotDrawn = 1;
    return 0;
}

// ---- Set-up blocks -------------------------------------------------------------------

int NtrxWriteDeviceSetup() {
    if (EmitFixed(DeviceBlock) < 0) return -1;
    if (EmitFixed(ModelRecord) < 0) return -1;
    return EmitFixed(SetupRecords);
}

int NtrxDefinePatterns() {
    int result = 0;
    for (int i = 0; i < PATTERN_COUNT; ++i) {
        // The pattern of the level the default tone curve, applied three
        // times, gives for i.
        const int level = DefaultToneLut[DefaultToneLut[DefaultToneLut[i]]];
        RecordBuilder r{};
        Put8(r, OP_PATTERN_DEFINE);
        Put8(r, 3 + PATTERN_ROWS);
        Put16(r, i);
        Put16(r, 16);
        Put16(r, 16);
        for (int row = 0; row < PATTERN_ROWS; ++row) Put16(r, FillPatternTable[level][row]);
        if (Emit(r) < 0) result = -1;
    }
    return result;
}

int NtrxDefinePens() {
    int result = 0;
    for (int pen = 0; pen < 256; ++pen) {
        const int grey = PenGrey(PenPalette[pen]);
        RecordBuilder r{};
        Put8(r, OP_PEN_DEFINE);
        Put8(r, 5);
        Put16(r, pen);
        if (IsRedPen(pen)) {
            Put16(r, 0xFFFF);
            Put16(r, 0xFFFF);
            Put16(r, 0x0000);
            Put16(r, 0xFFFF);
        } else {
            Put16(r, grey);
            Put16(r, 0xFFFF);
            Put16(r, 0xFFFF);
            Put16(r, 0xFFFF);
            if (grey == 0) gVec.linePen = static_cast<int16_t>(pen);
        }
        if (Emit(r) < 0) result = -1;
    }
    return result;
}

int NtrxWriteDrawingDefaults() {
    if (EmitFixed(DefaultPens) < 0) return -1;
    for (const ByteRun& def : LineTypeDefinitions) {
        if (OutWriteBytes(def.size, def.bytes) < 0) return -1;
    }
    return EmitFixed(FixedSetupRecords);
}

int NtrxWriteJobTrailer() {
    if (EmitFixed(DeviceBlock) < 0) return -1;
    return EmitFixed(JobTrailerRecord);
}

int NtrxWriteLabel(const char* label) {
    if (label == nullptr) return 0;
    const int length = static_cast<int>(strnlen(label, JOB_LABEL_MAX));
    if (length == 0) return 0;
    const bool odd = (length % 2) != 0;
    // Word count: the length word and the characters, padded to a word.
    const int words = length / 2 + (odd ? 2 : 1);
    uint8_t record[4 + JOB_LABEL_MAX + 1];
    int n = 0;
    n += PackBE8(OP_LABEL, record + n);
    n += PackBE8(words, record + n);
    n += PackBE16(length, record + n);
    std::memcpy(record + n, label, static_cast<size_t>(length));
    n += length;
    if (odd) record[n++] = 0;
    return OutWriteBytes(static_cast<size_t>(n), record);
}

void NtrxModeRecordBytes(int value, uint8_t out[6]) {
    out[0] = ESCAPE;
    out[1] = ESC_MODE;
    PackBE16(2, out + 2);
    PackBE16(value, out + 4);
}

int NtrxModeRecord(int value) {
    uint8_t record[6];
    NtrxModeRecordBytes(value, record);
    return OutWriteBytes(sizeof record, record);
}
