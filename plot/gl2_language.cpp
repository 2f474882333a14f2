// RTL/GL2, the job language of PJL, HP-GL/2 vectors and HP-RTL raster: its
// table of the output language's operations.

#include <cmath>
#include <cstdio>

#include "base/bytes.h"
#include "base/host_contract.h"
#include "base/output_buffer.h"
#include "plot/gl2_encoder.h"
#include "plot/image_handler.h"
#include "plot/job.h"
#include "plot/output_language.h"
#include "plot/plot_geometry.h"
#include "plot/vector_state.h"
#include "raster/raster_bands.h"
#include "settings/driver_settings.h"

namespace {

constexpr double HOST_STEP_CM = 0.0025;  // one host step at step factor 1
constexpr double CM_PER_INCH = 2.54;

// The polyline encoding's opener, "PE" in eight-bit mode, else "PE7", for
// the job and for what an image re-sends. Nothing of an earlier job is
// re-sent after this job's images: the pen, line type and width
// instructions start empty (the prologue sets the window).
void BeginJob() {
    const char* opener = (JobSettings().deviceFlags & DEV_PE_EIGHT_BIT) != 0 ? "PE" : "PE7";
    std::snprintf(gGl2.peOpener, sizeof gGl2.peOpener, "%s", opener);
    std::snprintf(gGl2.resumePeOpener, sizeof gGl2.resumePeOpener, "%s", opener);
    gGl2.resumePen[0] = gGl2.resumeLineType[0] = gGl2.resumeWidth[0] = '\0';
}

// The resolution of the job's bits; before any image chose one (the
// resolution text is still blank) 600 dpi, so that the raster is framed
// with a resolution.
void ChooseResolution(ImageDrawing& d, uint16_t jobFlags) {
    d.resCode = jobFlags & JOB_RES_MASK;
    d.dpi = SelectResolution(jobFlags, RtlRasterFraming);
    if (gRaster.resolutionText[0] != '\x1b') {
        d.resCode = JOB_RES_600;
        d.dpi = SelectResolution(JOB_RES_600, RtlRasterFraming);
    }
}

bool PixelCounts(const ImageDrawing& d, const uint8_t* request, double& nx, double& ny) {
    const double dx = static_cast<double>(d.x1) - d.x0;
    const double dy = static_cast<double>(d.y1) - d.y0;
    const double srcWidth = GetI32(request, ImageRequestOffset::srcWidth);
    const double srcHeight = GetI32(request, ImageRequestOffset::srcHeight);
    if (srcWidth <= 0 || srcHeight <= 0) return false;
    // In effect (x1 - x0) * dpi / 1016: the source size cancels out.
    nx = std::trunc((dx * HOST_STEP_CM) / ((srcWidth / d.dpi) * CM_PER_INCH) * srcWidth);
    ny = std::trunc((dy * HOST_STEP_CM) / ((srcHeight / d.dpi) * CM_PER_INCH) * srcHeight);
    return true;
}

// At 600 dpi line 0 is never requested.
int32_t FirstImageLine(const ImageDrawing& d) { return d.resCode == JOB_RES_600 ? 1 : 0; }

void BeforeImage() {}

// The leading ";" closes what may be open before it: after a drawing, or
// whenever a polyline instruction is open (after moves alone "TR0;" would
// otherwise be read as its data).
void WriteTransparency(bool on) {
    const bool lead = gVec.plotDrawn != 0 || gVec.vectorState != VS_CLOSED;
    OutWriteDirectText(lead ? (on ? ";TR1;" : ";TR0;") : (on ? "TR1;" : "TR0;"));
}

// The pen to the image's corner, then the drawing window over the image.
void PlaceImage(const ImageDrawing& d, bool linesAlongY, int32_t&, int32_t&) {
    const int64_t sf = d.sf;
    const int32_t px = linesAlongY ? d.x0 : d.x1;
    OutWriteDirectFormat("PU%lld,%lld", static_cast<long long>(px * sf), static_cast<long long>(d.y0 * sf));
    OutWriteDirectFormat("PA%lld,%lld", static_cast<long long>(px * sf), static_cast<long long>(d.y0 * sf));
    if (!linesAlongY) {
        OutWriteDirectFormat("IW%lld,%lld,%lld,%lld", static_cast<long long>(d.y0 * sf), static_cast<long long>(d.x0 * sf),
                        static_cast<long long>(d.y1 * sf), static_cast<long long>(d.x1 * sf));
    } else {
        OutWriteDirectFormat("IW%lld,%lld,%lld,%lld", static_cast<long long>(d.x0 * sf), static_cast<long long>(d.y0 * sf),
                        static_cast<long long>(d.x1 * sf), static_cast<long long>(d.y1 * sf));
    }
}

int HostPaletteLine(const char* text) { return OutWriteDirectText(text); }

// Transparency off, the pen back where the vectors left it, relative
// coordinates, the palette, and the window, pen, width and line type of
// the job.
void ResumeAfterImage(const ImageDrawing& d, int32_t savedX, int32_t savedY) {
    OutWriteDirectText("TR0;");
    OutWriteDirectFormat("PA%lld,%lld", static_cast<long long>(static_cast<int64_t>(d.x1) * d.sf),
                    static_cast<long long>(static_cast<int64_t>(d.y0) * d.sf));
    OutWriteDirectFormat("PU%d,%d", savedX, savedY);
    OutWriteDirectText("PR");
    Gl2WritePalette(false, HostPaletteLine);
    OutWriteDirectText(gGl2.resumeWindow);
    OutWriteDirectText(gGl2.resumePen);
    OutWriteDirectText(gGl2.resumeWidth);
    OutWriteDirectText(gGl2.resumeLineType);
}

}  // namespace

const OutputLanguage Gl2Language = {
    .move = Gl2Move,
    .draw = Gl2Draw,
    .penUp = Gl2PenUp,
    .selectPen = Gl2SelectPen,
    .setLineType = Gl2SetLineType,
    .setPenWidth = Gl2SetPenWidth,
    .fillPolygon = Gl2FillPolygon,
    .beginJob = BeginJob,
    .writePrologue = WriteRtlPrologue,
    .writeEpilogue = WriteRtlEpilogue,
    .rasterFraming = &RtlRasterFraming,
    .chooseResolution = ChooseResolution,
    .pixelCounts = PixelCounts,
    .firstImageLine = FirstImageLine,
    .beforeImage = BeforeImage,
    .writeTransparency = WriteTransparency,
    .placeImage = PlaceImage,
    .resumeAfterImage = ResumeAfterImage,
    .stepsPerInch = RTL_STEPS_PER_INCH,
    .coordScalePerFactor = 1.0,
    .chooseStepFactor = RtlStepFactor,
    .hasShortVectors = false,
    .summaryName = Msg::SummaryRtl,
    .paperTypeLabel = &PaperType::label,
};
