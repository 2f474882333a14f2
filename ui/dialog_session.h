// A main dialog session on the driver's own state: the settings editor
// prepared with the module-wide DriverSettings, JobLabel and CopiesShown,
// the current model row and the driver's name line. Both platforms' Show
// functions start their session here.
#pragma once

#include "ui/settings_editor.h"

// EditorInit for the driver: model row gCore.currentModel, targets
// gSettings, gJobLabel and gPlot.copiesShown, the name line DRIVER_NAME.
void BeginDriverDialogSession(SettingsEditor& editor);
