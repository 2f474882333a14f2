// The driver's front door: PLADI and the descriptor it returns.
#pragma once

#include <cstdint>

#include "base/host_contract.h"
#include "base/module_reset.h"  // ResetAllModuleState
#include "plot/dispatcher.h"
#include "plot/request_handler.h"

const uint8_t* DriverDescriptorBytes();  // the 504-byte record PLADI returns

// Keeps the host's service table and returns the descriptor, its two entry
// addresses (HandleRequest, HandlePlotCommand) filled in.
extern "C" void* WF_CDECL PLADI(void* services, void* unused);

// The descriptor's entry addresses back to zero (tests, through
// ResetAllModuleState).
void ResetDescriptorState();
