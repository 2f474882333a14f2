// The vector encoder state shared by both output languages.
//
// The job prologue sets most of it again at the start of every plot; what
// is here is the state of a freshly loaded library.

#include "plot/vector_state.h"

#include "base/module_reset.h"

namespace {

constexpr VectorEncoderState VectorStateAtLoad = {
    .vectorState = VS_CLOSED,
    .previousVectorState = VS_CLOSED,
    .lastHostX = -1,  // the first point of a plot is never a repeat
    .lastHostY = -1,
    .deviceX = 0,
    .deviceY = 0,
    .prevDeviceX = 0,
    .prevDeviceY = 0,
    .linePen = 7,  // the black pen until a palette pass finds another
    .currentPen = 1,
    .penReselectPending = 0,
    .plotDrawn = 0,
};

}  // namespace

VectorEncoderState gVec = VectorStateAtLoad;
const ModuleReset RESET_VECTORS(ResetVectorState, __FILE__);

void ResetVectorState() { gVec = VectorStateAtLoad; }

void BeginVectorJob() {
    gVec.plotDrawn = 0;
    gVec.deviceX = gVec.deviceY = 0;
    gVec.prevDeviceX = gVec.prevDeviceY = 0;
    gVec.lastHostX = gVec.lastHostY = -1;
    gVec.vectorState = VS_CLOSED;
    gVec.previousVectorState = VS_CLOSED;
    gVec.currentPen = 1;
}

void InitialiseVectors() {
    gVec.plotDrawn = 0;
    gVec.penReselectPending = 0;
    gVec.linePen = 7;
}

void SetPlotDrawn(bool drawn) { gVec.plotDrawn = drawn ? 1 : 0; }

void RequestPenReselect() { gVec.penReselectPending = 1; }

void CancelPenReselect() { gVec.penReselectPending = 0; }

void SetLinePen(int16_t pen) { gVec.linePen = pen; }

void SetCurrentPen(int16_t pen) { gVec.currentPen = pen; }

void SetDevicePosition(int32_t x, int32_t y) {
    gVec.prevDeviceX = gVec.deviceX;
    gVec.prevDeviceY = gVec.deviceY;
    gVec.deviceX = x;
    gVec.deviceY = y;
}

void SetLastHostPoint(int32_t x, int32_t y) {
    gVec.lastHostX = x;
    gVec.lastHostY = y;
}
