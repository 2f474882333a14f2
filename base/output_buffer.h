// The job's output buffer: the only path of vector output to the host.
//
// Bytes collect in one 2 MB block from plot command 30 to plot command 2 and
// reach the host in writes of at most 128 bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "base/driver_core.h"

constexpr int32_t OUT_BUFFER_SIZE = 2097152;
constexpr int OUT_HOST_CHUNK = 128;

struct OutputBufferState {
    uint8_t* storage;  // OUT_BUFFER_SIZE (+8) bytes while a job is open, else nullptr
    int32_t fill;      // bytes held, 0..OUT_BUFFER_SIZE - 1 between calls
    // Of the open job (both cleared when a buffer is allocated or released):
    bool bytesLost;    // bytes of the job were dropped: nothing more of it goes out
    bool bytesSent;    // bytes of the job reached the host
};
extern OutputBufferState gOut;

int OutWriteString(const char* text);
int OutWriteBytesSlow(size_t count, const void* bytes);

// Every vector command appends a few bytes: the append that fits below the
// brim, in an open job with the latch clear that lost no bytes, is a plain
// copy here; every other case takes the full path.
inline int OutWriteBytes(size_t count, const void* bytes) {
    if (gOut.storage != nullptr && gCore.errorLatch == 0 && !gOut.bytesLost && bytes != nullptr &&
        count < static_cast<size_t>(OUT_BUFFER_SIZE - gOut.fill)) {
        std::memcpy(gOut.storage + gOut.fill, bytes, count);
        gOut.fill += static_cast<int32_t>(count);
        return 0;
    }
    return OutWriteBytesSlow(count, bytes);
}
int OutFlush();
// Bytes held, not yet sent (0 while no job's buffer is open).
inline int32_t OutHeldBytes() { return gOut.fill; }

// A job is open while its buffer is (plot command 30 to plot command 2 or
// 49).
inline bool OutJobOpen() { return gOut.storage != nullptr; }
// Once bytes of the open job were dropped (a call refused while the latch
// was set, a host write that failed), the job is broken: every later write
// and flush of it is refused (-1) and drops its bytes, even after the latch
// was cleared, until the next job's buffer is allocated. So the host never
// receives a job with a part missing and more after it.
inline bool OutJobLostBytes() { return gOut.bytesLost; }
// Whether any byte of the open job reached the host (a flush, or a write
// past the buffer).
inline bool OutJobReachedHost() { return gOut.bytesSent; }
// For a writer that refuses before it composes its bytes: true when output
// is refused (the latch is set, or the open job lost bytes); inside a job
// the refusal drops the held bytes as a refused write does.
bool OutRefused();

// printf-style into a bounded scratch text, then OutWriteString.
int OutWriteFormat(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Bytes straight to the host, past the buffer: the raster and the commands
// around an image. While the latch is set, or the open job lost bytes,
// nothing is written and -1 is returned (the job's bytes count as lost). A
// host write that fails is handled as in OutFlush: the output error is
// shown, the job's output discarded, LATCH_OUTPUT set, -1. The text form
// writes the text without its terminator; the formatted form at most
// HOST_FORMAT_SIZE - 1 bytes. 0 when written.
int OutWriteDirect(const void* bytes, int count);
int OutWriteDirectText(const char* text);
int OutWriteDirectFormat(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Allocates the job's buffer (zero-filled); false when allocation fails.
bool OutAllocate();
// Drops the buffer without sending its bytes; fill := 0, and the job's
// marks (OutJobLostBytes, OutJobReachedHost) cleared.
void OutRelease();

void ResetOutputState();

// Called by the output buffer whenever it drops the job's bytes (a call
// refused under the latch, a failed host write); implemented by the plot
// layer, which forgets what the dropped bytes had drawn.
void JobOutputDiscarded();
