// What the raster framings write: straight to the host, past the job
// buffer. A failed write latches the output (OutWriteDirect); every later
// write of the image is then refused, and SendRaster codes no further band.
#pragma once

#include <cstdint>

#include "base/bytes.h"
#include "base/output_buffer.h"

inline void RasterWrite(const void* bytes, int count) { OutWriteDirect(bytes, count); }

inline void RasterWriteBE32(int32_t v) {
    uint8_t bytes[4];
    PackBE32(v, bytes);
    RasterWrite(bytes, 4);
}
