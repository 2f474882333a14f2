// The working copy of the message table and ShowMessage.

#include <cstdarg>
#include <cstring>

#include "base/driver_core.h"
#include "base/format_text.h"
#include "base/module_reset.h"

namespace {

struct MessageState {
    char working[MESSAGE_SLOTS][MESSAGE_SLOT_SIZE];  // all zero until LoadMessages
};
MessageState gMessages = {};
const ModuleReset RESET_MESSAGES(ResetMessageState, __FILE__);

}  // namespace

const char* MessageText(int slot) {
    if (slot < 0 || slot >= MESSAGE_SLOTS) return "";
    return gMessages.working[slot];
}

void LoadMessages() {
    std::memcpy(gMessages.working, MessageTable, sizeof gMessages.working);
    // Every slot stays terminated whatever the constant table holds.
    for (auto& slot : gMessages.working) slot[MESSAGE_SLOT_SIZE - 1] = '\0';
}

void ShowMessage(const char* format, ...) {
    char text[SHOW_MESSAGE_SIZE];
    va_list args;
    va_start(args, format);
    FormatTextV(text, sizeof text, format, args);
    va_end(args);
    HostShowMessage(text);
}

void ShowErrorMessage(Msg slot) { ShowMessage("\n%s\n", MessageText(slot)); }

void ResetMessageState() { std::memset(&gMessages, 0, sizeof gMessages); }
