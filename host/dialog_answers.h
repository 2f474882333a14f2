// How a host program answers the driver's dialogs: from a dialog script
// (host/dialog_script.h), section by section, or Annulla to every dialog;
// and the message boxes shown meanwhile.
//
// Linux (host/dialog_answers_linux.cpp, with the linked-in driver): the
// answers go in as the driver's headless dialog answerer (ui/dialogs.h),
// which plays each section on the settings editor the driver prepared
// (host/dialog_runner.h); the boxes are read from the driver's records.
// Windows (host/dialog_answers_win32.cpp): the dialog robot
// (host/dialog_robot.h) plays the script on the real dialogs of the library
// and reads the boxes off the screen; these functions start and stop it on
// the calling thread, the host's.
#pragma once

#include <string>
#include <vector>

#include "host/dialog_script.h"

// From now on the dialogs are answered from `script` (nullptr: every dialog
// Annulla, which changes nothing); the script must outlive the answers. The
// boxes shown before and not taken are dropped. On Linux call it again
// after the driver's ResetAllModuleState, which forgets the answerer and
// the records.
void AnswerDialogsFrom(const DialogScript* script);

struct ShownBox {
    std::string dialog;   // the resource name of the dialog that owned it; "" for the host's window
    std::string caption;  // Windows-1252, as shown
    std::string text;
    std::string answer;   // the button that closed it: "ok", "yes" or "no"
};
// The message boxes shown since the last call (or AnswerDialogsFrom), in
// order: the dialogs' boxes and the driver's own warning boxes, owned by the
// host's window.
std::vector<ShownBox> TakeShownBoxes();

// Ends the answers from the script; every dialog is answered Annulla from
// then on and the boxes not taken are dropped. Returns the first step a
// dialog could not take ("NAME:LINE: what"), or else a note of the sections
// no dialog took; "" when the script was played out.
std::string EndDialogAnswers();
