// NTRX+MMR, the job language of binary NTRX records and T.6 coded raster:
// its table of the output language's operations.

#include <cmath>

#include "base/host_contract.h"
#include "base/output_buffer.h"
#include "plot/image_handler.h"
#include "plot/job.h"
#include "plot/ntrx_encoder.h"
#include "plot/output_language.h"
#include "plot/plot_geometry.h"
#include "plot/vector_state.h"
#include "raster/raster_bands.h"
#include "settings/driver_settings.h"

namespace {

constexpr int MODE_TRANSPARENT = 1;
constexpr int MODE_OPAQUE = 2;

// Nothing of an earlier job is re-sent after this job's images: the pen,
// fill pen, width and line type records start unwritten.
void BeginJob() { gNtrxResume.penLen = gNtrxResume.fillPenLen = gNtrxResume.widthLen = gNtrxResume.lineTypeLen = 0; }

// NTRX has raster records for 400 and 200 dpi only: any other resolution
// is drawn at 400 dpi.
void ChooseResolution(ImageDrawing& d, uint16_t jobFlags) {
    d.resCode = jobFlags & JOB_RES_MASK;
    d.dpi = SelectResolution(jobFlags, NtrxRasterFraming);
    if (d.dpi != 400 && d.dpi != 200) {
        d.resCode = JOB_RES_400;
        d.dpi = SelectResolution(JOB_RES_400, NtrxRasterFraming);
    }
}

// One pixel per two host steps at 400 dpi, per four at 200 dpi.
bool PixelCounts(const ImageDrawing& d, const uint8_t*, double& nx, double& ny) {
    const double dx = static_cast<double>(d.x1) - d.x0;
    const double dy = static_cast<double>(d.y1) - d.y0;
    const double divisor = d.dpi == 200 ? 4 : 2;
    nx = std::trunc(dx / divisor);
    ny = std::trunc(dy / divisor);
    return true;
}

int32_t FirstImageLine(const ImageDrawing&) { return 0; }

// The image ends the vector job's records first.
void BeforeImage() { NtrxWriteJobTrailer(); }

void WriteTransparency(bool on) {
    uint8_t record[6];
    NtrxModeRecordBytes(on ? MODE_TRANSPARENT : MODE_OPAQUE, record);
    OutWriteDirect(record, 6);
}

// Nothing is written: the raster records carry the position, in device
// units (400 an inch).
void PlaceImage(const ImageDrawing& d, bool linesAlongY, int32_t& posX, int32_t& posY) {
    const double scale = JobGeometry().coordScale;
    const int32_t px = linesAlongY ? d.x0 : d.x1;
    posX = TruncToInt32(px * scale);
    posY = TruncToInt32(d.y0 * scale);
}

// Opaque again, the device set-up and drawing defaults, then the pen, fill
// pen, width and line type records the job had last written.
void ResumeAfterImage(const ImageDrawing&, int32_t, int32_t) {
    uint8_t opaque[6];
    NtrxModeRecordBytes(MODE_OPAQUE, opaque);
    OutWriteDirect(opaque, 6);
    NtrxWriteDeviceSetup();
    NtrxWriteDrawingDefaults();
    OutWriteBytes(gNtrxResume.penLen, gNtrxResume.pen.data());
    OutWriteBytes(gNtrxResume.fillPenLen, gNtrxResume.fillPen.data());
    OutWriteBytes(gNtrxResume.widthLen, gNtrxResume.width.data());
    OutWriteBytes(gNtrxResume.lineTypeLen, gNtrxResume.lineType.data());
}

}  // namespace

const OutputLanguage NtrxLanguage = {
    .move = NtrxMove,
    .draw = NtrxDraw,
    .penUp = NtrxPenUp,
    .selectPen = NtrxSelectPen,
    .setLineType = NtrxSetLineType,
    .setPenWidth = NtrxSetPenWidth,
    .fillPolygon = NtrxFillPolygon,
    .beginJob = BeginJob,
    .writePrologue = WriteNtrxPrologue,
    .writeEpilogue = WriteNtrxEpilogue,
    .rasterFraming = &NtrxRasterFraming,
    .chooseResolution = ChooseResolution,
    .pixelCounts = PixelCounts,
    .firstImageLine = FirstImageLine,
    .beforeImage = BeforeImage,
    .writeTransparency = WriteTransparency,
    .placeImage = PlaceImage,
    .resumeAfterImage = ResumeAfterImage,
    .stepsPerInch = NTRX_STEPS_PER_INCH,
    .coordScalePerFactor = 0.5,
    .chooseStepFactor = NtrxStepFactor,
    .hasShortVectors = true,
    .summaryName = Msg::SummaryNtrx,
    .paperTypeLabel = &PaperType::ntrxLabel,
};
