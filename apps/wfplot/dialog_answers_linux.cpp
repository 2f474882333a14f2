// wfplot's host window on Linux: a made-up handle (the driver's warning
// boxes are recorded, never shown).

#include "apps/wfplot/dialog_answers.h"

uint32_t HostWindowHandle() { return 0x00010001; }
