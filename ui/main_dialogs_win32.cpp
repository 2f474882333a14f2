// The two main dialogs on Windows: DETAILCFG2_ITA (request 21) and
// DRIVERCFG2_ITA (plot command 46), modal and without owner, on one
// settings editor session each.

#include "ui/dialog_session.h"
#include "ui/dialog_window_win32.h"
#include "ui/dialogs.h"

namespace {

int RunMainDialog(DialogId dialog)
{
    static SettingsEditor editor;  // large: kept out of the host's stack
    BeginDriverDialogSession(editor);
    return static_cast<int>(RunEditorDialog(editor, dialog, nullptr));
}

}  // namespace

INT_PTR CALLBACK SettingsDialogProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    return HandleEditorDialogMessage(window, message, wParam, lParam);
}

INT_PTR CALLBACK ConfigDialogProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    return HandleEditorDialogMessage(window, message, wParam, lParam);
}

int ShowSettingsDialog() { return RunMainDialog(DialogId::Settings); }
int ShowConfigDialog() { return RunMainDialog(DialogId::Config); }

