// The settings editor on the driver's own state.

#include "ui/dialog_session.h"

#include "driver/driver_core.h"
#include "plot/plot_state.h"
#include "settings/driver_settings.h"
#include "settings/media_tables.h"

void BeginDriverDialogSession(SettingsEditor& editor) {
    const char* nameLine = reinterpret_cast<const char*>(DriverDescriptorBytes());
    EditorInit(editor, ModelRow(gCore.currentModel), gCore.currentModel,
               EditorTargets{&gSettings, gJobLabel, &gPlot.copiesShown, nameLine});
}
