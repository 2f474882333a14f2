// The shared core state.

#include "base/driver_core.h"
#include "base/module_reset.h"

// Defines the shared state and restores the same values on reset.
DriverCoreState gCore = {0, 0, 0, nullptr};
const ModuleReset RESET_CORE(ResetCoreState, __FILE__);

void ResetCoreState() {
    gCore = {0, 0, 0, nullptr};
}
