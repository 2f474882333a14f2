// The settings dialogs on Linux: the settings editor run headlessly from the
// installed dialog script, section by section; without a script (or once
// it has failed) every dialog is answered Annulla.

#include <string>

#include "ui/dialog_runner.h"
#include "ui/dialog_script.h"
#include "ui/dialog_session.h"
#include "ui/dialogs.h"
#include "ui/settings_editor.h"

namespace {

struct DialogScriptState {
    const DialogScript* script;  // nullptr: answer Annulla
    size_t nextSection;          // the section the next main dialog of its name takes
    std::string error;           // the first script error met
};
DialogScriptState gDialogScript = {nullptr, 0, std::string()};

// The section for `dialog`: the next one, when it is for that dialog.
const DialogSection* TakeSection(DialogId dialog) {
    const DialogScript* script = gDialogScript.script;
    if (script == nullptr || !gDialogScript.error.empty() || gDialogScript.nextSection >= script->sections.size())
        return nullptr;
    const DialogSection& next = script->sections[gDialogScript.nextSection];
    if (next.dialog != dialog) return nullptr;
    ++gDialogScript.nextSection;
    return &next;
}

const char* AnswerWord(BoxAnswer a) { return a == BoxAnswer::Yes ? "yes" : a == BoxAnswer::No ? "no" : "ok"; }

int RunMainDialog(DialogId dialog) {
    static SettingsEditor editor;  // large: kept out of the stack
    BeginDriverDialogSession(editor);
    const DialogSection* section = TakeSection(dialog);
    const DialogRun run =
        RunDialogHeadless(editor, dialog, section, gDialogScript.script ? gDialogScript.script->name : "");
    for (const DialogBoxShown& box : run.boxes)
        RecordDialogBox(DialogResourceName(box.dialog), box.text.c_str(), box.caption.c_str(), box.flags,
                        AnswerWord(box.answer));
    if (!run.error.empty() && gDialogScript.error.empty()) gDialogScript.error = run.error;
    return run.endCode;
}

}  // namespace

int ShowSettingsDialog() { return RunMainDialog(DialogId::Settings); }
int ShowConfigDialog() { return RunMainDialog(DialogId::Config); }

void InstallDialogScript(const DialogScript* script) { gDialogScript = {script, 0, std::string()}; }

const char* DialogScriptError() { return gDialogScript.error.c_str(); }

int DialogSectionsLeft() {
    const DialogScript* script = gDialogScript.script;
    return script ? static_cast<int>(script->sections.size() - gDialogScript.nextSection) : 0;
}

void ResetDialogScript() { gDialogScript = {nullptr, 0, std::string()}; }
