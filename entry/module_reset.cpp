// Brings every module back to its load-time state. Loading the library does
// no driver work, so this is what a freshly loaded driver looks like; tests
// call it before each case.

#include "entry/entry.h"

#include "base/alloc.h"
#include "base/driver_core.h"
#include "base/output_buffer.h"
#include "plot/gl2_encoder.h"
#include "plot/image_handler.h"
#include "plot/job.h"
#include "plot/ntrx_encoder.h"
#include "plot/output_language.h"
#include "plot/plot_geometry.h"
#include "plot/plot_state.h"
#include "plot/vector_state.h"
#include "raster/halftone.h"
#include "raster/raster_bands.h"
#include "raster/t6_encoder.h"
#include "settings/driver_settings.h"
#include "settings/media_tables.h"
#include "settings/tone_lut.h"
#include "ui/dialogs.h"

void ResetAllModuleState() {
    ResetOutputState();
    ResetCoreState();
    ResetDescriptorState();
    ResetMessageState();
    ResetGeometryState();
    ResetSettingsState();
    ResetToneLutState();
    ResetDialogState();
    ResetAllocState();
    ResetVectorState();
    ResetGl2State();
    ResetNtrxResumeRecords();
    ResetPlotCommandState();
    ResetJobState();
    ResetOutputLanguageState();
    ResetImageHandlerState();
    ResetRasterBandsState();
    ResetHalftoneState();
    ResetT6EncoderState();
}
