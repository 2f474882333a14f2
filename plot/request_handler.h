// The request handler: the host's configuration calls, one record each.
#pragma once

#include <cstdint>

#include "base/host_contract.h"

// The driver's name, as the descriptor carries it and CheckHost returns it.
constexpr char DRIVER_NAME[] = "Tarvo 9150/9130 Wide Format [Ver. 3.0.0] ADI 4.3 ";
static_assert(sizeof DRIVER_NAME - 1 == 49);

// The descriptor's entry for requests. A null record is ignored.
void WF_CDECL HandleRequest(uint8_t* record);

// On the record in progress (gCore.requestInProgress, which HandleRequest
// and HandlePlotCommand set for the length of their call): words 10 and 12,
// the driver name at 86, and the host check of word 4 and byte 7.
void CheckHost();
