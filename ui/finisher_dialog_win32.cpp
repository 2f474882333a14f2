// The finisher dialog (OPTIONCFG1_ITA from DETAILCFG2_ITA, OPTIONCFG2_ITA
// from DRIVERCFG2_ITA), owned by the main dialog that opens it.

#include "ui/dialog_window_win32.h"

INT_PTR CALLBACK FinisherDialogProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    return HandleEditorDialogMessage(window, message, wParam, lParam);
}
