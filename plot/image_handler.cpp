// The raster image handler: plot command 52 keeps the host's request, and
// the next plot command draws it before anything else. The handler asks the
// host for the image line by line, has each line converted to device lines,
// has the raster coded and sent, and surrounds it with the commands that
// place it and that restore the vector state afterwards.
//
// Its own commands and the raster go straight to the host; the output
// buffer is flushed first so that the job keeps its order.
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
#include "plot/gl2_encoder.h"
#include "plot/ntrx_encoder.h"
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

constexpr double HOST_STEP_CM = 0.0025;  // one host step at StepFactor 1
constexpr double CM_PER_INCH = 2.54;
constexpr double MAX_PIXELS = 16777216.0;  // per line and lines per image
constexpr const char* ROW_FAILED_CAPTION = "ADI4.3";

// ---- Output straight to the host ------------------------------------------------
int HostPaletteLine(const char* text) {
    HostWriteText(text);
    return 0;
}

// A double that fits an int32, truncated toward zero.
int32_t Trunc32(double v) {
    if (!(v > -2147483648.0)) return INT32_MIN;  // also NaN
    if (v >= 2147483647.0) return INT32_MAX;
    return static_cast<int32_t>(v);
}

// ---- The drawing steps --------------------------------------------------------------
struct Drawing {
    bool ntrx;         // JOB_NTRX
    int32_t sf;        // StepFactor
    uint16_t resCode;  // the resolution code in effect
    int dpi;
    int32_t x0, y0, x1, y1;
    int32_t lines;     // the image's lines (Nx or Ny)
    int32_t length;    // pixels per line
};

// Step 2: the resolution. A code that is none of the four keeps the last
// image's, except where that would frame a malformed raster: in RTL/GL2
// before any image chose one (the resolution text is still blank), where
// 600 dpi is used; and in NTRX+MMR, whose records exist for 400 and 200 dpi
// only, where anything else is drawn at 400 dpi.
void ChooseResolution(Drawing& d) {
    d.resCode = gSettings.jobFlags & JOB_RES_MASK;
    d.dpi = SelectResolution(gSettings.jobFlags, d.ntrx);
    if (!d.ntrx && gRaster.resolutionText[0] != '\x1b') {
        d.resCode = JOB_RES_600;
        d.dpi = SelectResolution(JOB_RES_600, false);
    }
    if (d.ntrx && d.dpi != 400 && d.dpi != 200) {
        d.resCode = JOB_RES_400;
        d.dpi = SelectResolution(JOB_RES_400, true);
    }
}

// Step 3: the pixel counts at host resolution; false when the image cannot
// be drawn.
bool PixelCounts(Drawing& d, double& nx, double& ny) {
    const uint8_t* rq = gImage.request;
    const double dx = static_cast<double>(d.x1) - d.x0;
    const double dy = static_cast<double>(d.y1) - d.y0;
    if (!d.ntrx) {
        const double srcWidth = GetI32(rq, RQ::srcWidth);
        const double srcHeight = GetI32(rq, RQ::srcHeight);
        if (srcWidth <= 0 || srcHeight <= 0) return false;
        // In effect (x1 - x0) * dpi / 1016: the source size cancels out.
        nx = std::trunc((dx * HOST_STEP_CM) / ((srcWidth / d.dpi) * CM_PER_INCH) * srcWidth);
        ny = std::trunc((dy * HOST_STEP_CM) / ((srcHeight / d.dpi) * CM_PER_INCH) * srcHeight);
    } else {
        const double divisor = d.dpi == 200 ? 4 : 2;
        nx = std::trunc(dx / divisor);
        ny = std::trunc(dy / divisor);
    }
    return nx >= 1 && ny >= 1 && nx <= MAX_PIXELS && ny <= MAX_PIXELS;
}

// Step 6: the transparency command. The leading ";" closes what may be
// open before it: after a drawing, or whenever a polyline instruction is
// open (after moves alone "TR0;" would otherwise be read as its data).
void WriteTransparency() {
    const bool on = gImage.transparency != 0;
    if (gSettings.jobFlags & JOB_NTRX) {
        uint8_t record[6];
        NtrxModeRecordBytes(on ? 1 : 2, record);
        HostWriteBytes(record, 6);
        return;
    }
    const bool lead = gVec.plotDrawn != 0 || gVec.vectorState != VS_CLOSED;
    HostWriteText(lead ? (on ? ";TR1;" : ";TR0;") : (on ? "TR1;" : "TR0;"));
}

// Step 7: the placement and the geometry of the lines.
void Place(const Drawing& d, double nx, double ny) {
    ImageHandlerState& s = gImage;
    const int64_t sf = d.sf;
    const double scale = gGeometry.coordScale;
    s.linesAlongY = (gSettings.jobFlags & JOB_LONG_SHEET) != 0;
    const int32_t px = s.linesAlongY ? d.x0 : d.x1;
    if (!d.ntrx) {
        HostWriteFormat("PU%lld,%lld", static_cast<long long>(px * sf), static_cast<long long>(d.y0 * sf));
        HostWriteFormat("PA%lld,%lld", static_cast<long long>(px * sf), static_cast<long long>(d.y0 * sf));
    } else {
        s.posX = Trunc32(px * scale);
        s.posY = Trunc32(d.y0 * scale);
    }
    if (!s.linesAlongY) {
        s.imageRowStep = (static_cast<double>(d.y1) - d.y0) / ny;
        if (!d.ntrx) {
            HostWriteFormat("IW%lld,%lld,%lld,%lld", static_cast<long long>(d.y0 * sf), static_cast<long long>(d.x0 * sf),
                       static_cast<long long>(d.y1 * sf), static_cast<long long>(d.x1 * sf));
        }
        s.lineLength = static_cast<int32_t>(nx);
        s.lineCount = static_cast<int32_t>(ny);
    } else {
        s.imageRowStep = (static_cast<double>(d.x1) - d.x0) / nx;
        if (!d.ntrx) {
            HostWriteFormat("IW%lld,%lld,%lld,%lld", static_cast<long long>(d.x0 * sf), static_cast<long long>(d.y0 * sf),
                       static_cast<long long>(d.x1 * sf), static_cast<long long>(d.y1 * sf));
        }
        s.lineLength = static_cast<int32_t>(ny);
        s.lineCount = static_cast<int32_t>(nx);
    }
}

// Step 11.1: the ImageRowRequest for line r. The fields a mode does not
// write keep their last values.
void FillRowRequest(const Drawing& d, int32_t r) {
    ImageHandlerState& s = gImage;
    uint8_t* q = s.rowRequest;
    const double step = s.imageRowStep;
    if (!s.linesAlongY) {
        PutI32(q, RR::firstColumn, 0);
        PutI32(q, RR::firstRow, r);
        PutI32(q, RR::lastColumn, s.lineLength - 1);
        PutI32(q, RR::lastRow, r);
        PutI32(q, RR::plotXFrom, d.x0);
        PutI32(q, RR::plotYFrom, Trunc32(d.y0 + r * step));
        PutI32(q, RR::plotXTo, d.x1);
        PutI32(q, RR::plotYTo, Trunc32(d.y0 + (r + 1) * step));
    } else {
        PutI32(q, RR::firstColumn, r);
        PutI32(q, RR::firstRow, 0);
        PutI32(q, RR::lastColumn, r);
        PutI32(q, RR::lastRow, s.lineLength - 1);
        PutI32(q, RR::plotXFrom, Trunc32(d.x0 + r * step));
        PutI32(q, RR::plotYFrom, d.y0);
        PutI32(q, RR::plotXTo, Trunc32(d.x0 + (r + 1) * step));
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

// Steps 10 to 11: the lines. False when the host failed a line (nothing of
// the image is to be sent).
bool ReceiveLines(const Drawing& d) {
    ImageHandlerState& s = gImage;
    auto getRow = reinterpret_cast<HostGetImageRowFn>(GetPtr(s.request, RQ::getImageRow));
    auto releaseRow = reinterpret_cast<HostReleaseImageRowFn>(GetPtr(s.request, RQ::releaseImageRow));
    if (getRow == nullptr) return true;  // no lines to be had: the image ends at once
    // At 600 dpi in RTL/GL2 line 0 is never requested.
    const int32_t first = (!d.ntrx && d.resCode == JOB_RES_600) ? 1 : 0;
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

// Step 14: the vector state as the job had it.
void RestoreVectorState(const Drawing& d) {
    const ImageHandlerState& s = gImage;
    if (!d.ntrx) {
        HostWriteText("TR0;");
        HostWriteFormat("PA%lld,%lld", static_cast<long long>(static_cast<int64_t>(d.x1) * d.sf),
                   static_cast<long long>(static_cast<int64_t>(d.y0) * d.sf));
        HostWriteFormat("PU%d,%d", s.savedDeviceX, s.savedDeviceY);
        HostWriteText("PR");
        Gl2WritePalette(false, HostPaletteLine);
        HostWriteText(gVec.resumeWindow);
        HostWriteText(gVec.resumePen);
        HostWriteText(gVec.resumeWidth);
        HostWriteText(gVec.resumeLineType);
        return;
    }
    uint8_t opaque[6];
    NtrxModeRecordBytes(2, opaque);
    HostWriteBytes(opaque, 6);
    NtrxWriteDeviceSetup();
    NtrxWriteDrawingDefaults();
    OutWriteBytes(gVec.ntrxPenLen, gVec.ntrxPen.data());
    OutWriteBytes(gVec.ntrxFillPenLen, gVec.ntrxFillPen.data());
    OutWriteBytes(gVec.ntrxWidthLen, gVec.ntrxWidth.data());
    OutWriteBytes(gVec.ntrxLineTypeLen, gVec.ntrxLineType.data());
}

// The output buffer's bytes go to the host before ours.
void FlushBuffer() {
    if (gOut.storage != nullptr && gOut.fill > 0) OutFlush();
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
    gPlot.imagePending = IMAGE_PENDING_MARK;
}

void DrawPendingImage() {
    ImageHandlerState& s = gImage;
    if (gPlot.imagePending != IMAGE_PENDING_MARK) return;
    gPlot.imagePending = 0;
    // A cancelled or broken job gets no raster.
    if (LatchSet()) return;

    Drawing d = {};
    d.ntrx = (gSettings.jobFlags & JOB_NTRX) != 0;
    d.sf = gGeometry.stepFactor;
    d.x0 = GetI32(s.request, RQ::x0);
    d.y0 = GetI32(s.request, RQ::y0);
    d.x1 = GetI32(s.request, RQ::x1);
    d.y1 = GetI32(s.request, RQ::y1);
    ChooseResolution(d);
    double nx = 0, ny = 0;
    if (!PixelCounts(d, nx, ny) || d.sf < 1 || (s.biLevel && s.colourIndex < 0)) return;

    // 1. NTRX: the job trailer before the image.
    if (d.ntrx) NtrxWriteJobTrailer();
    // 4., 5.
    s.savedDeviceX = gVec.deviceX;
    s.savedDeviceY = gVec.deviceY;
    FlushBuffer();
    if (LatchSet()) return;
    // 6., 7., 8.
    WriteTransparency();
    Place(d, nx, ny);
    FlushBuffer();
    if (LatchSet()) return;

    // 9. to 13.
    if (RasterBegin(s.lineLength, s.lineCount, s.transparency != 0, d.ntrx, s.posX, s.posY, d.sf,
                    s.linesAlongY) < 0) {
        ShowErrorMessage(Msg::NoJobMemory);
    } else if (ReceiveLines(d)) {
        if (SendRaster() < 0) {
            ShowErrorMessage(Msg::NoJobMemory);
        } else if (gHalftone.linesStored > 0) {
            // The image is on the sheet: the end of the plot must eject it.
            gVec.plotDrawn = 1;
        }
    }
    RasterEnd();

    // 14., 15.
    RestoreVectorState(d);
    SetVectorState(VS_CLOSED);
}

void ResetImageHandlerState() { gImage = ImageHandlerState{}; }
