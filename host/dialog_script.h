// Dialog scripts: the answers a user gives to the dialogs of a run, in
// order. Plain code of the host side, no driver state: on Linux the headless
// runner (host/dialog_runner.h) plays a script on the linked-in driver's
// settings editor, on Windows the dialog robot (host/dialog_robot.h) plays
// it on the real dialogs of the library (both through host/dialog_answers.h).
//
// One step a line; `#` starts a comment except in the text of `type` and
// `paste`; blank lines are skipped. Ids are control ids (ui/dialog_ids.h).
//
//   dialog NAME      the steps below answer the next main dialog NAME opened
//                    (detailcfg2_ita or drivercfg2_ita, any case); a main
//                    dialog the run opens while the next section is for the
//                    other one is answered Annulla
//   type ID TEXT     the focus moves to field ID with its whole text selected,
//                    then TEXT's characters are typed one by one: each
//                    replaces the selection or goes in at the caret; one that
//                    does not fit the field's limit is refused. TEXT is the
//                    rest of the line after one blank; \xHH writes any byte,
//                    \\ a backslash; no control characters
//   paste ID TEXT    the focus moves to field ID, its whole text is replaced
//                    by TEXT at once (cut to the field's limit), as pasting
//                    does; TEXT as for type, control characters allowed
//                    except CR and LF
//   focus ID         the focus moves to control ID (the field that had it
//                    loses it: the label field checks its text)
//   select ID ROW    the focus moves to list ID and its row ROW (from 0, as
//                    the list counts: paper size row 33 is list row 32) is
//                    selected
//   click ID         the focus moves to button or radio ID, which is clicked
//   open ID          as click, for a button that opens a dialog (1038, 1076,
//                    3030); the steps after it answer that dialog until its
//                    ok or cancel
//   scroll ID up|down  one arrow step of scroll bar 3017, 3019, 3021 or
//                    up-down 115, 1010
//   drag POINT ROW   curve control: the left button goes down on curve point
//                    POINT (0..4), the mouse moves to pixel row ROW of the
//                    control (negative: above it), the button comes up
//   answer yes|no|ok the button that answers the message box the step before
//                    raised
//   ok               OK (IDC_OK; in the image correction dialog 3031)
//   cancel           Annulla, or Esc (which the image correction dialog ignores)
//
// A warning box not answered by an `answer` step is answered OK, a question
// No. Steps left when a dialog section ends are an error; a dialog still open
// when its steps run out is ended: Annulla for a main or finisher dialog, OK
// for the version box and the image correction dialog (its only way out).
#pragma once

#include <string>
#include <vector>

#include "ui/dialog_kinds.h"

enum class StepKind : uint8_t { Type, Paste, Focus, Select, Click, Open, Scroll, Drag, Answer, Ok, Cancel };
enum class BoxAnswer : uint8_t { Ok, Yes, No };

struct DialogStep {
    StepKind kind;
    int line;           // line number in the script, from 1
    int id;             // the control (Type .. Scroll); the curve point (Drag)
    int number;         // Select: list row; Scroll: +1 up, -1 down; Drag: pixel row
    std::string text;   // Type, Paste: the bytes, escapes resolved
    BoxAnswer answer;   // Answer
};

struct DialogSection {
    DialogId dialog;    // Settings or Config
    int line;           // the line of its `dialog` step
    std::vector<DialogStep> steps;
};

struct DialogScript {
    std::string name;   // the file name, for messages
    std::vector<DialogSection> sections;
};

// Parses the lines of a script. On a syntax error returns false with one
// line in `error`, "NAME:LINE:COLUMN: what".
bool ParseDialogScript(const std::string& name, const std::vector<std::string>& lines, DialogScript& script,
                       std::string& error);

// The word of a step kind ("type", "click" ...), for messages.
const char* StepWord(StepKind kind);

// The line wfplot prints on stderr for a message box, in the box's own
// Windows-1252: `message box "CAPTION": TEXT` for a box owned by the host's
// window (dialog ""), `DIALOG: message box "CAPTION": TEXT -> ANSWER` for a
// box a dialog showed and the button that answered it ("ok", "yes", "no").
std::string MessageBoxLine(const std::string& dialog, const std::string& caption, const std::string& text,
                           const std::string& answer);

// The script --label stands for: in the configuration dialog
// (drivercfg2_ita) type `label` into the label field, then Annulla, which
// keeps the other settings while the label (set when the field loses the
// focus) stays.
DialogScript LabelScript(const std::string& label);
