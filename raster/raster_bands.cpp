// Raster band transfer.
#include "raster/raster_bands.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "base/alloc.h"
#include "base/host_contract.h"
#include "raster/halftone.h"
#include "raster/t6_encoder.h"
#include "settings/driver_settings.h"

namespace {

constexpr char RESOLUTION_BLANK[] = "                      ";  // 22 spaces
static_assert(sizeof RESOLUTION_BLANK == RESOLUTION_TEXT_SIZE);

RasterState LoadTimeRasterState() {
    RasterState r = {};
    std::memcpy(r.resolutionText, RESOLUTION_BLANK, sizeof RESOLUTION_BLANK);
    return r;
}

// Results of the host's writes are not looked at here.
void Write(const void* bytes, int count) { HostWriteBytes(bytes, count); }
void WriteBE32(int32_t v) {
    uint8_t bytes[4];
    PackBE32(v, bytes);
    Write(bytes, 4);
}

// The resolution record of RasterBegin, NextBand and NtrxEraseBand: at 400
// and 200 dpi only.
void WriteNtrxResolution() {
    if (gRaster.dpi == 400) Write(NTRX_RESOLUTION_400, 6);
    if (gRaster.dpi == 200) Write(NTRX_RESOLUTION_200, 6);
}

// Lengths in 400-per-inch units of the NTRX destination: the count itself
// at 400 dpi, twice it at 200 dpi.
int32_t NtrxUnits(int32_t count) { return gRaster.dpi == 200 ? count * 400 / 200 : count; }

void FreeSendBuffers() {
    RasterState& r = gRaster;
    DriverFree(r.workArea);
    DriverFree(r.outputArea);
    DriverFree(r.bandCopy);
    r.workArea = r.outputArea = r.bandCopy = nullptr;
    r.workSize = r.outputSize = r.bandCopySize = 0;
}

// Codes `lines` lines starting at `first` into one block in the output
// area, the reference list in the middle of the work area; the coded byte
// count, or a negative code.
int32_t CodeBlock(const uint8_t* first, int32_t lines, int32_t bytesPerLine, int32_t width) {
    RasterState& r = gRaster;
    std::memset(r.workArea, 0xFF, r.workSize);
    auto* reference = reinterpret_cast<int32_t*>(r.workArea + (r.workSize / 2 & ~3u));
    const CodedT6Block block = CodeStoredLines(first, lines, bytesPerLine, width, r.outputArea, r.outputSize, true,
                                               reinterpret_cast<int32_t*>(r.workArea), reference);
    // The coder may have moved the block to a larger area.
    r.outputArea = block.area;
    r.outputSize = block.capacity;
    if (block.encodeResult < 0) return block.encodeResult;
    if (block.finishResult < 0) return MMR_ERR_FINISH;
    return block.count;
}

// ---- HP-RTL framing -------------------------------------------------------------

void RtlOpen(const RasterState& r) {
    HostWriteText("\x1b%1A");
    HostWriteText("\x1b&a0N");
    HostWriteText(r.resolutionText);
}

void RtlFrameBlock(const RasterState& r, int32_t width, int32_t height, int32_t coded) {
    HostWriteFormat("\x1b*r%dS", width);
    HostWriteFormat("\x1b*r%dT", height);
    HostWriteText("\x1b*r1A");
    HostWriteText("\x1b*b8M");
    HostWriteFormat("\x1b*b%dW", coded + 4);
    WriteBE32(width);  // part of the data the W command announces
    Write(r.outputArea, coded);
}

void RtlClose(const RasterState&) {
    HostWriteText("\x1b*rC");
    HostWriteText("\x1b%0B");
}

// Leaves raster mode, moves the pen by the band's height in plotter units
// (1016 an inch) along the lines' direction and opens raster mode again.
void RtlNextBand(RasterState& r, int32_t height) {
    RtlClose(r);
    const int32_t move = r.dpi > 0 ? static_cast<int32_t>(static_cast<double>(height) / r.dpi * 1016) : 0;
    if (r.linesAlongY) {
        HostWriteFormat("PR%d,0", move);
    } else {
        HostWriteFormat("PR0,%d", move);
    }
    RtlOpen(r);
}

// ---- NTRX framing ----------------------------------------------------------------

void NtrxOpen(const RasterState&) { WriteNtrxResolution(); }

void NtrxFrameBlock(const RasterState& r, int32_t width, int32_t height, int32_t coded) {
    if (!r.transparent) NtrxEraseBand(height);
    Write(NTRX_IMAGE_HEADER, 4);
    WriteBE32(r.posX);
    WriteBE32(r.posY);
    WriteBE32(width);
    WriteBE32(height);
    if (r.dpi == 400 || r.dpi == 200) {
        WriteBE32(NtrxUnits(width));
        WriteBE32(NtrxUnits(height));
    }
    const uint8_t tail[2] = {0x00, 0x01};
    Write(tail, 2);
    Write(NTRX_RASTER_OP_BEGIN, 6);
    Write(NTRX_RASTER_DATA_HEADER, 2);
    WriteBE32(coded);
    Write(r.outputArea, coded);
}

void NtrxNextBand(RasterState& r, int32_t height) {
    Write(NTRX_RASTER_OP_END, 6);
    if (r.linesAlongY) {
        r.posX += NtrxUnits(height);
    } else {
        r.posY += NtrxUnits(height);
    }
    WriteNtrxResolution();
}

void NtrxClose(const RasterState&) {
    Write(NTRX_RASTER_OP_END, 6);
    Write(NTRX_RESOLUTION_400, 6);
}

void FrameBlock(int32_t width, int32_t height, int32_t coded) {
    gRaster.framing->frameBlock(gRaster, width, height, coded);
}

}  // namespace

RasterState gRaster = LoadTimeRasterState();

const RasterFraming RtlRasterFraming = {true, RtlOpen, RtlFrameBlock, RtlNextBand, RtlClose};
const RasterFraming NtrxRasterFraming = {false, NtrxOpen, NtrxFrameBlock, NtrxNextBand, NtrxClose};

int SelectResolution(uint16_t jobFlags, const RasterFraming& framing) {
    struct Choice {
        uint16_t bits;
        int dpi;
        const char* text;
    };
    static constexpr Choice choices[] = {
        {JOB_RES_600, 600, "\x1b*t600R"},
        {JOB_RES_400, 400, "\x1b*t400R"},
        {JOB_RES_300, 300, "\x1b*t300R"},
        {JOB_RES_200, 200, "\x1b*t200R"},
    };
    for (const Choice& c : choices) {
        if ((jobFlags & JOB_RES_MASK) != c.bits) continue;
        gRaster.dpi = c.dpi;
        if (framing.keepsResolutionText) {
            std::memset(gRaster.resolutionText, 0, sizeof gRaster.resolutionText);
            std::memcpy(gRaster.resolutionText, c.text, std::strlen(c.text));
        }
        break;
    }
    return gRaster.dpi;
}

int RasterBegin(int32_t lineLength, int32_t lineCount, bool transparent, const RasterFraming& framing,
                int32_t posX, int32_t posY, int32_t stepFactor, bool linesAlongY) {
    RasterState& r = gRaster;
    FreeSendBuffers();
    HalftoneRelease();
    r.rasterOpen = false;
    r.transparent = transparent;
    r.framing = &framing;
    r.posX = posX;
    r.posY = posY;
    r.stepFactor = stepFactor;
    r.linesAlongY = linesAlongY;
    r.devicePixels = 0;
    r.expectedLines = 0;
    // The buffers first, so that a failure leaves raster mode unopened.
    if (HalftoneBegin(lineLength, lineCount, stepFactor, transparent) < 0) return RASTER_ERR_NO_MEMORY;
    r.devicePixels = lineLength * stepFactor;
    r.expectedLines = lineCount * stepFactor;
    framing.open(r);
    r.rasterOpen = true;
    return 0;
}

int SendRaster() {
    RasterState& r = gRaster;
    const HalftoneState& h = gHalftone;
    const int32_t lines = h.linesStored;
    const int32_t width = h.paddedWidth;
    const int32_t bpl = width / 8;
    if (!r.rasterOpen || h.imageStore == nullptr || lines <= 0) return 0;

    FreeSendBuffers();
    const int64_t n = r.devicePixels;
    const int64_t workSize = (4 * n + 2048) * 15;
    const int64_t estimate = static_cast<int64_t>(lines) * (bpl + 100) * 4;
    r.workArea = static_cast<uint8_t*>(DriverAllocChecked(workSize));
    if (r.workArea == nullptr) return RASTER_ERR_NO_MEMORY;
    r.workSize = static_cast<uint32_t>(workSize);

    if (estimate <= BAND_LIMIT) {
        // The whole image as one block.
        r.outputArea = static_cast<uint8_t*>(DriverAllocChecked(estimate));
        if (r.outputArea == nullptr) return RASTER_ERR_NO_MEMORY;
        r.outputSize = static_cast<uint32_t>(estimate);
        const int32_t coded = CodeBlock(h.imageStore, lines, bpl, width);
        if (coded < 0) return coded;
        FrameBlock(width, lines, coded);
        return 0;
    }

    const int32_t band = BandLines(lines);
    const int64_t outputSize = static_cast<int64_t>(band) * (bpl + 100) * 4;
    const int64_t copySize = (n / 8 + 100) * band;
    r.outputArea = static_cast<uint8_t*>(DriverAllocChecked(outputSize));
    r.bandCopy = static_cast<uint8_t*>(DriverAllocChecked(copySize));
    if (r.outputArea == nullptr || r.bandCopy == nullptr) return RASTER_ERR_NO_MEMORY;
    r.outputSize = static_cast<uint32_t>(outputSize);
    r.bandCopySize = static_cast<uint32_t>(copySize);
    for (int32_t s = 0; s < lines; s += band) {
        if (s > 0) NextBand(band);
        const int32_t height = lines - s < band ? lines - s : band;
        std::memset(r.outputArea, 0, r.outputSize);
        std::memset(r.bandCopy, 0, r.bandCopySize);
        std::memcpy(r.bandCopy, h.imageStore + static_cast<size_t>(s) * bpl,
                    static_cast<size_t>(height) * bpl);
        const int32_t coded = CodeBlock(r.bandCopy, height, bpl, width);
        if (coded < 0) return coded;
        FrameBlock(width, height, coded);
    }
    return 0;
}

int32_t BandLines(int32_t storedLines) {
    // Fewer than 32 lines would give 0: a band is never shorter than 32.
    const int32_t band = 32 * ((storedLines / 32 + 31) / 32);
    return band < 32 ? 32 : band;
}

void NextBand(int32_t height) { gRaster.framing->nextBand(gRaster, height); }

void NtrxEraseBand(int32_t height) {
    const RasterState& r = gRaster;
    Write(NTRX_IMAGE_HEADER, 4);
    WriteBE32(r.posX);
    WriteBE32(r.posY);
    WriteBE32(32);
    WriteBE32(1);
    if (r.dpi == 400 || r.dpi == 200) {
        WriteBE32(NtrxUnits(r.devicePixels));
        WriteBE32(NtrxUnits(height));
    }
    const uint8_t tail[2] = {0x00, 0x01};
    Write(tail, 2);
    Write(NTRX_RASTER_OP_BEGIN, 6);
    Write(NTRX_RASTER_DATA_HEADER, 2);
    WriteBE32(4);
    Write(WHITE_LINE_BLOCK, 4);
    Write(NTRX_RASTER_OP_END, 6);
    Write(NTRX_MODE_TRANSPARENT, 6);
    WriteNtrxResolution();
}

void RasterEnd() {
    RasterState& r = gRaster;
    if (r.rasterOpen) r.framing->close(r);
    r.rasterOpen = false;
    FreeSendBuffers();
    HalftoneRelease();
}

void ResetRasterBandsState() {
    FreeSendBuffers();
    HalftoneRelease();
    gRaster = LoadTimeRasterState();
}
