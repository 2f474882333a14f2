// The plot command entry point: finds the command in PlotCommands (code,
// latch policy, handler), lets PassesLatch answer for a command the error
// latch stops, and hands the command to the operation of the job's output
// language (JobLanguage()) or answers it here.

#include <array>
#include <cstdio>
#include <cstring>

#include "plot/dispatcher.h"

#include "base/driver_core.h"
#include "base/output_buffer.h"
#include "plot/dialog_calls.h"
#include "plot/image_handler.h"
#include "plot/job.h"
#include "plot/output_language.h"
#include "plot/plot_geometry.h"
#include "plot/plot_state.h"
#include "plot/request_handler.h"
#include "plot/vector_state.h"
#include "settings/driver_settings.h"
#include "settings/media_tables.h"
#include "settings/tone_lut.h"

namespace {

// Plot command codes.
enum class PlotCode : int16_t {
    EndPlot = 2,
    Move = 3,
    Draw = 4,
    SelectPen = 5,
    LineType = 7,
    PenUp = 8,
    Abort = 9,
    Legend = 15,
    LoadSettings = 29,
    BeginPlot = 30,
    Summary = 31,
    PolygonInRecord = 33,
    LineTypeLimit = 36,
    PenWidth = 41,
    LineTypeLimitAndModel = 43,
    ConfigDialog = 46,
    SetPlotArea = 47,
    PlotAreaAndPapers = 48,
    Initialise = 49,
    LoadMessages = 50,
    Image = 52,
    PolygonByAddress = 54,
};

// Field offsets.
constexpr int OFF_X = 4, OFF_Y = 6;          // moves and draws: unsigned words
constexpr int OFF_VALUE = 4;                 // pen, line type, limit: a word
constexpr int OFF_WIDTH = 4;                 // pen width: double, inches
constexpr int OFF_MODEL_LIMIT = 8;           // plot command 43: byte
constexpr int OFF_HOST_VERSION = 4;          // plot command 29: word
constexpr int OFF_HOST_WINDOW = 11;          // plot command 29: 32-bit value
constexpr int OFF_HOST_VERSION_HIGH = 6;     // plot command 29: word after the answered version, 0
constexpr int OFF_REQUEST_FLAGS = 5;         // plot commands 46, 47, 48: 32-bit value
constexpr int OFF_AREA_X = 9, OFF_AREA_Y = 17;          // requested (or written) area
constexpr int OFF_MAX_X = 25, OFF_MAX_Y = 33;           // the maximum area
constexpr int OFF_STEPS_X = 41, OFF_STEPS_Y = 49;       // steps per inch
constexpr int OFF_MAX_TEXT = 73;                         // "MAX" and a zero byte
constexpr int OFF_POLY33_PEN = 6, OFF_POLY33_COUNT = 10, OFF_POLY33_POINTS = 12;
constexpr int OFF_POLY54_PEN = 4, OFF_POLY54_COUNT = 6, OFF_POLY54_LIST = 8;

// A vertex list inside the host's record holds at most (2056 - 12) / 4
// pairs.
constexpr int32_t POLY33_MAX_VERTICES = (HOST_RECORD_SIZE - OFF_POLY33_POINTS) / 4;

constexpr int16_t HOST_VERSION_MIN = 3;
constexpr int32_t COPIES_LIMIT = 99;
constexpr int COMPOSED_SIZE = SHOW_MESSAGE_SIZE;

const ModelInfo& Model() { return ModelRow(gCore.currentModel); }

void SetCode(uint8_t* record, int16_t code) { PutI16(record, REC_CODE, code); }

// The model index of the settings as the current model row; an index the
// table does not hold makes its only row current.
void AdoptSettingsModel() {
    SetCurrentModel((gSettings.model >= 0 && gSettings.model < MODEL_COUNT) ? gSettings.model : 0);
}

void PutMaxText(uint8_t* record) { std::memcpy(record + OFF_MAX_TEXT, "MAX", 4); }

// A composed summary line: formatted first, then shown as text, never as a
// format of its own.
void ShowComposed(const char* label, const char* value) {
    char line[COMPOSED_SIZE];
    std::snprintf(line, sizeof line, "\n %s%s ", label, value);
    ShowMessage("%s", line);
}

// ---- Vector and attribute commands ------------------------------------------------

// A negative result answers -1; otherwise the code word stays as it is.
void Answer(uint8_t* record, int result) {
    if (result < 0) SetCode(record, RESULT_FAIL);
}

uint16_t FieldX(const uint8_t* record) { return GetU16(record, OFF_X); }
uint16_t FieldY(const uint8_t* record) { return GetU16(record, OFF_Y); }

void SelectPenCommand(uint8_t* record) {
    const uint16_t pen = GetU16(record, OFF_VALUE);
    Answer(record, JobLanguage().selectPen(pen));
}

void LineTypeCommand(uint8_t* record) {
    const uint16_t type = GetU16(record, OFF_VALUE);
    Answer(record, JobLanguage().setLineType(type));
}

void PenUpCommand(uint8_t* record) { Answer(record, JobLanguage().penUp()); }

void PenWidthCommand(uint8_t* record) {
    SetCode(record, RESULT_OK);
    const double inches = GetF64(record, OFF_WIDTH);
    Answer(record, JobLanguage().setPenWidth(inches));
}

int FillPolygon(int16_t pen, int32_t count, const uint16_t* points) {
    return JobLanguage().fillPolygon(pen, count, points);
}

void FinishPolygon(uint8_t* record, int result) {
    SetCode(record, static_cast<int16_t>(result < 0 ? RESULT_FAIL : RESULT_OK));
    // The polygon may leave another pen selected: the next move selects
    // the current pen again.
    if (result == 0) RequestPenReselect();
}

void PolygonInRecord(uint8_t* record) {
    const int32_t count = GetI16(record, OFF_POLY33_COUNT);
    if (count <= 1) return;
    // More pairs than the record holds would be read beyond it.
    if (count > POLY33_MAX_VERTICES) {
        SetCode(record, RESULT_FAIL);
        return;
    }
    const int16_t pen = GetI16(record, OFF_POLY33_PEN);
    const auto* points = reinterpret_cast<const uint16_t*>(record + OFF_POLY33_POINTS);
    FinishPolygon(record, FillPolygon(pen, count, points));
}

void PolygonByAddress(uint8_t* record) {
    const int32_t count = GetI16(record, OFF_POLY54_COUNT);
    if (count <= 1) return;
    const auto* points = static_cast<const uint16_t*>(GetPtr(record, OFF_POLY54_LIST));
    if (points == nullptr) {
        SetCode(record, RESULT_FAIL);
        return;
    }
    const int16_t pen = GetI16(record, OFF_POLY54_PEN);
    FinishPolygon(record, FillPolygon(pen, count, points));
}

// ---- Job commands ----------------------------------------------------------------

// The job gets its epilogue when something was drawn, and whenever any of
// its bytes already reached the host (an image's framing, a full buffer):
// the printer is never left inside a job. A job that lost bytes gets
// nothing more, and its end answers -1, as does the end of a job the host
// holds a part of while the latch is set.
void EndPlot(uint8_t* record) {
    SetVectorState(VS_CLOSED);
    if (!LatchSet() && !OutJobLostBytes() && (gVec.plotDrawn || OutJobReachedHost())) {
        SetPlotDrawn(false);
        WriteJobEpilogue();  // a failure shows in the flush
        gPlot.copiesShown = 1;
        if (OutHeldBytes() > 0 && !LatchSet()) OutFlush();
    }
    if (OutJobLostBytes() || (LatchSet() && OutJobReachedHost())) SetCode(record, RESULT_FAIL);
    OutRelease();  // unsent bytes are dropped
    EndJobLanguage();
    // The token stays: a second end plot notifies again.
    if (gPlot.hostJobToken >= 0) HostJobNotify(gPlot.hostJobToken, 1);
}

void Abort(uint8_t*) {
    if (!LatchSet()) SetLatch(LATCH_OUTPUT);
    gPlot.copiesShown = 1;
    SetPlotDrawn(false);
}

void Initialise(uint8_t* record) {
    gPlot.paperNameListPending = 1;
    gPlot.hostJobToken = -1;
    ClearLatch();
    InitialiseVectors();
    UsePlotArea(0, 0);
    OutRelease();
    EndJobLanguage();
    CheckHost(record);
}

void LoadSettings(uint8_t* record) {
    SetCode(record, RESULT_OK);
    if (GetI16(record, OFF_HOST_VERSION) < HOST_VERSION_MIN) {
        ShowErrorMessage(Msg::BadVersion);
        SetLatch(LATCH_CONFIG);
        SetCode(record, RESULT_FAIL);
        return;
    }
    uint8_t stored[SETTINGS_SIZE] = {};
    if (HostReadSettings(stored) != 0) {
        ShowErrorMessage(Msg::SettingsNotFound);
        SetLatch(LATCH_CONFIG);
        SetCode(record, RESULT_FAIL);
        return;
    }
    AdoptStoredSettings(stored);
    AdoptSettingsModel();
    LimitCopies(COPIES_LIMIT);
    gPlot.copiesShown = gSettings.copies;
    PutI16(record, OFF_HOST_VERSION, 3);
    PutI16(record, OFF_HOST_VERSION_HIGH, 0);
    SetHostWindow(GetU32(record, OFF_HOST_WINDOW));
    ClearJobLabel();
    RebuildToneLut(gSettings.toneCurve);
}

// ---- Messages ------------------------------------------------------------------------

void ShowLegend(uint8_t*) {
    ShowMessage("\n%s", MessageText(Msg::LegendSolid));
    // A line break, 16 blanks and the type number, then its dash pattern.
    for (int type = 1; type <= 7; ++type) {
        ShowMessage("\n                %d%s", type, MessageText(static_cast<int>(Msg::LegendFirstPattern) + type - 1));
    }
    ShowMessage("\n");
}

Msg ResolutionSlot() {
    switch (gSettings.jobFlags & JOB_RES_MASK) {
        case JOB_RES_600: return Msg::SummaryRes600;
        case JOB_RES_400: return Msg::SummaryRes400;
        case JOB_RES_300: return Msg::SummaryRes300;
        default: return Msg::SummaryRes200;
    }
}

void ShowSummary(uint8_t*) {
    const ModelInfo& model = Model();
    const int modelRow = gCore.currentModel;
    ShowMessage(" %s", MessageText(Msg::SummaryPlotter));
    ShowMessage("%s", model.name);
    if (model.hasPaperType == 1) {
        const PaperType& type = PaperTypeRow(modelRow, gSettings.paperType);
        const char* label = type.*SettingsLanguage().paperTypeLabel;
        ShowComposed(MessageText(Msg::SummaryPaperType), label != nullptr ? label : "");
    }
    ShowComposed(MessageText(Msg::SummaryPaperSize), PaperNameEntry(gSettings.paperSize));
    ShowMessage("\n %s", MessageText(SettingsLanguage().summaryName));
    if (model.hasFinisher == 1) {
        ShowComposed(MessageText(Msg::SummaryProgram), FinisherProgramRow(modelRow, gSettings.finisherProgram).label);
        if (gSettings.finisherProgram != 0) {
            ShowComposed(MessageText(Msg::SummaryMargin), FinisherMarginRow(modelRow, gSettings.finisherMargin).label);
            ShowComposed(MessageText(Msg::SummaryBin), OutputBinRow(modelRow, gSettings.outputBin).label);
        }
    }
    if (model.hasRedPrint == 1) {
        const bool red = (gSettings.jobFlags & JOB_RED_PRINT) != 0;
        ShowMessage("\n %s", MessageText(red ? Msg::SummaryRedPrint : Msg::SummaryNoRedPrint));
    }
    if (model.hasManualOutput == 1) {
        const bool manual = (gSettings.jobFlags & JOB_MANUAL_OUTPUT) != 0;
        ShowMessage("\n %s", MessageText(manual ? Msg::SummaryManualOutput : Msg::SummaryNoManualOutput));
    }
    const bool halftone = (gSettings.deviceFlags & DEV_HALFTONE_FILL) != 0;
    ShowMessage("\n %s", MessageText(halftone ? Msg::SummaryHalftoneFill : Msg::SummarySolidFill));
    ShowMessage("\n %s", MessageText(Msg::SummaryResolution));
    ShowMessage("%s", MessageText(ResolutionSlot()));  // continues the line
    char line[COMPOSED_SIZE];
    std::snprintf(line, sizeof line, "\n %s%2d ", MessageText(Msg::SummaryCopies), static_cast<int>(gPlot.copiesShown));
    ShowMessage("%s", line);
    ShowMessage("\n %s", MessageText(Msg::SummaryPort));
    ShowMessage("%s", MessageText(Msg::SummaryParallel));
    ShowMessage("\n");
}

// ---- Settings and plot area ------------------------------------------------------------

void WriteArea(uint8_t* record, int offX, int offY, double x, double y) {
    PutF64(record, offX, x);
    PutF64(record, offY, y);
}

void ConfigDialog(uint8_t* record) {
    SetCode(record, RESULT_OK);
    PutU8(record, REC_REPLY_MARK, REPLY_MARK);
    PutU8(record, REC_REPLY_MARK_HIGH, 0);
    gPlot.requestFlags = GetU32(record, OFF_REQUEST_FLAGS);
    ShowConfigDialog();  // confirmed changes land in the settings
    ComputePlotGeometry();
    WriteArea(record, OFF_AREA_X, OFF_AREA_Y, gGeometry.areaX, gGeometry.areaY);
    WriteArea(record, OFF_MAX_X, OFF_MAX_Y, gGeometry.areaX, gGeometry.areaY);
    WriteArea(record, OFF_STEPS_X, OFF_STEPS_Y, gGeometry.stepsPerInchX, gGeometry.stepsPerInchY);
    PutMaxText(record);
    SetCode(record, RESULT_AREA);
    uint8_t stored[SETTINGS_SIZE];
    PackSettings(gSettings, stored);
    if (HostWriteSettings(stored) != 0) {
        ShowErrorMessage(Msg::SettingsNotStored);
        SetLatch(LATCH_CONFIG);
        SetCode(record, RESULT_FAIL);
    }
}

void SetPlotArea(uint8_t* record) {
    UsePlotArea(GetF64(record, OFF_AREA_X), GetF64(record, OFF_AREA_Y));
    UpdateShortVectors();
    PutU8(record, REC_REPLY_MARK, REPLY_MARK);
    gPlot.requestFlags = GetU32(record, OFF_REQUEST_FLAGS);
}

void PlotAreaAndPapers(uint8_t* record) {
    SetCode(record, RESULT_OK);
    gPlot.requestFlags = GetU32(record, OFF_REQUEST_FLAGS);
    if (!gPlot.paperNameListPending) return;
    gPlot.paperNameListPending = 0;
    RebuildPaperNameList();
    PutU8(record, REC_REPLY_MARK, REPLY_MARK);
    PutU8(record, REC_REPLY_MARK_HIGH, 0);
    // A paper row the list does not hold becomes the first row.
    KeepPaperRowWithin(gPlot.paperCount);
    ComputePlotGeometry();
    const double maxX = gGeometry.areaX;
    const double maxY = gGeometry.areaY;
    WriteArea(record, OFF_MAX_X, OFF_MAX_Y, maxX, maxY);
    // A request at least as large as the maximum gets the maximum; a smaller
    // (or partly larger) one stays as the host sent it.
    if (maxX <= GetF64(record, OFF_AREA_X) && maxY <= GetF64(record, OFF_AREA_Y)) {
        WriteArea(record, OFF_AREA_X, OFF_AREA_Y, maxX, maxY);
        PutMaxText(record);
    }
    UsePlotArea(GetF64(record, OFF_AREA_X), GetF64(record, OFF_AREA_Y));
    UseStepsPerInch(GetF64(record, OFF_STEPS_X), GetF64(record, OFF_STEPS_Y));
    UpdateShortVectors();
    SetCode(record, RESULT_AREA);
}

// ---- The command table ----------------------------------------------------------------

void LineTypeLimit(uint8_t* record) { gPlot.maxLineType = GetI16(record, OFF_VALUE); }

void LineTypeLimitAndModel(uint8_t* record) {
    AdoptSettingsModel();
    gPlot.maxLineType = GetU8(record, OFF_MODEL_LIMIT);
}

void LoadMessagesCommand(uint8_t*) { LoadMessages(); }

// A move or a draw: the job language's point operation on the record's x
// and y. The operation is a template argument, so that the table below
// holds plain handlers only.
template <int (*OutputLanguage::*operation)(uint32_t x, uint32_t y)>
void PointCommand(uint8_t* record) {
    Answer(record, (JobLanguage().*operation)(FieldX(record), FieldY(record)));
}

// A code that names no plot command: the record stays untouched.
void NotACommand(uint8_t*) {}

struct PlotCommand {
    PlotCode code;
    LatchPolicy whileLatched;
    void (*handle)(uint8_t* record);
};

// Every plot command: its code, what it does while the error latch is set,
// and its handler.
constexpr PlotCommand PlotCommands[] = {
    {PlotCode::EndPlot, LatchPolicy::Runs, EndPlot},
    {PlotCode::Move, LatchPolicy::Runs, PointCommand<&OutputLanguage::move>},
    {PlotCode::Draw, LatchPolicy::Runs, PointCommand<&OutputLanguage::draw>},
    {PlotCode::SelectPen, LatchPolicy::Runs, SelectPenCommand},
    {PlotCode::LineType, LatchPolicy::Runs, LineTypeCommand},
    {PlotCode::PenUp, LatchPolicy::Runs, PenUpCommand},
    {PlotCode::Abort, LatchPolicy::Runs, Abort},
    {PlotCode::Legend, LatchPolicy::Runs, ShowLegend},
    {PlotCode::LoadSettings, LatchPolicy::AnswersFail, LoadSettings},
    {PlotCode::BeginPlot, LatchPolicy::AnswersFail, BeginJob},
    {PlotCode::Summary, LatchPolicy::Runs, ShowSummary},
    {PlotCode::PolygonInRecord, LatchPolicy::AnswersOk, PolygonInRecord},
    {PlotCode::LineTypeLimit, LatchPolicy::Runs, LineTypeLimit},
    {PlotCode::PenWidth, LatchPolicy::Runs, PenWidthCommand},
    {PlotCode::LineTypeLimitAndModel, LatchPolicy::Runs, LineTypeLimitAndModel},
    {PlotCode::ConfigDialog, LatchPolicy::AnswersFail, ConfigDialog},
    {PlotCode::SetPlotArea, LatchPolicy::AnswersFail, SetPlotArea},
    {PlotCode::PlotAreaAndPapers, LatchPolicy::AnswersFail, PlotAreaAndPapers},
    {PlotCode::Initialise, LatchPolicy::Runs, Initialise},
    {PlotCode::LoadMessages, LatchPolicy::Runs, LoadMessagesCommand},
    {PlotCode::Image, LatchPolicy::Runs, AcceptImage},
    {PlotCode::PolygonByAddress, LatchPolicy::AnswersOk, PolygonByAddress},
};

// The table by code, for a lookup in constant time. Every slot is written:
// a code without a command gets NotACommand, which the latch does not stop
// (it answers nothing either way).
constexpr int PLOT_CODE_LIMIT = 64;
constexpr std::array<PlotCommand, PLOT_CODE_LIMIT> PlotCommandByCode = [] {
    std::array<PlotCommand, PLOT_CODE_LIMIT> byCode{};
    for (int code = 0; code < PLOT_CODE_LIMIT; ++code) {
        byCode[code] = {static_cast<PlotCode>(code), LatchPolicy::Runs, NotACommand};
    }
    for (const PlotCommand& c : PlotCommands) byCode[static_cast<int>(c.code)] = c;
    return byCode;
}();

// Each slot holds its own code's entry: a command's, or one that the latch
// lets through to NotACommand. (Function addresses are not compared here:
// a sanitizer build does not fold them.)
constexpr bool EverySlotNamesItsCode() {
    for (int code = 0; code < PLOT_CODE_LIMIT; ++code) {
        const PlotCommand& slot = PlotCommandByCode[code];
        if (static_cast<int>(slot.code) != code) return false;
        bool listed = false;
        for (const PlotCommand& c : PlotCommands) listed = listed || static_cast<int>(c.code) == code;
        if (!listed && slot.whileLatched != LatchPolicy::Runs) return false;
    }
    return true;
}
static_assert(EverySlotNamesItsCode());

}  // namespace

void WF_CDECL HandlePlotCommand(uint8_t* record) {
    if (record == nullptr) return;  // no record, no command
    gCore.requestInProgress = record;
    const bool latchWasClear = !LatchSet();
    const int code = GetI16(record, REC_CODE);
    // A stored image is drawn before whatever command follows it.
    if (gPlot.imagePending == IMAGE_PENDING_MARK) DrawPendingImage();

    // Any other code is not a plot command: the record stays untouched.
    if (code >= 0 && code < PLOT_CODE_LIMIT) {
        const PlotCommand& command = PlotCommandByCode[code];
        if (PassesLatch(command.whileLatched, record)) command.handle(record);
    }
    // The command during which the job's output failed (a host write of an
    // image drawn at its start, or of its own flush) answers -1, whatever
    // part of it failed; an abort latches the output but fails nothing.
    if (latchWasClear && gCore.errorLatch == LATCH_OUTPUT && code != static_cast<int>(PlotCode::Abort)) {
        SetCode(record, RESULT_FAIL);
    }
    gCore.requestInProgress = nullptr;
}
