// The settings dialogs and the platform's message box.
//
// Each main dialog works on a copy of the settings (EditSettings) and
// stores it back only when the user confirms; the job label and the ToneLut
// change at once. On Windows the dialogs are real; on Linux they run
// headlessly on the same settings editor from the installed dialog script
// (InstallDialogScript), and without one every dialog is answered Annulla.
#pragma once

#include <cstdint>

#include "base/warning_box.h"   // ShowWarningBox
#include "plot/dialog_calls.h"  // ShowSettingsDialog, ShowConfigDialog

struct DialogScript;

// Linux: the script the following main dialogs answer from, section by
// section (nullptr: every dialog is answered Annulla). The script must stay
// alive while installed. Installing restarts at its first section.
void InstallDialogScript(const DialogScript* script);
// Linux: the first error a dialog run met in the installed script ("" when
// none; the run then answered that dialog, and every later one, Annulla),
// and the sections not used yet.
const char* DialogScriptError();
int DialogSectionsLeft();

// Linux: every message box the platform layer was asked for, recorded
// (tests and wfplot read them): the warning boxes owned by the host's
// window, and the boxes the headless dialogs showed, with their answer.
struct WarningBoxRecord {
    uint32_t owner;      // the host's window; 0 for a box owned by a dialog
    char dialog[16];     // the dialog's resource name; "" for the host's window
    char text[256];
    char caption[64];
    uint32_t flags;      // MessageBoxA flags
    char answer[4];      // "ok", "yes" or "no"
};
int WarningBoxCount();
const WarningBoxRecord* WarningBoxAt(int index);
// Records a box a headless dialog showed (Linux).
void RecordDialogBox(const char* dialog, const char* text, const char* caption, uint32_t flags,
                     const char* answer);
void ResetDialogState();
void ResetDialogScript();
