// The headless dialogs: one main dialog session run on the settings editor
// from a section of a dialog script, with no window system, through the
// editor's public events only. Host side: on Linux the driver hands each
// main dialog's editor, prepared on its own state, to the answerer the host
// program installed (ui/dialogs.h), which runs it here. The runner
// keeps what the controls themselves keep (which one has the focus, each
// edit field's text and selection) and gives the editor the notifications
// the controls would send: a change at every keystroke and at every text
// the dialog writes, the loss of the focus, the selection of a list row.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "host/dialog_script.h"
#include "ui/settings_editor.h"

// The curve control's item rectangle in pixels: 85 x 79 dialog units in
// "MS Sans Serif" 9, as Wine lays the template out (dialog base units 7 x 14,
// measured with GetClientRect under Wine). `drag` rows then mean the same to
// the headless dialogs and to the real ones under Wine; a runner of the real
// dialogs that finds another size should say so rather than drag.
constexpr int HEADLESS_CURVE_WIDTH = 149;
constexpr int HEADLESS_CURVE_HEIGHT = 138;

struct DialogBoxShown {
    DialogId dialog;      // the dialog that owned it
    std::string caption;  // Windows-1252, as shown
    std::string text;
    uint32_t flags;       // BOX_WARNING or BOX_QUESTION
    BoxAnswer answer;     // the button that closed it
};

struct DialogRun {
    int endCode;                         // the main dialog's end code
    std::vector<DialogBoxShown> boxes;   // every message box, in order
    std::string error;                   // a step the dialog cannot take, "NAME:LINE: what"; empty if none
};

// Opens `mainDialog` on `editor` (prepared by EditorInit) and answers it
// with the steps of `section` (nullptr, or steps run out: Annulla). After a
// script error the open dialogs are cancelled (the image correction dialog
// ended with OK) and the error is reported; `scriptName` names the file in
// messages.
DialogRun RunDialogHeadless(SettingsEditor& editor, DialogId mainDialog, const DialogSection* section,
                            const std::string& scriptName);
