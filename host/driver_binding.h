// How the host emulator reaches the driver's one export.
#pragma once

#include "base/host_contract.h"

// The driver's PLADI as the host obtains it.
//
// In a program that links the driver (the Linux tools and tests, the Windows
// unit-test program) this is the linked-in PLADI and dllPath is ignored.
// In a Windows program built against the DLL it loads dllPath (nullptr: the
// library "wfdrv_i.dll" on the usual search path, the program's own folder
// first) and asks it for "PLADI". The library stays loaded for the rest of
// the process, as the CAD host keeps its driver.
//
// nullptr when the library cannot be loaded or has no PLADI export.
PladiFn LoadDriverEntry(const char* dllPath);
