// A CUPS raster stream, read page by page.
#include "apps/cups/raster_stream.h"

#include <cerrno>
#include <cstring>

namespace {

// The synchronisation words, as the writer's own number.
constexpr uint32_t SYNC_V1 = 0x52615374, SYNC_V2 = 0x52615332, SYNC_V3 = 0x52615333;  // "RaSt" "RaS2" "RaS3"

// Header sizes and field offsets (the page device dictionary's layout).
constexpr size_t HEADER_V1 = 420, HEADER_V2 = 1796;
// Byte offsets from the header's start, just after the synchronisation word. H_RESOLUTION,
// H_PAGE_SIZE and H_PAGE_SIZE_POINTS each begin a pair, the second number 4 bytes on. The offsets
// from 428 up lie past a version 1 header's 420 bytes.
constexpr size_t H_RESOLUTION = 276, H_NUM_COPIES = 340, H_PAGE_SIZE = 352, H_WIDTH = 372, H_HEIGHT = 376,
                 H_BITS_PER_COLOR = 384, H_BITS_PER_PIXEL = 388, H_BYTES_PER_LINE = 392, H_COLOR_ORDER = 396,
                 H_COLOR_SPACE = 400, H_PAGE_SIZE_POINTS = 428, H_PAGE_SIZE_NAME = 1732;
constexpr size_t PAGE_SIZE_NAME_BYTES = 64;
// The numbers of a header: from AdvanceDistance, after the four media
// strings, to the end of cupsReal, where cupsString begins.
constexpr size_t H_NUMBERS_BEGIN = 256, H_NUMBERS_END = 580;

// Colour spaces and orders the filter takes (their codes in the header).
constexpr uint32_t CS_RGB = 1, CS_K = 3, CS_W = 0, CS_SW = 18, CS_SRGB = 19, CS_ADOBERGB = 20;
constexpr uint32_t ORDER_CHUNKED = 0;

constexpr size_t READ_CHUNK = 1 << 16;

// Reverses the four bytes: 0x52615374 becomes 0x74536152.
uint32_t Swap32(uint32_t v) {
    return (v >> 24) | ((v >> 8) & 0xFF00) | ((v << 8) & 0xFF0000) | (v << 24);
}

// A view of a raw header that owns nothing: the bytes must outlive it. Offsets are not checked, so
// the buffer must hold 4 bytes at each one asked for; NextPage gives it the full 1796 bytes
// whatever the version.
struct Header {
    const uint8_t* bytes;
    bool swapped;
    uint32_t U(size_t at) const {
        uint32_t v;
        std::memcpy(&v, bytes + at, 4);
        return swapped ? Swap32(v) : v;
    }
    // The byte order is put right on the integer, then the same bits are taken as a float; this is
    // no numeric conversion.
    float F(size_t at) const {
        const uint32_t u = U(at);
        float f;
        std::memcpy(&f, &u, 4);
        return f;
    }
};

// The pixel form of a colour space and depth; false for one not taken.
bool FormOf(uint32_t space, uint32_t bitsPerColor, uint32_t bitsPerPixel, PagePixels& form) {
    // The comma expression sets the form and returns true. When nothing matches, `form` keeps the
    // value it came with.
    if (space == CS_K && bitsPerColor == 1 && bitsPerPixel == 1) return form = PagePixels::Black1, true;
    if (space == CS_K && bitsPerColor == 8 && bitsPerPixel == 8) return form = PagePixels::Black8, true;
    if ((space == CS_W || space == CS_SW) && bitsPerColor == 1 && bitsPerPixel == 1)
        return form = PagePixels::White1, true;
    if ((space == CS_W || space == CS_SW) && bitsPerColor == 8 && bitsPerPixel == 8)
        return form = PagePixels::Gray8, true;
    if ((space == CS_RGB || space == CS_SRGB || space == CS_ADOBERGB) && bitsPerColor == 8 && bitsPerPixel == 24)
        return form = PagePixels::Rgb24, true;
    return false;
}

// `bytes` bytes of `pixel` (`unit` bytes) over and over, the last one cut
// where the bytes end.
void Repeat(const uint8_t* pixel, size_t unit, uint8_t* out, size_t bytes) {
    if (unit == 1) {
        std::memset(out, pixel[0], bytes);
        return;
    }
    // One pixel first, then the filled part doubles, which keeps the pixels in step. A 3-byte
    // pixel over 10 bytes fills 3, 6, then 10, the last copy being cut to 4.
    size_t filled = std::min(unit, bytes);
    std::memcpy(out, pixel, filled);
    while (filled < bytes) {  // the pixels so far, copied after themselves
        const size_t n = std::min(filled, bytes - filled);
        std::memcpy(out + filled, out, n);
        filled += n;
    }
}

}  // namespace

// header_ starts as a full header of zeros, so hostHeader() stays within bounds even before the
// first page.
RasterStream::RasterStream(RasterRead read, RasterPixels pixels)
    : read_(std::move(read)), pixels_(pixels), buffer_(READ_CHUNK + HEADER_V2), header_(HEADER_V2, 0) {}

// Moves the unread bytes to the front, then reads until `want` are there. End and failure are both
// remembered, so read_ is not called again after either, while bytes already buffered can still be
// taken.
bool RasterStream::Fill(size_t want) {
    if (end_ - at_ >= want) return true;
    if (at_ > 0) {
        std::memmove(buffer_.data(), buffer_.data() + at_, end_ - at_);
        end_ -= at_;
        at_ = 0;
    }
    if (buffer_.size() < want) buffer_.resize(want);
    while (end_ < want && !eof_ && !failed_) {
        // Asks for all the free room, not just what is wanted; a short read, as from a pipe, only
        // means another turn of the loop.
        const ssize_t n = read_(buffer_.data() + end_, buffer_.size() - end_);
        if (n < 0) {
            if (errno == EINTR) continue;
            failed_ = true;
            // The text is made at once, since later calls may change errno.
            readError_ = std::string("the raster could not be read: ") + std::strerror(errno);
        } else if (n == 0) {
            eof_ = true;
        } else {
            end_ += static_cast<size_t>(n);
        }
    }
    return end_ - at_ >= want;
}

// Copies piece by piece, so `n` may exceed the buffer, as a long line can. On false the bytes
// before the end have already been consumed and written to `out`, so a caller cannot try again.
bool RasterStream::Take(uint8_t* out, size_t n) {
    while (n > 0) {
        if (at_ == end_ && !Fill(1)) return false;
        const size_t part = std::min(n, end_ - at_);
        std::memcpy(out, buffer_.data() + at_, part);
        at_ += part;
        out += part;
        n -= part;
    }
    return true;
}

RasterStream::Next RasterStream::NextPage(RasterPage& page, std::string& error) {
    if (version_ == 0) {
        uint8_t sync[4];
        // Separates a stream with no bytes at all, which is a clean end, from one cut within the
        // word, which is an error.
        if (!Fill(1) && !failed_) return Next::End;  // an empty stream: no page
        if (!Take(sync, 4)) {
            error = failed_ ? readError_ : "the input is not CUPS raster (it is shorter than its synchronisation word)";
            return Next::Failed;
        }
        uint32_t word;
        std::memcpy(&word, sync, 4);
        // A match as read means the writer's byte order is ours; a match after swapping means
        // every later number needs swapping too.
        for (const bool swap : {false, true}) {
            const uint32_t w = swap ? Swap32(word) : word;
            if (w == SYNC_V1 || w == SYNC_V2 || w == SYNC_V3) {
                version_ = w == SYNC_V1 ? 1 : w == SYNC_V2 ? 2 : 3;
                swapped_ = swap;
            }
        }
        if (version_ == 0) {
            error = "the input is not CUPS raster (no synchronisation word)";
            return Next::Failed;
        }
    }
    // The lines of the page before that were not read.
    std::vector<uint8_t> skip(bytesPerLine_);
    // Must run before the fields below are replaced, as it needs the old page's sizes. Version 2
    // lines have to be decoded even to be passed over, their coded length being unknown
    // beforehand.
    while (started_ && linesRead_ < height_) {
        if (!ReadLine(skip.data(), error)) return Next::Failed;
    }
    const size_t size = version_ == 1 ? HEADER_V1 : HEADER_V2;
    if (!Fill(1)) {
        if (failed_) {
            error = readError_;
            return Next::Failed;
        }
        return Next::End;
    }
    // Zeros beyond the 420 bytes of a version 1 header.
    std::vector<uint8_t> raw(HEADER_V2, 0);
    if (!Take(raw.data(), size)) {
        error = failed_ ? readError_ : "the raster ends inside a page header";
        return Next::Failed;
    }
    const Header h{raw.data(), swapped_};
    page = RasterPage{};
    PageFormat& f = page.format;
    page.colorSpace = h.U(H_COLOR_SPACE);
    page.colorOrder = h.U(H_COLOR_ORDER);
    page.bitsPerColor = h.U(H_BITS_PER_COLOR);
    page.bitsPerPixel = h.U(H_BITS_PER_PIXEL);
    page.numCopies = h.U(H_NUM_COPIES);
    f.width = h.U(H_WIDTH);
    f.height = h.U(H_HEIGHT);
    f.bytesPerLine = h.U(H_BYTES_PER_LINE);
    f.dpiX = h.U(H_RESOLUTION);
    f.dpiY = h.U(H_RESOLUTION + 4);
    const double pointsW = version_ == 1 ? 0 : h.F(H_PAGE_SIZE_POINTS);
    const double pointsL = version_ == 1 ? 0 : h.F(H_PAGE_SIZE_POINTS + 4);
    // Each dimension falls back to the whole-point size by itself when its float is zero, negative
    // or not a number.
    f.widthPoints = pointsW > 0 ? pointsW : h.U(H_PAGE_SIZE);
    f.lengthPoints = pointsL > 0 ? pointsL : h.U(H_PAGE_SIZE + 4);
    if (version_ != 1) {
        const uint8_t* name = raw.data() + H_PAGE_SIZE_NAME;
        // The search stays inside the 64-byte field, so a name without its terminator cannot run
        // on past the header.
        const void* nul = std::memchr(name, 0, PAGE_SIZE_NAME_BYTES);
        if (nul == nullptr) {
            error = "the page header's page size name has no end";
            return Next::Failed;
        }
        f.sizeName.assign(reinterpret_cast<const char*>(name), static_cast<const uint8_t*>(nul) - name);
    }
    if (page.colorOrder != ORDER_CHUNKED) {
        error = "the colour order " + std::to_string(page.colorOrder) + " is not taken (chunked pixels only)";
        return Next::Failed;
    }
    constexpr uint32_t MOST_BITS_PER_PIXEL = 64;  // a repeated pixel's buffer
    // FormOf comes first because it also sets f.pixels. The 64-bit limit makes unit_ at most 8,
    // the size of DecodeLine's pixel buffer.
    const bool formTaken = FormOf(page.colorSpace, page.bitsPerColor, page.bitsPerPixel, f.pixels) ||
                           (pixels_ == RasterPixels::AnyChunked && page.bitsPerPixel <= MOST_BITS_PER_PIXEL);
    if (!formTaken) {
        error = "colour space " + std::to_string(page.colorSpace) + " at " + std::to_string(page.bitsPerColor) +
                " bits a colour and " + std::to_string(page.bitsPerPixel) +
                " a pixel is not taken (Gray 8, Black 1 or RGB 8)";
        return Next::Failed;
    }
    // Rounded up to whole bytes: 2481 pixels of 1 bit need 311. The product is 64-bit because
    // 178956971 pixels of 24 bits would wrap in 32 bits and pass as a 1-byte line.
    const uint64_t lineBytes = (uint64_t{f.width} * page.bitsPerPixel + 7) / 8;
    if (f.width == 0 || f.height == 0 || f.bytesPerLine != lineBytes) {
        error = "the page header's size is not usable: " + std::to_string(f.width) + " x " +
                std::to_string(f.height) + " pixels in lines of " + std::to_string(f.bytesPerLine) + " bytes";
        return Next::Failed;
    }
    // The reader's state changes only once every check has passed. After a refused header ReadLine
    // still sees the previous page, already read to its end, and gives no lines.
    header_ = std::move(raw);
    started_ = true;
    height_ = f.height;
    bytesPerLine_ = f.bytesPerLine;
    // The bytes one run code counts in: 3 for RGB, but 1 for 1-bit pixels, whose runs therefore
    // count groups of eight.
    unit_ = (page.bitsPerPixel + 7) / 8;
    // Only AnyChunked lets 16-bit samples through; smaller ones have no byte order.
    swapSamples_ = swapped_ && page.bitsPerColor == 16;
    const bool whiteIsHigh = page.colorSpace != CS_K;
    clearByte_ = whiteIsHigh ? 0xFF : 0x00;
    linesRead_ = 0;
    repeat_ = 0;
    line_.assign(bytesPerLine_, 0);
    return Next::Page;
}

// Works on a copy, leaving header_ as the stream holds it, so that repeated calls do not swap
// twice. The strings before and after the numbers are left alone.
std::vector<uint8_t> RasterStream::hostHeader() const {
    std::vector<uint8_t> h = header_;
    if (swapped_)
        for (size_t at = H_NUMBERS_BEGIN; at + 4 <= H_NUMBERS_END; at += 4) {
            std::swap(h[at], h[at + 3]);
            std::swap(h[at + 1], h[at + 2]);
        }
    return h;
}

bool RasterStream::DecodeLine(std::string& error) {
    uint8_t count;
    if (!Take(&count, 1)) {
        error = failed_ ? readError_ : "the raster ends inside the page, at line " + std::to_string(linesRead_);
        return false;
    }
    // The stored count is one less than the uses: 0 means one line, 255 means 256. It is thus at
    // least 1 when ReadLine takes one off.
    repeat_ = uint32_t{count} + 1;
    size_t x = 0;
    uint8_t pixel[8];
    while (x < bytesPerLine_) {
        uint8_t code;
        if (!Take(&code, 1)) {
            error = failed_ ? readError_ : "the raster ends inside the page, at line " + std::to_string(linesRead_);
            return false;
        }
        if (code == 128) {  // the rest of the line blank
            std::memset(line_.data() + x, clearByte_, bytesPerLine_ - x);
            break;
        }
        const bool literal = code > 128;
        // Codes 0 to 127 repeat one pixel 1 to 128 times; codes 129 to 255 announce 128 down to 2
        // literal pixels. In RGB, code 4 is one 3-byte pixel filling 15 bytes, and code 255 is 6
        // bytes copied as they stand.
        const size_t pixels = literal ? 257u - code : code + 1u;
        // Keeps a run within line_; x is below bytesPerLine_ here, so the subtraction cannot wrap.
        const size_t bytes = std::min(pixels * unit_, bytesPerLine_ - x);
        if (literal) {
            if (!Take(line_.data() + x, bytes)) {
                error = failed_ ? readError_ : "the raster ends inside the page, at line " + std::to_string(linesRead_);
                return false;
            }
            // A run cut by the line's end leaves the rest of its pixels
            // unread, as the writer never makes one.
        } else {
            if (!Take(pixel, unit_)) {
                error = failed_ ? readError_ : "the raster ends inside the page, at line " + std::to_string(linesRead_);
                return false;
            }
            Repeat(pixel, unit_, line_.data() + x, bytes);
        }
        x += bytes;
    }
    return true;
}

bool RasterStream::ReadLine(uint8_t* out, std::string& error) {
    if (!started_ || linesRead_ >= height_) {
        error = "the page has no more lines";
        return false;
    }
    if (version_ == 2) {
        // A new line is decoded only when the last one's uses are spent; until then line_ is
        // handed out again.
        if (repeat_ == 0 && !DecodeLine(error)) return false;
        --repeat_;
        // The samples are swapped in `out`, not in line_, or a repeated line would be swapped back
        // at its second use.
        std::memcpy(out, line_.data(), bytesPerLine_);
    } else if (!Take(out, bytesPerLine_)) {
        error = failed_ ? readError_ : "the raster ends inside the page, at line " + std::to_string(linesRead_);
        return false;
    }
    // 16-bit samples in our byte order, as libcups gives them.
    if (swapSamples_)
        for (size_t at = 0; at + 1 < bytesPerLine_; at += 2) std::swap(out[at], out[at + 1]);
    // Counted only after success, so the errors name the failing line, from 0.
    ++linesRead_;
    // A repeat count that reaches past the page is cut at its end.
    if (linesRead_ == height_) repeat_ = 0;
    return true;
}
