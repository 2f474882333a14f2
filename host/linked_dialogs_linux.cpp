// The linked-in driver's headless dialogs, answered for a host program.
#include "host/linked_dialogs.h"

#include "settings/driver_settings.h"
#include "ui/dialog_script.h"
#include "ui/dialogs.h"

namespace {
// Answers the driver's dialogs from one static script: a valid label is built into it and its
// address installed; stopping collects the error, then installs null.
DialogScript gLabelScript;
}

bool AnswerDialogsWithLabel(const std::string& label) {
    if (!IsValidJobLabel(label.c_str())) return false;
    gLabelScript = LabelScript(label);
    InstallDialogScript(&gLabelScript);
    return true;
}

std::string StopAnsweringDialogs() {
    const std::string error = DialogScriptError();
    InstallDialogScript(nullptr);
    return error;
}
