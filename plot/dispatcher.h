// The plot command dispatcher.
#pragma once

#include <cstdint>

#include "base/host_contract.h"

// The descriptor's entry for plot commands. A null record is ignored.
void WF_CDECL HandlePlotCommand(uint8_t* record);
