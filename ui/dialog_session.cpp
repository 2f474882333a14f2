// The settings editor on the driver's own state.

#include "ui/dialog_session.h"

#include "base/driver_core.h"
#include "plot/plot_state.h"
#include "plot/request_handler.h"
#include "settings/driver_settings.h"
#include "settings/media_tables.h"

// Looks up the current model's row on each call and hands the editor the addresses of the driver's
// globals, not copies of them.
void BeginDriverDialogSession(SettingsEditor& editor) {
    EditorInit(editor, ModelRow(gCore.currentModel), gCore.currentModel,
               EditorTargets{&gSettings, gJobLabel, &gPlot.copiesShown, DRIVER_NAME});
}
