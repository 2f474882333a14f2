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

#include "base/bytes.h"

#ifndef _WIN32
#include <unistd.h>
#endif

namespace {

// ImageRowRequest fields the emulator reads.
constexpr int RQ_FIRST_COLUMN = 0, RQ_FIRST_ROW = 4, RQ_LAST_COLUMN = 8, RQ_LAST_ROW = 12;
constexpr int RQ_PLOT_X_FROM = 16, RQ_PLOT_Y_FROM = 20, RQ_PLOT_X_TO = 24, RQ_PLOT_Y_TO = 28;
constexpr int RQ_HOST_TAG = 32, RQ_SCAN_CODE = 40;
constexpr int SCAN_ROWS = 2, SCAN_COLUMNS = 7;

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
    // With a line source: the source line fetched last (a row when
    // cachedRows, else a column; index -1 = none).
    bool cachedRows;
    int cachedIndex;
    std::vector<uint8_t> cached;
};

// One reply handed to the driver and not yet released.
struct OutstandingReply {
    uint8_t record[REPLY_SIZE];   // the ImageRowReply
    std::vector<uint8_t> pixels;  // the line's bytes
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

// The source index for position f (0..1) along an extent of n pixels.
int SourceIndex(double f, int n) {
    if (!(f >= 0.0)) f = 0.0;  // also catches NaN
    return Clamp(static_cast<long long>(std::floor(f * n)), n - 1);
}

void CopyPixel(const HeldImage& image, int sx, int sy, uint8_t* out) {
    const PlacedImage& s = image.spec;
    const size_t at = (static_cast<size_t>(sy) * s.width + sx) * image.bytesPerPixel;
    std::memcpy(out, s.pixels.data() + at, image.bytesPerPixel);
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
    reply.pixels.assign(static_cast<size_t>(n) * image.bytesPerPixel, 0);
    // Where the line lies across the image: its plot span's centre.
    double across;
    if (rows) {
        double centre = (GetI32(rq, RQ_PLOT_Y_FROM) + GetI32(rq, RQ_PLOT_Y_TO)) / 2.0;
        across = s.y1 != s.y0 ? (s.y1 - centre) / static_cast<double>(s.y1 - s.y0) : 0.0;
    } else {
        double centre = (GetI32(rq, RQ_PLOT_X_FROM) + GetI32(rq, RQ_PLOT_X_TO)) / 2.0;
        across = s.x1 != s.x0 ? (centre - s.x0) / static_cast<double>(s.x1 - s.x0) : 0.0;
    }
    if (s.lines != nullptr) {
        // The same pixels, out of the one source line the request lies on.
        const uint8_t* line = SourceLine(image, rows, rows ? SourceIndex(across, s.height) : SourceIndex(across, s.width));
        // Pixel i lies at f = (i + 1/2) / n along the line: source pixel
        // floor(f * extent) of a row; of a column, whose source line runs
        // from the bottom, the pixel below the top-counted floor((1 - f) *
        // extent), that is ceil(f * extent) - 1. As the loop below, but
        // counted in integers (floor((k * extent - c) / 2n) with k = 2i + 1,
        // c = 0 for rows and 1 for columns, stepped), since a page-sized
        // image has a billion pixels.
        const int extent = rows ? s.width : s.height;
        const int bpp = image.bytesPerPixel;
        uint8_t* out = reply.pixels.data();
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
        for (int i = 0; i < n; ++i) {
            double along = (i + 0.5) / n;
            int sx = rows ? SourceIndex(along, s.width) : SourceIndex(across, s.width);
            // A column runs from y0 upwards: its first pixel is the image's bottom row.
            int sy = rows ? SourceIndex(across, s.height) : SourceIndex(1.0 - along, s.height);
            CopyPixel(image, sx, sy, reply.pixels.data() + static_cast<size_t>(i) * image.bytesPerPixel);
        }
    }
    PutPtr(reply.record, RP_PIXELS, reply.pixels.data());
    PutI32(reply.record, RP_BYTE_COUNT, static_cast<int32_t>(reply.pixels.size()));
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

void* WF_CDECL ImageSourceGetRow(void* rowRequest) {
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
        } else if (image->spec.failLine >= 0 && line == image->spec.failLine) {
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

bool HostPlaceImage(HostEmulator& host, const PlacedImage& given) {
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
    gImages.images.push_back(HeldImage{tag, std::move(spec), bytesPerPixel, 0, false, -1, {}});
    const PlacedImage& placed = gImages.images.back().spec;

    auto rec = MakePlotCommand(52);
    uint8_t* r = rec.data();
    PutPtr(r, IR_GET_ROW, reinterpret_cast<const void*>(&ImageSourceGetRow));
    PutPtr(r, IR_RELEASE_ROW, reinterpret_cast<const void*>(&ImageSourceReleaseRow));
    PutI32(r, IR_HOST_TAG, tag);
    PutI32(r, IR_X0, placed.x0);
    PutI32(r, IR_Y0, placed.y0);
    PutI32(r, IR_X1, placed.x1);
    PutI32(r, IR_Y1, placed.y1);
    PutI32(r, IR_KIND, static_cast<int32_t>(placed.kind));
    PutI32(r, IR_SRC_WIDTH, placed.width);
    PutI32(r, IR_SRC_HEIGHT, placed.height);
    PutI16(r, IR_TRANSPARENT, placed.transparent ? 1 : 0);
    PutI16(r, IR_COLOUR_COUNT, placed.colourCount);
    PutI16(r, IR_COLOUR_INDEX, placed.colour);
    for (int i = 0; i < HOST_PARAMS_SIZE; ++i) r[IR_HOST_PARAMS + i] = static_cast<uint8_t>(i);
    CallPlot(host, rec);
    if (GetI16(r, IR_ACCEPTED) != 1) Anomaly("the driver did not mark the image accepted");
    return true;
}
