// The settings dialogs as the plot layer calls them; implemented by the
// user interface (ui/dialogs.cpp).
//
// Each dialog works on a copy of the settings and stores it back only when
// the user confirms. Returns 1 when confirmed, 0 when cancelled, -1 when the
// dialog could not be shown.
#pragma once

int ShowSettingsDialog();  // DETAILCFG2_ITA, request 21
int ShowConfigDialog();    // DRIVERCFG2_ITA, plot command 46
