// The settings dialogs as the plot layer calls them; implemented by the
// user interface (ui/dialogs_*.cpp).
//
// Each dialog works on a copy of the settings and stores it back only when
// the user confirms; the job label and the ToneLut change at once. Returns
// the dialog's end code: 0 after OK, 5 after Annulla; -1 when the dialog
// could not be shown.
#pragma once

int ShowSettingsDialog();  // DETAILCFG2_ITA, request 21
int ShowConfigDialog();    // DRIVERCFG2_ITA, plot command 46
