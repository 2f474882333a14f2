// The settings dialogs and the platform's message box.
//
// Each dialog works on a copy of the settings and stores it back only when
// the user confirms. Returns 1 when confirmed, 0 when cancelled, -1 when the
// dialog could not be shown.
#pragma once

#include <cstdint>

#include "base/warning_box.h"   // ShowWarningBox
#include "plot/dialog_calls.h"  // ShowSettingsDialog, ShowConfigDialog

// Linux: the headless dialogs act as a user who confirms without changing
// anything, except that the configuration dialog types this label into its
// label field first (nullptr = leave the label alone). The text must pass
// the label field's rule; returns false (and changes nothing) otherwise.
bool ScriptDialogLabel(const char* label);

// Linux: what the platform layer recorded (tests and wfplot read it).
struct WarningBoxRecord {
    uint32_t owner;
    char text[256];
    char caption[64];
};
int WarningBoxCount();
const WarningBoxRecord* WarningBoxAt(int index);
void ResetDialogState();
void ResetDialogScript();
