// The raster image handler: plot command 52 keeps the host's request, and
// the next plot command draws it before anything else. The handler asks the
// host for the image line by line, has each line converted to device lines,
// has the raster coded and sent, and surrounds it with the commands that
// place it and that restore the vector state afterwards.
//
// Its own commands and the raster go straight to the host; the output
// buffer is flushed first so that the job keeps its order. A host write that
// fails latches the output like a failed flush: nothing more of the image
// or of the job is written.
#include "plot/image_handler.h"

#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "base/bytes.h"
#include "base/driver_core.h"
#include "base/host_contract.h"
#include "base/output_buffer.h"
#include "base/warning_box.h"
#include "plot/output_language.h"
#include "plot/plot_geometry.h"
#include "plot/plot_state.h"
#include "plot/vector_state.h"
#include "raster/halftone.h"
#include "raster/raster_bands.h"
#include "settings/driver_settings.h"

ImageHandlerState gImage = {};

namespace {

namespace RQ = ImageRequestOffset;
namespace RR = ImageRowRequestOffset;
namespace RP = ImageRowReplyOffset;

constexpr double MAX_PIXELS = 16777216.0;  // per line and lines per image
constexpr const char* ROW_FAILED_CAPTION = "ADI4.3";

// ---- The drawing steps --------------------------------------------------------------

// The pixel counts at host resolution; false when the image cannot be
// drawn.
bool PixelCounts(const OutputLanguage& language, const ImageDrawing& d, double& nx, double& ny) {
    if (!language.pixelCounts(d, gImage.request, nx, ny)) return false;
    return nx >= 1 && ny >= 1 && nx <= MAX_PIXELS && ny <= MAX_PIXELS;
}

// The geometry of the lines, then the placement in the job's language.
void Place(const OutputLanguage& language, const ImageDrawing& d, double nx, double ny) {
    ImageHandlerState& s = gImage;
    s.linesAlongY = (JobSettings().jobFlags & JOB_LONG_SHEET) != 0;
    if (!s.linesAlongY) {
        s.imageRowStep = (static_cast<double>(d.y1) - d.y0) / ny;
        s.lineLength = static_cast<int32_t>(nx);
        s.lineCount = static_cast<int32_t>(ny);
    } else {
        s.imageRowStep = (static_cast<double>(d.x1) - d.x0) / nx;
        s.lineLength = static_cast<int32_t>(ny);
        s.lineCount = static_cast<int32_t>(nx);
    }
    language.placeImage(d, s.linesAlongY, s.posX, s.posY);
}

// The ImageRowRequest for line r. The fields a mode does not write keep
// their last values.
void FillRowRequest(const ImageDrawing& d, int32_t r) {
    ImageHandlerState& s = gImage;
    uint8_t* q = s.rowRequest;
    const double step = s.imageRowStep;
    if (!s.linesAlongY) {
        PutI32(q, RR::firstColumn, 0);
        PutI32(q, RR::firstRow, r);
        PutI32(q, RR::lastColumn, s.lineLength - 1);
        PutI32(q, RR::lastRow, r);
        PutI32(q, RR::plotXFrom, d.x0);
        PutI32(q, RR::plotYFrom, TruncToInt32(d.y0 + r * step));
        PutI32(q, RR::plotXTo, d.x1);
        PutI32(q, RR::plotYTo, TruncToInt32(d.y0 + (r + 1) * step));
    } else {
        PutI32(q, RR::firstColumn, r);
        PutI32(q, RR::firstRow, 0);
        PutI32(q, RR::lastColumn, r);
        PutI32(q, RR::lastRow, s.lineLength - 1);
        PutI32(q, RR::plotXFrom, TruncToInt32(d.x0 + r * step));
        PutI32(q, RR::plotYFrom, d.y0);
        PutI32(q, RR::plotXTo, TruncToInt32(d.x0 + (r + 1) * step));
        PutI32(q, RR::plotYTo, d.y1);
    }
    PutI32(q, RR::hostTag, GetI32(s.request, RQ::hostTag));
    PutI32(q, RR::scanCode, s.linesAlongY ? SCAN_COLUMNS : SCAN_ROWS);
    if (s.biLevel) {
        PutI32(q, RR::bitsPerSample, 1);
        PutI16(q, RR::bitsPerPixel, 1);
        PutI16(q, RR::background, 0);
        PutI16(q, RR::colourIndex, s.colourIndex);
    } else {
        PutI32(q, RR::bitsPerSample, 8);
        PutI16(q, RR::bitsPerPixel, 24);
        q[RR::background] = 255;
        q[RR::background + 1] = 255;
        q[RR::background + 2] = 255;
        q[RR::channels] = 0;
        q[RR::channels + 1] = 1;
        q[RR::channels + 2] = 2;
    }
    PutI32(q, RR::clearedLong, 0);
    PutI16(q, RR::clearedWord, 0);
    PutI16(q, RR::unitWord, 1);
    std::memcpy(q + RR::hostParams, s.request + RQ::hostParams, HOST_PARAMS_SIZE);
}

// Asks the host for the lines and has each converted. False when the host
// failed a line (nothing of the image is to be sent).
bool ReceiveLines(const OutputLanguage& language, const ImageDrawing& d) {
    ImageHandlerState& s = gImage;
    auto getRow = reinterpret_cast<HostGetImageRowFn>(GetPtr(s.request, RQ::getImageRow));
    auto releaseRow = reinterpret_cast<HostReleaseImageRowFn>(GetPtr(s.request, RQ::releaseImageRow));
    if (getRow == nullptr) return true;  // no lines to be had: the image ends at once
    const int32_t first = language.firstImageLine(d);
    for (int32_t r = first; r < s.lineCount; ++r) {
        FillRowRequest(d, r);
        uint8_t* reply = static_cast<uint8_t*>(getRow(s.rowRequest));
        // A host that gives no reply has no data for the line.
        const bool failed = reply == nullptr || GetI16(reply, RP::rowFailed) != 0;
        if (reply != nullptr && GetI16(reply, RP::endOfImage) != 0) {
            if (releaseRow != nullptr) releaseRow(reply);
            return true;
        }
        const int32_t byteCount = reply != nullptr ? GetI32(reply, RP::byteCount) : 0;
        if (failed) {
            char text[96];
            std::snprintf(text, sizeof text, "image faile=%d %d %d", r, s.lineLength, byteCount);
            ShowWarningBox(gCore.hostWindow, text, ROW_FAILED_CAPTION);
            // The reply is the host's; it gets it back like every other.
            if (reply != nullptr && releaseRow != nullptr) releaseRow(reply);
            return false;
        }
        const auto* pixels = static_cast<const uint8_t*>(GetPtr(reply, RP::pixels));
        const int32_t bytes = byteCount > 0 ? byteCount : 0;
        if (s.biLevel) {
            ConvertImageRow(bytes, pixels, true, s.foreground.r, s.foreground.g, s.foreground.b);
        } else {
            ConvertImageRow(bytes / 3, pixels, false, 0, 0, 0);
        }
        if (releaseRow != nullptr) releaseRow(reply);
    }
    return true;
}

// The output buffer's bytes go to the host before ours.
void FlushBuffer() {
    if (OutHeldBytes() > 0) OutFlush();
}

}  // namespace

void AcceptImage(uint8_t* record) {
    ImageHandlerState& s = gImage;
    PutI16(record, RQ::accepted, 1);
    std::memcpy(s.request, record, IMAGE_REQUEST_SIZE);
    const int32_t kind = GetI32(record, RQ::imageKind);
    const int16_t colourCount = GetI16(record, RQ::colourCount);
    s.biLevel = kind == IMAGE_KIND_BI_LEVEL || (kind == IMAGE_KIND_INDEXED && colourCount <= 2);
    s.transparency = GetI16(record, RQ::transparent);
    if (kind == IMAGE_KIND_INDEXED && colourCount == 2) s.transparency = 0;
    const int16_t index = GetI16(record, RQ::colourIndex);
    s.colourIndex = index >= 8 ? 7 : index;
    // A negative index selects no colour; such an image is not drawn.
    s.foreground = s.colourIndex >= 0 ? ImageColourTable[s.colourIndex] : ImageColour{0, 0, 0};
    SetImagePending(true);
}

void DrawPendingImage() {
    ImageHandlerState& s = gImage;
    if (gPlot.imagePending != IMAGE_PENDING_MARK) return;
    SetImagePending(false);
    // Outside a job nothing reaches the host (as with vectors); a cancelled
    // or broken job gets no raster.
    if (!OutJobOpen() || LatchSet() || OutJobLostBytes()) return;

    const OutputLanguage& language = JobLanguage();
    ImageDrawing d = {};
    d.sf = JobGeometry().stepFactor;
    d.x0 = GetI32(s.request, RQ::x0);
    d.y0 = GetI32(s.request, RQ::y0);
    d.x1 = GetI32(s.request, RQ::x1);
    d.y1 = GetI32(s.request, RQ::y1);
    language.chooseResolution(d, JobSettings().jobFlags);
    double nx = 0, ny = 0;
    if (!PixelCounts(language, d, nx, ny) || d.sf < 1 || (s.biLevel && s.colourIndex < 0)) return;

    language.beforeImage();
    // The vector position to come back to; the buffered vectors go first.
    s.savedDeviceX = gVec.deviceX;
    s.savedDeviceY = gVec.deviceY;
    FlushBuffer();
    if (LatchSet()) return;
    language.writeTransparency(s.transparency != 0);
    Place(language, d, nx, ny);
    FlushBuffer();
    if (LatchSet()) return;

    if (RasterBegin(s.lineLength, s.lineCount, s.transparency != 0, *language.rasterFraming, s.posX, s.posY,
                    d.sf, s.linesAlongY) < 0) {
        ShowErrorMessage(Msg::NoJobMemory);
    } else if (!LatchSet() && ReceiveLines(language, d)) {
        // A failed write has shown its own message.
        if (SendRaster() < 0) {
            if (!LatchSet()) ShowErrorMessage(Msg::NoJobMemory);
        } else if (gHalftone.linesStored > 0 && !LatchSet()) {
            // The image is on the sheet: the end of the plot must eject it.
            SetPlotDrawn(true);
        }
    }
    RasterEnd();

    language.resumeAfterImage(d, s.savedDeviceX, s.savedDeviceY);
    SetVectorState(VS_CLOSED);
}

void ResetImageHandlerState() { gImage = ImageHandlerState{}; }
