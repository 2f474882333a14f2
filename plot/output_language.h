// The job's output language: every operation whose bytes differ between
// RTL/GL2 (PJL, HP-GL/2 and HP-RTL) and NTRX+MMR, as one table each
// (Gl2Language in plot/gl2_language.cpp, NtrxLanguage in
// plot/ntrx_language.cpp).
//
// A job's language is chosen once, when plot command 30 begins it, and
// holds until the job ends; outside a job the language of the current
// settings (JOB_NTRX) serves. So do the settings and the plot geometry the
// job's prologue announced (JobSettings, JobGeometry): settings read, made
// or edited during the job take effect with the next job.
#pragma once

#include <cstdint>

#include "base/driver_core.h"
#include "plot/plot_geometry.h"
#include "raster/raster_bands.h"
#include "settings/driver_settings.h"
#include "settings/media_tables.h"

struct ImageDrawing;  // plot/image_handler.h

struct OutputLanguage {
    // ---- Vector operations: each answers 0, or a negative failure.
    int (*move)(uint32_t x, uint32_t y);
    int (*draw)(uint32_t x, uint32_t y);
    int (*penUp)();
    int (*selectPen)(uint16_t pen);
    int (*setLineType)(uint16_t type);
    int (*setPenWidth)(double inches);
    // points: count (x, y) pairs of unsigned 16-bit host steps.
    int (*fillPolygon)(int16_t pen, int32_t count, const uint16_t* points);

    // ---- The job.
    // The language's own state at the start of a job, before the prologue.
    void (*beginJob)();
    int (*writePrologue)();  // 0, or -1 when a write failed
    int (*writeEpilogue)();  // 0, or -1 when a write failed

    // ---- Images.
    const RasterFraming* rasterFraming;
    // Fills d.resCode and d.dpi for the resolution bits jobFlags.
    void (*chooseResolution)(ImageDrawing& d, uint16_t jobFlags);
    // The lines and pixels per line at host resolution (nx along x, ny
    // along y), untruncated to any range; false when the request's source
    // size cannot give any.
    bool (*pixelCounts)(const ImageDrawing& d, const uint8_t* request, double& nx, double& ny);
    // The first line asked from the host.
    int32_t (*firstImageLine)(const ImageDrawing& d);
    // Into the output buffer before it is flushed for the image.
    void (*beforeImage)();
    // The transparency command, straight to the host.
    void (*writeTransparency)(bool transparent);
    // The image's placement: straight to the host, or the raster position
    // (posX, posY) the framing starts at.
    void (*placeImage)(const ImageDrawing& d, bool linesAlongY, int32_t& posX, int32_t& posY);
    // The vector state as the job had it before the image; savedX, savedY
    // are the device position when the image began.
    void (*resumeAfterImage)(const ImageDrawing& d, int32_t savedX, int32_t savedY);

    // ---- Configuration (read from the settings' language).
    double stepsPerInch;          // device units per inch
    double coordScalePerFactor;   // device units per host step at step factor 1
    // The step factor for the larger extent of the plot area (inches).
    int (*chooseStepFactor)(double extent);
    bool hasShortVectors;         // vectors have a short form (PlotGeometry::shortVectors)
    Msg summaryName;              // the summary's language line
    const char* PaperType::*paperTypeLabel;  // the summary's paper type text
};

extern const OutputLanguage Gl2Language;
extern const OutputLanguage NtrxLanguage;

// The one place that picks a language: NtrxLanguage when JOB_NTRX is set.
const OutputLanguage& LanguageFor(uint16_t jobFlags);
// The language of the current settings (gSettings.jobFlags).
const OutputLanguage& SettingsLanguage();

struct OutputLanguageState {
    const OutputLanguage* job;  // chosen at the job's start; nullptr outside a job
    DriverSettings settings;    // the job's settings, while job is set
    PlotGeometry geometry;      // the job's plot geometry, while job is set
};
extern OutputLanguageState gLanguage;

// The job's language, settings and plot geometry: kept by StartJobLanguage,
// dropped by EndJobLanguage; while no job has them, the language of the
// current settings, the current settings and the current geometry.
inline const OutputLanguage& JobLanguage() { return gLanguage.job != nullptr ? *gLanguage.job : SettingsLanguage(); }
inline const DriverSettings& JobSettings() { return gLanguage.job != nullptr ? gLanguage.settings : gSettings; }
inline const PlotGeometry& JobGeometry() { return gLanguage.job != nullptr ? gLanguage.geometry : gGeometry; }
// The language the settings choose (LanguageFor their jobFlags), the
// settings and the geometry, kept for the job that begins.
void StartJobLanguage(const DriverSettings& settings, const PlotGeometry& geometry);
void EndJobLanguage();

void ResetOutputLanguageState();
