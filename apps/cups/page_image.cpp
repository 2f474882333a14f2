// One page of CUPS raster and its image for the driver.
#include "apps/cups/page_image.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace {

// Bi-level forms leave here as 1 byte a pixel and the others as 3, so this test also settles the
// size of the output buffers below.
bool BiLevel(PageForm f) { return f == PageForm::BlackBits || f == PageForm::WhiteBits; }

// A page larger than this is refused rather than risked in a 32-bit process.
constexpr uint64_t MAX_PAGE_BYTES = 1536ull << 20;

// The pixels of a byte of a 1-bit line, left (the high bit) first.
struct BitBytes {
    uint8_t pixel[256][8];
};
// Unpacks a byte by table so that eight pixels can be copied at once. Byte 0xA0 gives
// 1,0,1,0,0,0,0,0.
constexpr BitBytes MakeBitBytes() {
    BitBytes t{};
    for (int b = 0; b < 256; ++b)
        for (int i = 0; i < 8; ++i) t.pixel[b][i] = static_cast<uint8_t>((b >> (7 - i)) & 1);
    return t;
}
constexpr BitBytes BitPixels = MakeBitBytes();

// Pixels left .. left + width - 1 of one raster line, left to right, as
// the image's pixels (1 byte bi-level, 1 = black; 3 bytes colour).
void LineLeftToRight(PageForm form, const uint8_t* line, int left, int width, uint8_t* out) {
    switch (form) {
        case PageForm::BlackBits:
        case PageForm::WhiteBits: {
            // Inverting the whole byte before the lookup makes 1 mean black for both bi-level
            // forms, so one table serves both.
            const uint8_t flip = form == PageForm::WhiteBits ? 0xFF : 0x00;
            int px = left, j = 0;
            // Single pixels up to a byte boundary, then whole bytes, then the rest. With left 3
            // and width 20, five pixels bring px to 8, one byte gives eight more, and the last
            // loop takes seven. A width that ends before the boundary is finished by this loop
            // alone.
            for (; j < width && (px & 7) != 0; ++j, ++px) out[j] = BitPixels.pixel[line[px >> 3] ^ flip][px & 7];
            for (; j + 8 <= width; j += 8, px += 8) std::memcpy(out + j, BitPixels.pixel[line[px >> 3] ^ flip], 8);
            for (; j < width; ++j, ++px) out[j] = BitPixels.pixel[line[px >> 3] ^ flip][px & 7];
            return;
        }
        case PageForm::Grey:
            for (int j = 0; j < width; ++j) out[3 * j] = out[3 * j + 1] = out[3 * j + 2] = line[left + j];
            return;
        case PageForm::Black8:
            for (int j = 0; j < width; ++j)
                out[3 * j] = out[3 * j + 1] = out[3 * j + 2] = static_cast<uint8_t>(255 - line[left + j]);
            return;
        case PageForm::Rgb: std::memcpy(out, line + 3 * static_cast<size_t>(left), 3 * static_cast<size_t>(width)); return;
    }
}

// The part of a page inside `margin` pixels on every side.
struct Inner {
    int left, top, width, height;
};
// A negative margin counts as 0. Width 100 with margin 10 gives left 10 and width 80; with margin
// 60 the width is 0, not negative, so loops over it do nothing.
Inner InsideMargin(const Page& page, int margin) {
    margin = std::max(0, margin);
    return Inner{std::min(margin, page.width), std::min(margin, page.height), std::max(0, page.width - 2 * margin),
                 std::max(0, page.height - 2 * margin)};
}

}  // namespace

// Maps the header's colour space and depth to a form. On false, form is untouched and error says
// why.
bool PageFormOf(const cups_page_header2_t& h, PageForm& form, std::string& error) {
    if (h.cupsColorOrder != CUPS_ORDER_CHUNKED) {
        error = "only chunked pixels are taken (the PPD's ColorModel choices)";
        return false;
    }
    const unsigned bits = h.cupsBitsPerColor;
    switch (h.cupsColorSpace) {
        case CUPS_CSPACE_K:
            if (bits == 1) return form = PageForm::BlackBits, true;
            if (bits == 8) return form = PageForm::Black8, true;
            break;
        case CUPS_CSPACE_W:
        case CUPS_CSPACE_SW:
            if (bits == 1) return form = PageForm::WhiteBits, true;
            if (bits == 8) return form = PageForm::Grey, true;
            break;
        case CUPS_CSPACE_RGB:
        case CUPS_CSPACE_SRGB:
        case CUPS_CSPACE_ADOBERGB:
            // The test for 24 bits a pixel matters because the readers step 3 bytes a pixel; a
            // padded 32-bit layout would be read out of step.
            if (bits == 8 && h.cupsBitsPerPixel == 24) return form = PageForm::Rgb, true;
            break;
        default: break;
    }
    error = "colour space " + std::to_string(h.cupsColorSpace) + " at " + std::to_string(bits) +
            " bits is not taken (Gray 8, Black 1 or RGB 8)";
    return false;
}

// Fills in everything about the page but its pixels. On false, some fields of page may already be
// set.
bool PageShape(const cups_page_header2_t& h, Page& page, std::string& error) {
    if (!PageFormOf(h, page.form, error)) return false;
    page.width = static_cast<int>(h.cupsWidth);
    page.height = static_cast<int>(h.cupsHeight);
    page.bytesPerLine = static_cast<int>(h.cupsBytesPerLine);
    page.dpi = static_cast<int>(h.HWResolution[0]);
    // The least bytes a line can have: 10 bi-level pixels need (10 + 7) / 8 = 2. It is worked out
    // in 64 bits so that a huge width cannot wrap round and pass the check below.
    const uint64_t minLine = BiLevel(page.form) ? (uint64_t{h.cupsWidth} + 7) / 8
                                                : uint64_t{h.cupsWidth} * (page.form == PageForm::Rgb ? 3 : 1);
    // Header values too large for an int turn negative in the casts above and are refused here as
    // well. A line longer than its pixels is accepted, as bytesPerLine is the step between lines.
    if (page.width <= 0 || page.height <= 0 || page.bytesPerLine <= 0 || h.cupsBytesPerLine < minLine) {
        error = "the page header gives no usable size";
        return false;
    }
    return true;
}

// Reads the whole page into memory, so its lines can then be asked for in any order. A cancel
// returns false with error left as it was, so the caller must look at the cancel flag to tell it
// from a failure.
bool ReadPage(cups_raster_t* ras, const cups_page_header2_t& h, Page& page,
              const volatile std::sig_atomic_t& cancelled, std::string& error) {
    if (!PageShape(h, page, error)) return false;
    // Multiplied in 64 bits, so the limit is tested against the true size before the cast to
    // size_t.
    const uint64_t size = static_cast<uint64_t>(h.cupsBytesPerLine) * h.cupsHeight;
    if (size > MAX_PAGE_BYTES) {
        error = "the page needs " + std::to_string(size >> 20) +
                " MB, more than the filter holds: choose a lower resolution or the Black colour model";
        return false;
    }
    try {
        page.bytes.assign(static_cast<size_t>(size), 0);
    } catch (const std::bad_alloc&) {
        error = "the page needs " + std::to_string(size >> 20) + " MB, more than is free";
        return false;
    }
    for (int y = 0; y < page.height; ++y) {
        if (cancelled) return false;
        uint8_t* line = page.bytes.data() + static_cast<size_t>(y) * page.bytesPerLine;
        if (cupsRasterReadPixels(ras, line, h.cupsBytesPerLine) != h.cupsBytesPerLine) {
            error = "the raster ends inside the page, at line " + std::to_string(y);
            return false;
        }
    }
    return true;
}

PageLines::PageLines(const Page& page, bool alongFeed, int margin)
    : page_(page), alongFeed_(alongFeed), bytesPerPixel_(BiLevel(page.form) ? 1 : 3) {
    const Inner inner = InsideMargin(page, margin);
    left_ = inner.left, top_ = inner.top, width_ = inner.width, height_ = inner.height;
}

// Along the feed the image is the page on its side: its width counts page lines and its height the
// pixels of a line. The result points to this object, which must stay alive and in place while the
// image is used.
PlacedImage PageLines::Spec() const {
    PlacedImage spec;
    spec.width = alongFeed_ ? height_ : width_;
    spec.height = alongFeed_ ? width_ : height_;
    spec.kind = BiLevel(page_.form) ? ImageKindCode::BiLevel : ImageKindCode::Colour;
    spec.colour = 7;  // black
    spec.lines = this;
    return spec;
}

// x and y count from the inside of the margin and are not checked. Writes 1 byte for bi-level
// forms, else 3.
void PageLines::Pixel(int x, int y, uint8_t* out) const {
    const uint8_t* line = page_.bytes.data() + static_cast<size_t>(top_ + y) * page_.bytesPerLine;
    const int px = left_ + x;
    switch (page_.form) {
        case PageForm::BlackBits: out[0] = (line[px >> 3] >> (7 - (px & 7))) & 1; break;
        case PageForm::WhiteBits: out[0] = ((line[px >> 3] >> (7 - (px & 7))) & 1) ^ 1; break;
        case PageForm::Grey: out[0] = out[1] = out[2] = line[px]; break;
        case PageForm::Black8: out[0] = out[1] = out[2] = static_cast<uint8_t>(255 - line[px]); break;
        case PageForm::Rgb:
            out[0] = line[3 * px];
            out[1] = line[3 * px + 1];
            out[2] = line[3 * px + 2];
            break;
    }
}

// On a turned page, image row 0 is the page's rightmost column, read from the top line down: with
// width_ 100, row 0 reads x 99 and row 99 reads x 0.
void PageLines::Row(int sy, uint8_t* out) const {
    if (alongFeed_) {
        const int x = width_ - 1 - sy;
        for (int i = 0; i < height_; ++i) Pixel(x, i, out + static_cast<size_t>(i) * bytesPerPixel_);
    } else {
        for (int i = 0; i < width_; ++i) Pixel(i, sy, out + static_cast<size_t>(i) * bytesPerPixel_);
    }
}

void PageLines::Column(int sx, uint8_t* out) const {
    if (alongFeed_) {
        // A whole page line, left first: the line the driver asks for
        // most, once for every line of the page.
        LineLeftToRight(page_.form, page_.bytes.data() + static_cast<size_t>(top_ + sx) * page_.bytesPerLine, left_,
                        width_, out);
    } else {
        for (int j = 0; j < height_; ++j) Pixel(sx, height_ - 1 - j, out + static_cast<size_t>(j) * bytesPerPixel_);
    }
}

// Holds one page line at a time instead of the page, so the raster must stand at the page's first
// line and nothing else may read from it until Finish.
StreamedPageLines::StreamedPageLines(cups_raster_t* ras, const Page& shape, int margin,
                                     const volatile std::sig_atomic_t& cancelled)
    : ras_(ras), shape_(shape), cancelled_(cancelled) {
    const Inner inner = InsideMargin(shape, margin);
    left_ = inner.left, top_ = inner.top, width_ = inner.width, height_ = inner.height;
    line_.assign(static_cast<size_t>(shape.bytesPerLine), 0);
}

PlacedImage StreamedPageLines::Spec() const {
    PlacedImage spec;
    spec.width = height_;
    spec.height = width_;
    spec.kind = BiLevel(shape_.form) ? ImageKindCode::BiLevel : ImageKindCode::Colour;
    spec.colour = 7;  // black
    spec.lines = this;
    return spec;
}

bool StreamedPageLines::ReadUpTo(int line) const {
    while (read_ <= line) {
        if (cancelled_) {
            if (problem_.empty()) problem_ = "cancelled";
            return false;
        }
        if (cupsRasterReadPixels(ras_, line_.data(), static_cast<unsigned>(line_.size())) != line_.size()) {
            if (problem_.empty()) problem_ = "the raster ends inside the page, at line " + std::to_string(read_);
            // Keeps Finish from reading the broken raster again; problem_ still makes it fail.
            read_ = shape_.height;  // nothing more to read
            return false;
        }
        ++read_;
    }
    return true;
}

void StreamedPageLines::Column(int sx, uint8_t* out) const {
    const int bytesPerPixel = BiLevel(shape_.form) ? 1 : 3;
    const int line = top_ + sx;
    if (line < read_ - 1 && problem_.empty())
        problem_ = "the driver asked for page line " + std::to_string(line) + " after line " + std::to_string(read_ - 1);
    if (line != read_ - 1 && (line < read_ || !ReadUpTo(line))) {
        // White: no set pixel, or full colour values.
        std::fill(out, out + static_cast<size_t>(width_) * bytesPerPixel, bytesPerPixel == 1 ? 0 : 255);
        return;
    }
    LineLeftToRight(shape_.form, line_.data(), left_, width_, out);
}

// A row of the turned image needs a pixel from every page line, which a one-line buffer cannot
// give, so it is noted as a problem and filled with white.
void StreamedPageLines::Row(int, uint8_t* out) const {
    if (problem_.empty()) problem_ = "the driver asked for a row of a turned page";
    const int bytesPerPixel = BiLevel(shape_.form) ? 1 : 3;
    std::fill(out, out + static_cast<size_t>(height_) * bytesPerPixel, bytesPerPixel == 1 ? 0 : 255);
}

// Call once the driver is done with the image. It reads the lines nobody asked for, such as the
// bottom margin, so that the raster stands at the next page's header. The result of ReadUpTo can
// be ignored because its failures are in problem_.
bool StreamedPageLines::Finish(std::string& error) {
    ReadUpTo(shape_.height - 1);
    if (problem_.empty()) return true;
    error = problem_;
    return false;
}
