// The platform's warning box, shown by the driver's lower layers and
// implemented by the user interface, a call up that the linker resolves.
// Implemented above this layer, in ui/message_box_linux.cpp and ui/message_box_win32.cpp.
#pragma once

#include <cstdint>

// A warning box with an OK button, owned by the host's window.
void ShowWarningBox(uint32_t ownerWindow, const char* text, const char* caption);
