// Allocation of the driver's large buffers, with a seam for tests.
//
// Every job and raster buffer comes from DriverAlloc, which answers nullptr
// on failure instead of throwing. Tests make the N-th allocation fail.
#pragma once

#include <cstddef>

#include <cstdint>

void* DriverAlloc(size_t bytes);         // zero-filled, or nullptr

// The largest block the driver asks for: computed sizes are checked
// against it before any arithmetic on them can overflow.
constexpr int64_t DRIVER_ALLOC_MAX = 0x7FFFFFF0;
// DriverAlloc for a computed size: nullptr for a size that is not positive
// or above DRIVER_ALLOC_MAX.
void* DriverAllocChecked(int64_t bytes);
void DriverFree(void* block);            // nullptr is allowed

// Tests: make the allocation number n (1 = the next) fail, 0 = never; and
// optionally refuse every request above a size.
void SetAllocFailure(int nthFromNow);
void SetAllocLimit(size_t maxBytes);     // 0 = no limit
void ResetAllocState();
