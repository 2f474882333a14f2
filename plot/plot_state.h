// State owned by the plot command dispatcher.
#pragma once

#include <cstdint>

constexpr int32_t IMAGE_PENDING_MARK = 0x5A5A;
constexpr int PAPER_NAME_SIZE = 50;
constexpr int PAPER_NAME_ROWS = 41;

struct PlotCommandState {
    int32_t maxLineType;        // highest line type the host admits; 0 = all solid
    int32_t copiesShown;        // copy count the settings summary prints
    int32_t hostJobToken;       // from HostJobNotify at begin plot; -1 = none
    int32_t imagePending;       // IMAGE_PENDING_MARK while an image waits
    uint32_t requestFlags;      // 32-bit value at offset 5 of plot commands 46, 47, 48
    uint8_t paperNameListPending;  // rebuild the paper list at the next plot command 48
    int32_t paperCount;         // entries of paperNames
    char paperNames[PAPER_NAME_ROWS][PAPER_NAME_SIZE];  // paper names, row 1 first
};
extern PlotCommandState gPlot;

// The paper name of a row counted from 1, or "" when the list has no such entry.
const char* PaperNameEntry(int row);
void RebuildPaperNameList();

// The changes the image handler and the job make.
void SetImagePending(bool pending);    // IMAGE_PENDING_MARK, or 0
void SetHostJobToken(int32_t token);   // HostJobNotify's answer at begin plot

void ResetPlotCommandState();
