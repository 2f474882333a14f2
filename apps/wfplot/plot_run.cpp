// The host's side of a plot of a drawing script.
#include "apps/wfplot/plot_run.h"

#include <cstdio>
#include <string>
#include <vector>

#include "base/bytes.h"
#include "host/image_source.h"
#include "apps/wfplot/dialog_answers.h"

namespace {

// Plot command fields.
constexpr int P_VALUE = 4;           // pen, line type, limit: a word
constexpr int P_X = 4, P_Y = 6;       // moves and draws
constexpr int P29_HOST_VERSION = 4;
constexpr int P49_CALLER = 4, P49_VERSION = 7, P49_RESULT = 10;
constexpr int P29_HOST_WINDOW = 11;
constexpr int P46_FLAGS = 5;
constexpr int P48_FLAGS = 5, P48_WANT_X = 9, P48_WANT_Y = 17, P48_STEPS_X = 41, P48_STEPS_Y = 49;
constexpr int P41_WIDTH = 4;
constexpr int P33_PEN = 6, P33_COUNT = 10, P33_PAIRS = 12;
constexpr int P54_PEN = 4, P54_COUNT = 6, P54_LIST = 8;

constexpr double LARGEST_AREA = 1.0e9;        // inches: more than any sheet, so the driver answers "MAX"


// The driver's message boxes, printed on stderr once each as they come,
// unless the run keeps quiet.
void PrintWarningBoxes(const PlotRun& run) {
    if (run.printBoxes) PrintDialogBoxes();
}

// One plot command; false (with the failure noted) when it answered -1.
bool Send(PlotRun& run, std::vector<uint8_t>& rec, int line = 0) {
    const int code = GetI16(rec.data(), REC_CODE);
    const int16_t result = CallPlot(run.host, rec);
    PrintWarningBoxes(run);  // an image is drawn at the start of the command after it
    if (result != RESULT_FAIL) return true;
    run.failure = (line > 0 ? run.drawing.name + ":" + std::to_string(line) + ": " : std::string()) +
                  "plot command " + std::to_string(code) + " answered -1";
    return false;
}

bool SendSimple(PlotRun& run, int code, int line) {
    std::vector<uint8_t> rec = MakePlotCommand(code);
    return Send(run, rec, line);
}

bool SendWord(PlotRun& run, int code, int word, int line) {
    std::vector<uint8_t> rec = MakePlotCommand(code);
    PutI16(rec.data(), P_VALUE, word);
    return Send(run, rec, line);
}

bool SendPoint(PlotRun& run, int code, uint16_t x, uint16_t y, int line) {
    std::vector<uint8_t> rec = MakePlotCommand(code);
    PutU16(rec.data(), P_X, x);
    PutU16(rec.data(), P_Y, y);
    return Send(run, rec, line);
}

// Vertices in the record (plot command 33) while they fit, else by address
// (plot command 54).
bool SendPolygon(PlotRun& run, const DrawingCommand& cmd) {
    const int count = static_cast<int>(cmd.steps.size() / 2);
    std::vector<uint8_t> rec = MakePlotCommand(33);
    if (P33_PAIRS + 4 * count <= static_cast<int>(rec.size())) {
        PutI16(rec.data(), P33_PEN, cmd.number);
        PutI16(rec.data(), P33_COUNT, count);
        for (int i = 0; i < count; ++i) {
            PutU16(rec.data(), P33_PAIRS + 4 * i, cmd.steps[2 * i]);
            PutU16(rec.data(), P33_PAIRS + 4 * i + 2, cmd.steps[2 * i + 1]);
        }
        return Send(run, rec, cmd.line);
    }
    std::vector<uint8_t> list(static_cast<size_t>(4 * count));
    for (int i = 0; i < count; ++i) {
        PutU16(list.data(), 4 * i, cmd.steps[2 * i]);
        PutU16(list.data(), 4 * i + 2, cmd.steps[2 * i + 1]);
    }
    rec = MakePlotCommand(54);
    PutI16(rec.data(), P54_PEN, cmd.number);
    PutI16(rec.data(), P54_COUNT, count);
    PutPtr(rec.data(), P54_LIST, list.data());
    return Send(run, rec, cmd.line);
}

bool SendDrawingCommand(PlotRun& run, const DrawingCommand& cmd) {
    switch (cmd.op) {
        case DrawOp::Move: return SendPoint(run, 3, cmd.steps[0], cmd.steps[1], cmd.line);
        case DrawOp::Draw:
            for (size_t i = 0; i + 1 < cmd.steps.size(); i += 2)
                if (!SendPoint(run, 4, cmd.steps[i], cmd.steps[i + 1], cmd.line)) return false;
            return true;
        case DrawOp::PenUp: return SendSimple(run, 8, cmd.line);
        case DrawOp::Pen: return SendWord(run, 5, cmd.number, cmd.line);
        case DrawOp::LineType: return SendWord(run, 7, cmd.number, cmd.line);
        case DrawOp::Width: {
            std::vector<uint8_t> rec = MakePlotCommand(41);
            PutF64(rec.data(), P41_WIDTH, cmd.widthInches);
            return Send(run, rec, cmd.line);
        }
        case DrawOp::Polygon: return SendPolygon(run, cmd);
        case DrawOp::Legend: return SendSimple(run, 15, cmd.line);
        case DrawOp::Summary: return SendSimple(run, 31, cmd.line);
        case DrawOp::Abort: return SendSimple(run, 9, cmd.line);
        case DrawOp::Image: {
            PlacedImage spec;
            spec.path = cmd.file;
            spec.x0 = cmd.steps[0];
            spec.y0 = cmd.steps[1];
            spec.x1 = cmd.steps[2];
            spec.y1 = cmd.steps[3];
            spec.transparent = cmd.transparent;
            spec.colour = cmd.number;
            spec.endAfterLines = cmd.endAfterLines;
            spec.failLine = cmd.failLine;
            if (HostPlaceImage(run.host, spec)) return true;
            run.failure = run.drawing.name + ":" + std::to_string(cmd.line) + ": image " + cmd.file +
                          " could not be placed";
            return false;
        }
    }
    return true;
}

}  // namespace

// The host's side of a plot, from the job reset to the end of the plot.
// False with run.failure set at the first refusal; once the job is open,
// the plot is ended all the same.
bool PlotDrawing(PlotRun& run, int maxLineType, double stepsPerInch) {
    std::vector<uint8_t> rec = MakePlotCommand(49);
    PutI16(rec.data(), P49_CALLER, 1);
    PutU8(rec.data(), P49_VERSION, 2);
    if (!Send(run, rec)) return false;
    if (GetI16(rec.data(), P49_RESULT) < 0) {
        run.failure = "plot command 49: the driver refused this host";
        return false;
    }
    if (!SendWord(run, 36, maxLineType, 0)) return false;

    rec = MakePlotCommand(29);
    PutI16(rec.data(), P29_HOST_VERSION, 3);
    PutU32(rec.data(), P29_HOST_WINDOW, HostWindowHandle());
    if (!Send(run, rec)) return false;

    rec = MakePlotCommand(46);
    PutU32(rec.data(), P46_FLAGS, 0);
    if (!Send(run, rec)) return false;

    rec = MakePlotCommand(48);
    PutU32(rec.data(), P48_FLAGS, 0);
    PutF64(rec.data(), P48_WANT_X, LARGEST_AREA);
    PutF64(rec.data(), P48_WANT_Y, LARGEST_AREA);
    PutF64(rec.data(), P48_STEPS_X, stepsPerInch);
    PutF64(rec.data(), P48_STEPS_Y, stepsPerInch);
    if (!Send(run, rec)) return false;

    if (!SendSimple(run, 30, 0)) return false;
    bool ok = true;
    for (const DrawingCommand& cmd : run.drawing.commands)
        if (!(ok = SendDrawingCommand(run, cmd))) break;
    const bool ended = SendSimple(run, 2, 0);
    return ok && ended;
}

