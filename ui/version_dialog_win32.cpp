// The version box DRV_VER_ITA: the driver's name line in static 501, the
// logo (bitmap 102) from the template; OK, Esc or the close box end it.

#include "ui/dialog_window_win32.h"

INT_PTR CALLBACK VersionDialogProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    return HandleEditorDialogMessage(window, message, wParam, lParam);
}
