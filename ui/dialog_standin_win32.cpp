// Windows stand-in for the settings dialogs until their Win32 procedures
// land: both behave as a user who opens the dialog and presses Annulla, so
// nothing changes. Deleted when ui/ gets the real ShowSettingsDialog and
// ShowConfigDialog.

#include "ui/dialog_kinds.h"
#include "ui/dialogs.h"

int ShowSettingsDialog() { return DIALOG_END_CANCEL; }
int ShowConfigDialog() { return DIALOG_END_CANCEL; }

void ResetDialogScript() {}
