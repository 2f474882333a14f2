// The linked-in driver's headless dialogs, answered for a host program.
#include "host/linked_dialogs.h"

#include "host/dialog_answers.h"
#include "host/dialog_script.h"
#include "settings/driver_settings.h"

namespace {
DialogScript gLabelScript;
}

bool AnswerDialogsWithLabel(const std::string& label) {
    if (!IsValidJobLabel(label.c_str())) return false;
    gLabelScript = LabelScript(label);
    AnswerDialogsFrom(&gLabelScript);
    return true;
}

std::string StopAnsweringDialogs() { return EndDialogAnswers(); }
