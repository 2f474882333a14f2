// The dialog robot of the Windows host programs (the Windows test programs
// and wfplot.exe): it answers the driver's modal dialogs and message boxes
// on the host's own thread, as a user would, with window messages.
//
// Windows only (host/dialog_robot_win32.cpp). How it works: a WH_CBT hook
// sees every dialog and message box of the thread as it is activated; a
// thread timer, dispatched by the dialogs' own modal loops, runs the next
// step against the topmost dialog of the driver once it is visible. A step
// that opens a nested dialog returns when that dialog has ended, so the
// steps after it act on the nested dialog first. A message box is answered
// at once from the hook, with the next step when that is an Answer, else
// with its default (OK, or No for a question), and recorded. After a step
// that cannot be done (no such control, a disabled one, one of the wrong
// kind) the rest of the section is dropped, so the dialogs end by default.
//
// When no step is left, a dialog is ended as "Annulla" would (the version
// box with OK, the image correction dialog, which has no Annulla, with its
// OK). A watchdog thread ends the process when the robot runs longer than
// its time limit, so a dialog that does not react cannot hang a test.
#pragma once

#include <windows.h>

#include <functional>
#include <string>
#include <vector>

enum class RobotAction {
    Type,    // give field `id` the focus, its text selected, and type `text`, one WM_CHAR a character
    Paste,   // give field `id` the focus, select its whole text and replace it by `text` at once
    Focus,   // give control `id` the focus
    Select,  // give list `id` the focus, CB_SETCURSEL `value`, then CBN_SELCHANGE to the dialog
    Click,   // BM_CLICK on button `id` (which moves the focus to it first)
    Open,    // as Click, for a button that opens a nested dialog: an error when none opened
    Scroll,  // scroll bar or up-down `id` one arrow step: `value` +1 up, -1 down
    Drag,    // curve point `id` to pixel row `value` of the curve control, with the mouse
    Answer,  // the answer to the next message box: `text` "ok", "yes" or "no"
    Ok,      // the dialog's OK button
    Cancel,  // the dialog's Annulla (IDCANCEL: Esc where there is no Annulla)
    Check,   // run `check` on the topmost dialog
};

struct RobotStep {
    RobotAction action;
    int id = 0;
    std::string text;
    int value = 0;
    std::function<void(HWND dialog)> check;
    std::string where;  // names the step in messages ("script:12"); "" = its number
};

// The steps that answer one main dialog ("detailcfg2_ita" or
// "drivercfg2_ita") and the nested dialogs it opens. A main dialog takes the
// next section when that is for it; otherwise it is answered Annulla and the
// section waits for the next main dialog. Steps left when the main dialog
// has ended are errors.
struct RobotSection {
    std::string dialog;
    std::vector<RobotStep> steps;
};

// A message box as the robot found it.
struct RobotBox {
    std::string text;           // the message, Windows-1252
    std::string caption;
    bool exclamationIcon;       // its icon is IDI_EXCLAMATION
    bool questionIcon;          // its icon is IDI_QUESTION
    bool okOnly;                // a single OK button
    bool yesNo;                 // Yes and No buttons, no OK
    std::string ownerDialog;    // the driver dialog that owns it, "" when none
    std::string answer;         // "ok", "yes" or "no"
};

struct RobotDialog {
    std::string name;           // lower-case resource name, "" when not one of the driver's
    std::string ownerDialog;    // the driver dialog that owns it, "" when none
    bool hasOwner;              // any owner window at all
};

struct RobotLog {
    std::vector<RobotDialog> dialogs;  // in the order they appeared
    std::vector<RobotBox> boxes;       // in the order they appeared
    std::vector<std::string> errors;   // steps that could not be done, left-over steps
    int sectionsLeft = 0;              // RobotStop: sections no main dialog took
};

// Starts the robot on the calling thread (common controls initialised, the
// hook and the timer installed), with these sections; a robot already
// running gets them instead of its remaining ones and its log is cleared.
// The watchdog ends the process with exit code 3 after `timeLimitMs`
// (INFINITE: no watchdog).
void RobotStart(std::vector<RobotSection> sections, DWORD timeLimitMs = 60000);
// Stops the robot (the watchdog too) and returns its log; steps never run
// are reported as errors.
RobotLog RobotStop();
// True while the robot runs.
bool RobotRunning();
// The log so far, while the robot runs.
const RobotLog& RobotCurrentLog();

// The lower-case resource name of a driver dialog window, found by its
// controls and caption; "" for any other window.
std::string RobotDialogName(HWND dialog);
