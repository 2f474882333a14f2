// What the fuzz targets share: a fresh driver behind the host emulator for
// every input, with the driver's allocations capped (a huge request is
// exercised as a refusal, not as the end of the run), and a host image
// service whose replies come from the fuzzer's input.
#pragma once

#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <cstdlib>
#include <map>
#include <memory>
#include <vector>

#include "base/alloc.h"
#include "base/bytes.h"
#include "entry/entry.h"
#include "host/host_emulator.h"
#include "host/image_source.h"

namespace fuzzhost {

constexpr size_t ALLOC_CAP = size_t{48} << 20;  // the driver's largest allocation in a target

// A fresh driver for one input: every module at its load-time state,
// PLADI called, allocations capped.
inline bool StartDriver(HostEmulator& host) {
    ResetAllModuleState();
    ResetImageSourceState();
    HostInit(host);
    if (!HostLoadDriver(host, &PLADI)) return false;
    SetAllocLimit(ALLOC_CAP);
    return true;
}

// After the input: the host's leftovers are an error of the driver.
inline void Finish(HostEmulator& host) {
    if (!host.anomalies.empty() || !host.unexpectedCalls.empty()) std::abort();
    if (ImageSourceOutstandingReplies() != 0) std::abort();
    ResetAllModuleState();
    ResetImageSourceState();
}

// ---- An image service driven by the input ----------------------------------------

constexpr int ROW_REPLY_SIZE = 16;
constexpr int32_t MAX_REPLY_BYTES = 1 << 16;
// The host ends an image once it has served this many pixels (keeps an
// execution short whatever size the record declares).
constexpr int64_t MAX_IMAGE_PIXELS = int64_t{1} << 22;

struct Reply {
    uint8_t record[ROW_REPLY_SIZE];
    std::vector<uint8_t> pixels;
};

struct FuzzImageHost {
    FuzzedDataProvider* input = nullptr;
    std::map<void*, std::unique_ptr<Reply>> outstanding;
    int64_t pixelsServed = 0;
};
inline FuzzImageHost gImageHost;

// The pixels a request asks for (first to last column or row).
inline int64_t RequestedPixels(const uint8_t* rq) {
    const bool columns = GetI32(rq, 40) == 7;
    const int64_t first = GetI32(rq, columns ? 4 : 0), last = GetI32(rq, columns ? 12 : 8);
    return last - first + 1;
}

inline void* WF_CDECL FuzzGetRow(void* request) {
    FuzzImageHost& h = gImageHost;
    FuzzedDataProvider& in = *h.input;
    auto reply = std::make_unique<Reply>();
    std::memset(reply->record, 0, sizeof reply->record);
    const int64_t wanted = request != nullptr ? RequestedPixels(static_cast<uint8_t*>(request)) : 0;
    if (in.remaining_bytes() == 0 || h.pixelsServed > MAX_IMAGE_PIXELS) {
        PutI16(reply->record, 12, 1);  // the host has no more lines: end of image
    } else {
        const uint8_t flags = in.ConsumeIntegral<uint8_t>();
        if (flags == 0xFF) return nullptr;  // no reply at all
        if (flags & 0x40) PutI16(reply->record, 12, 1);
        if (flags & 0x20) PutI16(reply->record, 14, 1);
        int32_t bytes;
        switch (flags & 3) {
            case 0: bytes = static_cast<int32_t>(wanted > 0 && wanted * 3 < MAX_REPLY_BYTES ? wanted * 3 : 0); break;
            case 1: bytes = static_cast<int32_t>(wanted > 0 && wanted < MAX_REPLY_BYTES ? wanted : 0); break;
            case 2: bytes = in.ConsumeIntegralInRange<int32_t>(0, MAX_REPLY_BYTES); break;
            default: bytes = in.ConsumeIntegralInRange<int32_t>(-4, 64); break;
        }
        const std::vector<uint8_t> given = in.ConsumeBytes<uint8_t>(bytes > 0 ? static_cast<size_t>(bytes) : 0);
        reply->pixels.assign(bytes > 0 ? static_cast<size_t>(bytes) : 0, (flags & 0x10) ? 0xFF : 0x00);
        std::copy(given.begin(), given.end(), reply->pixels.begin());
        PutPtr(reply->record, 0, reply->pixels.empty() ? nullptr : reply->pixels.data());
        PutI32(reply->record, 4, bytes);
        h.pixelsServed += wanted > 0 ? wanted : 1;
    }
    void* address = reply->record;
    h.outstanding[address] = std::move(reply);
    return address;
}

inline void WF_CDECL FuzzReleaseRow(void* reply) {
    auto it = gImageHost.outstanding.find(reply);
    if (it == gImageHost.outstanding.end()) std::abort();  // not a reply of ours, or released twice
    gImageHost.outstanding.erase(it);
}

// The pending image is drawn at the start of the next command; once that
// command has returned, every reply must be back.
inline void CheckRepliesReturned() {
    if (!gImageHost.outstanding.empty()) std::abort();
    gImageHost.pixelsServed = 0;
}

}  // namespace fuzzhost
