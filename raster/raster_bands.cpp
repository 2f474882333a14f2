// Raster band transfer: the stored lines coded as one block or as bands,
// each handed to the job language's framing (raster/rtl_framing.cpp,
// raster/ntrx_framing.cpp).
#include "raster/raster_bands.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "base/alloc.h"
#include "base/driver_core.h"
#include "base/host_contract.h"
#include "base/module_reset.h"
#include "base/output_buffer.h"
#include "raster/halftone.h"
#include "raster/t6_encoder.h"
#include "settings/driver_settings.h"

namespace {

constexpr char RESOLUTION_BLANK[] = "                      ";  // 22 spaces
static_assert(sizeof RESOLUTION_BLANK == RESOLUTION_TEXT_SIZE);

RasterState LoadTimeRasterState() {
    RasterState r = {};
    std::memcpy(r.resolutionText, RESOLUTION_BLANK, sizeof RESOLUTION_BLANK);
    return r;
}

void FreeSendBuffers() {
    RasterState& r = gRaster;
    DriverFree(r.workArea);
    DriverFree(r.outputArea);
    DriverFree(r.bandCopy);
    r.workArea = r.outputArea = r.bandCopy = nullptr;
    r.workSize = r.outputSize = r.bandCopySize = 0;
}

// Codes `lines` lines starting at `first` into one block in the output
// area, the reference list in the middle of the work area; the coded byte
// count, or a negative code.
int32_t CodeBlock(const uint8_t* first, int32_t lines, int32_t bytesPerLine, int32_t width) {
    RasterState& r = gRaster;
    std::memset(r.workArea, 0xFF, r.workSize);
    auto* reference = reinterpret_cast<int32_t*>(r.workArea + (r.workSize / 2 & ~3u));
    const CodedT6Block block = CodeStoredLines(first, lines, bytesPerLine, width, r.outputArea, r.outputSize, true,
                                               reinterpret_cast<int32_t*>(r.workArea), reference);
    // The coder may have moved the block to a larger area.
    r.outputArea = block.area;
    r.outputSize = block.capacity;
    if (block.encodeResult < 0) return block.encodeResult;
    if (block.finishResult < 0) return MMR_ERR_FINISH;
    return block.count;
}

void FrameBlock(int32_t width, int32_t height, int32_t coded, const uint8_t* block) {
    gRaster.framing->frameBlock(gRaster, width, height, coded, block);
}

// ---- Bands coded on several threads ------------------------------------------------
// Every band is its own block, against a white start, so bands can be coded
// at the same time. Worker threads code them into a ring of slots, each with
// its own writer, work area and output area; the host's thread frames and
// writes them in band order, each as soon as it is ready, and a slot takes
// a later band once its own was written. The workers live only inside one
// SendRaster: all of them are joined before it returns.

#ifndef WF_RASTER_THREADS
#define WF_RASTER_THREADS 0
#endif
constexpr int BUILD_RASTER_THREADS = WF_RASTER_THREADS;  // 0: from the cores
int gThreadSetting = BUILD_RASTER_THREADS;

struct BandSlot {
    BitWriter writer;
    uint8_t* work;      // two run lists
    uint8_t* output;    // the coded block (may be replaced by a larger one)
    uint32_t outputSize;
    int32_t band;       // the band held, -1 none
    int32_t coded;      // its byte count, or a negative code
    bool ready;         // coded and not yet written
};

struct BandJob {
    const uint8_t* store;
    int32_t lines, band, bands, bpl, width;
    uint32_t workSize;
    BandSlot* slots;    // the ring
    int32_t ring;       // its slots
    std::mutex lock;
    std::condition_variable changed;
    int32_t nextBand;   // the next band a worker takes
    int32_t written;    // bands written by the host's thread
    bool stop;          // end early: a band failed, or the image is sent
};

// Codes one band into a slot, as CodeBlock does on the host's thread: the
// coded byte count, or a negative code.
int32_t CodeSlot(BandSlot& slot, uint32_t workSize, const uint8_t* first, int32_t lines, int32_t bytesPerLine,
                 int32_t width) {
    std::memset(slot.work, 0xFF, workSize);
    auto* reference = reinterpret_cast<int32_t*>(slot.work + (workSize / 2 & ~3u));
    const CodedT6Block block = CodeStoredLines(slot.writer, first, lines, bytesPerLine, width, slot.output,
                                               slot.outputSize, true, reinterpret_cast<int32_t*>(slot.work),
                                               reference);
    slot.output = block.area;
    slot.outputSize = block.capacity;
    if (block.encodeResult < 0) return block.encodeResult;
    if (block.finishResult < 0) return MMR_ERR_FINISH;
    return block.count;
}

int32_t BandHeight(const BandJob& job, int32_t b) {
    const int32_t s = b * job.band;
    return job.lines - s < job.band ? job.lines - s : job.band;
}

void CodeBands(BandJob& job) {
    BandSlot* slots = job.slots;
    const int32_t ring = job.ring;
    for (;;) {
        int32_t b;
        {
            std::unique_lock<std::mutex> hold(job.lock);
            job.changed.wait(hold, [&] { return job.stop || job.nextBand >= job.bands || job.nextBand < job.written + ring; });
            if (job.stop || job.nextBand >= job.bands) return;
            b = job.nextBand++;
        }
        BandSlot& slot = slots[b % ring];
        const int32_t coded = CodeSlot(slot, job.workSize, job.store + static_cast<size_t>(b) * job.band * job.bpl,
                                       BandHeight(job, b), job.bpl, job.width);
        {
            std::lock_guard<std::mutex> hold(job.lock);
            slot.band = b;
            slot.coded = coded;
            slot.ready = true;
            if (coded < 0) job.stop = true;  // no later band is needed
        }
        job.changed.notify_all();
    }
}

void FreeSlots(BandSlot* slots, int32_t ring) {
    if (slots == nullptr) return;
    for (int32_t i = 0; i < ring; ++i) {
        DriverFree(slots[i].work);
        DriverFree(slots[i].output);
    }
    DriverFree(slots);
}

// The banded image on `threads` workers; the same bytes, in the same order,
// as the bands coded one after the other. Its buffers, all had before the
// first band is coded: the ring of 2 * threads slots, then for each slot a
// work area and an output area.
int SendBandsInParallel(int32_t lines, int32_t band, int32_t bpl, int32_t width, int64_t outputSize,
                        int threads) {
    // A slot's work area holds the coder's two run lists and nothing more.
    const int64_t workSize = 2 * static_cast<int64_t>(RunListWords(width)) * 4;
    const int32_t bands = (lines + band - 1) / band;
    if (threads > bands) threads = bands;
    const int32_t ring = 2 * threads;
    auto* slots = static_cast<BandSlot*>(DriverAllocChecked(static_cast<int64_t>(sizeof(BandSlot)) * ring));
    if (slots == nullptr) return RASTER_ERR_NO_MEMORY;
    for (int32_t i = 0; i < ring; ++i) {
        BandSlot& slot = slots[i];
        slot = BandSlot{};
        slot.band = -1;
        slot.work = static_cast<uint8_t*>(DriverAllocChecked(workSize));
        slot.output = static_cast<uint8_t*>(DriverAllocChecked(outputSize));
        slot.outputSize = static_cast<uint32_t>(outputSize);
        if (slot.work == nullptr || slot.output == nullptr) {
            FreeSlots(slots, ring);
            return RASTER_ERR_NO_MEMORY;
        }
    }
    BandJob job;
    job.store = gHalftone.imageStore;
    job.lines = lines;
    job.band = band;
    job.bands = bands;
    job.bpl = bpl;
    job.width = width;
    job.workSize = static_cast<uint32_t>(workSize);
    job.slots = slots;
    job.ring = ring;
    job.nextBand = 0;
    job.written = 0;
    job.stop = false;
    std::thread workers[MAX_RASTER_THREADS];
    int started = 0;
    for (; started < threads; ++started) {
        try {
            workers[started] = std::thread(CodeBands, std::ref(job));
        } catch (...) {
            break;  // fewer workers; the host's thread codes if there are none
        }
    }
    int result = 0;
    // A failed host write latches the output: no later band is written.
    for (int32_t b = 0; b < bands && !LatchSet(); ++b) {
        if (b > 0) NextBand(band);
        BandSlot& slot = slots[b % ring];
        if (started == 0) {
            slot.coded = CodeSlot(slot, job.workSize, job.store + static_cast<size_t>(b) * band * bpl,
                                  BandHeight(job, b), bpl, width);
        } else {
            std::unique_lock<std::mutex> hold(job.lock);
            job.changed.wait(hold, [&] { return slot.ready && slot.band == b; });
        }
        if (slot.coded < 0) {
            result = slot.coded;
            break;
        }
        FrameBlock(width, BandHeight(job, b), slot.coded, slot.output);
        {
            std::lock_guard<std::mutex> hold(job.lock);
            slot.ready = false;
            job.written = b + 1;
        }
        job.changed.notify_all();
    }
    {
        std::lock_guard<std::mutex> hold(job.lock);
        job.stop = true;
    }
    job.changed.notify_all();
    for (int i = 0; i < started; ++i) workers[i].join();
    FreeSlots(slots, ring);
    return result;
}

}  // namespace

RasterState gRaster = LoadTimeRasterState();
const ModuleReset RESET_RASTER_BANDS(ResetRasterBandsState, __FILE__);

int SelectResolution(uint16_t jobFlags, const RasterFraming& framing) {
    struct Choice {
        uint16_t bits;
        int dpi;
        const char* text;
    };
    static constexpr Choice choices[] = {
        {JOB_RES_600, 600, "\x1b*t600R"},
        {JOB_RES_400, 400, "\x1b*t400R"},
        {JOB_RES_300, 300, "\x1b*t300R"},
        {JOB_RES_200, 200, "\x1b*t200R"},
    };
    for (const Choice& c : choices) {
        if ((jobFlags & JOB_RES_MASK) != c.bits) continue;
        gRaster.dpi = c.dpi;
        if (framing.keepsResolutionText) {
            std::memset(gRaster.resolutionText, 0, sizeof gRaster.resolutionText);
            std::memcpy(gRaster.resolutionText, c.text, std::strlen(c.text));
        }
        break;
    }
    return gRaster.dpi;
}

int RasterBegin(int32_t lineLength, int32_t lineCount, bool transparent, const RasterFraming& framing,
                int32_t posX, int32_t posY, int32_t stepFactor, bool linesAlongY) {
    RasterState& r = gRaster;
    FreeSendBuffers();
    HalftoneRelease();
    r.rasterOpen = false;
    r.transparent = transparent;
    r.framing = &framing;
    r.posX = posX;
    r.posY = posY;
    r.stepFactor = stepFactor;
    r.linesAlongY = linesAlongY;
    r.devicePixels = 0;
    r.expectedLines = 0;
    // The buffers first, so that a failure leaves raster mode unopened.
    if (HalftoneBegin(lineLength, lineCount, stepFactor, transparent) < 0) return RASTER_ERR_NO_MEMORY;
    r.devicePixels = lineLength * stepFactor;
    r.expectedLines = lineCount * stepFactor;
    framing.open(r);
    r.rasterOpen = true;
    return 0;
}

int SendRaster() {
    RasterState& r = gRaster;
    const HalftoneState& h = gHalftone;
    const int32_t lines = h.linesStored;
    const int32_t width = h.paddedWidth;
    const int32_t bpl = width / 8;
    if (!r.rasterOpen || h.imageStore == nullptr || lines <= 0) return 0;

    FreeSendBuffers();
    const int64_t n = r.devicePixels;
    const int64_t workSize = (4 * n + 2048) * 15;
    const int64_t estimate = static_cast<int64_t>(lines) * (bpl + 100) * 4;
    const int threads = estimate > BAND_LIMIT ? RasterThreads() : 1;
    if (threads > 1) {
        const int32_t band = BandLines(lines);
        const int64_t outputSize = static_cast<int64_t>(band) * (bpl + 100) * 4;
        return SendBandsInParallel(lines, band, bpl, width, outputSize, threads);
    }
    r.workArea = static_cast<uint8_t*>(DriverAllocChecked(workSize));
    if (r.workArea == nullptr) return RASTER_ERR_NO_MEMORY;
    r.workSize = static_cast<uint32_t>(workSize);

    if (estimate <= BAND_LIMIT) {
        // The whole image as one block.
        r.outputArea = static_cast<uint8_t*>(DriverAllocChecked(estimate));
        if (r.outputArea == nullptr) return RASTER_ERR_NO_MEMORY;
        r.outputSize = static_cast<uint32_t>(estimate);
        const int32_t coded = CodeBlock(h.imageStore, lines, bpl, width);
        if (coded < 0) return coded;
        FrameBlock(width, lines, coded, r.outputArea);
        return 0;
    }

    const int32_t band = BandLines(lines);
    const int64_t outputSize = static_cast<int64_t>(band) * (bpl + 100) * 4;
    const int64_t copySize = (n / 8 + 100) * band;
    r.outputArea = static_cast<uint8_t*>(DriverAllocChecked(outputSize));
    r.bandCopy = static_cast<uint8_t*>(DriverAllocChecked(copySize));
    if (r.outputArea == nullptr || r.bandCopy == nullptr) return RASTER_ERR_NO_MEMORY;
    r.outputSize = static_cast<uint32_t>(outputSize);
    r.bandCopySize = static_cast<uint32_t>(copySize);
    for (int32_t s = 0; s < lines && !LatchSet(); s += band) {
        if (s > 0) NextBand(band);
        const int32_t height = lines - s < band ? lines - s : band;
        std::memset(r.outputArea, 0, r.outputSize);
        std::memset(r.bandCopy, 0, r.bandCopySize);
        std::memcpy(r.bandCopy, h.imageStore + static_cast<size_t>(s) * bpl,
                    static_cast<size_t>(height) * bpl);
        const int32_t coded = CodeBlock(r.bandCopy, height, bpl, width);
        if (coded < 0) return coded;
        FrameBlock(width, height, coded, r.outputArea);
    }
    return 0;
}

void SetRasterThreads(int threads) { gThreadSetting = threads < 0 ? 0 : threads; }

int RasterThreads() {
    int threads = gThreadSetting;
    if (threads == 0) {
        const unsigned cores = std::thread::hardware_concurrency();
        threads = cores == 0 ? 1 : static_cast<int>(cores);
    }
    return threads < 1 ? 1 : threads > MAX_RASTER_THREADS ? MAX_RASTER_THREADS : threads;
}

int32_t BandLines(int32_t storedLines) {
    // Fewer than 32 lines would give 0: a band is never shorter than 32.
    const int32_t band = 32 * ((storedLines / 32 + 31) / 32);
    return band < 32 ? 32 : band;
}

void NextBand(int32_t height) { gRaster.framing->nextBand(gRaster, height); }

void RasterEnd() {
    RasterState& r = gRaster;
    if (r.rasterOpen) r.framing->close(r);
    r.rasterOpen = false;
    FreeSendBuffers();
    HalftoneRelease();
}

void ResetRasterBandsState() {
    FreeSendBuffers();
    HalftoneRelease();
    gRaster = LoadTimeRasterState();
    gThreadSetting = BUILD_RASTER_THREADS;
}
