// The raster image command: keeping the host's image request (plot command
// 52) and drawing it at the start of the next plot command.
#pragma once

#include <array>
#include <cstdint>

// ---- The host's records ------------------------------------------------------
// ImageRequest: the plot-52 record, of which the first 124 bytes are kept.
constexpr int IMAGE_REQUEST_SIZE = 124;
namespace ImageRequestOffset {
constexpr int getImageRow = 4, releaseImageRow = 8, hostTag = 12, x0 = 16, y0 = 20, x1 = 24, y1 = 28,
              imageKind = 32, srcWidth = 36, srcHeight = 40, transparent = 44, colourCount = 46,
              colourIndex = 48, hostParams = 50, accepted = 122;
}
constexpr int HOST_PARAMS_SIZE = 72;

// ImageRowRequest: filled before every call of the host's getImageRow service. clearedLong and
// clearedWord are always written 0, unitWord always 1.
constexpr int IMAGE_ROW_REQUEST_SIZE = 144;
namespace ImageRowRequestOffset {
constexpr int firstColumn = 0, firstRow = 4, lastColumn = 8, lastRow = 12, plotXFrom = 16, plotYFrom = 20,
              plotXTo = 24, plotYTo = 28, hostTag = 32, bitsPerSample = 36, scanCode = 40, bitsPerPixel = 46,
              background = 48, channels = 52, colourIndex = 56, clearedLong = 64, clearedWord = 68, unitWord = 70,
              hostParams = 72;
}
constexpr int32_t SCAN_ROWS = 2;     // each line an image row
constexpr int32_t SCAN_COLUMNS = 7;  // each line an image column

// ImageRowReply: returned by getImageRow, read only.
namespace ImageRowReplyOffset {
constexpr int pixels = 0, byteCount = 4, endOfImage = 12, rowFailed = 14;
}
constexpr int IMAGE_ROW_REPLY_SIZE = 16;

constexpr int IMAGE_KIND_BI_LEVEL = 0;
constexpr int IMAGE_KIND_INDEXED = 1;

struct ImageColour {
    uint8_t r, g, b;
};
// The colours of a bi-level image's set pixels, by colour index.
constexpr std::array<ImageColour, 8> ImageColourTable = {{
    {255, 255, 255},  // 0 white
    {255, 0, 0},      // 1 red
    {255, 255, 0},    // 2 yellow
    {0, 255, 0},      // 3 green
    {0, 255, 255},    // 4 cyan
    {0, 0, 255},      // 5 blue
    {255, 0, 255},    // 6 magenta
    {0, 0, 0},        // 7 black
}};

// The image being drawn, as the output language's image operations see it.
struct ImageDrawing {
    int32_t sf;              // the step factor (gGeometry.stepFactor)
    uint16_t resCode;        // the resolution code in effect (JOB_RES_*)
    int dpi;                 // its dots per inch
    int32_t x0, y0, x1, y1;  // the destination rectangle, host steps
};

// A double that fits an int32, truncated toward zero; beyond the range its
// nearer end, NaN INT32_MIN.
inline int32_t TruncToInt32(double v) {
    if (!(v > -2147483648.0)) return INT32_MIN;  // also NaN
    if (v >= 2147483647.0) return INT32_MAX;
    return static_cast<int32_t>(v);
}

// ---- Handler state -------------------------------------------------------------
struct ImageHandlerState {
    uint8_t request[IMAGE_REQUEST_SIZE];            // the kept ImageRequest
    bool biLevel;                                   // requested and converted as bi-level
    int16_t transparency;                           // the image's transparency (0 = opaque)
    int16_t colourIndex;                            // colourIndex, 8 and more replaced by 7
    ImageColour foreground;                         // the set pixels' colour of a bi-level image
    uint8_t rowRequest[IMAGE_ROW_REQUEST_SIZE];     // the ImageRowRequest: fields keep their last values
    // The lines of the image being drawn:
    int32_t lineCount;       // lines at host resolution
    int32_t lineLength;      // pixels per line at host resolution
    double imageRowStep;     // host steps per line
    int32_t posX, posY;      // NTRX raster position, 400 per inch
    int32_t savedDeviceX, savedDeviceY;  // gVec.deviceX, deviceY when the image began
    bool linesAlongY;        // each line sent is an image column
};
extern ImageHandlerState gImage;

// Plot command 52: marks the host's record accepted, keeps its first 124
// bytes with the values derived from them and sets the pending mark. Writes
// no result and no output.
void AcceptImage(uint8_t* record);

// Draws the kept image (called on entry to HandlePlotCommand while
// gPlot.imagePending == IMAGE_PENDING_MARK); afterwards no image is pending
// and, when anything was drawn, gVec.vectorState is VS_CLOSED. An image whose
// raster was sent sets gVec.plotDrawn, so that the end of the plot writes the
// epilogue that ejects the sheet.
//
// A host write that fails during the image shows the output error and sets
// LATCH_OUTPUT (OutWriteDirect): no further line is asked for, no further
// band coded, and nothing more of the image or the job is written.
//
// An image is dropped without any output, the vector state untouched, when
// no job is open (before plot command 30, after plot command 2 or 49), when
// the error latch is set or the job lost bytes (OutJobLostBytes), and when
// its description cannot be drawn: a
// source size or a pixel count that is not positive (an empty or reversed
// rectangle), a pixel count past 2^24, or a bi-level image whose colour
// index is negative.
void DrawPendingImage();

// Brings the handler back to its load-time state (tests only).
void ResetImageHandlerState();
