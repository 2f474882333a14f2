// Raster band transfer: opens raster mode in the job's language, codes the
// stored lines with the T.6 coder as one block or as bands, frames each
// block (an HP-RTL transfer with compression method 8, or NTRX image and
// raster-data records) and sends it straight to the host.
#pragma once

#include <cstdint>

constexpr uint32_t BAND_LIMIT = 10485760;  // output estimate above which the image is banded
constexpr int RESOLUTION_TEXT_SIZE = 23;   // 22 spaces and the terminator before any image
constexpr int RASTER_ERR_NO_MEMORY = -1;   // a raster buffer could not be allocated

// A complete coded block: one white line of 32 pixels and EOFB.
constexpr uint8_t WHITE_LINE_BLOCK[4] = {0x80, 0x08, 0x00, 0x80};

// NTRX records around raster data.
constexpr uint8_t NTRX_RESOLUTION_400[6] = {0x9B, 0x52, 0x00, 0x02, 0x00, 0x01};
constexpr uint8_t NTRX_RESOLUTION_200[6] = {0x9B, 0x52, 0x00, 0x02, 0x00, 0x00};
constexpr uint8_t NTRX_RASTER_OP_BEGIN[6] = {0x9B, 0x5D, 0x00, 0x02, 0x02, 0x07};
constexpr uint8_t NTRX_RASTER_OP_END[6] = {0x9B, 0x5D, 0x00, 0x02, 0x02, 0x00};
constexpr uint8_t NTRX_IMAGE_HEADER[4] = {0x9B, 0x5F, 0x00, 0x1A};
constexpr uint8_t NTRX_RASTER_DATA_HEADER[2] = {0x9B, 0x5C};
// The mode record 9B 5E with value 1 (transparent), as NtrxModeRecord writes it.
constexpr uint8_t NTRX_MODE_TRANSPARENT[6] = {0x9B, 0x5E, 0x00, 0x02, 0x00, 0x01};

struct RasterState;

// How the raster is framed in the job's language: HP-RTL (RtlRasterFraming)
// or NTRX image and raster-data records (NtrxRasterFraming). Each writes
// straight to the host and reads the raster's geometry from the state.
struct RasterFraming {
    // SelectResolution keeps the resolution text for this framing.
    bool keepsResolutionText;
    // Raster mode on, at RasterBegin.
    void (*open)(const RasterState& r);
    // One coded block of `coded` bytes at r.outputArea, `width` x `height`.
    void (*frameBlock)(const RasterState& r, int32_t width, int32_t height, int32_t coded);
    // Closes one band and moves the raster origin by `height` lines.
    void (*nextBand)(RasterState& r, int32_t height);
    // Raster mode off, at RasterEnd after RasterBegin opened it.
    void (*close)(const RasterState& r);
};
extern const RasterFraming RtlRasterFraming;
extern const RasterFraming NtrxRasterFraming;

struct RasterState {
    int32_t devicePixels;   // n: lineLength * stepFactor
    int32_t expectedLines;  // lineCount * stepFactor
    bool transparent;       // the image's transparency flag
    const RasterFraming* framing;  // the job language's framing; set by RasterBegin
    bool linesAlongY;       // each line is an image column, running along y
    int32_t stepFactor;     // the job's step factor
    int32_t posX, posY;     // NTRX raster position, 400 per inch; advanced between bands
    bool rasterOpen;        // raster mode opened by RasterBegin and not yet left
    // Outlive the image:
    int32_t dpi;            // 600, 400, 300 or 200; 0 before any resolution was chosen
    char resolutionText[RESOLUTION_TEXT_SIZE];  // "\e*t600R" ...; 22 spaces before any image
    // SendRaster's buffers:
    uint8_t* workArea;      // the coder's two run lists
    uint32_t workSize;      // bytes of workArea
    uint8_t* outputArea;    // the coded block (may be replaced by a larger one)
    uint32_t outputSize;    // bytes of outputArea
    uint8_t* bandCopy;      // the lines of one band
    uint32_t bandCopySize;  // bytes of bandCopy
};
extern RasterState gRaster;

// The dpi of the job's resolution bits (jobFlags & JOB_RES_MASK): 600, 400,
// 300 or 200; for a framing that keeps it (HP-RTL) also the matching
// resolution text. Any other value changes neither and returns the dpi in
// use.
int SelectResolution(uint16_t jobFlags, const RasterFraming& framing);

// Starts the raster: allocates the buffers of line conversion, then opens
// raster mode through the framing (HP-RTL: "\e%1A", "\e&a0N" and the
// resolution text; NTRX: the resolution record at 400 and 200 dpi). 0; or
// RASTER_ERR_NO_MEMORY, with nothing written and nothing held, when a
// buffer cannot be had.
int RasterBegin(int32_t lineLength, int32_t lineCount, bool transparent, const RasterFraming& framing,
                int32_t posX, int32_t posY, int32_t stepFactor, bool linesAlongY);

// Codes and sends the stored lines: one block, or bands of a multiple of 32
// lines when the output estimate passes BAND_LIMIT. 0 (also when no line is
// stored: nothing is framed); RASTER_ERR_NO_MEMORY; a coder failure
// (-100..-109); or MMR_ERR_FINISH. The bands sent before a failure stay sent.
int SendRaster();

// The band height for L stored lines: 32 * ceil(floor(L / 32) / 32), and
// at least 32 (about 32 bands of a multiple of 32 lines).
int32_t BandLines(int32_t storedLines);

// Closes one band and moves the raster origin by `height` lines (through
// the framing of RasterBegin).
void NextBand(int32_t height);

// NTRX: stretches a one-line white image over the next band's area.
void NtrxEraseBand(int32_t height);

// Leaves raster mode (when RasterBegin opened it) and frees every raster
// buffer.
void RasterEnd();

// Brings the module back to its load-time state, freeing what it holds
// (tests only).
void ResetRasterBandsState();
