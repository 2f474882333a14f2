// The dialog robot: answers the driver's dialogs and message boxes with
// window messages, on the host's thread (see host/dialog_robot.h).
#include "host/dialog_robot.h"

#include <commctrl.h>

#include <cstdio>
#include <deque>

#include "ui/dialog_ids.h"

namespace {

struct ActiveDialog {
    HWND window;
    std::string name;
    bool busy;   // one of its steps is running (a nested dialog or box may be up)
    bool ended;  // its OK or Annulla was clicked
    bool main;   // a main dialog: its section's steps end with it
};

struct RobotState {
    bool running = false;
    HHOOK hook = nullptr;
    UINT_PTR timer = 0;
    HANDLE watchdog = nullptr;
    HANDLE stopEvent = nullptr;
    DWORD timeLimitMs = 0;
    std::deque<RobotSection> sections;  // for the main dialogs still to come
    std::deque<RobotStep> steps;        // the current section's steps not yet taken
    int stepNumber = 0;                 // steps taken so far, for the error texts
    std::deque<ActiveDialog> active;    // the driver's dialogs now open, innermost last (a deque:
                                        // a step keeps a reference to its dialog while nested ones come and go)
    RobotLog log;
};
// Built at its first use: a program may start the robot from a static
// initialiser (wfplot.exe does), before this file's own statics exist.
RobotState& Robot()
{
    static RobotState state;
    return state;
}

std::string WindowText(HWND window)
{
    char text[512] = {};
    GetWindowTextA(window, text, sizeof text);
    return text;
}

std::string ClassName(HWND window)
{
    char name[64] = {};
    GetClassNameA(window, name, sizeof name);
    return name;
}

const char* ActionName(RobotAction action)
{
    switch (action) {
    case RobotAction::Type: return "type";
    case RobotAction::Paste: return "paste";
    case RobotAction::Focus: return "focus";
    case RobotAction::Select: return "select";
    case RobotAction::Click: return "click";
    case RobotAction::Open: return "open";
    case RobotAction::Scroll: return "scroll";
    case RobotAction::Drag: return "drag";
    case RobotAction::Answer: return "answer";
    case RobotAction::Ok: return "ok";
    case RobotAction::Cancel: return "cancel";
    case RobotAction::Check: return "check";
    }
    return "?";
}

std::string StepHead(const RobotStep& step, const std::string& dialog)
{
    char head[200];
    if (step.where.empty())
        std::snprintf(head, sizeof head, "step %d (%s %d) in %s: ", Robot().stepNumber, ActionName(step.action),
                      step.id, dialog.empty() ? "no dialog" : dialog.c_str());
    else
        std::snprintf(head, sizeof head, "%s: %s in %s: ", step.where.c_str(), ActionName(step.action),
                      dialog.empty() ? "no dialog" : dialog.c_str());
    return head;
}

// A step that cannot be done: the rest of the section is dropped.
void Fail(const RobotStep& step, const std::string& dialog, const std::string& what)
{
    Robot().log.errors.push_back(StepHead(step, dialog) + what);
    Robot().steps.clear();
}

// ---- Message boxes -------------------------------------------------------------------

constexpr int BOX_TEXT_ID = 0xFFFF;  // the message static of a message box
constexpr int BOX_ICON_ID = 1088;    // its icon static

bool IsMessageBox(HWND window)
{
    return ClassName(window) == "#32770" && RobotDialogName(window).empty() &&
           GetDlgItem(window, BOX_TEXT_ID) != nullptr;
}

// A button the box shows (it is not visible itself yet when it activates).
bool HasButton(HWND box, int id)
{
    HWND button = GetDlgItem(box, id);
    return button != nullptr && (GetWindowLongA(button, GWL_STYLE) & WS_VISIBLE) != 0;
}

void AnswerBox(HWND box)
{
    RobotBox record{};
    char text[1024] = {};
    GetDlgItemTextA(box, BOX_TEXT_ID, text, sizeof text);
    record.text = text;
    record.caption = WindowText(box);
    const HICON icon = reinterpret_cast<HICON>(SendDlgItemMessageA(box, BOX_ICON_ID, STM_GETICON, 0, 0));
    record.exclamationIcon = icon != nullptr && icon == LoadIcon(nullptr, IDI_EXCLAMATION);
    record.questionIcon = icon != nullptr && icon == LoadIcon(nullptr, IDI_QUESTION);
    const bool ok = HasButton(box, IDOK), yes = HasButton(box, IDYES), no = HasButton(box, IDNO);
    record.okOnly = ok && !yes && !no && !HasButton(box, IDCANCEL);
    record.yesNo = yes && no && !ok && !HasButton(box, IDCANCEL);
    record.ownerDialog = RobotDialogName(GetWindow(box, GW_OWNER));

    std::string answer = record.yesNo ? "no" : "ok";
    if (!Robot().steps.empty() && Robot().steps.front().action == RobotAction::Answer) {
        answer = Robot().steps.front().text;
        Robot().steps.pop_front();
        ++Robot().stepNumber;
    }
    record.answer = answer;
    int id = answer == "yes" ? IDYES : answer == "no" ? IDNO : IDOK;
    if (!HasButton(box, id)) {
        RobotStep step{RobotAction::Answer};
        Fail(step, "a message box", "it has no \"" + answer + "\" button");
        id = record.yesNo ? IDNO : IDOK;
    }
    Robot().log.boxes.push_back(record);
    PostMessageA(box, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), reinterpret_cast<LPARAM>(GetDlgItem(box, id)));
}

// ---- Steps ---------------------------------------------------------------------------

// The control of a step when it exists, has the class the step needs and
// is enabled (a user cannot reach a disabled one); nullptr, with the error,
// otherwise.
HWND StepControl(const RobotStep& step, const ActiveDialog& dialog, const char* wantClass)
{
    HWND control = GetDlgItem(dialog.window, step.id);
    if (control == nullptr) {
        Fail(step, dialog.name, "no control " + std::to_string(step.id));
        return nullptr;
    }
    if (wantClass != nullptr && lstrcmpiA(ClassName(control).c_str(), wantClass) != 0) {
        Fail(step, dialog.name, "control " + std::to_string(step.id) + " is no " + wantClass);
        return nullptr;
    }
    if (!IsWindowEnabled(control)) {
        Fail(step, dialog.name, "control " + std::to_string(step.id) + " is disabled");
        return nullptr;
    }
    return control;
}

void FocusControl(HWND dialog, HWND control)
{
    SendMessageA(dialog, WM_NEXTDLGCTL, reinterpret_cast<WPARAM>(control), TRUE);
}

void TypeText(HWND dialog, HWND field, const std::string& text)
{
    FocusControl(dialog, field);
    SendMessageA(field, EM_SETSEL, 0, -1);
    for (unsigned char c : text)
        SendMessageA(field, WM_CHAR, c, 1);
}

void PasteText(HWND dialog, HWND field, const std::string& text)
{
    FocusControl(dialog, field);
    SendMessageA(field, EM_SETSEL, 0, -1);
    SendMessageA(field, EM_REPLACESEL, TRUE, reinterpret_cast<LPARAM>(text.c_str()));
}

// One press of the arrow of an up-down control, with the mouse.
void PressUpDown(HWND updown, int direction)
{
    RECT r{};
    GetClientRect(updown, &r);
    const LPARAM at = MAKELPARAM(r.right / 2, direction > 0 ? r.bottom / 4 : 3 * r.bottom / 4);
    SendMessageA(updown, WM_LBUTTONDOWN, MK_LBUTTON, at);
    SendMessageA(updown, WM_LBUTTONUP, 0, at);
}

// The centre of curve point `point` as the curve control shows it, found
// on the screen: the red square over the columns x - 2 .. x + 1 (the blue
// curve, drawn after the points, crosses it; the window may clip it).
bool FindCurvePoint(HWND curve, int point, POINT* centre)
{
    RECT r{};
    GetClientRect(curve, &r);
    const int xs[5] = {0, r.right / 4, r.right / 2, 3 * r.right / 4, r.right};
    const int x = xs[point];
    UpdateWindow(curve);
    HDC dc = GetDC(curve);
    int first = -1, last = -1;
    for (int column = x - 2; column <= x + 1; ++column) {
        if (column < 0 || column >= r.right)
            continue;
        for (int y = 0; y < r.bottom; ++y) {
            if (GetPixel(dc, column, y) != RGB(255, 0, 0))
                continue;
            if (first < 0 || y < first)
                first = y;
            if (y > last)
                last = y;
        }
    }
    ReleaseDC(curve, dc);
    if (first < 0 || last - first > 3)
        return false;
    // The square covers the rows y - 2 .. y + 1.
    centre->x = x < r.right ? x : r.right - 1;
    centre->y = last < r.bottom - 1 ? last - 1 : first + 2;
    return true;
}

void DragPoint(const RobotStep& step, const ActiveDialog& dialog)
{
    HWND curve = GetDlgItem(dialog.window, IDC_CURVE);
    if (curve == nullptr) {
        Fail(step, dialog.name, "no curve control");
        return;
    }
    if (step.id < 0 || step.id > 4) {
        Fail(step, dialog.name, "no such curve point");
        return;
    }
    POINT from{};
    if (!FindCurvePoint(curve, step.id, &from)) {
        Fail(step, dialog.name, "the curve point is not on the screen");
        return;
    }
    // Client coordinates travel as 16-bit numbers: a row above the control
    // is a y from 0x8000 up.
    const LPARAM down = MAKELPARAM(from.x, from.y);
    const LPARAM to = MAKELPARAM(from.x, static_cast<WORD>(static_cast<short>(step.value)));
    SendMessageA(curve, WM_LBUTTONDOWN, MK_LBUTTON, down);
    SendMessageA(curve, WM_MOUSEMOVE, MK_LBUTTON, to);
    SendMessageA(curve, WM_LBUTTONUP, 0, to);
}

int OkButton(const std::string& name) { return name == "idd_color_ita" ? IDC_CURVE_OK : IDOK; }

// Clicks button `id`; false when it was refused.
bool ClickButton(const RobotStep& step, ActiveDialog& dialog, int id)
{
    RobotStep named = step;
    named.id = id;
    HWND button = StepControl(named, dialog, "Button");
    if (button == nullptr)
        return false;
    SendMessageA(button, BM_CLICK, 0, 0);
    return true;
}

// Ends a dialog that has no steps left, as Annulla would.
void EndByDefault(ActiveDialog& dialog)
{
    dialog.ended = true;
    if (dialog.name == "idd_color_ita" || dialog.name == "drv_ver_ita") {
        SendMessageA(GetDlgItem(dialog.window, OkButton(dialog.name)), BM_CLICK, 0, 0);
        return;
    }
    SendMessageA(GetDlgItem(dialog.window, IDCANCEL), BM_CLICK, 0, 0);
}

void RunStep(const RobotStep& step, ActiveDialog& dialog)
{
    HWND control = nullptr;
    switch (step.action) {
    case RobotAction::Type:
        if ((control = StepControl(step, dialog, "Edit")))
            TypeText(dialog.window, control, step.text);
        break;
    case RobotAction::Paste:
        if ((control = StepControl(step, dialog, "Edit")))
            PasteText(dialog.window, control, step.text);
        break;
    case RobotAction::Focus:
        if ((control = StepControl(step, dialog, nullptr)))
            FocusControl(dialog.window, control);
        break;
    case RobotAction::Select:
        if ((control = StepControl(step, dialog, "ComboBox"))) {
            const int rows = static_cast<int>(SendMessageA(control, CB_GETCOUNT, 0, 0));
            if (step.value < 0 || step.value >= rows) {
                Fail(step, dialog.name, "list " + std::to_string(step.id) + " has " + std::to_string(rows) + " rows");
                break;
            }
            FocusControl(dialog.window, control);
            SendMessageA(control, CB_SETCURSEL, step.value, 0);
            SendMessageA(dialog.window, WM_COMMAND, MAKEWPARAM(step.id, CBN_SELCHANGE),
                         reinterpret_cast<LPARAM>(control));
        }
        break;
    case RobotAction::Click:
        ClickButton(step, dialog, step.id);
        break;
    case RobotAction::Open: {
        const size_t before = Robot().log.dialogs.size();
        if (ClickButton(step, dialog, step.id) && Robot().log.dialogs.size() == before)
            Fail(step, dialog.name, "control " + std::to_string(step.id) + " opened no dialog");
        break;
    }
    case RobotAction::Scroll:
        if (!(control = StepControl(step, dialog, nullptr)))
            break;
        if (lstrcmpiA(ClassName(control).c_str(), UPDOWN_CLASSA) == 0) {
            PressUpDown(control, step.value);
        } else if (lstrcmpiA(ClassName(control).c_str(), "ScrollBar") == 0) {
            const WORD code = step.value > 0 ? SB_LINEUP : SB_LINEDOWN;
            SendMessageA(dialog.window, WM_VSCROLL, MAKEWPARAM(code, 0), reinterpret_cast<LPARAM>(control));
            SendMessageA(dialog.window, WM_VSCROLL, MAKEWPARAM(SB_ENDSCROLL, 0), reinterpret_cast<LPARAM>(control));
        } else {
            Fail(step, dialog.name, "control " + std::to_string(step.id) + " does not scroll");
        }
        break;
    case RobotAction::Drag:
        DragPoint(step, dialog);
        break;
    case RobotAction::Answer:
        Fail(step, dialog.name, "no message box to answer");
        break;
    case RobotAction::Ok:
        // Marked first: the click returns only once the dialog has ended.
        dialog.ended = true;
        dialog.ended = ClickButton(step, dialog, OkButton(dialog.name));
        break;
    case RobotAction::Cancel:
        if (GetDlgItem(dialog.window, IDCANCEL) != nullptr) {
            dialog.ended = true;
            dialog.ended = ClickButton(step, dialog, IDCANCEL);
        } else {
            // Esc: the dialog decides (the image correction dialog ignores it).
            SendMessageA(dialog.window, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), 0);
        }
        break;
    case RobotAction::Check:
        if (step.check)
            step.check(dialog.window);
        break;
    }
}

// The main dialog at this place of the stack has gone: its section's
// remaining steps can no longer be taken.
void EndSection(const std::string& dialog)
{
    for (const RobotStep& step : Robot().steps) {
        Robot().log.errors.push_back(StepHead(step, dialog) + "left over when the dialog ended");
        ++Robot().stepNumber;
    }
    Robot().steps.clear();
}

void CALLBACK OnTimer(HWND, UINT, UINT_PTR, DWORD)
{
    if (!Robot().running)
        return;
    // Forget the dialogs that have gone.
    while (!Robot().active.empty() && !IsWindow(Robot().active.back().window)) {
        if (Robot().active.back().main)
            EndSection(Robot().active.back().name);
        Robot().active.pop_back();
    }
    if (Robot().active.empty())
        return;
    const size_t index = Robot().active.size() - 1;
    ActiveDialog& top = Robot().active[index];
    if (top.busy || top.ended || !IsWindowVisible(top.window))
        return;
    top.busy = true;
    if (Robot().steps.empty()) {
        EndByDefault(top);
    } else {
        RobotStep step = std::move(Robot().steps.front());
        Robot().steps.pop_front();
        ++Robot().stepNumber;
        RunStep(step, top);
    }
    // A nested dialog may have been pushed and popped meanwhile: find this
    // one again by its place.
    if (index < Robot().active.size())
        Robot().active[index].busy = false;
}

LRESULT CALLBACK OnCbt(int code, WPARAM wParam, LPARAM lParam)
{
    if (code == HCBT_ACTIVATE && Robot().running) {
        HWND window = reinterpret_cast<HWND>(wParam);
        const std::string name = RobotDialogName(window);
        bool known = false;
        for (const ActiveDialog& d : Robot().active)
            known = known || d.window == window;
        if (!name.empty() && !known) {
            HWND owner = GetWindow(window, GW_OWNER);
            Robot().log.dialogs.push_back({name, RobotDialogName(owner), owner != nullptr});
            const bool main = name == "detailcfg2_ita" || name == "drivercfg2_ita";
            if (main) {
                // A main dialog left open earlier has gone by now.
                while (!Robot().active.empty() && !IsWindow(Robot().active.back().window)) {
                    if (Robot().active.back().main)
                        EndSection(Robot().active.back().name);
                    Robot().active.pop_back();
                }
                Robot().steps.clear();
                if (!Robot().sections.empty() && Robot().sections.front().dialog == name) {
                    std::vector<RobotStep>& steps = Robot().sections.front().steps;
                    Robot().steps.assign(std::make_move_iterator(steps.begin()), std::make_move_iterator(steps.end()));
                    Robot().sections.pop_front();
                }
            }
            Robot().active.push_back({window, name, false, false, main});
        } else if (name.empty() && IsMessageBox(window)) {
            AnswerBox(window);
        }
    }
    return CallNextHookEx(Robot().hook, code, wParam, lParam);
}

DWORD WINAPI Watchdog(LPVOID)
{
    if (WaitForSingleObject(Robot().stopEvent, Robot().timeLimitMs) == WAIT_TIMEOUT) {
        std::fprintf(stderr, "dialog robot: still running after %lu ms; ending the process\n",
                     static_cast<unsigned long>(Robot().timeLimitMs));
        std::fflush(stderr);
        TerminateProcess(GetCurrentProcess(), 3);
    }
    return 0;
}

void StopWatchdog()
{
    if (Robot().watchdog == nullptr)
        return;
    SetEvent(Robot().stopEvent);
    WaitForSingleObject(Robot().watchdog, INFINITE);
    CloseHandle(Robot().watchdog);
    CloseHandle(Robot().stopEvent);
    Robot().watchdog = nullptr;
    Robot().stopEvent = nullptr;
}

}  // namespace

std::string RobotDialogName(HWND dialog)
{
    if (dialog == nullptr || ClassName(dialog) != "#32770")
        return {};
    if (GetDlgItem(dialog, IDC_LABEL_FIELD) != nullptr)
        return "drivercfg2_ita";
    if (GetDlgItem(dialog, IDC_PAPER_SIZE_LIST) != nullptr)
        return "detailcfg2_ita";
    if (GetDlgItem(dialog, IDC_FINISHER_PROGRAM_LIST) != nullptr)
        return WindowText(dialog).find("impostazione") != std::string::npos ? "optioncfg1_ita" : "optioncfg2_ita";
    if (GetDlgItem(dialog, IDC_VERSION_NAME) != nullptr)
        return "drv_ver_ita";
    if (GetDlgItem(dialog, IDC_CURVE) != nullptr)
        return "idd_color_ita";
    return {};
}

void RobotStart(std::vector<RobotSection> sections, DWORD timeLimitMs)
{
    if (Robot().running)
        StopWatchdog();
    Robot().sections.assign(std::make_move_iterator(sections.begin()), std::make_move_iterator(sections.end()));
    Robot().steps.clear();
    Robot().stepNumber = 0;
    Robot().log = {};
    Robot().active.clear();
    if (!Robot().running) {
        // The up-down class is the host's to register, not the driver's.
        INITCOMMONCONTROLSEX controls{sizeof controls, ICC_UPDOWN_CLASS | ICC_STANDARD_CLASSES};
        InitCommonControlsEx(&controls);
        Robot().hook = SetWindowsHookExA(WH_CBT, OnCbt, nullptr, GetCurrentThreadId());
        Robot().timer = SetTimer(nullptr, 0, 10, OnTimer);
        Robot().running = true;
    }
    Robot().timeLimitMs = timeLimitMs;
    if (timeLimitMs != INFINITE) {
        Robot().stopEvent = CreateEventA(nullptr, TRUE, FALSE, nullptr);
        Robot().watchdog = CreateThread(nullptr, 0, Watchdog, nullptr, 0, nullptr);
    }
}

RobotLog RobotStop()
{
    StopWatchdog();
    if (Robot().running) {
        KillTimer(nullptr, Robot().timer);
        UnhookWindowsHookEx(Robot().hook);
        Robot().running = false;
    }
    for (const RobotStep& step : Robot().steps) {
        ++Robot().stepNumber;
        Robot().log.errors.push_back(StepHead(step, "") + "never run");
    }
    Robot().log.sectionsLeft = static_cast<int>(Robot().sections.size());
    Robot().steps.clear();
    Robot().sections.clear();
    Robot().active.clear();
    RobotLog log = std::move(Robot().log);
    Robot().log = {};
    return log;
}

bool RobotRunning() { return Robot().running; }

const RobotLog& RobotCurrentLog() { return Robot().log; }
