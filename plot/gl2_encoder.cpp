// HP-GL/2 vector encoding.
//
// Moves and draws travel inside polyline-encoded instructions (PE): each
// coordinate pair is the displacement from the previous device position,
// written as two PE numbers. Any other instruction first closes an open PE
// with ";". Filled polygons use polygon mode (PM0 ... PM2, FP).

#include "plot/gl2_encoder.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "base/driver_core.h"
#include "base/module_reset.h"
#include "base/output_buffer.h"
#include "plot/output_language.h"
#include "plot/plot_geometry.h"
#include "plot/plot_state.h"
#include "plot/vector_state.h"
#include "settings/driver_settings.h"
#include "settings/media_tables.h"

namespace {

// PE number encoding (HP-GL/2 PE instruction, "encoded number" format).
// Seven-bit mode: base 32; digits 63..94 ("?".."^"), terminator 95..126.
// Eight-bit mode: base 64; digits 63..126, terminator 191..254.
constexpr uint32_t PE7_BASE_BITS = 5;
constexpr uint32_t PE8_BASE_BITS = 6;
constexpr uint8_t PE_DIGIT_BIAS = 63;
constexpr uint8_t PE7_TERMINATOR_BIAS = 95;
constexpr uint8_t PE8_TERMINATOR_BIAS = 191;

// Dash pattern length of line types 1..8 in percent of the diagonal of P1/P2
// (entry 0 unused): the short patterns of types 1 and 2, the long ones after.
constexpr std::array<double, 9> LinePatternLength = {0.0, 1.0, 1.0, 2.0, 2.0, 2.0, 2.0, 2.0, 2.0};
constexpr uint16_t LINE_TYPES_DEFINED = 8;

constexpr double MM_PER_INCH = 25.4;
constexpr double PEN_WIDTH_MAX_MM = 297.0;

// Room for two PE numbers of at most 7 characters each.
constexpr int PE_PAIR_SIZE = 14;

bool EightBitMode() { return (JobSettings().deviceFlags & DEV_PE_EIGHT_BIT) != 0; }

bool PolylineOpen() {
    return gVec.vectorState == VS_PEN_UP || gVec.vectorState == VS_DRAWING || gVec.vectorState == VS_MOVED;
}

// ";" when a polyline is open, then VS_CLOSED: the start of every
// instruction other than a coordinate.
int ClosePolyline() {
    if (PolylineOpen() && OutWriteString(";") < 0) return -1;
    SetVectorState(VS_CLOSED);
    return 0;
}

void StoreResumeText(char (&slot)[RESUME_TEXT_SIZE], const char* text) {
    std::snprintf(slot, sizeof slot, "%s", text);
}

constexpr Gl2State Gl2StateAtLoad = {
    .peOpener = "PE7",
    // Nothing to re-send after an image yet.
    .resumeWindow = "",
    .resumePeOpener = "",
    .resumePen = "",
    .resumeLineType = "",
    .resumeWidth = "",
};

}  // namespace

Gl2State gGl2 = Gl2StateAtLoad;
const ModuleReset RESET_GL2(ResetGl2State, __FILE__);

void ResetGl2State() { gGl2 = Gl2StateAtLoad; }

namespace {

// The digits of a PE number at out, without a terminating zero; returns
// their count (1 to 7). Every digit place a 32-bit value can need is
// written (out must hold 7 bytes), so that the digit count costs no branch
// per digit; only the first `count` bytes are the number.
template <bool EightBit>
inline int PeDigits(int32_t n, char* out) {
    constexpr uint32_t bits = EightBit ? PE8_BASE_BITS : PE7_BASE_BITS;
    constexpr uint32_t mask = (1u << bits) - 1;
    constexpr uint8_t terminator = EightBit ? PE8_TERMINATOR_BIAS : PE7_TERMINATOR_BIAS;
    // Fold the sign into the lowest bit.
    const uint32_t v = n >= 0 ? 2u * static_cast<uint32_t>(n) : 2u * (0u - static_cast<uint32_t>(n)) + 1u;
    // Most steps of a drawing are short: one or two digits.
    if (v <= mask) {
        out[0] = static_cast<char>(terminator + v);
        return 1;
    }
    if (v <= (mask << bits | mask)) {
        out[0] = static_cast<char>(PE_DIGIT_BIAS + (v & mask));
        out[1] = static_cast<char>(terminator + (v >> bits));
        return 2;
    }
    // Digits needed: one per started group of `bits` significant bits.
    const uint32_t significant = std::max(1u, static_cast<uint32_t>(std::bit_width(v)));
    const uint32_t count = (significant + bits - 1) / bits;
    // Least significant digit first; the last one carries the terminator
    // bias. A 32-bit value has at most 7 digits of 5 bits, or 6 of 6 bits.
    out[0] = static_cast<char>(PE_DIGIT_BIAS + (v & mask));
    out[1] = static_cast<char>(PE_DIGIT_BIAS + ((v >> bits) & mask));
    out[2] = static_cast<char>(PE_DIGIT_BIAS + ((v >> (2 * bits)) & mask));
    out[3] = static_cast<char>(PE_DIGIT_BIAS + ((v >> (3 * bits)) & mask));
    out[4] = static_cast<char>(PE_DIGIT_BIAS + ((v >> (4 * bits)) & mask));
    out[5] = static_cast<char>(PE_DIGIT_BIAS + ((v >> (5 * bits)) & mask));
    if constexpr (!EightBit) out[6] = static_cast<char>(PE_DIGIT_BIAS + ((v >> (6 * bits)) & mask));
    out[count - 1] = static_cast<char>(terminator + (v >> (bits * (count - 1))));
    return static_cast<int>(count);
}

inline int PeDigits(int32_t n, bool eightBit, char* out) {
    return eightBit ? PeDigits<true>(n, out) : PeDigits<false>(n, out);
}

}  // namespace

int PeFormatNumber(int32_t n, bool eightBit, char out[8]) {
    char digits[7];
    const int count = PeDigits(n, eightBit, digits);
    std::memcpy(out, digits, static_cast<size_t>(count));
    out[count] = '\0';
    return count;
}

int PeEncodeNumber(int32_t n) {
    char text[8];
    PeFormatNumber(n, EightBitMode(), text);
    return OutWriteString(text);
}

int Gl2Point(uint32_t x, uint32_t y) {
    if (OutRefused()) return -1;
    gVec.lastHostX = static_cast<int32_t>(x);
    gVec.lastHostY = static_cast<int32_t>(y);
    const int32_t deviceX = ToDeviceUnits(x * JobGeometry().coordScale);
    const int32_t deviceY = ToDeviceUnits(y * JobGeometry().coordScale);
    gVec.prevDeviceX = gVec.deviceX;
    gVec.prevDeviceY = gVec.deviceY;
    const int32_t dx = deviceX - gVec.deviceX;
    const int32_t dy = deviceY - gVec.deviceY;
    gVec.deviceX = deviceX;
    gVec.deviceY = deviceY;
    // Both numbers in one append: the same bytes as two texts.
    char pair[PE_PAIR_SIZE];
    int n, m;
    if (EightBitMode()) {
        n = PeDigits<true>(dx, pair);
        m = PeDigits<true>(dy, pair + n);
    } else {
        n = PeDigits<false>(dx, pair);
        m = PeDigits<false>(dy, pair + n);
    }
    return OutWriteBytes(static_cast<size_t>(n + m), pair);
}

namespace {

// After a filled polygon, which leaves its own pen selected, the first move
// or draw selects CurrentPen again with ";SP" before it writes anything
// else. The ";" closes whatever polyline is open, so the caller must open a
// new one. Returns -1 when the write fails, else 0.
int SelectPendingPen() {
    if (!gVec.penReselectPending) return 0;
    gVec.penReselectPending = 0;
    if (gVec.vectorState != VS_CLOSED) SetVectorState(VS_CLOSED);
    return OutWriteFormat(";SP%d", gVec.currentPen) < 0 ? -1 : 0;
}

}  // namespace

int Gl2Move(uint32_t x, uint32_t y) {
    if (SelectPendingPen() < 0) return -1;
    if (IsRepeatedPoint(x, y)) return 0;
    const int16_t from = gVec.vectorState;
    gVec.previousVectorState = from;
    if (from == VS_DRAWING || from == VS_MOVED) {
        if (OutWriteString("<") < 0) return -1;
    } else if (from == VS_CLOSED) {
        if (OutWriteString(gGl2.peOpener) < 0 || OutWriteString("<") < 0) return -1;
    }
    // VS_PEN_UP: the pen-up flag is already written.
    gVec.vectorState = VS_MOVED;
    return Gl2Point(x, y);
}

int Gl2Draw(uint32_t x, uint32_t y) {
    // A draw straight after a polygon would otherwise be drawn with the
    // polygon's pen.
    if (SelectPendingPen() < 0) return -1;
    if (IsRepeatedPoint(x, y)) return 0;
    const int16_t from = gVec.vectorState;
    gVec.previousVectorState = from;
    if (from == VS_PEN_UP) {
        // A zero move consumes the pen-up flag; the draw follows it.
        if (PeEncodeNumber(0) < 0 || PeEncodeNumber(0) < 0) return -1;
        gVec.vectorState = VS_MOVED;
    } else if (from == VS_CLOSED) {
        // No "<": the instruction starts drawing from the current position.
        if (OutWriteString(gGl2.peOpener) < 0) return -1;
        gVec.vectorState = VS_DRAWING;
    } else {
        gVec.vectorState = VS_DRAWING;
    }
    if (Gl2Point(x, y) < 0) return -1;
    gVec.plotDrawn = 1;
    return 0;
}

int Gl2PenUp() {
    if (gVec.vectorState != VS_DRAWING && gVec.vectorState != VS_MOVED) return 0;
    if (OutWriteString("<") < 0) return -1;
    SetVectorState(VS_PEN_UP);
    return 0;
}

int Gl2SelectPen(uint16_t pen) {
    if (ClosePolyline() < 0) return -1;
    // Every line is drawn with the black pen, except the red one.
    gVec.currentPen = IsRedPen(pen) ? static_cast<int16_t>(JobSettings().redPen) : gVec.linePen;
    char text[RESUME_TEXT_SIZE];
    std::snprintf(text, sizeof text, "SP%d", gVec.currentPen);
    StoreResumeText(gGl2.resumePen, text);
    return OutWriteString(text);
}

int Gl2SetLineType(uint16_t type) {
    if (ClosePolyline() < 0) return -1;
    char text[RESUME_TEXT_SIZE];
    // Type 0, a type the host does not admit, and a type without a pattern
    // of its own are drawn solid. The negative type asks for the adaptive
    // form of the pattern.
    const uint16_t limit = static_cast<uint16_t>(gPlot.maxLineType);
    if (type == 0 || type > limit || type > LINE_TYPES_DEFINED) {
        std::snprintf(text, sizeof text, "LT");
    } else {
        std::snprintf(text, sizeof text, "LT-%d,%.1lf", type, LinePatternLength[type]);
    }
    StoreResumeText(gGl2.resumeLineType, text);
    return OutWriteString(text);
}

int Gl2SetPenWidth(double inches) {
    // A width that is not a number has no text: refuse it before anything
    // is written.
    if (std::isnan(inches)) return -1;
    if (ClosePolyline() < 0) return -1;
    double mm = inches * MM_PER_INCH;
    if (inches < 0 || mm > PEN_WIDTH_MAX_MM) mm = PEN_WIDTH_MAX_MM;
    char text[RESUME_TEXT_SIZE];
    std::snprintf(text, sizeof text, "PW%1.3lf", mm);
    StoreResumeText(gGl2.resumeWidth, text);
    return OutWriteString(text);
}

int Gl2FillPolygon(int16_t pen, int32_t count, const uint16_t* points) {
    if (count < 2 || points == nullptr) return -1;
    if (ClosePolyline() < 0) return -1;
    const int polygonPen = FillPenOf(pen);
    const bool halftone = (JobSettings().deviceFlags & DEV_HALFTONE_FILL) != 0;
    // Halftone: the pen's grey shades the area; solid: the black pen fills it.
    const int fillPen = halftone ? polygonPen : gVec.linePen;
    if (OutWriteFormat("SP%d", fillPen) < 0) return -1;

    // Pen up to the first point, then polygon mode from there.
    if (OutWriteString(gGl2.peOpener) < 0 || OutWriteString("<") < 0) return -1;
    SetVectorState(VS_MOVED);
    if (Gl2Point(VertexX(points, 0), VertexY(points, 0)) < 0) return -1;
    if (OutWriteString(";PM0") < 0 || OutWriteString(gGl2.peOpener) < 0) return -1;
    SetVectorState(VS_DRAWING);
    for (int32_t i = 1; i < count; ++i) {
        if (Gl2Point(VertexX(points, i), VertexY(points, i)) < 0) return -1;
    }
    // Back to the first point to close the outline.
    if (Gl2Point(VertexX(points, 0), VertexY(points, 0)) < 0) return -1;
    if (OutWriteString(";PM2FP") < 0) return -1;
    if (!halftone && OutWriteFormat("SP%d", polygonPen) < 0) return -1;
    SetVectorState(VS_CLOSED);
    gVec.plotDrawn = 1;
    return 0;
}

int Gl2WritePalette(bool updateLinePen, int (*write)(const char*)) {
    const bool redModel = ModelRow(gCore.currentModel).hasRedPrint == 1;
    char text[40];
    for (int pen = 1; pen <= 255; ++pen) {
        const int grey = PenGrey(PenPalette[pen]);
        if (IsRedPen(pen)) {
            std::snprintf(text, sizeof text, "PC%d,255,0,0", pen);
        } else {
            std::snprintf(text, sizeof text, "PC%d,%d,%d,%d", pen, grey, grey, grey);
            if (updateLinePen && redModel && grey == 0) gVec.linePen = static_cast<int16_t>(pen);
        }
        if (write(text) < 0) return -1;
    }
    return 0;
}
