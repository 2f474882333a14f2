// The settings dialogs, as a user who confirms without changing anything.
//
// The configuration dialogs themselves are not built yet: both behave as a
// user who opens the dialog and presses OK at once. On Linux a scripted
// label stands for what the user types into the label field.

#include "ui/dialogs.h"

#include <cstring>

#include "settings/driver_settings.h"

namespace {

struct DialogScriptState {
    bool hasLabel;                      // a label is to be typed at the next configuration dialog
    char label[JOB_LABEL_MAX + 1];      // the text typed
};
DialogScriptState gDialogScript = {false, {}};

}  // namespace

bool ScriptDialogLabel(const char* label) {
    if (label == nullptr) {
        gDialogScript.hasLabel = false;
        return true;
    }
    if (!IsValidJobLabel(label)) return false;
    gDialogScript.hasLabel = true;
    std::strncpy(gDialogScript.label, label, JOB_LABEL_MAX);
    gDialogScript.label[JOB_LABEL_MAX] = '\0';
    return true;
}

int ShowSettingsDialog() { return 1; }

int ShowConfigDialog() {
    // The label field writes the job label directly, as the real field does.
    if (gDialogScript.hasLabel) std::memcpy(gJobLabel, gDialogScript.label, sizeof gJobLabel);
    return 1;
}

void ResetDialogScript() { gDialogScript = {false, {}}; }
