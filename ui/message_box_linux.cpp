// The platform's message boxes on Linux: recorded, never shown.

#include <cstring>

#include "base/module_reset.h"
#include "ui/dialogs.h"

namespace {

constexpr int WARNING_BOX_RECORDS = 64;
// count goes on rising past WARNING_BOX_RECORDS while boxes stops filling: after 70 boxes count is
// 70 and entries 0 to 63 are held, so count alone is no valid bound for boxes.
struct WarningBoxState {
    int count;                                      // boxes shown since the last reset
    WarningBoxRecord boxes[WARNING_BOX_RECORDS];    // the first WARNING_BOX_RECORDS of them
};
WarningBoxState gBoxes = {};

void ResetWarningBoxes() { gBoxes = {}; }
const ModuleReset RESET_WARNING_BOXES(ResetWarningBoxes, __FILE__);

// strncpy writes no terminator when from fills the space, so the last byte is set by hand; longer
// text is cut. A null from gives an empty string, and size must be at least 1.
void CopyText(char* to, size_t size, const char* from) {
    std::strncpy(to, from ? from : "", size - 1);
    to[size - 1] = '\0';
}

void Record(uint32_t owner, const char* dialog, const char* text, const char* caption, uint32_t flags,
            const char* answer) {
    if (gBoxes.count < WARNING_BOX_RECORDS) {
        WarningBoxRecord& box = gBoxes.boxes[gBoxes.count];
        box.owner = owner;
        CopyText(box.dialog, sizeof box.dialog, dialog);
        CopyText(box.text, sizeof box.text, text);
        CopyText(box.caption, sizeof box.caption, caption);
        box.flags = flags;
        CopyText(box.answer, sizeof box.answer, answer);
    }
    ++gBoxes.count;
}

}  // namespace

constexpr uint32_t WARNING_BOX_FLAGS = 0x30;  // MB_OK | MB_ICONEXCLAMATION

void ShowWarningBox(uint32_t ownerWindow, const char* text, const char* caption) {
    Record(ownerWindow, "", text, caption, WARNING_BOX_FLAGS, "ok");
}

void RecordDialogBox(const char* dialog, const char* text, const char* caption, uint32_t flags,
                     const char* answer) {
    Record(0, dialog, text, caption, flags, answer);
}

int WarningBoxCount() { return gBoxes.count; }

const WarningBoxRecord* WarningBoxAt(int index) {
    // Both upper bounds are needed: the first rejects slots not filled since the reset, the second
    // rejects boxes that were counted but not stored.
    if (index < 0 || index >= gBoxes.count || index >= WARNING_BOX_RECORDS) return nullptr;
    return &gBoxes.boxes[index];
}

void ResetDialogState() {
    ResetWarningBoxes();
    InstallHeadlessDialogAnswerer(nullptr);
}
