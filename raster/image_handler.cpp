// The raster image command (being written): keeps the request and drops it.
#include "raster/image_handler.h"

#include "driver/bytes.h"
#include "plot/plot_state.h"
#include "plot/vector_state.h"

void AcceptImage(uint8_t* record) {
    PutI16(record, 122, 1);
    gPlot.imagePending = IMAGE_PENDING_MARK;
}

void DrawPendingImage() {
    gPlot.imagePending = 0;
    gVec.vectorState = VS_CLOSED;
}

void ResetImageHandlerState() {}
