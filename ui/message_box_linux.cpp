// The platform's warning box on Linux: recorded, never shown.

#include <cstring>

#include "ui/dialogs.h"

namespace {

constexpr int WARNING_BOX_RECORDS = 64;
struct WarningBoxState {
    int count;                                      // boxes shown since the last reset
    WarningBoxRecord boxes[WARNING_BOX_RECORDS];    // the first WARNING_BOX_RECORDS of them
};
WarningBoxState gBoxes = {};

void CopyText(char* to, size_t size, const char* from) {
    std::strncpy(to, from ? from : "", size - 1);
    to[size - 1] = '\0';
}

}  // namespace

void ShowWarningBox(uint32_t ownerWindow, const char* text, const char* caption) {
    if (gBoxes.count < WARNING_BOX_RECORDS) {
        WarningBoxRecord& box = gBoxes.boxes[gBoxes.count];
        box.owner = ownerWindow;
        CopyText(box.text, sizeof box.text, text);
        CopyText(box.caption, sizeof box.caption, caption);
    }
    ++gBoxes.count;
}

int WarningBoxCount() { return gBoxes.count; }

const WarningBoxRecord* WarningBoxAt(int index) {
    if (index < 0 || index >= gBoxes.count || index >= WARNING_BOX_RECORDS) return nullptr;
    return &gBoxes.boxes[index];
}

void ResetDialogState() {
    gBoxes = {};
    ResetDialogScript();
}
