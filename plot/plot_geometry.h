// Plot geometry: the plot area, the host step and the device scaling.
#pragma once

#include <cstdint>

#include "settings/driver_settings.h"
#include "settings/media_tables.h"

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
    double sheetLength;    // inches: the sheet the area was computed for (a custom row's
    double sheetWidth;     // length from the settings), kept beside the constant paper table
};
extern PlotGeometry gGeometry;

constexpr double SHORT_VECTOR_LIMIT = 40.9575;

// The plot area and the steps per inch as the host gives them (plot
// commands 47, 48; 49 clears the area).
void UsePlotArea(double areaX, double areaY);
void UseStepsPerInch(double x, double y);

void ComputeMargins();
// Margins, sheet, area, orientation, JOB_LONG_SHEET, step factor,
// coordinate scale and steps per inch, for the current settings' paper row
// (SheetOfRow).
void ComputePlotGeometry();
// The same for a given sheet.
void ComputePlotGeometryFor(const SheetSize& sheet);
// Device units per inch of the two languages.
constexpr double RTL_STEPS_PER_INCH = 1016.0;
constexpr double NTRX_STEPS_PER_INCH = 800.0;

// The step factor for the larger of the two extents (inches), in the
// settings' language; RtlStepFactor and NtrxStepFactor for one extent.
int ChooseStepFactor(double areaX, double areaY);
int RtlStepFactor(double extent);
int NtrxStepFactor(double extent);
// gGeometry.shortVectors from the plot area, for a language with short
// vectors (NTRX+MMR).
void UpdateShortVectors();

// Request 21 on its record: the settings (stored or defaults), the
// settings dialog, the plot area and steps per inch; always 0.
int ConfigurePlot(uint8_t* record);

// The driver's default settings for the current model row (the settings'
// own BuildDefaultSettings for gCore.currentModel).
void BuildDefaultSettings();

void ResetGeometryState();
