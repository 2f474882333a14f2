// Allocation of the driver's large buffers, with a seam for tests.
//
// Every job and raster buffer comes from DriverAlloc, which answers nullptr
// on failure instead of throwing. Tests make the N-th allocation fail.
#pragma once

#include <cstddef>

void* DriverAlloc(size_t bytes);         // zero-filled, or nullptr
void DriverFree(void* block);            // nullptr is allowed

// Tests: make the allocation number n (1 = the next) fail, 0 = never; and
// optionally refuse every request above a size.
void SetAllocFailure(int nthFromNow);
void SetAllocLimit(size_t maxBytes);     // 0 = no limit
void ResetAllocState();
