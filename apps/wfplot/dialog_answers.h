// How wfplot answers the driver's dialogs during a run: from a dialog script
// (--dialog, or the one --label stands for), or Annulla to every dialog,
// through the host emulator's dialog answers (host/dialog_answers.h: the
// driver's headless dialogs on Linux, the real dialogs of the library,
// driven through their windows, on Windows).
#pragma once

#include <cstdint>
#include <string>

#include "host/dialog_script.h"

// True when this platform can answer the dialogs from a script; else false
// with `error` naming the option.
bool CanAnswerFromScript(std::string& error);

// Answers the dialogs from now on from `script` (nullptr: every dialog is
// answered Annulla). The script must outlive the run. False, with `error`,
// when this platform cannot answer from a script.
bool StartDialogAnswers(const DialogScript* script, std::string& error);

// Prints on stderr, one a line (MessageBoxLine, in UTF-8), the message boxes
// shown since the last call.
void PrintDialogBoxes();

// After the run: the first script error, "NAME:LINE: what", or a note of the
// sections no dialog took; "" when the script was played out.
std::string FinishDialogAnswers();

// The handle wfplot gives the driver as the host's window (plot command
// 29), which owns the driver's own warning boxes: on Linux a made-up one,
// 0x00010001; on Windows a real, hidden window of wfplot.exe, so that the
// boxes it owns appear and are answered and printed like the dialogs' own.
uint32_t HostWindowHandle();
