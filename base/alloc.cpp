// Allocation of the driver's large buffers.

#include "base/alloc.h"

#include <cstdlib>
#include <mutex>

#include "base/module_reset.h"

namespace {

struct AllocState {
    int failCountdown;  // the allocation that fails when this reaches 1; 0 = none
    size_t limit;       // requests above this size fail; 0 = no limit
    int calls;          // DriverAlloc calls so far
};
AllocState gAlloc = {0, 0, 0};
// The raster coder's worker threads allocate too (a growing output area):
// the test seam's counters are kept under this lock.
std::mutex gAllocLock;
const ModuleReset RESET_ALLOC(ResetAllocState, __FILE__);

}  // namespace

void* DriverAlloc(size_t bytes) {
    {
        std::lock_guard<std::mutex> hold(gAllocLock);
        ++gAlloc.calls;
        if (gAlloc.failCountdown > 0) {
            if (--gAlloc.failCountdown == 0) return nullptr;
        }
        if (gAlloc.limit != 0 && bytes > gAlloc.limit) return nullptr;
    }
    return std::calloc(bytes == 0 ? 1 : bytes, 1);
}

void* DriverAllocChecked(int64_t bytes) {
    if (bytes <= 0 || bytes > DRIVER_ALLOC_MAX) return nullptr;
    return DriverAlloc(static_cast<size_t>(bytes));
}

void DriverFree(void* block) { std::free(block); }

bool AllocFailurePending() {
    std::lock_guard<std::mutex> hold(gAllocLock);
    return gAlloc.failCountdown > 0;
}

void SetAllocFailure(int nthFromNow) {
    std::lock_guard<std::mutex> hold(gAllocLock);
    gAlloc.failCountdown = nthFromNow > 0 ? nthFromNow : 0;
}
void SetAllocLimit(size_t maxBytes) {
    std::lock_guard<std::mutex> hold(gAllocLock);
    gAlloc.limit = maxBytes;
}
int AllocCount() {
    std::lock_guard<std::mutex> hold(gAllocLock);
    return gAlloc.calls;
}
void ResetAllocState() {
    std::lock_guard<std::mutex> hold(gAllocLock);
    gAlloc = {0, 0, 0};
}
