// The shared core state.

#include "base/driver_core.h"

#include "base/bytes.h"

DriverCoreState gCore = {0, 0, 0, nullptr};

bool PassesLatch(LatchPolicy policy, uint8_t* record) {
    if (!LatchSet() || policy == LatchPolicy::Runs) return true;
    PutI16(record, REC_CODE, policy == LatchPolicy::AnswersFail ? RESULT_FAIL : RESULT_OK);
    return false;
}

void ResetCoreState() {
    gCore = {0, 0, 0, nullptr};
    SetHostServices(nullptr);
}
