// The glue every dialog procedure shares: window messages in, settings
// editor events out; the editor's effects carried out as control calls.

#include "ui/dialog_window_win32.h"

#include <commctrl.h>

#include <cstring>

#include "ui/dialog_ids.h"

namespace {

// Runs the dialogs as a loop between Win32 and the settings editor. RunEditorDialog keeps a
// DialogWindow on its stack and starts the modal dialog; HandleEditorDialogMessage stores that
// pointer at WM_INITDIALOG and turns later commands and scrolls into editor events. The editor
// answers an event with an EditorReply, which ApplyEditorReply copies and carries out effect by
// effect. Effects can re-enter this path through a message box answer, a nested dialog or a
// control's notification, so the applying counter marks when command notifications must not go
// back to the editor.
constexpr const char* DRIVER_MODULE = "wfdrv_i";

// A reply with its texts and lists copied out of the editor, whose own
// buffers change with every event, and the effects cause events of their
// own (a message box's answer, a nested dialog, a repaint).
struct ReplyCopy {
    EditorReply reply;
    char texts[6144];
    size_t used;
    DialogList lists[2 * MAX_DIALOG_LISTS];
    int listCount;
};

// Appends the text with its terminator to the shared buffer and returns the copy's address. Null
// stays null; a text that no longer fits whole becomes "" rather than being cut.
const char* KeepText(ReplyCopy& copy, const char* text)
{
    if (text == nullptr)
        return nullptr;
    const size_t length = std::strlen(text) + 1;
    if (copy.used + length > sizeof copy.texts)
        return "";
    char* kept = copy.texts + copy.used;
    std::memcpy(kept, text, length);
    copy.used += length;
    return kept;
}

// Copies the effects first, then redirects their text, caption and list pointers into the copy
// itself, so a ReplyCopy must stay where it is while its effects are in use.
void CopyReply(const EditorReply& reply, ReplyCopy& copy)
{
    copy.reply = reply;
    copy.used = 0;
    copy.listCount = 0;
    for (int i = 0; i < copy.reply.count && i < EDITOR_MAX_EFFECTS; ++i) {
        Effect& e = copy.reply.effects[i];
        e.text = KeepText(copy, e.text);
        e.caption = KeepText(copy, e.caption);
        if (e.list != nullptr && copy.listCount < 2 * MAX_DIALOG_LISTS) {
            copy.lists[copy.listCount] = *e.list;
            e.list = &copy.lists[copy.listCount++];
        }
    }
}

HWND Control(const DialogWindow& dialog, int id) { return GetDlgItem(dialog.window, id); }

void FillList(HWND list, const DialogList& rows)
{
    SendMessageA(list, CB_RESETCONTENT, 0, 0);
    for (int row = 0; row < rows.count && row < MAX_LIST_ROWS; ++row)
        SendMessageA(list, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(rows.rows[row]));
    SendMessageA(list, CB_SETCURSEL, static_cast<WPARAM>(rows.selected), 0);
}

void ShowBox(DialogWindow& dialog, const Effect& e)
{
    const int answer = MessageBoxA(dialog.window, e.text, e.caption, static_cast<UINT>(e.value));
    // The mask strips the icon and default-button bits: MB_YESNO | MB_ICONQUESTION is 0x24, and
    // 0x24 & 0x0F gives 4, MB_YESNO. Other boxes report no answer to the editor.
    if ((static_cast<UINT>(e.value) & MB_TYPEMASK) == MB_YESNO)
        ApplyEditorReply(dialog, EditorAnswer(*dialog.editor, dialog.dialog, answer == IDYES));
}

void ApplyEffect(DialogWindow& dialog, const Effect& e)
{
    HWND control = e.id != 0 ? Control(dialog, e.id) : nullptr;
    switch (e.kind) {
    case EffectKind::SetText:
        SetWindowTextA(control, e.text);
        break;
    case EffectKind::SetLimit:
        SendMessageA(control, EM_LIMITTEXT, static_cast<WPARAM>(e.value), 0);
        break;
    case EffectKind::Enable:
        EnableWindow(control, e.value != 0);
        break;
    case EffectKind::Check:
        SendMessageA(control, BM_SETCHECK, e.value != 0 ? BST_CHECKED : BST_UNCHECKED, 0);
        break;
    case EffectKind::FillList:
        // The target control comes from the list's own id, not from the effect's id.
        if (e.list != nullptr)
            FillList(Control(dialog, e.list->id), *e.list);
        break;
    case EffectKind::SelectRow:
        SendMessageA(control, CB_SETCURSEL, static_cast<WPARAM>(e.value), 0);
        break;
    case EffectKind::SetUpDown:
        // The range goes first because the up-down control clamps a new position to the range it
        // has at that moment.
        SendMessageA(control, UDM_SETRANGE32, static_cast<WPARAM>(e.low), static_cast<LPARAM>(e.high));
        SendMessageA(control, UDM_SETPOS32, 0, static_cast<LPARAM>(e.value));
        break;
    case EffectKind::SelectText:
        SendMessageA(control, EM_SETSEL, 0, -1);
        break;
    case EffectKind::Focus:
        SetFocus(control);
        break;
    case EffectKind::MessageBox:
        ShowBox(dialog, e);
        break;
    case EffectKind::OpenDialog:
        // Blocks until the nested dialog has ended, so the remaining effects of this reply run
        // only afterwards. The nested dialog has its own DialogWindow, whose applying starts at 0,
        // so its input is still handled.
        RunEditorDialog(*dialog.editor, e.dialog, dialog.window);
        break;
    case EffectKind::EndDialog:
        // EndDialog only marks the dialog to close; effects after this one still run on a live
        // window.
        EndDialog(dialog.window, e.value);
        break;
    case EffectKind::RepaintCurve:
        InvalidateRect(Control(dialog, IDC_CURVE), nullptr, FALSE);
        // Forces the paint now instead of when the queue is empty, so the curve's WM_DRAWITEM is
        // handled before the next effect.
        UpdateWindow(Control(dialog, IDC_CURVE));
        break;
    case EffectKind::CaptureMouse:
        if (e.value != 0)
            SetCapture(Control(dialog, IDC_CURVE));
        else
            ReleaseCapture();
        break;
    case EffectKind::SetCursor:
        SetCursor(LoadCursor(nullptr, e.value == CURSOR_CROSS ? IDC_CROSS : IDC_ARROW));
        break;
    case EffectKind::NotifyDialog:
        // Sent, not posted: the dialog procedure has handled WM_USER before the next effect
        // starts.
        SendMessageA(dialog.window, WM_USER, 0, 0);
        break;
    }
}

bool IsClass(HWND control, const char* name)
{
    char found[32] = {};
    GetClassNameA(control, found, sizeof found);
    return lstrcmpiA(found, name) == 0;
}

// An edit field's text, as long as any field of ours can hold.
void FieldText(HWND field, char (&text)[EDITOR_TEXT_SIZE])
{
    text[0] = '\0';
    GetWindowTextA(field, text, EDITOR_TEXT_SIZE);
}

INT_PTR OnCommand(DialogWindow& dialog, WPARAM wParam, LPARAM lParam)
{
    const int id = LOWORD(wParam);
    const int code = HIWORD(wParam);
    HWND control = reinterpret_cast<HWND>(lParam);
    SettingsEditor& editor = *dialog.editor;
    // Enter, Esc and the close box come as IDOK / IDCANCEL, with or
    // without the button's handle.
    if ((id == IDOK || id == IDCANCEL) && (control == nullptr || code == BN_CLICKED)) {
        // While effects are being applied the click is dropped but still reported as handled.
        if (dialog.applying == 0)
            ApplyEditorReply(dialog, EditorClicked(editor, dialog.dialog, id));
        return TRUE;
    }
    // SetWindowTextA on an edit field sends EN_CHANGE before it returns. Without this check the
    // editor would receive its own text back as if the user had typed it.
    if (control == nullptr || dialog.applying > 0)
        return FALSE;
    char text[EDITOR_TEXT_SIZE];
    if (IsClass(control, "Edit")) {
        if (code == EN_CHANGE) {
            FieldText(control, text);
            ApplyEditorReply(dialog, EditorFieldChanged(editor, dialog.dialog, id, text));
            return TRUE;
        }
        if (code == EN_KILLFOCUS) {
            FieldText(control, text);
            ApplyEditorReply(dialog, EditorFocusLost(editor, dialog.dialog, id, text));
            return TRUE;
        }
        return FALSE;
    }
    if (IsClass(control, "ComboBox")) {
        if (code != CBN_SELCHANGE)
            return FALSE;
        // With no row selected this is CB_ERR, -1, and is passed on as it is.
        const int row = static_cast<int>(SendMessageA(control, CB_GETCURSEL, 0, 0));
        ApplyEditorReply(dialog, EditorListSelected(editor, dialog.dialog, id, row));
        return TRUE;
    }
    if (IsClass(control, "Button") && code == BN_CLICKED) {
        ApplyEditorReply(dialog, EditorClicked(editor, dialog.dialog, id));
        return TRUE;
    }
    return FALSE;
}

INT_PTR OnVScroll(DialogWindow& dialog, WPARAM wParam, LPARAM lParam)
{
    HWND control = reinterpret_cast<HWND>(lParam);
    if (control == nullptr)
        return FALSE;
    const int id = GetDlgCtrlID(control);
    const int code = LOWORD(wParam);
    if (IsClass(control, UPDOWN_CLASSA)) {
        // An up-down control also sends SB_ENDSCROLL when the button is released; that carries no
        // new position and is swallowed here.
        if (code != SB_THUMBPOSITION)
            return TRUE;
        // The position is a signed 16-bit number: a high word of 0xFFFF must become -1, not 65535.
        const int position = static_cast<short>(HIWORD(wParam));
        ApplyEditorReply(dialog, EditorUpDownScrolled(*dialog.editor, dialog.dialog, id, position));
        return TRUE;
    }
    // Scroll bars act only through their arrows; thumb drags and page clicks are swallowed without
    // moving anything.
    if (code == SB_LINEUP || code == SB_LINEDOWN)
        ApplyEditorReply(dialog, EditorScrollArrow(*dialog.editor, dialog.dialog, id, code == SB_LINEUP));
    return TRUE;
}

DLGPROC ProcedureOf(DialogId dialog)
{
    switch (dialog) {
    case DialogId::Settings: return SettingsDialogProc;
    case DialogId::Config: return ConfigDialogProc;
    case DialogId::SettingsOptions:
    case DialogId::ConfigOptions: return FinisherDialogProc;
    case DialogId::Version: return VersionDialogProc;
    case DialogId::ImageCorrection: return ImageCorrectionDialogProc;
    case DialogId::None: break;
    }
    return nullptr;
}

}  // namespace

HINSTANCE DriverResourceModule()
{
    HMODULE module = GetModuleHandleA(DRIVER_MODULE);
    return module != nullptr ? module : GetModuleHandleA(nullptr);
}

INT_PTR RunEditorDialog(SettingsEditor& editor, DialogId dialog, HWND owner)
{
    DLGPROC procedure = ProcedureOf(dialog);
    if (procedure == nullptr)
        return -1;
    // The state can live on the stack because DialogBoxParamA returns only after the dialog has
    // been destroyed.
    DialogWindow state{&editor, dialog, nullptr, 0, nullptr};
    return DialogBoxParamA(DriverResourceModule(), DialogResourceName(dialog), owner, procedure,
                           reinterpret_cast<LPARAM>(&state));
}

DialogWindow* DialogWindowOf(HWND window)
{
    return window != nullptr ? reinterpret_cast<DialogWindow*>(GetWindowLongPtrA(window, DWLP_USER)) : nullptr;
}

void ApplyEditorReply(DialogWindow& dialog, const EditorReply& reply)
{
    ReplyCopy copy;
    CopyReply(reply, copy);
    // A counter rather than a flag, because replies nest: a Yes/No answer applied inside a reply
    // takes it from 1 to 2 and back to 1, and the outer reply stays guarded until its own last
    // effect.
    ++dialog.applying;
    for (int i = 0; i < copy.reply.count && i < EDITOR_MAX_EFFECTS; ++i)
        ApplyEffect(dialog, copy.reply.effects[i]);
    --dialog.applying;
}

INT_PTR HandleEditorDialogMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == WM_INITDIALOG) {
        auto* dialog = reinterpret_cast<DialogWindow*>(lParam);
        // Must be stored before the first reply is applied: its effects send notifications to this
        // same procedure, which finds the dialog through DWLP_USER.
        SetWindowLongPtrA(window, DWLP_USER, reinterpret_cast<LONG_PTR>(dialog));
        dialog->window = window;
        const EditorReply reply = EditorOpen(*dialog->editor, dialog->dialog);
        if (!reply.handled) {
            // A dialog ended during WM_INITDIALOG is never shown; its caller gets -1, as for one
            // that could not be created.
            EndDialog(window, -1);
            return TRUE;
        }
        ApplyEditorReply(*dialog, reply);
        return TRUE;
    }
    DialogWindow* dialog = DialogWindowOf(window);
    // Windows sends some messages, such as WM_SETFONT, before WM_INITDIALOG, when no state is
    // stored yet; they get default handling.
    if (dialog == nullptr)
        return FALSE;
    switch (message) {
    case WM_COMMAND: return OnCommand(*dialog, wParam, lParam);
    case WM_VSCROLL: return OnVScroll(*dialog, wParam, lParam);
    default: return FALSE;
    }
}
