// The Win32 side of the driver's dialogs: the dialog procedures, and the
// glue they share, which turns window messages into settings-editor events
// and carries out the effects the editor answers with.
//
// Every dialog is a modal dialog from the library's own resources, found
// through the module "wfdrv_i" by its lower-case resource name. Its state
// is a DialogWindow that the opener keeps on its stack for as long as the
// dialog runs and hands over as the dialog's creation parameter; the
// procedure keeps the pointer with the window (DWLP_USER).
#pragma once

#include <windows.h>

#include "ui/dialog_kinds.h"
#include "ui/settings_editor.h"

struct DialogWindow {
    SettingsEditor* editor;   // the session's editor, shared with the nested dialogs
    DialogId dialog;          // which dialog this window is
    HWND window;              // set at WM_INITDIALOG
    int applying;             // > 0 while the editor's effects are carried out: the change and
                              // focus notifications meanwhile are the dialog's own doing
    WNDPROC curvePrevious;    // IDD_COLOR_ITA: the curve control's own window procedure
};

// The dialog procedures, one per dialog.
INT_PTR CALLBACK SettingsDialogProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
INT_PTR CALLBACK ConfigDialogProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
INT_PTR CALLBACK FinisherDialogProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
INT_PTR CALLBACK VersionDialogProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
INT_PTR CALLBACK ImageCorrectionDialogProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
// The curve control's replacement window procedure (IDD_COLOR_ITA, 3009).
LRESULT CALLBACK ToneCurveControlProc(HWND control, UINT message, WPARAM wParam, LPARAM lParam);

// The library's own module, for its dialogs and bitmaps: GetModuleHandleA
// of "wfdrv_i" (nullptr in a program that links the driver, whose own
// resources then serve).
HINSTANCE DriverResourceModule();

// Runs `dialog` modally on `editor`, owned by `owner` (nullptr for a main
// dialog). Returns the dialog's end code, or -1 when it could not be shown.
INT_PTR RunEditorDialog(SettingsEditor& editor, DialogId dialog, HWND owner);

// The DialogWindow of a dialog window (nullptr before WM_INITDIALOG).
DialogWindow* DialogWindowOf(HWND window);

// Carries out the effects of `reply` on `dialog`, in order (a question's
// answer and a nested dialog included). Copies the reply first: the
// editor's texts change with the events that the effects themselves cause.
void ApplyEditorReply(DialogWindow& dialog, const EditorReply& reply);

// The messages every dialog of the editor shares: WM_INITDIALOG (opens the
// dialog in the editor), WM_COMMAND (field changes and focus losses, list
// selections, clicks, Enter, Esc and the close box) and WM_VSCROLL (the
// up-down controls and the scroll bars). Returns TRUE when handled.
INT_PTR HandleEditorDialogMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
