// wfplot.exe's dialog answers: until the Win32 runner drives the library's
// real dialogs, only the "Annulla to every dialog" answer is available.

#include "tools/wfplot/dialog_answers.h"

bool CanAnswerFromScript(std::string& error) {
    error = "--dialog: the Windows dialogs cannot be answered from a script yet";
    return false;
}

bool StartDialogAnswers(const DialogScript* script, std::string& error) {
    return script == nullptr || CanAnswerFromScript(error);
}

void PrintDialogBoxes() {}

std::string FinishDialogAnswers() { return std::string(); }
