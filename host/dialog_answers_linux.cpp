// Dialog answers on Linux: the linked-in driver's main dialogs go to our
// headless dialog answerer, which plays the next section of the script on
// the settings editor the driver prepared; the message boxes are the
// driver's records.

#include "host/dialog_answers.h"

#include "host/dialog_runner.h"
#include "ui/dialogs.h"
#include "ui/settings_editor.h"

namespace {

struct ScriptPlay {
    const DialogScript* script;  // nullptr: none installed
    size_t nextSection;          // the section the next main dialog of its name takes
    std::string error;           // the first step a dialog could not take
};
ScriptPlay gPlay = {nullptr, 0, std::string()};
int gBoxesTaken = 0;  // driver records handed out by TakeShownBoxes

const char* AnswerWord(BoxAnswer a) { return a == BoxAnswer::Yes ? "yes" : a == BoxAnswer::No ? "no" : "ok"; }

// The section for `dialog`: the next one, when it is for that dialog and no
// step has failed.
const DialogSection* TakeSection(DialogId dialog) {
    const DialogScript* script = gPlay.script;
    if (script == nullptr || !gPlay.error.empty() || gPlay.nextSection >= script->sections.size()) return nullptr;
    const DialogSection& next = script->sections[gPlay.nextSection];
    if (next.dialog != dialog) return nullptr;
    ++gPlay.nextSection;
    return &next;
}

// The headless dialog answerer: a dialog without a section of its own is
// answered Annulla by the runner.
int AnswerFromScript(SettingsEditor& editor, DialogId dialog) {
    const DialogSection* section = TakeSection(dialog);
    const DialogRun run = RunDialogHeadless(editor, dialog, section, gPlay.script ? gPlay.script->name : "");
    for (const DialogBoxShown& box : run.boxes)
        RecordDialogBox(DialogResourceName(box.dialog), box.text.c_str(), box.caption.c_str(), box.flags,
                        AnswerWord(box.answer));
    if (!run.error.empty() && gPlay.error.empty()) gPlay.error = run.error;
    return run.endCode;
}

}  // namespace

void AnswerDialogsFrom(const DialogScript* script) {
    gPlay = {script, 0, std::string()};
    InstallHeadlessDialogAnswerer(script != nullptr ? &AnswerFromScript : nullptr);
    gBoxesTaken = WarningBoxCount();
}

std::vector<ShownBox> TakeShownBoxes() {
    std::vector<ShownBox> boxes;
    const int count = WarningBoxCount();
    if (gBoxesTaken > count) gBoxesTaken = 0;  // the driver was reset: its records start again
    for (; gBoxesTaken < count; ++gBoxesTaken) {
        const WarningBoxRecord* box = WarningBoxAt(gBoxesTaken);
        if (box == nullptr) continue;  // beyond the driver's record
        boxes.push_back(ShownBox{box->dialog, box->caption, box->text, box->answer});
    }
    return boxes;
}

std::string EndDialogAnswers() {
    std::string error = gPlay.error;
    const size_t sections = gPlay.script != nullptr ? gPlay.script->sections.size() : 0;
    const size_t left = sections > gPlay.nextSection ? sections - gPlay.nextSection : 0;
    if (error.empty() && left > 0)
        error = "dialog script: " + std::to_string(left) + " dialog section(s) left: no dialog of that name opened";
    AnswerDialogsFrom(nullptr);
    return error;
}
