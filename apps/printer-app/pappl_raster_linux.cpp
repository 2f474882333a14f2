// The PWG raster of a job as PAPPL 1.3 reads it, for Debian 12's libcups.
//
// PAPPL reads a PWG raster document with libcups while it prints it, and
// libcups decodes a run of repeated pixels one call of memcpy a pixel: an
// E-arch page of 8-bit grey at 600 dpi takes it 2.2 s, twice what the
// CUPS filter takes for the whole page, its reading and the driver's
// work. Here the PWG raster streams PAPPL opens are read by the filter's
// own reader (apps/cups/raster_stream.h), which PAPPL's calls then see as
// libcups's.
//
// The application defines libcups's cupsRasterOpenIO, cupsRasterReadHeader2,
// cupsRasterReadPixels and cupsRasterClose; the dynamic linker hands them
// to libpappl (and to everyone else) in place of libcups's own. A stream
// opened for reading by libpappl is looked at first: one of version 2 (the
// synchronisation word "RaS2", PWG raster's) is read here; any other
// (Apple raster, CUPS raster of version 1 or 3, bytes of no raster) goes
// to libcups with the bytes looked at handed back first. Any other caller,
// and every other stream, has libcups's functions as they are. A header is
// given to PAPPL as the stream holds it (in our byte order), and PAPPL
// checks its raster type itself; a stream that ends or fails inside a page
// or header sets libcups's raster error, as libcups would.
#include <cerrno>
#include <cstddef>
#include <cstring>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include <cups/raster.h>

#include "apps/cups/raster_stream.h"
#include "apps/printer-app/pappl_mend.h"

extern "C" {
// libcups's, to set the error cupsRasterGetErrorString gives.
void _cupsRasterAddError(const char* f, ...);
}

namespace {

static_assert(sizeof(cups_page_header2_t) == 1796, "a version 2 header is 1796 bytes");

using OpenIOFn = cups_raster_t* (*)(cups_raster_iocb_t, void*, cups_mode_t);
using ReadHeader2Fn = unsigned (*)(cups_raster_t*, cups_page_header2_t*);
using ReadPixelsFn = unsigned (*)(cups_raster_t*, unsigned char*, unsigned);
using CloseFn = void (*)(cups_raster_t*);

constexpr size_t SYNC_BYTES = 4;

// A stream libpappl opened for reading.
struct PapplRaster {
    cups_raster_iocb_t iocb = nullptr;
    void* ctx = nullptr;
    uint8_t ahead[SYNC_BYTES] = {};  // the bytes looked at, handed back first
    size_t aheadCount = 0, aheadGiven = 0;
    std::unique_ptr<RasterStream> stream;  // a PWG raster stream
    cups_raster_t* libcups = nullptr;      // any other, libcups's reader
    std::vector<uint8_t> line;             // the current line, for reads of part of one
    size_t lineGiven = 0;

    // The stream's bytes: those looked at first, then the rest.
    ssize_t Read(uint8_t* into, size_t count) {
        if (aheadGiven < aheadCount) {
            const size_t n = std::min(count, aheadCount - aheadGiven);
            std::memcpy(into, ahead + aheadGiven, n);
            aheadGiven += n;
            return static_cast<ssize_t>(n);
        }
        const ssize_t n = iocb(ctx, into, count);
        // The reader retries an interrupted read; the client's reads retry
        // their own, so a failure here is never one to retry.
        if (n < 0 && errno == EINTR) errno = EIO;
        return n;
    }
};

std::mutex gRastersLock;
std::set<const void*> gRasters;  // the PapplRaster handles given out

PapplRaster* Ours(cups_raster_t* r) {
    std::lock_guard<std::mutex> lock(gRastersLock);
    return gRasters.count(r) != 0 ? reinterpret_cast<PapplRaster*>(r) : nullptr;
}

ssize_t ReadAhead(void* ctx, unsigned char* buffer, size_t length) {
    return static_cast<PapplRaster*>(ctx)->Read(buffer, length);
}

bool IsVersion2(const uint8_t* sync) {
    return std::memcmp(sync, "RaS2", SYNC_BYTES) == 0 || std::memcmp(sync, "2SaR", SYNC_BYTES) == 0;
}

// The header as PAPPL takes it: the stream's, its numbers in our byte
// order.
void HeaderOf(const RasterStream& stream, cups_page_header2_t& h) {
    static_assert(offsetof(cups_page_header2_t, AdvanceDistance) == 256 &&
                      offsetof(cups_page_header2_t, cupsString) == 580,
                  "the header's numbers lie where the reader swaps them");
    const std::vector<uint8_t> bytes = stream.hostHeader();
    std::memcpy(&h, bytes.data(), sizeof h);
}

}  // namespace

extern "C" cups_raster_t* cupsRasterOpenIO(cups_raster_iocb_t iocb, void* ctx, cups_mode_t mode) {
    static const OpenIOFn real = LibraryDefinition<OpenIOFn>("cupsRasterOpenIO");
    if (real == nullptr) return nullptr;
    if (mode != CUPS_RASTER_READ || iocb == nullptr || !InPappl(__builtin_return_address(0)))
        return real(iocb, ctx, mode);
    auto raster = std::make_unique<PapplRaster>();
    raster->iocb = iocb;
    raster->ctx = ctx;
    while (raster->aheadCount < SYNC_BYTES) {
        const ssize_t n = iocb(ctx, raster->ahead + raster->aheadCount, SYNC_BYTES - raster->aheadCount);
        if (n <= 0) break;
        raster->aheadCount += static_cast<size_t>(n);
    }
    if (raster->aheadCount == SYNC_BYTES && IsVersion2(raster->ahead)) {
        PapplRaster* self = raster.get();
        raster->stream = std::make_unique<RasterStream>(
            [self](uint8_t* into, size_t count) { return self->Read(into, count); }, RasterPixels::AnyChunked);
    } else {
        raster->libcups = real(ReadAhead, raster.get(), mode);
        if (raster->libcups == nullptr) return nullptr;
    }
    std::lock_guard<std::mutex> lock(gRastersLock);
    gRasters.insert(raster.get());
    return reinterpret_cast<cups_raster_t*>(raster.release());
}

extern "C" unsigned cupsRasterReadHeader2(cups_raster_t* r, cups_page_header2_t* h) {
    static const ReadHeader2Fn real = LibraryDefinition<ReadHeader2Fn>("cupsRasterReadHeader2");
    PapplRaster* raster = Ours(r);
    if (raster == nullptr) return real != nullptr ? real(r, h) : 0;
    if (raster->libcups != nullptr) return real != nullptr ? real(raster->libcups, h) : 0;
    if (h == nullptr) return 0;
    RasterPage page;
    std::string error;
    switch (raster->stream->NextPage(page, error)) {
        case RasterStream::Next::Page:
            HeaderOf(*raster->stream, *h);
            raster->line.assign(page.format.bytesPerLine, 0);
            raster->lineGiven = raster->line.size();
            return 1;
        case RasterStream::Next::End:
            return 0;
        case RasterStream::Next::Failed:
            _cupsRasterAddError("%s\n", error.c_str());
            return 0;
    }
    return 0;
}

extern "C" unsigned cupsRasterReadPixels(cups_raster_t* r, unsigned char* p, unsigned len) {
    static const ReadPixelsFn real = LibraryDefinition<ReadPixelsFn>("cupsRasterReadPixels");
    PapplRaster* raster = Ours(r);
    if (raster == nullptr) return real != nullptr ? real(r, p, len) : 0;
    if (raster->libcups != nullptr) return real != nullptr ? real(raster->libcups, p, len) : 0;
    if (p == nullptr || len == 0 || raster->line.empty()) return 0;
    std::string error;
    // Whole lines straight into the caller's buffer; parts of one through
    // the line kept here.
    if (raster->lineGiven == raster->line.size() && len == raster->line.size()) {
        if (raster->stream->ReadLine(p, error)) return len;
        _cupsRasterAddError("%s\n", error.c_str());
        return 0;
    }
    for (unsigned done = 0; done < len;) {
        if (raster->lineGiven == raster->line.size()) {
            if (!raster->stream->ReadLine(raster->line.data(), error)) {
                _cupsRasterAddError("%s\n", error.c_str());
                return 0;
            }
            raster->lineGiven = 0;
        }
        const size_t n = std::min<size_t>(len - done, raster->line.size() - raster->lineGiven);
        std::memcpy(p + done, raster->line.data() + raster->lineGiven, n);
        raster->lineGiven += n;
        done += static_cast<unsigned>(n);
    }
    return len;
}

extern "C" void cupsRasterClose(cups_raster_t* r) {
    static const CloseFn real = LibraryDefinition<CloseFn>("cupsRasterClose");
    PapplRaster* raster = Ours(r);
    if (raster == nullptr) {
        if (real != nullptr) real(r);
        return;
    }
    {
        std::lock_guard<std::mutex> lock(gRastersLock);
        gRasters.erase(raster);
    }
    if (raster->libcups != nullptr && real != nullptr) real(raster->libcups);
    delete raster;
}
