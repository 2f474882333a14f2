// The NTRX framing of the NTRX+MMR raster: resolution, image and
// raster-data records around each T.6 block, and the white band under an
// opaque one.
#include <cstdint>

#include "raster/raster_bands.h"
#include "raster/raster_write.h"

namespace {

// The resolution record of RasterBegin, NextBand and NtrxEraseBand: at 400
// and 200 dpi only.
void WriteNtrxResolution() {
    if (gRaster.dpi == 400) RasterWrite(NTRX_RESOLUTION_400, 6);
    if (gRaster.dpi == 200) RasterWrite(NTRX_RESOLUTION_200, 6);
}

// Lengths in 400-per-inch units of the NTRX destination: the count itself
// at 400 dpi, twice it at 200 dpi.
int32_t NtrxUnits(int32_t count) { return gRaster.dpi == 200 ? count * 400 / 200 : count; }

void NtrxOpen(const RasterState&) { WriteNtrxResolution(); }

void NtrxFrameBlock(const RasterState& r, int32_t width, int32_t height, int32_t coded, const uint8_t* block) {
    if (!r.transparent) NtrxEraseBand(height);
    RasterWrite(NTRX_IMAGE_HEADER, 4);
    RasterWriteBE32(r.posX);
    RasterWriteBE32(r.posY);
    RasterWriteBE32(width);
    RasterWriteBE32(height);
    if (r.dpi == 400 || r.dpi == 200) {
        RasterWriteBE32(NtrxUnits(width));
        RasterWriteBE32(NtrxUnits(height));
    }
    const uint8_t tail[2] = {0x00, 0x01};
    RasterWrite(tail, 2);
    RasterWrite(NTRX_RASTER_OP_BEGIN, 6);
    RasterWrite(NTRX_RASTER_DATA_HEADER, 2);
    RasterWriteBE32(coded);
    RasterWrite(block, coded);
}

void NtrxNextBand(RasterState& r, int32_t height) {
    RasterWrite(NTRX_RASTER_OP_END, 6);
    if (r.linesAlongY) {
        r.posX += NtrxUnits(height);
    } else {
        r.posY += NtrxUnits(height);
    }
    WriteNtrxResolution();
}

void NtrxClose(const RasterState&) {
    RasterWrite(NTRX_RASTER_OP_END, 6);
    RasterWrite(NTRX_RESOLUTION_400, 6);
}

}  // namespace

const RasterFraming NtrxRasterFraming = {false, NtrxOpen, NtrxFrameBlock, NtrxNextBand, NtrxClose};

void NtrxEraseBand(int32_t height) {
    const RasterState& r = gRaster;
    RasterWrite(NTRX_IMAGE_HEADER, 4);
    RasterWriteBE32(r.posX);
    RasterWriteBE32(r.posY);
    RasterWriteBE32(32);
    RasterWriteBE32(1);
    if (r.dpi == 400 || r.dpi == 200) {
        RasterWriteBE32(NtrxUnits(r.devicePixels));
        RasterWriteBE32(NtrxUnits(height));
    }
    const uint8_t tail[2] = {0x00, 0x01};
    RasterWrite(tail, 2);
    RasterWrite(NTRX_RASTER_OP_BEGIN, 6);
    RasterWrite(NTRX_RASTER_DATA_HEADER, 2);
    RasterWriteBE32(4);
    RasterWrite(WHITE_LINE_BLOCK, 4);
    RasterWrite(NTRX_RASTER_OP_END, 6);
    RasterWrite(NTRX_MODE_TRANSPARENT, 6);
    WriteNtrxResolution();
}
