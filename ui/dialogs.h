// The settings dialogs and the platform's message box.
//
// Each main dialog works on a copy of the settings (EditSettings) and
// stores it back only when the user confirms; the job label and the ToneLut
// change at once. On Windows the dialogs are real. On Linux there is no
// window system: each main dialog's settings editor, prepared on the
// driver's state, goes to the headless dialog answerer the host program
// installed (InstallHeadlessDialogAnswerer); without one every dialog is
// answered Annulla, which changes nothing.
#pragma once

#include <cstdint>

#include "base/warning_box.h"   // ShowWarningBox
#include "plot/dialog_calls.h"  // ShowSettingsDialog, ShowConfigDialog
#include "ui/dialog_kinds.h"

struct SettingsEditor;

// Linux: answers main dialog `dialog` (Settings or Config) on `editor`,
// which BeginDriverDialogSession prepared and on which no dialog is open
// yet: opens it (EditorOpen), gives it the user's events until it has
// ended, and returns its end code (DIALOG_END_OK or DIALOG_END_CANCEL). The
// message boxes it shows on the dialog's behalf it records with
// RecordDialogBox. Called inside the request or plot command that shows the
// dialog; it must not call the driver's entries.
using HeadlessDialogAnswerer = int (*)(SettingsEditor& editor, DialogId dialog);
// Linux: the answerer of the following main dialogs; nullptr (as at load):
// every dialog is answered Annulla without opening it.
void InstallHeadlessDialogAnswerer(HeadlessDialogAnswerer answerer);

// Linux: every message box the platform layer was asked for, recorded
// (tests and, through the host emulator, host programs read them): the
// warning boxes owned by the host's window, and the boxes the headless
// dialogs showed, with their answer.
struct WarningBoxRecord {
    uint32_t owner;      // the host's window; 0 for a box owned by a dialog
    char dialog[16];     // the dialog's resource name; "" for the host's window
    char text[256];
    char caption[64];
    uint32_t flags;      // MessageBoxA flags
    char answer[4];      // "ok", "yes" or "no"
};
// Boxes recorded since the load (or the last reset), those beyond the
// record's 64 included; WarningBoxAt gives the first 64, else nullptr.
int WarningBoxCount();
const WarningBoxRecord* WarningBoxAt(int index);
// Records a box a headless dialog showed (Linux).
void RecordDialogBox(const char* dialog, const char* text, const char* caption, uint32_t flags,
                     const char* answer);

// Back to the load-time state: no box recorded, no answerer installed
// (Linux; nothing is kept on Windows).
void ResetDialogState();
