// The job's output buffer.
//
// An append that would fill the buffer to the brim or beyond flushes first,
// so between calls the buffer never holds exactly OUT_BUFFER_SIZE bytes.

#include "base/output_buffer.h"

#include <cstdarg>
#include <cstring>

#include "base/alloc.h"
#include "base/driver_core.h"
#include "base/format_text.h"

OutputBufferState gOut = {nullptr, 0, false, false};

namespace {

// The allocation carries 8 bytes beyond the buffer's size.
constexpr size_t OUT_ALLOCATION = OUT_BUFFER_SIZE + 8;
constexpr int OUT_FORMAT_SIZE = 512;

// What every refused or failed output call does to the job: its held
// bytes go, and an open job is broken from here on.
void DiscardJobOutput() {
    gOut.fill = 0;
    if (gOut.storage != nullptr) gOut.bytesLost = true;
    JobOutputDiscarded();
}

// Output is refused while the latch is set and once the open job lost
// bytes.
bool Refused() { return LatchSet() || gOut.bytesLost; }

int Append(const uint8_t* bytes, size_t n) {
    if (gOut.storage == nullptr) return 0;
    if (Refused()) {
        DiscardJobOutput();
        return -1;
    }
    if (n == 0) return 0;
    if (n >= static_cast<size_t>(OUT_BUFFER_SIZE)) {
        if (gOut.fill > 0 && OutFlush() < 0) return -1;
        gOut.fill = 0;
        while (n >= static_cast<size_t>(OUT_BUFFER_SIZE)) {
            std::memcpy(gOut.storage, bytes, OUT_BUFFER_SIZE);
            gOut.fill = OUT_BUFFER_SIZE;
            if (OutFlush() < 0) return -1;
            bytes += OUT_BUFFER_SIZE;
            n -= OUT_BUFFER_SIZE;
        }
        if (n == 0) return 0;
    }
    if (static_cast<size_t>(gOut.fill) + n < static_cast<size_t>(OUT_BUFFER_SIZE)) {
        std::memcpy(gOut.storage + gOut.fill, bytes, n);
        gOut.fill += static_cast<int32_t>(n);
        return 0;
    }
    if (gOut.fill > 0 && OutFlush() < 0) return -1;
    std::memcpy(gOut.storage, bytes, n);
    gOut.fill = static_cast<int32_t>(n);
    return 0;
}

}  // namespace

bool OutRefused() {
    if (!Refused()) return false;
    if (gOut.storage != nullptr) DiscardJobOutput();
    return true;
}

int OutWriteString(const char* text) {
    if (text == nullptr) return Append(nullptr, 0);
    return Append(reinterpret_cast<const uint8_t*>(text), std::strlen(text));
}

int OutWriteBytesSlow(size_t count, const void* bytes) {
    return Append(static_cast<const uint8_t*>(bytes), bytes == nullptr ? 0 : count);
}

int OutWriteFormat(const char* format, ...) {
    char text[OUT_FORMAT_SIZE];
    va_list args;
    va_start(args, format);
    FormatTextV(text, sizeof text, format, args);
    va_end(args);
    return OutWriteString(text);
}

namespace {

// One host write of the job; a failure latches the output.
int WriteToHost(const void* bytes, int count) {
    if (HostWriteBytes(bytes, count) != 0) {
        if (gOut.storage != nullptr) gOut.bytesSent = true;
        return 0;
    }
    ShowErrorMessage(Msg::OutputError);
    DiscardJobOutput();
    SetLatch(LATCH_OUTPUT);
    return -1;
}

}  // namespace

int OutFlush() {
    if (gOut.storage == nullptr) return 0;
    if (Refused()) {
        DiscardJobOutput();
        return -1;
    }
    for (int32_t at = 0; at < gOut.fill; at += OUT_HOST_CHUNK) {
        int piece = gOut.fill - at < OUT_HOST_CHUNK ? gOut.fill - at : OUT_HOST_CHUNK;
        if (WriteToHost(gOut.storage + at, piece) < 0) return -1;
    }
    gOut.fill = 0;
    return 0;
}

int OutWriteDirect(const void* bytes, int count) {
    if (Refused()) {
        if (gOut.storage != nullptr) gOut.bytesLost = true;
        return -1;
    }
    return WriteToHost(bytes, count);
}

int OutWriteDirectText(const char* text) {
    return OutWriteDirect(text, text == nullptr ? 0 : static_cast<int>(std::strlen(text)));
}

int OutWriteDirectFormat(const char* format, ...) {
    char text[HOST_FORMAT_SIZE];
    va_list args;
    va_start(args, format);
    const int n = FormatTextV(text, sizeof text, format, args);
    va_end(args);
    if (n <= 0) return Refused() ? -1 : 0;
    return OutWriteDirect(text, n);
}

bool OutAllocate() {
    OutRelease();
    gOut.storage = static_cast<uint8_t*>(DriverAlloc(OUT_ALLOCATION));
    return gOut.storage != nullptr;
}

void OutRelease() {
    DriverFree(gOut.storage);
    gOut = {nullptr, 0, false, false};
}

void ResetOutputState() { OutRelease(); }
