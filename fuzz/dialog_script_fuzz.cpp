// The dialog-script reader (wfplot --dialog) on arbitrary bytes, split into
// lines. A script it accepts names only dialogs and steps it knows; a
// refused one gets its "NAME:LINE:COLUMN: what" line.

#include <cstdlib>
#include <string>
#include <vector>

#include "host/dialog_script.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::vector<std::string> lines(1);
    for (size_t i = 0; i < size; ++i) {
        if (data[i] == '\n') lines.emplace_back();
        else lines.back() += static_cast<char>(data[i]);
    }
    DialogScript script;
    std::string error;
    const bool ok = ParseDialogScript("fuzz.dialog", lines, script, error);
    if (!ok && error.rfind("fuzz.dialog:", 0) != 0) std::abort();
    for (const DialogSection& section : script.sections)
        for (const DialogStep& step : section.steps)
            if (ok && (step.line < 1 || step.line > static_cast<int>(lines.size()))) std::abort();
    return 0;
}
