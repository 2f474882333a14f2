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
#include "tests/linux/t6_tiff_support.h"

namespace fuzzhost {

constexpr size_t ALLOC_CAP = size_t{48} << 20;  // the driver's largest allocation in a target

// A fresh driver for one input: every module at its load-time state,
// PLADI called, allocations capped.
inline bool StartDriver(HostEmulator& host, size_t allocCap = ALLOC_CAP) {
    ResetAllModuleState();
    ResetImageSourceState();
    HostInit(host);
    if (!HostLoadDriver(host, &PLADI)) return false;
    SetAllocLimit(allocCap);
    return true;
}

// ---- Every coded raster block of the job, decoded by libtiff -----------------------

// The job's writes as the host received them (a failed write delivered
// nothing).
inline std::vector<std::vector<uint8_t>> Writes(const HostEmulator& host) {
    std::vector<std::vector<uint8_t>> writes;
    size_t at = 0;
    for (size_t i = 0; i < host.writeSizes.size(); ++i) {
        const int n = host.writeSizes[i];
        const bool failed = static_cast<int>(i) + 1 == host.failWriteAt ||
                            (host.failWritesFrom > 0 && static_cast<int>(i) + 1 >= host.failWritesFrom);
        if (failed || n <= 0 || at + static_cast<size_t>(n) > host.job.size()) {
            writes.emplace_back();  // nothing arrived
            continue;
        }
        writes.emplace_back(host.job.begin() + at, host.job.begin() + at + n);
        at += static_cast<size_t>(n);
    }
    return writes;
}

inline uint32_t BE32(const std::vector<uint8_t>& b) {
    return (uint32_t{b[0]} << 24) | (uint32_t{b[1]} << 16) | (uint32_t{b[2]} << 8) | b[3];
}

// A number between a prefix and a final letter of a write ("\x1b*r12T").
inline bool TextNumber(const std::vector<uint8_t>& w, const char* prefix, char last, uint32_t& value) {
    const size_t n = std::strlen(prefix);
    if (w.size() <= n + 1 || w.back() != last || std::memcmp(w.data(), prefix, n) != 0) return false;
    value = 0;
    for (size_t i = n; i + 1 < w.size(); ++i) {
        if (w[i] < '0' || w[i] > '9') return false;
        value = value * 10 + (w[i] - '0');
    }
    return true;
}

// The block must decode to `height` lines of `width` pixels without a
// complaint of libtiff's.
inline void CheckBlock(const std::vector<uint8_t>& block, uint32_t width, uint32_t height) {
    if (width == 0 || height == 0 || width % 32 != 0 || width > (1u << 24)) std::abort();
    TIFFSetErrorHandler(tifftest::CollectMessage);
    TIFFSetWarningHandler(tifftest::CollectMessage);
    tifftest::gTiffMessages.clear();
    const auto rows = tifftest::DecodeBlock(block, width, height);
    if (rows.size() != height || !tifftest::gTiffMessages.empty()) std::abort();
}

// Finds every raster block of the job by the writes that frame it: in
// RTL/GL2 "\x1b*r<h>T", ..., "\x1b*b<D + 4>W", the 4-byte width, the D
// bytes; in NTRX+MMR the image record (9B 5F 00 1A, then x, y, width and
// height as 4-byte writes), ..., 9B 5C, the 4-byte count D, the D bytes.
// A frame the output latch cut short is not looked at.
inline void CheckRasterBlocks(const HostEmulator& host) {
    const auto w = Writes(host);
    uint32_t height = 0, width = 0;
    for (size_t i = 0; i < w.size(); ++i) {
        uint32_t v = 0;
        if (TextNumber(w[i], "\x1b*r", 'T', v)) height = v;
        if (TextNumber(w[i], "\x1b*b", 'W', v) && v >= 4 && i + 2 < w.size() && w[i + 1].size() == 4 &&
            w[i + 2].size() == v - 4) {
            CheckBlock(w[i + 2], BE32(w[i + 1]), height);
        }
        static const uint8_t imageRecord[] = {0x9B, 0x5F, 0x00, 0x1A};
        if (w[i].size() == 4 && std::memcmp(w[i].data(), imageRecord, 4) == 0 && i + 4 < w.size() &&
            w[i + 3].size() == 4 && w[i + 4].size() == 4) {
            width = BE32(w[i + 3]);
            height = BE32(w[i + 4]);
        }
        if (w[i].size() == 2 && w[i][0] == 0x9B && w[i][1] == 0x5C && i + 2 < w.size() && w[i + 1].size() == 4 &&
            w[i + 2].size() == BE32(w[i + 1])) {
            CheckBlock(w[i + 2], width, height);
        }
    }
}

// After the input: the host's leftovers are an error of the driver, and
// every raster block must decode.
inline void Finish(HostEmulator& host) {
    if (!host.anomalies.empty() || !host.unexpectedCalls.empty()) std::abort();
    CheckRasterBlocks(host);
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
