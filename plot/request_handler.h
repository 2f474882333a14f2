// The request handler: the host's configuration calls, one record each.
#pragma once

#include <cstdint>

#include "base/host_contract.h"

// The driver's name, as the descriptor carries it and CheckHost returns it.
constexpr char DRIVER_NAME[] = "Tarvo 9150/9130 Wide Format [Ver. 3.0.0] ADI 4.3 ";
static_assert(sizeof DRIVER_NAME - 1 == 49);

// The descriptor's entry for requests. A null record is ignored.
void WF_CDECL HandleRequest(uint8_t* record);

// Request 49 and plot command 49, on their record: words 10 and 12, the
// driver name at 86, and the host check of word 4 (1: the expected caller,
// else -3 in word 10) and byte 7 (at least 2, else -5); a failed check
// shows its message and sets LATCH_CONFIG.
void CheckHost(uint8_t* record);
