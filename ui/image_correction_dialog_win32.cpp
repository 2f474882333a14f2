// The image correction dialog IDD_COLOR_ITA and its curve control 3009: an
// owner-drawn button whose window procedure is replaced by
// ToneCurveControlProc, so that the five curve points can be dragged with
// the mouse. The editor decides every step; this file paints and turns
// mouse messages into editor events.

#include "ui/dialog_window_win32.h"

#include "ui/dialog_ids.h"

namespace {

constexpr COLORREF POINT_COLOUR = RGB(255, 0, 0);
constexpr COLORREF CURVE_COLOUR = RGB(0, 0, 255);
constexpr int POINT_HALF = 2;  // a point is the square from (x - 2, y - 2) to (x + 2, y + 2), edges excluded

// Bitmap 3032 stretched over the whole item rectangle, as a plain copy.
void PaintBackground(HDC dc, int width, int height)
{
    HBITMAP background = LoadBitmapA(DriverResourceModule(), MAKEINTRESOURCEA(IDB_CURVE_BACKGROUND));
    if (background == nullptr)
        return;
    BITMAP info{};
    GetObjectA(background, sizeof info, &info);
    HDC memory = CreateCompatibleDC(dc);
    HGDIOBJ previous = SelectObject(memory, background);
    StretchBlt(dc, 0, 0, width, height, memory, 0, 0, info.bmWidth, info.bmHeight, SRCCOPY);
    SelectObject(memory, previous);
    DeleteDC(memory);
    DeleteObject(background);
}

void PaintPoints(HDC dc, const CurveState& curve)
{
    for (const CurvePoint& p : curve.points) {
        HBRUSH brush = CreateSolidBrush(POINT_COLOUR);
        const RECT square{p.x - POINT_HALF, p.y - POINT_HALF, p.x + POINT_HALF, p.y + POINT_HALF};
        FillRect(dc, &square, brush);
        DeleteObject(brush);
    }
}

void PaintPolyline(HDC dc, const SettingsEditor& editor)
{
    CurvePoint samples[CURVE_SAMPLES];
    EditorCurvePolyline(editor, samples);
    POINT line[CURVE_SAMPLES];
    for (int i = 0; i < CURVE_SAMPLES; ++i)
        line[i] = POINT{samples[i].x, samples[i].y};
    HPEN pen = CreatePen(PS_SOLID, 0, CURVE_COLOUR);
    HGDIOBJ previous = SelectObject(dc, pen);
    Polyline(dc, line, CURVE_SAMPLES);
    SelectObject(dc, previous);
    DeleteObject(pen);
}

// The owner-draw request of the curve control: background, then the size
// goes to the editor, which places the points, then points and curve.
void PaintCurve(DialogWindow& dialog, const DRAWITEMSTRUCT& item)
{
    const int width = item.rcItem.right;
    const int height = item.rcItem.bottom;
    PaintBackground(item.hDC, width, height);
    ApplyEditorReply(dialog, EditorCurvePainted(*dialog.editor, width, height));
    PaintPoints(item.hDC, dialog.editor->curve);
    PaintPolyline(item.hDC, *dialog.editor);
}

// Mouse coordinates as the editor takes them: unsigned 16-bit numbers.
uint16_t MouseX(LPARAM lParam) { return static_cast<uint16_t>(LOWORD(lParam)); }
uint16_t MouseY(LPARAM lParam) { return static_cast<uint16_t>(HIWORD(lParam)); }

}  // namespace

INT_PTR CALLBACK ImageCorrectionDialogProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case WM_INITDIALOG: {
        // The curve control's own procedure is kept before the editor opens
        // the dialog, so it can take mouse messages from the start.
        auto* dialog = reinterpret_cast<DialogWindow*>(lParam);
        HWND curve = GetDlgItem(window, IDC_CURVE);
        SetWindowLongPtrA(window, DWLP_USER, reinterpret_cast<LONG_PTR>(dialog));
        dialog->curvePrevious = reinterpret_cast<WNDPROC>(
            SetWindowLongPtrA(curve, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(ToneCurveControlProc)));
        return HandleEditorDialogMessage(window, message, wParam, lParam);
    }
    case WM_DRAWITEM: {
        DialogWindow* dialog = DialogWindowOf(window);
        const auto* item = reinterpret_cast<const DRAWITEMSTRUCT*>(lParam);
        if (dialog == nullptr || item == nullptr || item->CtlID != IDC_CURVE)
            return FALSE;
        PaintCurve(*dialog, *item);
        return TRUE;
    }
    case WM_USER: {
        DialogWindow* dialog = DialogWindowOf(window);
        if (dialog == nullptr)
            return FALSE;
        ApplyEditorReply(*dialog, EditorCurveUser(*dialog->editor));
        return TRUE;
    }
    default:
        return HandleEditorDialogMessage(window, message, wParam, lParam);
    }
}

LRESULT CALLBACK ToneCurveControlProc(HWND control, UINT message, WPARAM wParam, LPARAM lParam)
{
    DialogWindow* dialog = DialogWindowOf(GetParent(control));
    if (dialog == nullptr || dialog->curvePrevious == nullptr)
        return DefWindowProcA(control, message, wParam, lParam);
    SettingsEditor& editor = *dialog->editor;
    EditorReply reply{};
    switch (message) {
    case WM_LBUTTONDOWN:
    case WM_LBUTTONDBLCLK:  // a quick second press is a press too
        reply = EditorCurveButtonDown(editor, MouseX(lParam), MouseY(lParam));
        break;
    case WM_MOUSEMOVE: {
        RECT client{};
        GetClientRect(control, &client);
        reply = EditorCurveMouseMove(editor, MouseY(lParam), client.bottom);
        break;
    }
    case WM_LBUTTONUP:
        reply = EditorCurveButtonUp(editor);
        break;
    case WM_NCDESTROY: {
        // The control goes with its dialog: give it its own procedure back.
        WNDPROC previous = dialog->curvePrevious;
        SetWindowLongPtrA(control, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(previous));
        dialog->curvePrevious = nullptr;
        return CallWindowProcA(previous, control, message, wParam, lParam);
    }
    default:
        return CallWindowProcA(dialog->curvePrevious, control, message, wParam, lParam);
    }
    ApplyEditorReply(*dialog, reply);
    if (reply.handled)
        return 0;
    return CallWindowProcA(dialog->curvePrevious, control, message, wParam, lParam);
}
