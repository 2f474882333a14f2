// Plot geometry: the plot area, the host step and the device scaling.
#pragma once

#include <cstdint>

constexpr int32_t HOST_STEP_LIMIT = 65532;

struct PlotGeometry {
    double margins[4];     // inches; 1, 2 off the length, 3, 4 off the width
    double areaX, areaY;   // plot area in inches; X along the longer side
    uint8_t widthAlongX;   // 1 when the sheet's width is at least its length
    int32_t stepFactor;    // device units per host step (RTL/GL2): 1, 2, 4, 8, 16 ...
    double stepsPerInchX;  // host steps per inch (equal to Y)
    double stepsPerInchY;
    double coordScale;     // device units per host step
    int32_t shortVectors;  // NTRX: 1 when both sides are under 40.9575 inches
};
extern PlotGeometry gGeometry;

constexpr double SHORT_VECTOR_LIMIT = 40.9575;

void ComputeMargins();
// Margins, custom row length, area, orientation, JOB_LONG_SHEET, step
// factor, coordinate scale and steps per inch, for the current settings.
void ComputePlotGeometry();
int ChooseStepFactor(double areaX, double areaY);
// ShortVectors from the plot area (NTRX+MMR only).
void UpdateShortVectors();

// Request 21 on the record in progress; always 0.
int ConfigurePlot();

// The driver's default settings (model kept), ToneLut rebuilt from them.
void BuildDefaultSettings();

void ResetGeometryState();
