// Allocation of the driver's large buffers.

#include "base/alloc.h"

#include <cstdlib>

namespace {

struct AllocState {
    int failCountdown;  // the allocation that fails when this reaches 1; 0 = none
    size_t limit;       // requests above this size fail; 0 = no limit
};
AllocState gAlloc = {0, 0};

}  // namespace

void* DriverAlloc(size_t bytes) {
    if (gAlloc.failCountdown > 0) {
        if (--gAlloc.failCountdown == 0) return nullptr;
    }
    if (gAlloc.limit != 0 && bytes > gAlloc.limit) return nullptr;
    return std::calloc(bytes == 0 ? 1 : bytes, 1);
}

void* DriverAllocChecked(int64_t bytes) {
    if (bytes <= 0 || bytes > DRIVER_ALLOC_MAX) return nullptr;
    return DriverAlloc(static_cast<size_t>(bytes));
}

void DriverFree(void* block) { std::free(block); }

void SetAllocFailure(int nthFromNow) { gAlloc.failCountdown = nthFromNow > 0 ? nthFromNow : 0; }
void SetAllocLimit(size_t maxBytes) { gAlloc.limit = maxBytes; }
void ResetAllocState() { gAlloc = {0, 0}; }
