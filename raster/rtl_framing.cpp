// The HP-RTL framing of the RTL/GL2 raster: raster mode on and off, one
// transfer of a T.6 block (compression method 8) and the pen moved between
// bands.
#include <cstdint>

#include "base/output_buffer.h"
#include "raster/raster_bands.h"
#include "raster/raster_write.h"

namespace {

void RtlOpen(const RasterState& r) {
    OutWriteDirectText("\x1b%1A");
    OutWriteDirectText("\x1b&a0N");
    OutWriteDirectText(r.resolutionText);
}

void RtlFrameBlock(const RasterState&, int32_t width, int32_t height, int32_t coded, const uint8_t* block) {
    OutWriteDirectFormat("\x1b*r%dS", width);
    OutWriteDirectFormat("\x1b*r%dT", height);
    OutWriteDirectText("\x1b*r1A");
    OutWriteDirectText("\x1b*b8M");
    OutWriteDirectFormat("\x1b*b%dW", coded + 4);
    RasterWriteBE32(width);  // part of the data the W command announces
    RasterWrite(block, coded);
}

void RtlClose(const RasterState&) {
    OutWriteDirectText("\x1b*rC");
    OutWriteDirectText("\x1b%0B");
}

// Leaves raster mode, moves the pen by the band's height in plotter units
// (1016 an inch) along the lines' direction and opens raster mode again.
void RtlNextBand(RasterState& r, int32_t height) {
    RtlClose(r);
    const int32_t move = r.dpi > 0 ? static_cast<int32_t>(static_cast<double>(height) / r.dpi * 1016) : 0;
    if (r.linesAlongY) {
        OutWriteDirectFormat("PR%d,0", move);
    } else {
        OutWriteDirectFormat("PR0,%d", move);
    }
    RtlOpen(r);
}

}  // namespace

const RasterFraming RtlRasterFraming = {true, RtlOpen, RtlFrameBlock, RtlNextBand, RtlClose};
