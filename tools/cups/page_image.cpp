// One page of CUPS raster and its image for the driver.
#include "tools/cups/page_image.h"

#include <algorithm>
#include <new>

namespace {

// Takes one page from a CUPS raster stream into memory and hands it to the driver as an image read
// by rows or columns. ReadPage settles the pixel form through PageFormOf, checks the sizes, then
// fills the page line by line. PageLines is built on that filled page: it trims a margin, can turn
// the page a quarter, and converts pixels on request, so no second copy of the page is made.
// Bi-level forms come out as one byte per pixel with 1 for black, the others as three bytes.
bool BiLevel(PageForm f) { return f == PageForm::BlackBits || f == PageForm::WhiteBits; }

// A page larger than this is refused rather than risked in a 32-bit process.
constexpr uint64_t MAX_PAGE_BYTES = 1536ull << 20;

}  // namespace

// Sets form only when it returns true and error only when it returns false. Both the colour space
// and the depth must match: K at 1 bit gives BlackBits and at 8 bits Black8, while K at 2 bits
// leaves the switch and is refused.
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
            // The pixel size is checked as well because Pixel steps three bytes per pixel; 8-bit
            // colours padded to 32 bits would be read out of step.
            if (bits == 8 && h.cupsBitsPerPixel == 24) return form = PageForm::Rgb, true;
            break;
        default: break;
    }
    error = "colour space " + std::to_string(h.cupsColorSpace) + " at " + std::to_string(bits) +
            " bits is not taken (Gray 8, Black 1 or RGB 8)";
    return false;
}

// A cancelled page returns false with error left as it was, while every other failure sets a
// message. The page may be partly filled after a failure.
bool ReadPage(cups_raster_t* ras, const cups_page_header2_t& h, Page& page,
              const volatile std::sig_atomic_t& cancelled, std::string& error) {
    if (!PageFormOf(h, page.form, error)) return false;
    page.width = static_cast<int>(h.cupsWidth);
    page.height = static_cast<int>(h.cupsHeight);
    page.bytesPerLine = static_cast<int>(h.cupsBytesPerLine);
    page.dpi = static_cast<int>(h.HWResolution[0]);
    // Widened to 64 bits before multiplying: 40,000 bytes by 120,000 lines is 4.8 billion, which
    // would wrap in 32 bits and slip under the limit below.
    const uint64_t size = static_cast<uint64_t>(h.cupsBytesPerLine) * h.cupsHeight;
    // The fewest bytes that hold a line. One-bit pixels round up to whole bytes, so 1001 pixels
    // need (1001 + 7) / 8 = 126. A longer line is accepted, and its padding is stepped over by
    // using bytesPerLine as the stride.
    const unsigned minLine = BiLevel(page.form) ? (h.cupsWidth + 7) / 8 : h.cupsWidth * (page.form == PageForm::Rgb ? 3 : 1);
    if (page.width <= 0 || page.height <= 0 || h.cupsBytesPerLine < minLine) {
        error = "the page header gives no usable size";
        return false;
    }
    if (size > MAX_PAGE_BYTES) {
        error = "the page needs " + std::to_string(size >> 20) +
                " MB, more than the filter holds: choose a lower resolution or the Black colour model";
        return false;
    }
    // A page within the limit can still fail to fit in free memory, so that case becomes an
    // ordinary error message.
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

// The margin is in pixels and comes off both sides: a width of 1000 with margin 30 gives left_ 30
// and width_ 940. A negative margin counts as 0, and one of half the page or more leaves an empty
// image.
PageLines::PageLines(const Page& page, bool alongFeed, int margin)
    : page_(page), alongFeed_(alongFeed), bytesPerPixel_(BiLevel(page.form) ? 1 : 3) {
    margin = std::max(0, margin);
    left_ = std::min(margin, page.width);
    top_ = std::min(margin, page.height);
    width_ = std::max(0, page.width - 2 * margin);
    height_ = std::max(0, page.height - 2 * margin);
}

// The spec points back at this object, which must stay alive as long as the spec is used. Along
// the feed the page is turned, so its height becomes the image's width.
PlacedImage PageLines::Spec() const {
    PlacedImage spec;
    spec.width = alongFeed_ ? height_ : width_;
    spec.height = alongFeed_ ? width_ : height_;
    spec.kind = BiLevel(page_.form) ? ImageKindCode::BiLevel : ImageKindCode::Colour;
    spec.colour = 7;  // black
    spec.lines = this;
    return spec;
}

// Takes x and y inside the trimmed area and does not check them. Bits run from the high end of
// each byte: px 10 is in byte 1, shifted down by 7 - 2 = 5. WhiteBits and Black8 are inverted so
// that both pairs of forms give the same meaning.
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

// When turned, image row 0 is the rightmost page column read from top to bottom, so out needs room
// for height_ pixels instead of width_.
void PageLines::Row(int sy, uint8_t* out) const {
    if (alongFeed_) {
        const int x = width_ - 1 - sy;
        for (int i = 0; i < height_; ++i) Pixel(x, i, out + static_cast<size_t>(i) * bytesPerPixel_);
    } else {
        for (int i = 0; i < width_; ++i) Pixel(i, sy, out + static_cast<size_t>(i) * bytesPerPixel_);
    }
}

// Must agree with Row: when turned, row sy at position sx and column sx at position sy both give
// page pixel (width_ - 1 - sy, sx).
void PageLines::Column(int sx, uint8_t* out) const {
    if (alongFeed_) {
        // A whole page line, right to left: the line the driver asks for
        // most, once for every line of the page.
        const uint8_t* line = page_.bytes.data() + static_cast<size_t>(top_ + sx) * page_.bytesPerLine;
        const int last = left_ + width_ - 1;
        switch (page_.form) {
            case PageForm::BlackBits:
            case PageForm::WhiteBits: {
                const uint8_t flip = page_.form == PageForm::WhiteBits ? 1 : 0;
                for (int j = 0; j < width_; ++j) {
                    const int px = last - j;
                    out[j] = static_cast<uint8_t>(((line[px >> 3] >> (7 - (px & 7))) & 1) ^ flip);
                }
                return;
            }
            case PageForm::Grey:
                for (int j = 0; j < width_; ++j) out[3 * j] = out[3 * j + 1] = out[3 * j + 2] = line[last - j];
                return;
            default:
                for (int j = 0; j < width_; ++j) Pixel(width_ - 1 - j, sx, out + static_cast<size_t>(j) * bytesPerPixel_);
                return;
        }
    } else {
        for (int j = 0; j < height_; ++j) Pixel(sx, j, out + static_cast<size_t>(j) * bytesPerPixel_);
    }
}
