// The host's side of a plot of a drawing script: the job reset, the plot
// set-up commands, the drawing's commands and the end of the plot, through
// an emulator whose driver is loaded and configured.
#pragma once

#include <string>

#include "host/host_emulator.h"
#include "apps/wfplot/drawing.h"

struct PlotRun {
    HostEmulator& host;
    const Drawing& drawing;  // resolved to host steps
    std::string failure;     // what went wrong, for the message
    bool printBoxes = true;  // print the driver's message boxes on stderr (Linux)
};

// Plot commands 49, 36 (maxLineType), 29, 46, 48 (the largest area at
// stepsPerInch), 30, the drawing's commands and 2. False with run.failure
// set at the first command answered -1 (or an image that could not be
// placed); once the job is open, the plot is ended all the same.
bool PlotDrawing(PlotRun& run, int maxLineType, double stepsPerInch);
