// The record stream: a host session whose requests and plot commands, their
// field bytes, the vertex lists (in a buffer of the fuzzer's making, as
// long as the count the record gives), the image-row replies (lengths,
// flags, end and failure) and now and then a long run of draws come from
// the input. Host write failures and allocation failures are armed from the
// input too.
//
// Every call must return without a sanitizer report, with every image reply
// handed back and no service called against its contract; every raster
// block of the job must decode with libtiff (fuzz_host.h).

#include <algorithm>

#include "fuzz/fuzz_host.h"

namespace {

using namespace fuzzhost;

constexpr int REQUEST_CODES[] = {2, 11, 20, 21, 22, 23, 25, 40, 44, 47, 49, 50};

// Field bytes of the record from the input: a few runs at chosen offsets.
void FillFields(FuzzedDataProvider& in, std::vector<uint8_t>& rec) {
    const int runs = in.ConsumeIntegralInRange<int>(0, 6);
    for (int i = 0; i < runs && in.remaining_bytes() > 0; ++i) {
        const size_t at = in.ConsumeIntegralInRange<size_t>(2, 160);
        const size_t n = in.ConsumeIntegralInRange<size_t>(1, 8);
        const std::vector<uint8_t> bytes = in.ConsumeBytes<uint8_t>(n);
        for (size_t k = 0; k < bytes.size() && at + k < rec.size(); ++k) rec[at + k] = bytes[k];
    }
}

int32_t Coordinate(FuzzedDataProvider& in) {
    return in.ConsumeBool() ? in.ConsumeIntegralInRange<int32_t>(0, 4000) : in.ConsumeIntegral<int32_t>();
}

void SendPlot(HostEmulator& host, std::vector<uint8_t>& rec) {
    CallPlot(host, rec);
    CheckRepliesReturned();
}

void Image(FuzzedDataProvider& in, HostEmulator& host) {
    std::vector<uint8_t> rec = MakePlotCommand(52);
    uint8_t* r = rec.data();
    const bool services = in.ConsumeIntegralInRange<int>(0, 15) != 0;
    PutPtr(r, 4, services ? reinterpret_cast<const void*>(&FuzzGetRow) : nullptr);
    PutPtr(r, 8, services ? reinterpret_cast<const void*>(&FuzzReleaseRow) : nullptr);
    PutI32(r, 12, 1);
    for (int off : {16, 20, 24, 28}) PutI32(r, off, Coordinate(in));
    PutI32(r, 32, in.ConsumeIntegralInRange<int32_t>(-1, 3));
    PutI32(r, 36, in.ConsumeBool() ? in.ConsumeIntegralInRange<int32_t>(1, 64) : in.ConsumeIntegral<int32_t>());
    PutI32(r, 40, in.ConsumeBool() ? in.ConsumeIntegralInRange<int32_t>(1, 64) : in.ConsumeIntegral<int32_t>());
    PutI16(r, 44, in.ConsumeIntegralInRange<int16_t>(0, 2));
    PutI16(r, 46, in.ConsumeIntegralInRange<int16_t>(0, 4));
    PutI16(r, 48, in.ConsumeIntegralInRange<int16_t>(-1, 10));
    SendPlot(host, rec);
}

void PolygonByAddress(FuzzedDataProvider& in, HostEmulator& host) {
    std::vector<uint8_t> rec = MakePlotCommand(54);
    PutI16(rec.data(), 4, in.ConsumeIntegral<int16_t>());
    const int16_t count = in.ConsumeBool() ? in.ConsumeIntegralInRange<int16_t>(-2, 40) : in.ConsumeIntegral<int16_t>();
    PutI16(rec.data(), 6, count);
    // The list holds exactly the pairs the record counts.
    std::vector<uint8_t> list(count > 0 ? 4 * static_cast<size_t>(count) : 0);
    const std::vector<uint8_t> given = in.ConsumeBytes<uint8_t>(list.size());
    std::copy(given.begin(), given.end(), list.begin());
    PutPtr(rec.data(), 8, list.empty() || in.ConsumeIntegralInRange<int>(0, 31) == 0 ? nullptr : list.data());
    SendPlot(host, rec);
}

// A long run of draws (a zigzag from the input's seed): enough of them
// fill the 2 MB output buffer, whose rollover a few input bytes reach so.
void BulkDraws(FuzzedDataProvider& in, HostEmulator& host) {
    const int count = in.ConsumeIntegralInRange<int>(1000, 400000);
    uint32_t state = in.ConsumeIntegral<uint32_t>() | 1;
    const uint16_t span = in.ConsumeIntegralInRange<uint16_t>(1, 65535);
    std::vector<uint8_t> rec = MakePlotCommand(4);
    for (int i = 0; i < count; ++i) {
        state = state * 1664525u + 1013904223u;
        PutI16(rec.data(), 0, 4);
        PutU16(rec.data(), 4, static_cast<uint16_t>((state >> 8) % span));
        PutU16(rec.data(), 6, static_cast<uint16_t>((state >> 20) % span));
        CallPlot(host, rec);
    }
    CheckRepliesReturned();
}

void Step(FuzzedDataProvider& in, HostEmulator& host) {
    switch (in.ConsumeIntegralInRange<int>(0, 9)) {
        case 0: {
            const int code = in.ConsumeBool() ? in.PickValueInArray(REQUEST_CODES) : in.ConsumeIntegral<int16_t>();
            std::vector<uint8_t> rec = MakeRequest(code);
            if (code == 49) {
                PutI16(rec.data(), 4, 1);
                rec[7] = 2;
            }
            FillFields(in, rec);
            CallRequest(host, rec);
            break;
        }
        case 1: {
            const int code = in.ConsumeIntegralInRange<int>(0, 60);
            // The records that carry addresses are made with valid ones below:
            // a wild address is the host's fault, not the driver's.
            if (code == 52) {
                Image(in, host);
                break;
            }
            if (code == 54) {
                PolygonByAddress(in, host);
                break;
            }
            std::vector<uint8_t> rec = MakePlotCommand(code);
            if (code == 49) {
                PutI16(rec.data(), 4, 1);
                rec[7] = 2;
            }
            if (code == 29) PutI16(rec.data(), 4, 3);
            FillFields(in, rec);
            SendPlot(host, rec);
            break;
        }
        case 2:
        case 3:
        case 4: {  // moves and draws, the bulk of a plot
            std::vector<uint8_t> rec = MakePlotCommand(in.ConsumeBool() ? 4 : 3);
            PutU16(rec.data(), 4, in.ConsumeIntegral<uint16_t>());
            PutU16(rec.data(), 6, in.ConsumeIntegral<uint16_t>());
            SendPlot(host, rec);
            break;
        }
        case 5: Image(in, host); break;
        case 6: PolygonByAddress(in, host); break;
        case 7: {
            std::vector<uint8_t> rec = MakePlotCommand(33);
            PutI16(rec.data(), 6, in.ConsumeIntegral<int16_t>());
            PutI16(rec.data(), 10, in.ConsumeIntegralInRange<int16_t>(-1, 600));
            const std::vector<uint8_t> points = in.ConsumeBytes<uint8_t>(in.ConsumeIntegralInRange<size_t>(0, 256));
            std::copy(points.begin(), points.end(), rec.begin() + 12);
            SendPlot(host, rec);
            break;
        }
        case 8: host.failWriteAt = host.writeCalls + in.ConsumeIntegralInRange<int>(1, 64); break;
        default:
            // The long run is dear: one step in sixteen of these.
            if (in.ConsumeIntegralInRange<int>(0, 15) == 15) {
                BulkDraws(in, host);
            } else {
                SetAllocFailure(in.ConsumeIntegralInRange<int>(1, 8));
            }
            break;
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzedDataProvider in(data, size);
    HostEmulator host;
    if (!StartDriver(host)) return 0;
    gImageHost = FuzzImageHost{};
    gImageHost.input = &in;
    if (in.ConsumeBool()) host.storeMemory = in.ConsumeBytes<uint8_t>(SETTINGS_SIZE);
    // Most sessions begin as a host begins them, so that plots are reached.
    if (in.ConsumeIntegralInRange<int>(0, 3) != 0) {
        HostConfigure(host, in.ConsumeBool());
        for (int code : {49, 29, 48, 30}) {
            std::vector<uint8_t> rec = MakePlotCommand(code);
            if (code == 49) PutI16(rec.data(), 4, 1), rec[7] = 2;
            if (code == 29) PutI16(rec.data(), 4, 3);
            if (code == 48) {
                PutF64(rec.data(), 9, 1e9);
                PutF64(rec.data(), 17, 1e9);
                PutF64(rec.data(), 41, in.ConsumeBool() ? 1016.0 : 400.0);
                PutF64(rec.data(), 49, 1016.0);
            }
            SendPlot(host, rec);
        }
    }
    int steps = 0;
    while (in.remaining_bytes() > 0 && steps++ < 4096) Step(in, host);
    std::vector<uint8_t> end = MakePlotCommand(2);
    SendPlot(host, end);
    Finish(host);
    return 0;
}
