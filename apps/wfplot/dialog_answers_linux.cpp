// wfplot's dialog answers on Linux: the script goes to the driver's headless
// dialogs, and the boxes they and the driver showed are read back from the
// platform layer's records.

#include "apps/wfplot/dialog_answers.h"

#include <cstdio>

#include "host/host_emulator.h"
#include "ui/dialogs.h"

namespace {
int gBoxesPrinted = 0;
}

bool CanAnswerFromScript(std::string&) { return true; }

bool StartDialogAnswers(const DialogScript* script, std::string&) {
    InstallDialogScript(script);
    return true;
}

void PrintDialogBoxes() {
    for (; gBoxesPrinted < WarningBoxCount(); ++gBoxesPrinted) {
        const WarningBoxRecord* box = WarningBoxAt(gBoxesPrinted);
        if (box == nullptr) continue;
        const std::string line = MessageBoxLine(box->dialog, box->caption, box->text, box->answer);
        std::fprintf(stderr, "%s\n", Cp1252ToUtf8(line).c_str());
    }
}

std::string FinishDialogAnswers() {
    PrintDialogBoxes();
    std::string error = DialogScriptError();
    const int left = DialogSectionsLeft();
    if (error.empty() && left > 0)
        error = "dialog script: " + std::to_string(left) + " dialog section(s) left: no dialog of that name opened";
    InstallDialogScript(nullptr);
    return error;
}

uint32_t HostWindowHandle() { return 0x00010001; }
