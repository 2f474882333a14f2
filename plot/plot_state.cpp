// State of the plot command dispatcher and the paper name list.

#include "plot/plot_state.h"

#include <cstring>

#include "base/driver_core.h"
#include "base/module_reset.h"
#include "base/output_buffer.h"
#include "plot/vector_state.h"
#include "settings/media_tables.h"

namespace {

constexpr PlotCommandState PlotStateAtLoad = {
    .maxLineType = 0,  // every line type solid until the host sets a limit
    .copiesShown = 1,
    .hostJobToken = -1,
    .imagePending = 0,
    .requestFlags = 0,
    .paperNameListPending = 0,
    .paperCount = 0,
    .paperNames = {},
};

}  // namespace

PlotCommandState gPlot = PlotStateAtLoad;
const ModuleReset RESET_PLOT_COMMANDS(ResetPlotCommandState, __FILE__);

const char* PaperNameEntry(int row) {
    if (row < 1 || row > gPlot.paperCount || row > PAPER_NAME_ROWS) return "";
    return gPlot.paperNames[row - 1];
}

// Copies the current model's paper names, row 1 up to the first row with an
// empty name, into consecutive entries. A name longer than an entry is cut.
void RebuildPaperNameList() {
    std::memset(gPlot.paperNames, 0, sizeof gPlot.paperNames);
    int count = 0;
    for (int row = 1; row <= PAPER_NAME_ROWS; ++row) {
        const PaperSize* paper = PaperSizeRow(gCore.currentModel, row);
        if (paper == nullptr || paper->name == nullptr || paper->name[0] == '\0') break;
        std::strncpy(gPlot.paperNames[count], paper->name, PAPER_NAME_SIZE - 1);
        ++count;
    }
    gPlot.paperCount = count;
}

void SetImagePending(bool pending) { gPlot.imagePending = pending ? IMAGE_PENDING_MARK : 0; }

void SetHostJobToken(int32_t token) { gPlot.hostJobToken = token; }

void ResetPlotCommandState() { gPlot = PlotStateAtLoad; }

void JobOutputDiscarded() {
    SetPlotDrawn(false);
    gPlot.copiesShown = 1;
}
