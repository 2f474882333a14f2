// Plotter configuration (request 21) and the plot geometry.
//
// The host addresses the sheet in 16-bit host steps, so the step is chosen
// per sheet: the smallest power-of-two multiple of the device unit that
// keeps both plot-area extents within HOST_STEP_LIMIT host steps.

#include "plot/plot_geometry.h"

#include "base/bytes.h"
#include "base/driver_core.h"
#include "base/module_reset.h"
#include "plot/dialog_calls.h"
#include "plot/output_language.h"
#include "settings/driver_settings.h"
#include "settings/media_tables.h"
#include "settings/tone_lut.h"

PlotGeometry gGeometry = {{0, 0, 0, 0}, 0, 0, 0, 1, 0, 0, 0.5, 1, 0, 0};
const ModuleReset RESET_GEOMETRY(ResetGeometryState, __FILE__);

namespace {

// Extents admitted at step factor 1: HOST_STEP_LIMIT steps at 1016 and at
// 800 steps per inch.
constexpr double RTL_UNIT_FACTOR_EXTENT = 64.5;
constexpr double NTRX_UNIT_FACTOR_EXTENT = 81.915;
constexpr int RTL_LARGEST_FACTOR = 16;
// NTRX sheets beyond the three tiers the printer documents keep doubling
// the step so that both extents stay addressable; the cap keeps the factor
// a sane int for any stored custom length.
constexpr int NTRX_FACTOR_CAP = 1 << 20;

// Request 21 reply offsets.
constexpr int R21_AREA_X = 8, R21_AREA_Y = 16, R21_STEPS_X = 24, R21_STEPS_Y = 32;
constexpr int R21_LENGTH = 59;
constexpr int R21_DEFAULTS_WORD = 6;
constexpr int DEFAULTS_REQUESTED = 1;

void WriteFixedReplyWords(uint8_t* rec) {
    PutI16(rec, 40, 395);
    PutI16(rec, 48, (gSettings.deviceFlags & DEV_SERIAL_SEQUENCES) ? 1 : 2);  // handshake
    PutI16(rec, 50, 9600);  // line speed
    PutI16(rec, 52, 0);     // parity none
    PutI16(rec, 54, 8);     // data bits
    PutI16(rec, 56, 1);     // stop bits
    rec[58] = 0;
}

}  // namespace

void ComputeMargins() {
    double m = static_cast<double>(gSettings.margin) * INCHES_PER_MM;
    for (double& margin : gGeometry.margins) margin = m;
}

int RtlStepFactor(double extent) {
    for (int factor = 1; factor < RTL_LARGEST_FACTOR; factor *= 2)
        if (extent <= RTL_UNIT_FACTOR_EXTENT * factor) return factor;
    return RTL_LARGEST_FACTOR;
}

int NtrxStepFactor(double extent) {
    int factor = 1;
    while (extent > NTRX_UNIT_FACTOR_EXTENT * factor && factor < NTRX_FACTOR_CAP) factor *= 2;
    return factor;
}

int ChooseStepFactor(double areaX, double areaY) {
    const double extent = areaX > areaY ? areaX : areaY;
    return SettingsLanguage().chooseStepFactor(extent);
}

void ComputePlotGeometry() {
    ComputePlotGeometryFor(SheetOfRow(gCore.currentModel, gSettings.paperSize, gSettings.customLength));
}

void ComputePlotGeometryFor(const SheetSize& sheet) {
    ComputeMargins();
    gGeometry.sheetLength = sheet.length;
    gGeometry.sheetWidth = sheet.width;
    const double* m = gGeometry.margins;
    if (sheet.width < sheet.length) {
        SetLongSheet(true);
        gGeometry.areaX = (sheet.length - m[1]) - m[0];
        gGeometry.areaY = (sheet.width - m[3]) - m[2];
        gGeometry.widthAlongX = 0;
    } else {
        SetLongSheet(false);
        gGeometry.areaX = (sheet.width - m[3]) - m[2];
        gGeometry.areaY = (sheet.length - m[1]) - m[0];
        gGeometry.widthAlongX = 1;
    }
    gGeometry.stepFactor = ChooseStepFactor(gGeometry.areaX, gGeometry.areaY);
    const double factor = static_cast<double>(gGeometry.stepFactor);
    const OutputLanguage& language = SettingsLanguage();
    gGeometry.stepsPerInchX = language.stepsPerInch / factor;
    gGeometry.coordScale = factor * language.coordScalePerFactor;
    gGeometry.stepsPerInchY = gGeometry.stepsPerInchX;
}

void UsePlotArea(double areaX, double areaY) {
    gGeometry.areaX = areaX;
    gGeometry.areaY = areaY;
}

void UseStepsPerInch(double x, double y) {
    gGeometry.stepsPerInchX = x;
    gGeometry.stepsPerInchY = y;
}

void UpdateShortVectors() {
    if (!SettingsLanguage().hasShortVectors) return;
    gGeometry.shortVectors = (gGeometry.areaX < SHORT_VECTOR_LIMIT && gGeometry.areaY < SHORT_VECTOR_LIMIT) ? 1 : 0;
}

void BuildDefaultSettings() { BuildDefaultSettings(gCore.currentModel); }

int ConfigurePlot(uint8_t* rec) {
    bool useStored = false;
    if (GetI16(rec, R21_DEFAULTS_WORD) != DEFAULTS_REQUESTED && gSettings.model == gCore.currentModel) {
        uint8_t block[SETTINGS_SIZE];
        if (HostReadSettings(block) == 0) {
            AdoptStoredSettings(block);
            useStored = true;
        }
    }
    if (!useStored) BuildDefaultSettings();
    RepairStoredIndexes(gCore.currentModel);
    WriteFixedReplyWords(rec);
    ShowSettingsDialog();
    PutI16(rec, REC_WORD2, R21_LENGTH);
    ComputePlotGeometry();
    PutF64(rec, R21_AREA_X, gGeometry.areaX);
    PutF64(rec, R21_AREA_Y, gGeometry.areaY);
    PutF64(rec, R21_STEPS_X, gGeometry.stepsPerInchX);
    PutF64(rec, R21_STEPS_Y, gGeometry.stepsPerInchY);
    PutI16(rec, 42, 255);
    PutI16(rec, 44, 1);
    PutI16(rec, 46, 7);
    RebuildToneLut(gSettings.toneCurve);
    return 0;
}

void ResetGeometryState() { gGeometry = {{0, 0, 0, 0}, 0, 0, 0, 1, 0, 0, 0.5, 1, 0, 0}; }
