// Choosing the job's output language.

#include "plot/output_language.h"

#include "settings/driver_settings.h"

OutputLanguageState gLanguage = {nullptr, {}, {}};

const OutputLanguage& LanguageFor(uint16_t jobFlags) {
    return (jobFlags & JOB_NTRX) != 0 ? NtrxLanguage : Gl2Language;
}

const OutputLanguage& SettingsLanguage() { return LanguageFor(gSettings.jobFlags); }

// Copies the settings and geometry whole, so the caller's objects may change or go away while the
// job runs.
void StartJobLanguage(const DriverSettings& settings, const PlotGeometry& geometry) {
    gLanguage = {&LanguageFor(settings.jobFlags), settings, geometry};
}

// A reference obtained from JobSettings or JobGeometry during the job sees reset values after
// this, so fetch it again.
void EndJobLanguage() { gLanguage = {nullptr, {}, {}}; }

void ResetOutputLanguageState() { gLanguage = {nullptr, {}, {}}; }
