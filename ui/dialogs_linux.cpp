// The settings dialogs on Linux: each main dialog's settings editor goes to
// the headless dialog answerer the host program installed; without one the
// dialog is answered Annulla.

#include "base/module_reset.h"
#include "ui/dialog_session.h"
#include "ui/dialogs.h"
#include "ui/settings_editor.h"

namespace {

struct HeadlessDialogState {
    HeadlessDialogAnswerer answerer;  // nullptr: answer Annulla
};
HeadlessDialogState gHeadless = {nullptr};

void ResetHeadlessDialogs() { gHeadless = {nullptr}; }
const ModuleReset RESET_HEADLESS_DIALOGS(ResetHeadlessDialogs, __FILE__);

int RunMainDialog(DialogId dialog) {
    // Annulla leaves the settings, the label and the ToneLut as they are:
    // without an answerer there is nothing to open.
    if (gHeadless.answerer == nullptr) return DIALOG_END_CANCEL;
    static SettingsEditor editor;  // large: kept out of the stack
    BeginDriverDialogSession(editor);
    return gHeadless.answerer(editor, dialog);
}

}  // namespace

int ShowSettingsDialog() { return RunMainDialog(DialogId::Settings); }
int ShowConfigDialog() { return RunMainDialog(DialogId::Config); }

void InstallHeadlessDialogAnswerer(HeadlessDialogAnswerer answerer) { gHeadless.answerer = answerer; }
