// The settings dialogs as the plot layer calls them: a call up into the
// user interface, which the linker resolves (scripts/check-layers.sh lists
// the seam and checks that the files the next line names define both).
// Implemented above this layer, in ui/dialogs_linux.cpp and ui/main_dialogs_win32.cpp.
//
// Each dialog works on a copy of the settings and stores it back only when
// the user confirms; the job label and the ToneLut change at once. Returns
// the dialog's end code: 0 after OK, 5 after Annulla; -1 when the dialog
// could not be shown.
#pragma once

int ShowSettingsDialog();  // DETAILCFG2_ITA, request 21
int ShowConfigDialog();    // DRIVERCFG2_ITA, plot command 46
