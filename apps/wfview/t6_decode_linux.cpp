// T.6 blocks decoded by libtiff: the block is wrapped as a one-strip TIFF
// in memory (ImageWidth = line width, ImageLength = lines, BitsPerSample 1,
// Compression 4, T6Options 0, FillOrder 1, Photometric 0 so that a set bit
// is black) and read back line by line.
#include <tiffio.h>

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "apps/wfview/job_reader.h"

namespace wfview {
namespace {

// Decodes a T.6 block by building a small TIFF around it and letting libtiff read that from
// memory. DecodeT6Block gets the bytes from WrapBlock, hands libtiff the Mem callbacks with one
// MemTiff as their shared handle, and copies the scanlines out. What libtiff reports goes through
// CollectMessage into a string that g_messages points to during a decode. That pointer and the
// handlers are process-wide, so decodes must not overlap.
struct MemTiff {
    std::vector<uint8_t> data;
    toff_t position = 0;
};

tsize_t MemRead(thandle_t h, tdata_t buf, tsize_t size) {
    auto* f = static_cast<MemTiff*>(h);
    // MemSeek does not clamp, so the position may lie past the end; without this test the
    // subtraction below would wrap.
    if (f->position >= f->data.size()) return 0;
    const tsize_t n = std::min<tsize_t>(size, static_cast<tsize_t>(f->data.size() - f->position));
    std::memcpy(buf, f->data.data() + f->position, static_cast<size_t>(n));
    f->position += static_cast<toff_t>(n);
    return n;
}
tsize_t MemWrite(thandle_t, tdata_t, tsize_t) { return 0; }
toff_t MemSeek(thandle_t h, toff_t off, int whence) {
    auto* f = static_cast<MemTiff*>(h);
    if (whence == SEEK_SET) f->position = off;
    else if (whence == SEEK_CUR) f->position += off;
    else f->position = f->data.size() + off;
    return f->position;
}
int MemClose(thandle_t) { return 0; }
toff_t MemSize(thandle_t h) { return static_cast<MemTiff*>(h)->data.size(); }
// Answering 0 means no mapping is available, which leaves libtiff to the read and seek callbacks.
int MemMap(thandle_t, tdata_t*, toff_t*) { return 0; }
void MemUnmap(thandle_t, tdata_t, toff_t) {}

// libtiff reports through process-wide handlers; the decode in progress
// collects what they say.
std::string* g_messages = nullptr;

void CollectMessage(const char* module, const char* fmt, va_list ap) {
    if (g_messages == nullptr) return;
    // One message is cut to 511 characters; several are joined with "; ".
    char text[512];
    std::vsnprintf(text, sizeof text, fmt, ap);
    if (!g_messages->empty()) *g_messages += "; ";
    if (module != nullptr) *g_messages += std::string(module) + ": ";
    *g_messages += text;
}

void Put16(std::vector<uint8_t>& v, uint16_t x) {
    v.push_back(static_cast<uint8_t>(x));
    v.push_back(static_cast<uint8_t>(x >> 8));
}
void Put32(std::vector<uint8_t>& v, uint32_t x) {
    for (int i = 0; i < 4; ++i) v.push_back(static_cast<uint8_t>(x >> (8 * i)));
}

// A little-endian TIFF: header, one IFD, then the strip.
std::vector<uint8_t> WrapBlock(const uint8_t* block, size_t size, int width, int lines) {
    struct Entry {
        uint16_t tag, type;
        uint32_t value;
    };
    const uint32_t entries = 11;
    // Entry count, 11 entries of 12 bytes and the next-IFD offset: 2 + 132 + 4 = 138, so the strip
    // starts at 8 + 138 = 146.
    const uint32_t ifdSize = 2 + entries * 12 + 4;
    const uint32_t stripOffset = 8 + ifdSize;
    // TIFF wants the entries in ascending tag order. The array size must match the entry count,
    // since stripOffset is computed from it.
    const Entry e[entries] = {
        {256, 4, static_cast<uint32_t>(width)},  // ImageWidth
        {257, 4, static_cast<uint32_t>(lines)},  // ImageLength
        {258, 3, 1},                             // BitsPerSample
        {259, 3, 4},                             // Compression: T.6
        {262, 3, 0},                             // Photometric: WhiteIsZero
        {266, 3, 1},                             // FillOrder: MSB first
        {273, 4, stripOffset},                   // StripOffsets
        {277, 3, 1},                             // SamplesPerPixel
        {278, 4, static_cast<uint32_t>(lines)},  // RowsPerStrip
        {279, 4, static_cast<uint32_t>(size)},   // StripByteCounts
        {293, 4, 0},                             // T6Options
    };
    std::vector<uint8_t> t;
    t.reserve(stripOffset + size);
    t.insert(t.end(), {'I', 'I', 42, 0});
    Put32(t, 8);
    Put16(t, static_cast<uint16_t>(entries));
    for (const Entry& x : e) {
        Put16(t, x.tag);
        Put16(t, x.type);
        Put32(t, 1);
        // Type 3 is a 16-bit value: it fills the first two bytes of the four-byte value field, and
        // the rest is padding.
        if (x.type == 3) {
            Put16(t, static_cast<uint16_t>(x.value));
            Put16(t, 0);
        } else {
            Put32(t, x.value);
        }
    }
    // A next-IFD offset of zero ends the directory chain.
    Put32(t, 0);
    t.insert(t.end(), block, block + size);
    return t;
}

}  // namespace

int DecodeT6Block(const uint8_t* block, size_t size, int width, int lines, std::vector<uint8_t>* bits,
                  std::string& error) {
    error.clear();
    if (width <= 0 || lines <= 0) {
        error = "a block of " + std::to_string(width) + " x " + std::to_string(lines) + " pixels";
        return 0;
    }
    MemTiff file;
    file.data = WrapBlock(block, size, width, lines);
    std::string messages;
    g_messages = &messages;
    TIFFErrorHandler oldError = TIFFSetErrorHandler(CollectMessage);
    TIFFErrorHandler oldWarning = TIFFSetWarningHandler(CollectMessage);

    int decoded = 0;
    TIFF* tif = TIFFClientOpen("t6-block", "rm", &file, MemRead, MemWrite, MemSeek, MemClose, MemSize,
                               MemMap, MemUnmap);
    if (tif != nullptr) {
        // Rows are padded to whole bytes: a width of 10 gives 17 / 8 = 2 bytes.
        const size_t bpl = static_cast<size_t>(width + 7) / 8;
        // The larger of the two sizes covers both what libtiff writes and the bpl bytes copied
        // out.
        std::vector<uint8_t> line(std::max<size_t>(bpl, static_cast<size_t>(TIFFScanlineSize(tif))));
        // Lines that are never decoded stay zero, which is white. If the open fails, the caller's
        // vector is left untouched.
        if (bits != nullptr) bits->assign(bpl * static_cast<size_t>(lines), 0);
        for (int r = 0; r < lines; ++r) {
            if (TIFFReadScanline(tif, line.data(), static_cast<uint32_t>(r), 0) < 0) break;
            if (!messages.empty()) break;
            if (bits != nullptr) std::memcpy(bits->data() + bpl * static_cast<size_t>(r), line.data(), bpl);
            ++decoded;
        }
        TIFFClose(tif);
    } else if (messages.empty()) {
        messages = "libtiff could not open the block";
    }
    // Restored only after TIFFClose, so that messages from closing are collected too.
    TIFFSetErrorHandler(oldError);
    TIFFSetWarningHandler(oldWarning);
    g_messages = nullptr;
    // An error can come with a nonzero count: the lines before the failure are still delivered.
    if (!messages.empty()) error = messages;
    else if (decoded < lines) error = "libtiff decoded " + std::to_string(decoded) + " of " + std::to_string(lines) + " lines";
    return decoded;
}

}  // namespace wfview
