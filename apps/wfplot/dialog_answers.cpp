// wfplot's dialog answers: the host emulator's, with the message boxes
// printed as they come.

#include "apps/wfplot/dialog_answers.h"

#include <cstdio>

#include "host/dialog_answers.h"
#include "host/host_emulator.h"

bool CanAnswerFromScript(std::string&) { return true; }

bool StartDialogAnswers(const DialogScript* script, std::string&) {
    PrintDialogBoxes();
    AnswerDialogsFrom(script);
    return true;
}

void PrintDialogBoxes() {
    for (const ShownBox& box : TakeShownBoxes()) {
        const std::string line = MessageBoxLine(box.dialog, box.caption, box.text, box.answer);
        std::fprintf(stderr, "%s\n", Cp1252ToUtf8(line).c_str());
    }
}

std::string FinishDialogAnswers() {
    PrintDialogBoxes();
    return EndDialogAnswers();
}
