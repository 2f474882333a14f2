// The vector encoder state shared by the HP-GL/2 and NTRX encoders, the job
// prologue, the dispatcher and the raster image handler.
#pragma once

#include <array>
#include <cstdint>

#include "base/bytes.h"

enum VectorStateValue : int16_t {
    VS_CLOSED = 1,   // no polyline instruction open
    VS_PEN_UP = 2,   // open, its pen-up flag "<" written
    VS_DRAWING = 4,  // open, last pair drawn
    VS_MOVED = 8,    // open, last pair a pen-up move
};

struct VectorEncoderState {
    int16_t vectorState;           // VS_* value
    int16_t previousVectorState;   // vectorState before its last assignment
    int32_t lastHostX, lastHostY;  // last point given to a coordinate writer; (-1, -1) at plot start
    int32_t deviceX, deviceY;      // device position after the last coordinate
    int32_t prevDeviceX, prevDeviceY;  // device position before the last coordinate writer
    int16_t linePen;               // pen that draws lines (7 after initialisation)
    int16_t currentPen;            // pen of the last pen change; 1 at plot start
    uint8_t penReselectPending;    // a filled polygon left another pen selected
    uint8_t plotDrawn;             // something was put on the sheet
};
// What only one language keeps (the polyline opener, what an image re-sends
// afterwards) is that language's: Gl2State (plot/gl2_encoder.h),
// NtrxResumeRecords (plot/ntrx_encoder.h).
extern VectorEncoderState gVec;

// Assigns vectorState, keeping the value it had in previousVectorState.
inline void SetVectorState(int16_t next) {
    gVec.previousVectorState = gVec.vectorState;
    gVec.vectorState = next;
}

// A point is a repeat when the state did not change with the last operation,
// a polyline is open and the point is the last one written: both encoders
// then write nothing.
inline bool IsRepeatedPoint(uint32_t x, uint32_t y) {
    return gVec.previousVectorState == gVec.vectorState && gVec.vectorState != VS_CLOSED &&
           static_cast<int64_t>(x) == gVec.lastHostX && static_cast<int64_t>(y) == gVec.lastHostY;
}

// Pair i of a host vertex list: unsigned 16-bit x then y, read byte-wise
// (the host's list need not be aligned).
inline uint32_t VertexX(const uint16_t* points, int32_t i) {
    return GetU16(reinterpret_cast<const uint8_t*>(points), static_cast<int>(4 * i));
}
inline uint32_t VertexY(const uint16_t* points, int32_t i) {
    return GetU16(reinterpret_cast<const uint8_t*>(points), static_cast<int>(4 * i + 2));
}

// trunc(v), held within +-DEVICE_COORD_LIMIT (a value that is not a number
// gives 0): device positions, so that the difference of two stays in int32.
constexpr double DEVICE_COORD_LIMIT = 1073741823.0;
inline int32_t ToDeviceUnits(double v) {
    if (!(v == v)) return 0;
    if (v > DEVICE_COORD_LIMIT) return static_cast<int32_t>(DEVICE_COORD_LIMIT);
    if (v < -DEVICE_COORD_LIMIT) return -static_cast<int32_t>(DEVICE_COORD_LIMIT);
    return static_cast<int32_t>(v);
}

// The fixed 256-pen palette and its grey rule.
struct PenColour {
    uint8_t r, g, b;
};
extern const std::array<PenColour, 256> PenPalette;
int PenGrey(const PenColour& c);

// The red-pen rule: pen p prints as redPen when the model offers red
// printing, JOB_RED_PRINT is set and p is the red pen.
bool IsRedPen(int pen);

// The pen a polygon fills with for host pen p: the red pen under the
// red-pen rule, else p itself when the job's 256-pen palette defines it,
// else the black line pen (a host pen outside 0..255 names no pen of the
// job).
int FillPenOf(int pen);

// The vector state at the start of a job (plot command 30): nothing drawn,
// the device position at the origin, no last point, no open polyline, pen 1.
void BeginVectorJob();
// Plot command 49: nothing drawn, no pen to reselect, the black line pen 7.
void InitialiseVectors();
// Whether something was put on the sheet (the end of the plot then writes
// the epilogue).
void SetPlotDrawn(bool drawn);
// A filled polygon left another pen selected: the next move selects the
// current pen again.
void RequestPenReselect();
// No pen to reselect: the next move selects no pen.
void CancelPenReselect();
// The pen that draws lines (what the palette pass picks). Nothing written.
void SetLinePen(int16_t pen);
// The pen of the last pen change, as if a pen change had selected it.
// Nothing written.
void SetCurrentPen(int16_t pen);
// The device position moves to (x, y), the position before it kept as the
// previous one; nothing is written, and the last host point and the
// polyline state stay. The next coordinate is written relative to (x, y).
void SetDevicePosition(int32_t x, int32_t y);
// The last host point given to a coordinate writer, as if (x, y) had been
// written; nothing is written and the device position stays.
void SetLastHostPoint(int32_t x, int32_t y);

void ResetVectorState();
