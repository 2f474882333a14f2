// What the fuzz targets share: a fresh driver behind the host emulator for
// every input, with the driver's allocations capped (a huge request is
// exercised as a refusal, not as the end of the run), and a host image
// service whose replies come from the fuzzer's input.
#pragma once

#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <cstdio>
#include <functional>
#include <cstdlib>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "apps/wfview/job_reader.h"
#include "base/alloc.h"
#include "base/bytes.h"
#include "base/driver_core.h"
#include "entry/entry.h"
#include "host/host_emulator.h"
#include "host/image_source.h"
#include "settings/driver_settings.h"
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

// A finding: what was wrong, on stderr (a replay shows it; libFuzzer's
// -close_fd_mask hides it), then the end of the run.
[[noreturn]] inline void Finding(const std::string& what) {
    std::fprintf(stderr, "finding: %s\n", what.c_str());
    std::fflush(stderr);
    std::abort();
}

// For a look at a finding: the host's bytes from `from` on, into the file
// WF_FUZZ_SAVE_JOB names (when it is set).
inline void SaveJobForLook(const std::vector<uint8_t>& bytes, size_t from = 0) {
    const char* path = std::getenv("WF_FUZZ_SAVE_JOB");
    if (path == nullptr || from > bytes.size()) return;
    if (std::FILE* f = std::fopen(path, "wb")) {
        std::fwrite(bytes.data() + from, 1, bytes.size() - from, f);
        std::fclose(f);
    }
}

inline std::string Hex(const std::vector<uint8_t>& v) {
    std::string t;
    char b[4];
    for (uint8_t c : v) std::snprintf(b, sizeof b, "%02X", c), t += b;
    return t.empty() ? std::string("nothing") : t;
}

// ---- A job read back by wfview's reader ------------------------------------------

// A job the driver began and ended without a failure must read to its end
// by wfview's reader (every T.6 block decoded, each ending with its EOFB)
// and end with its epilogue: the reader's warning that it does not shows a
// job left open. Empty when it does, else what the reader said.
inline std::string ReadBackProblem(const uint8_t* bytes, size_t size) {
    wfview::ReadOptions options;
    options.decodeRaster = true;
    wfview::Job job;
    const wfview::ReadResult r = wfview::ReadJob(bytes, size, options, job);
    if (!r.ok) return "offset " + std::to_string(r.errorOffset) + ": " + r.error;
    if (job.unended) {
        for (const std::string& p : job.problems)
            if (p.find("does not end with") != std::string::npos) return p;
        return "the job does not end with its closing construct";
    }
    return "";
}

// ---- A small plot, and a fixed session to compare with a fresh driver --------------

// A small image at (x0, y0): 8 x 6 pixels over 120 x 90 host steps, colour
// (opaque) or bi-level (transparent).
inline PlacedImage SmallImage(bool colour, int32_t x0, int32_t y0) {
    PlacedImage image;
    image.x0 = x0;
    image.y0 = y0;
    image.x1 = x0 + 120;
    image.y1 = y0 + 90;
    image.width = 8;
    image.height = 6;
    image.kind = colour ? ImageKindCode::Colour : ImageKindCode::BiLevel;
    image.transparent = !colour;
    for (int i = 0; i < 8 * 6; ++i) {
        if (colour) {
            image.pixels.push_back(static_cast<uint8_t>(i * 5));
            image.pixels.push_back(static_cast<uint8_t>(255 - i * 5));
            image.pixels.push_back(static_cast<uint8_t>(i * 11));
        } else {
            image.pixels.push_back(static_cast<uint8_t>((i / 3) & 1));
        }
    }
    return image;
}

// Every record after its call, when the caller keeps them.
using Replies = std::vector<std::vector<uint8_t>>;

inline void PlotCall(HostEmulator& host, std::vector<uint8_t>& rec, Replies* replies) {
    CallPlot(host, rec);
    if (replies != nullptr) replies->push_back(rec);
}

// The plot of a session after its opening: 49, 36, 29 (with `beforeLoad`
// called first, to change the store), 46, 48 at `steps` per inch, 30,
// a pen, a line type and a width, a move and two draws, a polygon, a colour
// image, a move, a bi-level image, a draw, and 2.
inline void SmallPlot(HostEmulator& host, double steps, Replies* replies = nullptr,
                      const std::function<void()>& beforeLoad = {}) {
    auto plot = [&](int code, const std::function<void(uint8_t*)>& fill = {}) {
        std::vector<uint8_t> rec = MakePlotCommand(code);
        if (fill) fill(rec.data());
        PlotCall(host, rec, replies);
    };
    auto point = [&](int code, uint16_t x, uint16_t y) {
        plot(code, [&](uint8_t* r) {
            PutU16(r, 4, x);
            PutU16(r, 6, y);
        });
    };
    plot(49, [](uint8_t* r) { PutI16(r, 4, 1), r[7] = 2; });
    plot(36, [](uint8_t* r) { PutI16(r, 4, 8); });
    if (beforeLoad) beforeLoad();
    plot(29, [](uint8_t* r) { PutI16(r, 4, 3); });
    plot(46);
    plot(48, [&](uint8_t* r) {
        PutF64(r, 9, 1e9);
        PutF64(r, 17, 1e9);
        PutF64(r, 41, steps);
        PutF64(r, 49, steps);
    });
    plot(30);
    plot(5, [](uint8_t* r) { PutU16(r, 4, 3); });
    plot(7, [](uint8_t* r) { PutU16(r, 4, 2); });
    plot(41, [](uint8_t* r) { PutF64(r, 4, 0.02); });
    point(3, 10, 10);
    point(4, 400, 10);
    point(4, 400, 300);
    plot(33, [](uint8_t* r) {
        PutI16(r, 6, 9);
        PutI16(r, 10, 3);
        const uint16_t pts[] = {50, 50, 200, 50, 120, 180};
        for (int i = 0; i < 6; ++i) PutU16(r, 12 + 2 * i, pts[i]);
    });
    HostPlaceImage(host, SmallImage(true, 20, 20));
    point(3, 500, 500);
    HostPlaceImage(host, SmallImage(false, 200, 40));
    point(4, 600, 520);
    plot(2);
}

// What a session showed the host: every byte and write, message, device
// string, job notification, the store it left, the records it answered
// and the service calls against the contract.
struct SessionRecord {
    std::vector<uint8_t> job;
    std::vector<int> writeSizes;
    std::vector<std::string> messages, deviceStrings;
    std::vector<std::pair<int, int>> notifyCalls;
    std::vector<uint8_t> store;
    Replies replies;
    std::vector<std::string> anomalies;
    std::vector<int> unexpectedCalls;
    bool operator==(const SessionRecord&) const = default;
};

// A fixed session of a new host on the driver as it is: PLADI with a new
// service table, the opening with `store` as the host's stored settings
// (requests 20 and 21 restore it whole), the small plot. The host's image
// service starts afresh; the driver keeps whatever state it has.
inline SessionRecord FixedSession(const std::vector<uint8_t>& store) {
    ResetImageSourceState();
    SetAllocFailure(0);
    HostEmulator host;
    HostInit(host);
    SessionRecord r;
    if (HostLoadDriver(host, &PLADI)) {
        host.storeMemory = store;
        const std::vector<uint8_t> reply = HostConfigure(host, false);
        r.replies.push_back(reply);
        SmallPlot(host, reply.empty() ? 1016.0 : GetF64(reply.data(), 24), &r.replies);
        r.job = host.job;
        r.writeSizes = host.writeSizes;
        r.messages = host.messages;
        r.deviceStrings = host.deviceStrings;
        r.notifyCalls = host.notifyCalls;
        r.store = host.storeMemory;
        r.anomalies = host.anomalies;
        r.unexpectedCalls = host.unexpectedCalls;
    }
    ResetImageSourceState();
    ResetHostEmulatorState();
    return r;
}

// The settings record a freshly reset driver stores for a host with an
// empty store (its defaults), with JOB_NTRX set when `ntrx`.
inline std::vector<uint8_t> FreshDefaultStore(bool ntrx) {
    ResetAllModuleState();
    HostEmulator host;
    HostInit(host);
    std::vector<uint8_t> store;
    if (HostLoadDriver(host, &PLADI) && !HostConfigure(host, true).empty() && host.storeMemory.size() == SETTINGS_SIZE) {
        store = host.storeMemory;
        if (ntrx) {
            DriverSettings s = UnpackSettings(store.data());
            s.jobFlags = static_cast<uint16_t>(s.jobFlags | JOB_NTRX);
            PackSettings(s, store.data());
        }
    }
    ResetHostEmulatorState();
    ResetAllModuleState();
    return store;
}

// The first thing two session records differ in, for the report.
inline std::string FirstDifference(const SessionRecord& a, const SessionRecord& b) {
    if (a.job != b.job) {
        size_t i = 0;
        while (i < a.job.size() && i < b.job.size() && a.job[i] == b.job[i]) ++i;
        return "job bytes differ from offset " + std::to_string(i) + " (" + std::to_string(a.job.size()) + " against " +
               std::to_string(b.job.size()) + " bytes)";
    }
    auto list = [](const std::vector<std::string>& v) {
        std::string t;
        for (const std::string& m : v) t += "[" + m + "]";
        return t;
    };
    if (a.writeSizes != b.writeSizes) return "the writes are cut differently";
    if (a.messages != b.messages) return "messages differ: " + list(a.messages) + " against " + list(b.messages);
    if (a.deviceStrings != b.deviceStrings) return "device strings differ";
    if (a.notifyCalls != b.notifyCalls) return "job notifications differ";
    if (a.store != b.store) return "the stored settings differ: " + Hex(a.store) + " against " + Hex(b.store);
    if (a.anomalies != b.anomalies || a.unexpectedCalls != b.unexpectedCalls) return "service calls differ";
    for (size_t i = 0; i < a.replies.size() && i < b.replies.size(); ++i)
        if (a.replies[i] != b.replies[i])
            return "the record of call " + std::to_string(i) + " differs: " + DescribeRecordChange(b.replies[i], a.replies[i]);
    return a.replies.size() != b.replies.size() ? "the number of calls differs" : "";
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
