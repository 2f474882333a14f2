// The Linux part of the module reset test: the platform layer's records of
// the message boxes and the headless dialog answerer.

#include "tests/module_reset_platform.h"

#include "ui/dialogs.h"

const char OTHER_PLATFORM_SUFFIX[] = "_win32.cpp";

namespace {

int gAnswered = 0;  // calls of CountingAnswerer

int CountingAnswerer(SettingsEditor&, DialogId) {
    ++gAnswered;
    return DIALOG_END_CANCEL;
}

}  // namespace

void DirtyPlatformState() {
    ShowWarningBox(0x4321, "text", "caption");
    InstallHeadlessDialogAnswerer(&CountingAnswerer);
}

void AddPlatformState(std::map<std::string, std::string>& state) {
    state["warning boxes"] = std::to_string(WarningBoxCount());
    // Whether a dialog reaches an answerer: none is installed at load.
    const int before = gAnswered;
    ShowConfigDialog();
    state["headless answerer"] = gAnswered != before ? "installed" : "none";
}
