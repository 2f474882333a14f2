// The platform's warning box on Windows: a message box owned by the host's
// window, with an exclamation icon and an OK button.

#include <windows.h>

#include "ui/dialogs.h"

void ShowWarningBox(uint32_t ownerWindow, const char* text, const char* caption) {
    MessageBoxA(reinterpret_cast<HWND>(static_cast<uintptr_t>(ownerWindow)), text, caption,
                MB_OK | MB_ICONEXCLAMATION);
}

// Nothing is kept on Windows: the boxes and the dialogs are real.
void ResetDialogState() {}
