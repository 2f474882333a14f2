// The emulator's image-line services.
//
// The driver asks for one line at a time: a pixel row of the destination
// image (scan code 2) or a pixel column (scan code 7), as many pixels as the
// line length it wants. The emulator resamples its source image to that
// length by the nearest pixel and places the line by the plot coordinates
// the request gives for it, the image standing upright in its rectangle:
// (x0, y0) is its lower left corner, the image's top row lies towards y1.

#include "host/image_source.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <list>
#include <map>
#include <memory>
#include <new>

#include "base/bytes.h"

#ifndef _WIN32
#include <unistd.h>
#endif

namespace {

// ImageRowRequest fields the emulator reads.
constexpr int RQ_FIRST_COLUMN = 0, RQ_FIRST_ROW = 4, RQ_LAST_COLUMN = 8, RQ_LAST_ROW = 12;
constexpr int RQ_PLOT_X_FROM = 16, RQ_PLOT_Y_FROM = 20, RQ_PLOT_X_TO = 24, RQ_PLOT_Y_TO = 28;
constexpr int RQ_HOST_TAG = 32, RQ_SCAN_CODE = 40;
constexpr int SCAN_COLUMNS = 7;  // a column request (2 asks for a row)

// ImageRowReply layout.
constexpr int RP_PIXELS = 0, RP_BYTE_COUNT = 4, RP_END_OF_IMAGE = 12, RP_ROW_FAILED = 14;
constexpr int REPLY_SIZE = 16;

// Plot command 52 record fields.
constexpr int IR_GET_ROW = 4, IR_RELEASE_ROW = 8, IR_HOST_TAG = 12, IR_X0 = 16, IR_Y0 = 20, IR_X1 = 24,
              IR_Y1 = 28, IR_KIND = 32, IR_SRC_WIDTH = 36, IR_SRC_HEIGHT = 40, IR_TRANSPARENT = 44,
              IR_COLOUR_COUNT = 46, IR_COLOUR_INDEX = 48, IR_HOST_PARAMS = 50, IR_ACCEPTED = 122;
constexpr int HOST_PARAMS_SIZE = 72;

// A line longer than this is not a line any sheet has; the request is
// answered as failed rather than allocated.
constexpr int32_t MAX_LINE_PIXELS = 1 << 22;

// One placed image, kept until the emulator is reset.
struct HeldImage {
    int32_t tag;          // hostTag of its record
    PlacedImage spec;     // rectangle, options and pixels
    int bytesPerPixel;    // 1 bi-level, 3 colour
    int linesServed;      // lines answered so far
    // Source offsets along a line of tableCount pixels (bytes into a row
    // when tableRows, else pixels down a column); rebuilt when either changes.
    std::vector<int32_t> table;
    int tableCount;
    bool tableRows;
    // With a line source: the source line fetched last (a row when
    // cachedRows, else a column; index -1 = none).
    bool cachedRows;
    int cachedIndex;
    std::vector<uint8_t> cached;
};

// One reply handed to the driver and not yet released.
struct OutstandingReply {
    uint8_t record[REPLY_SIZE];   // the ImageRowReply
    std::unique_ptr<uint8_t[]> pixels;  // the line's bytes, every one written before it is served
    size_t size = 0;                    // how many
};

struct ImageSourceState {
    HostEmulator* host;                                    // the emulator images are served for
    std::list<HeldImage> images;                           // every image placed
    std::map<const void*, std::unique_ptr<OutstandingReply>> replies;  // by reply address
    int32_t nextTag;                                       // tag of the next image
    bool progress;                                         // stderr is a terminal
};
ImageSourceState gImages = {nullptr, {}, {}, 1, false};

void Anomaly(const std::string& what) {
    if (gImages.host != nullptr) gImages.host->anomalies.push_back("image source: " + what);
}

HeldImage* FindImage(int32_t tag) {
    for (auto& image : gImages.images)
        if (image.tag == tag) return &image;
    return nullptr;
}

int Clamp(long long v, int hi) { return static_cast<int>(std::min<long long>(std::max<long long>(v, 0), hi)); }

// The emulator's sampling rule as first written, in floating point: the
// source index for position f (0..1) along an extent of n pixels. Kept for
// the one case where it and the exact fraction may part (below).
int FloatSourceIndex(double f, int n) {
    if (!(f >= 0.0)) f = 0.0;  // also catches NaN
    return Clamp(static_cast<long long>(std::floor(f * n)), n - 1);
}

// A line of an image given by a line source: row `index` (rows) or column
// `index`, fetched once and kept while the driver asks for the same one.
const uint8_t* SourceLine(HeldImage& image, bool rows, int index) {
    if (image.cachedIndex != index || image.cachedRows != rows) {
        const int n = rows ? image.spec.width : image.spec.height;
        image.cached.assign(static_cast<size_t>(n) * image.bytesPerPixel, 0);
        if (rows)
            image.spec.lines->Row(index, image.cached.data());
        else
            image.spec.lines->Column(index, image.cached.data());
        image.cachedRows = rows;
        image.cachedIndex = index;
    }
    return image.cached.data();
}

void ShowProgress(const HeldImage& image, bool rows, int32_t from, int32_t to) {
    if (!gImages.progress) return;
    const PlacedImage& s = image.spec;
    double span = rows ? s.y1 - s.y0 : s.x1 - s.x0;
    double step = to - from;
    int total = step > 0 ? static_cast<int>(std::fabs(span) / step + 0.5) : 0;
    std::fprintf(stderr, "\rimage: %d of %d lines", image.linesServed, total);
    if (image.linesServed >= total) std::fprintf(stderr, "\n");
}

// The line's pixels are sampled through the image's table of source
// offsets along the line (built once for a line length and direction) and
// one source offset across it, found per line from its plot span.
void FillLine(HeldImage& image, const uint8_t* rq, OutstandingReply& reply) {
    const PlacedImage& s = image.spec;
    const int scan = GetI32(rq, RQ_SCAN_CODE);
    const bool rows = scan != SCAN_COLUMNS;
    const int32_t first = rows ? GetI32(rq, RQ_FIRST_COLUMN) : GetI32(rq, RQ_FIRST_ROW);
    const int32_t last = rows ? GetI32(rq, RQ_LAST_COLUMN) : GetI32(rq, RQ_LAST_ROW);
    const long long count = static_cast<long long>(last) - first + 1;
    if (count <= 0 || count > MAX_LINE_PIXELS || s.width <= 0 || s.height <= 0) {
        PutI16(reply.record, RP_ROW_FAILED, 1);
        return;
    }
    const int n = static_cast<int>(count);
    const int bpp = image.bytesPerPixel;
    reply.size = static_cast<size_t>(n) * bpp;
    reply.pixels.reset(new uint8_t[reply.size]);
    uint8_t* out = reply.pixels.get();
    // Where the line lies across the image: its plot span's centre.
    int acrossIndex;
    if (rows) {
        const long long twiceCentre = static_cast<long long>(GetI32(rq, RQ_PLOT_Y_FROM)) + GetI32(rq, RQ_PLOT_Y_TO);
        acrossIndex = SampleAcross(2LL * s.y1 - twiceCentre, 2LL * (static_cast<long long>(s.y1) - s.y0), s.height);
    } else {
        const long long twiceCentre = static_cast<long long>(GetI32(rq, RQ_PLOT_X_FROM)) + GetI32(rq, RQ_PLOT_X_TO);
        acrossIndex = SampleAcross(twiceCentre - 2LL * s.x0, 2LL * (static_cast<long long>(s.x1) - s.x0), s.width);
    }
    if (s.lines != nullptr) {
        // The same pixels, out of the one source line the request lies on.
        const uint8_t* line = SourceLine(image, rows, acrossIndex);
        // Pixel i lies at f = (i + 1/2) / n along the line: source pixel
        // floor(f * extent) of a row; of a column, whose source line runs
        // from the bottom, the pixel below the top-counted floor((1 - f) *
        // extent), that is ceil(f * extent) - 1. Counted in integers
        // (floor((k * extent - c) / 2n) with k = 2i + 1, c = 0 for rows and
        // 1 for columns, stepped), since a page-sized image has a billion
        // pixels.
        const int extent = rows ? s.width : s.height;
        if (n == extent) {  // pixel i is source pixel i
            std::memcpy(out, line, static_cast<size_t>(n) * bpp);
        } else {
            const int64_t den = 2 * static_cast<int64_t>(n), step = 2 * static_cast<int64_t>(extent);
            const int64_t first = rows ? extent : extent - 1;
            int64_t at = first / den, rest = first % den;
            for (int i = 0; i < n; ++i) {
                if (bpp == 1)
                    out[i] = line[at];
                else
                    std::memcpy(out + static_cast<size_t>(i) * bpp, line + static_cast<size_t>(at) * bpp, bpp);
                rest += step;
                while (rest >= den) rest -= den, ++at;
            }
        }
    } else {
        if (image.tableCount != n || image.tableRows != rows) {
            // Along a row: source columns; along a column, which runs from y0
            // upwards: source rows from the image's bottom row.
            SampleTable(rows ? s.width : s.height, n, !rows, image.table);
            for (int32_t& v : image.table) v *= rows ? bpp : static_cast<int32_t>(s.width);
            image.tableCount = n;
            image.tableRows = rows;
        }
        const size_t rowBytes = static_cast<size_t>(s.width) * bpp;
        const uint8_t* line = rows ? s.pixels.data() + static_cast<size_t>(acrossIndex) * rowBytes
                                   : s.pixels.data() + static_cast<size_t>(acrossIndex) * bpp;
        const int32_t* table = image.table.data();
        if (rows && bpp == 3) {
            for (int i = 0; i < n; ++i, out += 3) {
                const uint8_t* p = line + table[i];
                out[0] = p[0];
                out[1] = p[1];
                out[2] = p[2];
            }
        } else if (rows) {
            for (int i = 0; i < n; ++i) out[i] = line[table[i]];
        } else {
            // table[i] counts pixels: a row of the image is width pixels.
            for (int i = 0; i < n; ++i, out += bpp) std::memcpy(out, line + static_cast<size_t>(table[i]) * bpp, bpp);
        }
    }
    PutPtr(reply.record, RP_PIXELS, reply.pixels.get());
    PutI32(reply.record, RP_BYTE_COUNT, static_cast<int32_t>(reply.size));
    ShowProgress(image, rows, rows ? GetI32(rq, RQ_PLOT_Y_FROM) : GetI32(rq, RQ_PLOT_X_FROM),
                 rows ? GetI32(rq, RQ_PLOT_Y_TO) : GetI32(rq, RQ_PLOT_X_TO));
}

bool UsableImage(const PlacedImage& s, int bytesPerPixel, std::string& why) {
    if (s.width <= 0 || s.height <= 0) {
        why = "the image has no pixels";
        return false;
    }
    if (s.lines != nullptr) {
        if (!s.pixels.empty()) {
            why = "the image has both a line source and pixel data";
            return false;
        }
        return true;
    }
    if (s.pixels.size() != static_cast<size_t>(s.width) * s.height * bytesPerPixel) {
        why = "the pixel data does not match the image size";
        return false;
    }
    return true;
}

}  // namespace

int SampleIndex(long long num, long long den, int sourceCount, double (*legacy)(long long, long long)) {
    if (sourceCount <= 0) return 0;
    if (den < 0) {
        num = -num;
        den = -den;
    }
    if (den == 0 || num <= 0) return 0;
    if (num >= den) return sourceCount - 1;
    // Beyond these sizes the rounding of a double could reach across 1 / den
    // (and the product below could overflow): the floating-point rule itself.
    if (den > (1LL << 26) || sourceCount > (1 << 24)) return FloatSourceIndex(legacy(num, den), sourceCount);
    // num / den < 1, so the product stays below den * sourceCount.
    const long long product = num * sourceCount;
    // A fraction whose exact product is a whole number lies on the edge
    // between two source pixels, where the floating-point rule may round
    // either way: ask it. Far from a whole number both agree.
    if (product % den == 0) return FloatSourceIndex(legacy(num, den), sourceCount);
    return static_cast<int>(product / den);
}

namespace {
double PlainFraction(long long num, long long den) { return static_cast<double>(num) / static_cast<double>(den); }
double AlongFraction(long long twiceI1, long long twiceN) {
    return (static_cast<double>(twiceI1) / 2.0) / (static_cast<double>(twiceN) / 2.0);
}
double ReversedFraction(long long twiceRest, long long twiceN) {
    return 1.0 - (static_cast<double>(twiceN - twiceRest) / 2.0) / (static_cast<double>(twiceN) / 2.0);
}
}  // namespace

int SampleAcross(long long num, long long den, int sourceCount) {
    if (den == 0) return 0;
    return SampleIndex(num, den, sourceCount, PlainFraction);
}

void SampleTable(int sourceCount, int lineCount, bool reversed, std::vector<int32_t>& table) {
    table.resize(lineCount > 0 ? static_cast<size_t>(lineCount) : 0);
    const long long twiceN = 2LL * lineCount;
    for (int i = 0; i < lineCount; ++i) {
        const long long centre = 2LL * i + 1;
        table[i] = reversed ? SampleIndex(twiceN - centre, twiceN, sourceCount, ReversedFraction)
                            : SampleIndex(centre, twiceN, sourceCount, AlongFraction);
    }
}

namespace {

void* ImageRow(void* rowRequest) {
    auto reply = std::make_unique<OutstandingReply>();
    std::memset(reply->record, 0, sizeof reply->record);
    if (rowRequest == nullptr) {
        Anomaly("GetImageRow called without a request");
        PutI16(reply->record, RP_ROW_FAILED, 1);
    } else {
        const uint8_t* rq = static_cast<const uint8_t*>(rowRequest);
        HeldImage* image = FindImage(GetI32(rq, RQ_HOST_TAG));
        const bool rows = GetI32(rq, RQ_SCAN_CODE) != SCAN_COLUMNS;
        const int32_t line = rows ? GetI32(rq, RQ_FIRST_ROW) : GetI32(rq, RQ_FIRST_COLUMN);
        if (image == nullptr) {
            Anomaly("a request for an image that was never placed");
            PutI16(reply->record, RP_END_OF_IMAGE, 1);
        } else if (image->spec.endAfterLines >= 0 && image->linesServed >= image->spec.endAfterLines) {
            PutI16(reply->record, RP_END_OF_IMAGE, 1);
        } else if ((image->spec.failLine >= 0 && line == image->spec.failLine) ||
                   (image->spec.lines != nullptr && image->spec.lines->Stopped())) {
            PutI16(reply->record, RP_ROW_FAILED, 1);
        } else {
            ++image->linesServed;
            FillLine(*image, rq, *reply);
        }
    }
    void* address = reply->record;
    gImages.replies[address] = std::move(reply);
    return address;
}

}  // namespace

// A host without the memory for a line has no line to give.
void* WF_CDECL ImageSourceGetRow(void* rowRequest) {
    try {
        return ImageRow(rowRequest);
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}

void WF_CDECL ImageSourceReleaseRow(void* rowReply) {
    auto it = gImages.replies.find(rowReply);
    if (it == gImages.replies.end()) {
        Anomaly("ReleaseImageRow of a reply that is not outstanding");
        return;
    }
    gImages.replies.erase(it);
}

int ImageSourceOutstandingReplies() { return static_cast<int>(gImages.replies.size()); }

void ResetImageSourceState() {
    gImages.host = nullptr;
    gImages.images.clear();
    gImages.replies.clear();
    gImages.nextTag = 1;
    gImages.progress = false;
}

namespace {

bool PlaceImage(HostEmulator& host, const PlacedImage& given) {
    PlacedImage spec = given;
    if (!spec.path.empty()) {
        std::string error;
        const bool loaded = IsNetpbmFile(spec.path) ? LoadNetpbmImage(spec.path, spec, error)
                                                    : LoadPngImage(spec.path, spec, error);
        if (!loaded) {
            std::fprintf(stderr, "%s: %s\n", spec.path.c_str(), error.c_str());
            return false;
        }
    }
    const bool colour = !(spec.kind == ImageKindCode::BiLevel ||
                          (spec.kind == ImageKindCode::Indexed && spec.colourCount <= 2));
    const int bytesPerPixel = colour ? 3 : 1;
    std::string why;
    if (!UsableImage(spec, bytesPerPixel, why)) {
        std::fprintf(stderr, "%s: %s\n", spec.path.empty() ? "image" : spec.path.c_str(), why.c_str());
        return false;
    }
    gImages.host = &host;
#ifndef _WIN32
    gImages.progress = isatty(2) != 0;
#endif
    const int32_t tag = gImages.nextTag++;
    gImages.images.push_back(HeldImage{tag, std::move(spec), bytesPerPixel, 0, {}, 0, false, false, -1, {}});
    const PlacedImage& held = gImages.images.back().spec;

    auto rec = MakePlotCommand(52);
    uint8_t* r = rec.data();
    PutPtr(r, IR_GET_ROW, reinterpret_cast<const void*>(&ImageSourceGetRow));
    PutPtr(r, IR_RELEASE_ROW, reinterpret_cast<const void*>(&ImageSourceReleaseRow));
    PutI32(r, IR_HOST_TAG, tag);
    PutI32(r, IR_X0, held.x0);
    PutI32(r, IR_Y0, held.y0);
    PutI32(r, IR_X1, held.x1);
    PutI32(r, IR_Y1, held.y1);
    PutI32(r, IR_KIND, static_cast<int32_t>(held.kind));
    PutI32(r, IR_SRC_WIDTH, held.width);
    PutI32(r, IR_SRC_HEIGHT, held.height);
    PutI16(r, IR_TRANSPARENT, held.transparent ? 1 : 0);
    PutI16(r, IR_COLOUR_COUNT, held.colourCount);
    PutI16(r, IR_COLOUR_INDEX, held.colour);
    for (int i = 0; i < HOST_PARAMS_SIZE; ++i) r[IR_HOST_PARAMS + i] = static_cast<uint8_t>(i);
    CallPlot(host, rec);
    if (GetI16(r, IR_ACCEPTED) != 1) Anomaly("the driver did not mark the image accepted");
    return true;
}

}  // namespace

bool HostPlaceImage(HostEmulator& host, const PlacedImage& given) {
    try {
        return PlaceImage(host, given);
    } catch (const std::bad_alloc&) {
        std::fprintf(stderr, "%s: out of memory\n", given.path.empty() ? "image" : given.path.c_str());
        return false;
    }
}
