// Opening and closing a printer job: plot command 30, the job header in
// either language, and the closing bytes of plot command 2.

#include "plot/job.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "base/driver_core.h"
#include "base/output_buffer.h"
#include "plot/gl2_encoder.h"
#include "plot/ntrx_encoder.h"
#include "plot/output_language.h"
#include "plot/plot_geometry.h"
#include "plot/plot_state.h"
#include "plot/vector_state.h"
#include "settings/driver_settings.h"
#include "settings/media_tables.h"

JobExtents gJobExtents = {0, 0, 0};

namespace {

// Plot commands 46, 47 and 48 carry this bit when the host itself takes care
// of the serial line: the driver then sends no handshake sequences.
constexpr uint32_t REQUEST_NO_SERIAL_SEQUENCES = 0x40;

// Serial-line handshake sequences, sent outside the job buffer.
constexpr const char* XonXoffSequences[] = {"\x1B.R", "\x1B.I81;0;17:", "\x1B.N10;19:", "\x1B.@;0:"};
constexpr const char* HardwareSequences[] = {"\x1B.R", "\x1B.@;1:"};

// Copies as the job header carries them: the NTRX record has room for two
// hexadecimal digits, and the settings dialog offers 1..99; a stored value
// outside that range is brought to its nearest end, for both languages.
constexpr int32_t COPIES_MIN = 1;
constexpr int32_t COPIES_MAX = 99;

// The NTRX media command is a fixed 60-byte field: 4 header bytes, the
// fourth counting the data bytes that follow.
constexpr int NTRX_COMMAND_FIELD = 60;

// NTRX escape records of the prologue.
constexpr uint8_t NtrxCopiesHeader[] = {0x9B, 0x4E, 0x00, 0x02};  // then two hex digits
constexpr uint8_t NtrxManualOutput[] = {0x9B, 0x62, 0x00, 0x02, 0x00, 0x00};
constexpr uint8_t NtrxWidthZero[] = {0x40, 0x01, 0x00, 0x00};
constexpr uint8_t NtrxWidthOne[] = {0x40, 0x01, 0x00, 0x01};  // floor(1.112)

constexpr int NTRX_MODE_OPAQUE = 2;
constexpr int NTRX_MODE_END = 0;

int32_t JobCopies() {
    if (gSettings.copies < COPIES_MIN) return COPIES_MIN;
    if (gSettings.copies > COPIES_MAX) return COPIES_MAX;
    return gSettings.copies;
}

const ModelInfo& Model() { return ModelRow(gCore.currentModel); }

// The job label, at most JOB_LABEL_MAX characters.
size_t JobLabelLength() { return strnlen(gJobLabel, JOB_LABEL_MAX); }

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

}  // namespace

int WriteRtlPrologue() {
    const ModelInfo& model = Model();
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

namespace {

int WriteNtrxCopies() {
    char digits[16];
    std::snprintf(digits, sizeof digits, "%02X", static_cast<unsigned>(JobCopies()));
    uint8_t record[sizeof NtrxCopiesHeader + 2];
    std::memcpy(record, NtrxCopiesHeader, sizeof NtrxCopiesHeader);
    std::memcpy(record + sizeof NtrxCopiesHeader, digits, 2);
    return OutWriteBytes(sizeof record, record);
}

}  // namespace

int WriteNtrxPrologue() {
    const ModelInfo& model = Model();
    if (NtrxModeRecord(NTRX_MODE_OPAQUE) < 0) return -1;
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

namespace {

// A header extent or margin in device units. A host area beyond any sheet
// is held at 2^28 - 1 units (about 6.7 km), so that the header's sums of an
// extent and two margins stay in int32.
constexpr int32_t JOB_EXTENT_LIMIT = (1 << 28) - 1;
int32_t JobUnits(double v) {
    const int32_t u = ToDeviceUnits(v);
    return u > JOB_EXTENT_LIMIT ? JOB_EXTENT_LIMIT : (u < -JOB_EXTENT_LIMIT ? -JOB_EXTENT_LIMIT : u);
}

}  // namespace

// The products are IEEE double products, rounded to double before the floor
// (a 5 mm margin is 199.99999999999997 steps at 1016 a inch: m = 199).
void ComputeJobExtents() {
    gJobExtents.plotExtentX = JobUnits(std::floor(gGeometry.stepsPerInchX * gGeometry.areaX * gGeometry.coordScale));
    gJobExtents.plotExtentY = JobUnits(std::floor(gGeometry.stepsPerInchY * gGeometry.areaY * gGeometry.coordScale));
    // The four margins are equal: one value serves all sides.
    gJobExtents.marginUnits =
        JobUnits(std::floor(gGeometry.margins[0] * gGeometry.stepsPerInchX) * gGeometry.coordScale);
}

void BeginJob(uint8_t* record) {
    SetImagePending(false);
    PutI16(record, REC_CODE, RESULT_OK);
    BeginVectorJob();
    StartJobLanguage(gSettings, gGeometry);
    JobLanguage().beginJob();
    // A job that was never ended gives its buffer up to the new one.
    OutRelease();
    if (!OutAllocate()) {
        ShowMessage("\n%s", MessageText(Msg::NoJobMemory));
        SetLatch(LATCH_OUTPUT);
        PutI16(record, REC_CODE, RESULT_FAIL);
        return;
    }
    SetHostJobToken(HostJobNotify(30, 1));
    if (WriteJobPrologue() < 0) {
        PutI16(record, REC_CODE, RESULT_FAIL);
        return;
    }
    SetImagePending(false);
}

int WriteJobPrologue() { return JobLanguage().writePrologue(); }

int WriteJobEpilogue() { return JobLanguage().writeEpilogue(); }

int WriteNtrxEpilogue() {
    if (NtrxWriteJobTrailer() < 0) return -1;
    return NtrxModeRecord(NTRX_MODE_END);
}

int WriteRtlEpilogue() {
    // Close any open polyline, pen up, pen 0, advance the page; leave PJL.
    if (OutWriteString(";PUSP0;PG;") < 0) return -1;
    return OutWriteString("\x1B%-12345X\r\n");
}

void ResetJobState() { gJobExtents = {0, 0, 0}; }
