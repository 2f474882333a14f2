// The shared core state.

#include "base/driver_core.h"

DriverCoreState gCore = {0, 0, 0, nullptr};

void ResetCoreState() {
    gCore = {0, 0, 0, nullptr};
    SetHostServices(nullptr);
}
