// NTRX+MMR, the job language of binary NTRX records and T.6 coded raster:
// its job prologue and epilogue and its table of the output language's
// operations.

#include <cmath>
#include <cstdio>
#include <cstring>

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
constexpr int MODE_END = 0;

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


// The NTRX media command is a fixed 60-byte field: 4 header bytes, the
// fourth counting the data bytes that follow.
constexpr int NTRX_COMMAND_FIELD = 60;

// NTRX escape records of the prologue.
constexpr uint8_t NtrxCopiesHeader[] = {0x9B, 0x4E, 0x00, 0x02};  // then two hex digits
constexpr uint8_t NtrxManualOutput[] = {0x9B, 0x62, 0x00, 0x02, 0x00, 0x00};
constexpr uint8_t NtrxWidthZero[] = {0x40, 0x01, 0x00, 0x00};
constexpr uint8_t NtrxWidthOne[] = {0x40, 0x01, 0x00, 0x01};  // floor(1.112)

int WriteNtrxCopies() {
    char digits[16];
    std::snprintf(digits, sizeof digits, "%02X", static_cast<unsigned>(JobCopies()));
    uint8_t record[sizeof NtrxCopiesHeader + 2];
    std::memcpy(record, NtrxCopiesHeader, sizeof NtrxCopiesHeader);
    std::memcpy(record + sizeof NtrxCopiesHeader, digits, 2);
    return OutWriteBytes(sizeof record, record);
}

int WriteNtrxPrologue() {
    const ModelInfo& model = ModelRow(gCore.currentModel);
    if (NtrxModeRecord(MODE_OPAQUE) < 0) return -1;
    if (model.hasPaperType == 1) {
        const uint8_t* media = PaperTypeRow(gCore.currentModel, gSettings.paperType).ntrxCommand;
        if (media != nullptr && media[0] != 0) {
            // A command whose count runs past its field is not sent.
            const size_t length = 4u + media[3];
            if (length <= NTRX_COMMAND_FIELD && OutWriteBytes(length, media) < 0) return -1;
        }
    }
    if (WriteNtrxCopies() < 0) return -1;
    if (model.hasManualOutput == 1 && (gSettings.jobFlags & JOB_MANUAL_OUTPUT) != 0) {
        if (OutWriteBytes(sizeof NtrxManualOutput, NtrxManualOutput) < 0) return -1;
    }
    if (NtrxWriteDeviceSetup() < 0) return -1;
    if (JobLabelLength() > 0) {
        char label[JOB_LABEL_MAX + 1] = {};
        std::memcpy(label, gJobLabel, JobLabelLength());
        if (NtrxWriteLabel(label) < 0) return -1;
    }
    ComputeJobExtents();
    // A failure inside the pattern and pen definitions shows in the
    // drawing defaults that follow them.
    NtrxDefinePatterns();
    NtrxDefinePens();
    if (NtrxWriteDrawingDefaults() < 0) return -1;
    if (OutWriteBytes(sizeof NtrxWidthZero, NtrxWidthZero) < 0) return -1;
    // Two corner markers: the origin and the far corner of the plot area,
    // both in device units. The extents are device units already: scaling
    // them again would put the far corner at half the area (step factor 1)
    // or beyond it (step factor 4).
    if (NtrxMarker(0, 0) < 0) return -1;
    const int32_t x = gJobExtents.plotExtentX;
    const int32_t y = gJobExtents.plotExtentY;
    if (gGeometry.widthAlongX == 0) {
        if (NtrxMarker(x, y) < 0) return -1;
    } else {
        if (NtrxMarker(y, x) < 0) return -1;
    }
    return OutWriteBytes(sizeof NtrxWidthOne, NtrxWidthOne);
}

int WriteNtrxEpilogue() {
    if (NtrxWriteJobTrailer() < 0) return -1;
    return NtrxModeRecord(MODE_END);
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
