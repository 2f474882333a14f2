// RTL/GL2, the job language of PJL, HP-GL/2 vectors and HP-RTL raster: its
// job prologue and epilogue and its table of the output language's
// operations.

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
#include "plot/plot_state.h"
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


// Plot commands 46, 47 and 48 carry this bit when the host itself takes care
// of the serial line: the driver then sends no handshake sequences.
constexpr uint32_t REQUEST_NO_SERIAL_SEQUENCES = 0x40;

// Serial-line handshake sequences, sent outside the job buffer.
constexpr const char* XonXoffSequences[] = {"\x1B.R", "\x1B.I81;0;17:", "\x1B.N10;19:", "\x1B.@;0:"};
constexpr const char* HardwareSequences[] = {"\x1B.R", "\x1B.@;1:"};

void SendSerialSequences() {
    if ((gPlot.requestFlags & REQUEST_NO_SERIAL_SEQUENCES) != 0) return;
    if ((gSettings.deviceFlags & DEV_SERIAL_SEQUENCES) == 0) return;
    switch (gSettings.deviceFlags & DEV_HANDSHAKE_MASK) {
        case DEV_HANDSHAKE_XONXOFF:
            for (const char* s : XonXoffSequences) HostSendString(s);
            break;
        case DEV_HANDSHAKE_HARDWARE:
            for (const char* s : HardwareSequences) HostSendString(s);
            break;
        default:
            break;  // no handshake sequences
    }
}

// "BP1,"label",2,copies;IN;" or "BP2,copies;IN;": plot name and copies.
int WriteBeginPlot() {
    char text[JOB_LABEL_MAX + 32];
    const size_t labelLength = JobLabelLength();
    if (labelLength > 0) {
        std::snprintf(text, sizeof text, "BP1,\"%.*s\",2,%ld;IN;", static_cast<int>(labelLength), gJobLabel,
                      static_cast<long>(JobCopies()));
    } else {
        std::snprintf(text, sizeof text, "BP2,%ld;IN;", static_cast<long>(JobCopies()));
    }
    return OutWriteString(text);
}

int WriteRtlPrologue() {
    const ModelInfo& model = ModelRow(gCore.currentModel);
    SendSerialSequences();
    if (OutWriteString("\x1B%-12345X@PJL\r\n") < 0) return -1;
    if (model.hasFinisher == 1) {
        const char* program = FinisherProgramRow(gCore.currentModel, gSettings.finisherProgram).pjlLine;
        if (OutWriteString(program) < 0) return -1;
        // The bypass program passes the folder by: no margin, no bin.
        if (!IsBypassLine(program)) {
            if (OutWriteString(FinisherMarginRow(gCore.currentModel, gSettings.finisherMargin).pjlLine) < 0) return -1;
            if (OutWriteString(OutputBinRow(gCore.currentModel, gSettings.outputBin).pjlLine) < 0) return -1;
        }
    }
    if (OutWriteString("@PJL ENTER LANGUAGE=HPGL2\r\n") < 0) return -1;
    if (OutWriteString("\x1B%0B;") < 0) return -1;
    if (WriteBeginPlot() < 0) return -1;
    if (model.hasPaperType == 1) {
        const char* media = PaperTypeRow(gCore.currentModel, gSettings.paperType).command;
        if (media != nullptr && media[0] != '\0' && OutWriteString(media) < 0) return -1;
    }

    ComputeJobExtents();
    const int32_t x = gJobExtents.plotExtentX;
    const int32_t y = gJobExtents.plotExtentY;
    const int32_t m = gJobExtents.marginUnits;
    // The page size names the sheet's length first.
    if (gGeometry.widthAlongX == 0) {
        if (OutWriteFormat("PS%ld,%ld", static_cast<long>(x + 2 * m), static_cast<long>(y + 2 * m)) < 0) return -1;
    } else {
        if (OutWriteFormat("PS%ld,%ld", static_cast<long>(y + 2 * m), static_cast<long>(x + 2 * m)) < 0) return -1;
    }
    char text[96];
    std::snprintf(text, sizeof text, "IP%ld,%ld,%ld,%ld", static_cast<long>(m), static_cast<long>(m),
                  static_cast<long>(x + m), static_cast<long>(y + m));
    if (OutWriteString(text) < 0) return -1;
    // One user unit is one device unit, the origin moved in by the margin.
    if (OutWriteFormat("SC0,%ld,0,%ld", static_cast<long>(x), static_cast<long>(y)) < 0) return -1;
    // The drawing window is the plot area; an image restores it afterwards.
    std::snprintf(gGl2.resumeWindow, sizeof gGl2.resumeWindow, "IW0,0,%ld,%ld;", static_cast<long>(x),
                  static_cast<long>(y));
    if (OutWriteString(gGl2.resumeWindow) < 0) return -1;
    if (model.hasManualOutput == 1) {
        const bool manual = (gSettings.jobFlags & JOB_MANUAL_OUTPUT) != 0;
        if (OutWriteString(manual ? "XF4,1;" : "XF4,0;") < 0) return -1;
    }
    // Round line ends and joins, pen 7, fill patterns reset.
    if (OutWriteString("LA1,4,2,4SP7RF") < 0) return -1;
    if (OutWriteString("NP256") < 0) return -1;
    if (OutWriteString("CR0,255,0,255,0,255") < 0) return -1;
    if (Gl2WritePalette(true, OutWriteString) < 0) return -1;
    // Pen up at the origin, relative coordinates from here on.
    if (OutWriteString("PUPA0,0PR;") < 0) return -1;
    return OutWriteString("TR0;");
}

// Close any open polyline, pen up, pen 0, advance the page; leave PJL.
int WriteRtlEpilogue() {
    if (OutWriteString(";PUSP0;PG;") < 0) return -1;
    return OutWriteString("\x1B%-12345X\r\n");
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
