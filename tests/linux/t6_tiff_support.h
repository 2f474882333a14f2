// libtiff as the independent reader of our T.6 blocks: a TIFF made in
// memory around a block (one strip: ImageWidth P, ImageLength h,
// BitsPerSample 1, Compression 4, T6Options 0, FillOrder 1, Photometric 0),
// read back line by line; libtiff's own Group 4 coder on the same lines; and
// handlers that collect libtiff's warnings and errors.
#pragma once

#include <tiffio.h>

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "tests/t6_test_support.h"

namespace tifftest {

using t6test::StoredImage;

// ---- A TIFF file in memory ---------------------------------------------------
struct MemFile {
    std::vector<uint8_t> data;
    toff_t position = 0;
};

inline tsize_t MemRead(thandle_t h, tdata_t buf, tsize_t size) {
    auto* f = static_cast<MemFile*>(h);
    if (f->position >= f->data.size()) return 0;
    const tsize_t n = std::min<tsize_t>(size, static_cast<tsize_t>(f->data.size() - f->position));
    std::memcpy(buf, f->data.data() + f->position, n);
    f->position += n;
    return n;
}
inline tsize_t MemWrite(thandle_t h, tdata_t buf, tsize_t size) {
    auto* f = static_cast<MemFile*>(h);
    if (f->position + size > f->data.size()) f->data.resize(f->position + size);
    std::memcpy(f->data.data() + f->position, buf, size);
    f->position += size;
    return size;
}
inline toff_t MemSeek(thandle_t h, toff_t off, int whence) {
    auto* f = static_cast<MemFile*>(h);
    if (whence == SEEK_SET) f->position = off;
    else if (whence == SEEK_CUR) f->position += off;
    else f->position = f->data.size() + off;
    return f->position;
}
inline int MemClose(thandle_t) { return 0; }
inline toff_t MemSize(thandle_t h) { return static_cast<MemFile*>(h)->data.size(); }
inline int MemMap(thandle_t, tdata_t*, toff_t*) { return 0; }
inline void MemUnmap(thandle_t, tdata_t, toff_t) {}

inline TIFF* OpenMem(MemFile& f, const char* mode) {
    return TIFFClientOpen("memory", mode, &f, MemRead, MemWrite, MemSeek, MemClose, MemSize, MemMap,
                          MemUnmap);
}

// libtiff's complaints, collected by the handlers; a test fails on any.
inline std::vector<std::string> gTiffMessages;
inline void CollectMessage(const char* module, const char* fmt, va_list ap) {
    char text[512];
    std::vsnprintf(text, sizeof text, fmt, ap);
    gTiffMessages.push_back(std::string(module ? module : "") + ": " + text);
}

inline void PutShort(std::vector<uint8_t>& b, uint16_t v) {
    b.push_back(v & 0xFF);
    b.push_back(v >> 8);
}
inline void PutLong(std::vector<uint8_t>& b, uint32_t v) {
    for (int i = 0; i < 4; ++i) b.push_back((v >> (8 * i)) & 0xFF);
}

// A little-endian TIFF: header, one IFD, then the block as the one strip.
inline std::vector<uint8_t> WrapBlock(const std::vector<uint8_t>& block, uint32_t width, uint32_t height) {
    struct Entry {
        uint16_t tag, type;
        uint32_t value;
    };
    const uint16_t SHORT = 3, LONG = 4;
    const uint32_t entries = 11;
    const uint32_t stripOffset = 8 + 2 + entries * 12 + 4;
    const Entry ifd[entries] = {
        {256, LONG, width},                             // ImageWidth = P
        {257, LONG, height},                            // ImageLength = h
        {258, SHORT, 1},                                // BitsPerSample
        {259, SHORT, 4},                                // Compression: CCITT T.6
        {262, SHORT, 0},                                // Photometric: WhiteIsZero
        {266, SHORT, 1},                                // FillOrder: most significant bit first
        {273, LONG, stripOffset},                       // StripOffsets
        {277, SHORT, 1},                                // SamplesPerPixel
        {278, LONG, height},                            // RowsPerStrip = h
        {279, LONG, static_cast<uint32_t>(block.size())},  // StripByteCounts
        {293, LONG, 0},                                 // T6Options
    };
    std::vector<uint8_t> t = {'I', 'I', 42, 0};
    PutLong(t, 8);
    PutShort(t, entries);
    for (const Entry& e : ifd) {
        PutShort(t, e.tag);
        PutShort(t, e.type);
        PutLong(t, 1);
        if (e.type == SHORT) {
            PutShort(t, static_cast<uint16_t>(e.value));
            PutShort(t, 0);
        } else {
            PutLong(t, e.value);
        }
    }
    PutLong(t, 0);
    t.insert(t.end(), block.begin(), block.end());
    return t;
}

// Decodes the block with libtiff; the lines as rows of P / 8 bytes.
inline std::vector<std::vector<uint8_t>> DecodeBlock(const std::vector<uint8_t>& block, uint32_t width,
                                              uint32_t height) {
    MemFile f;
    f.data = WrapBlock(block, width, height);
    std::vector<std::vector<uint8_t>> rows;
    TIFF* tif = OpenMem(f, "rm");
    if (tif == nullptr) return rows;
    for (uint32_t y = 0; y < height; ++y) {
        std::vector<uint8_t> row(TIFFScanlineSize(tif));
        if (TIFFReadScanline(tif, row.data(), y, 0) < 0) break;
        rows.push_back(row);
    }
    TIFFClose(tif);
    return rows;
}

// libtiff's Group 4 coding of the same lines: the strip's bytes.
inline std::vector<uint8_t> LibtiffEncode(const StoredImage& img) {
    MemFile f;
    TIFF* tif = OpenMem(f, "w");
    if (tif == nullptr) return {};
    TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, static_cast<uint32_t>(img.width));
    TIFFSetField(tif, TIFFTAG_IMAGELENGTH, static_cast<uint32_t>(img.height));
    TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, 1);
    TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, 1);
    TIFFSetField(tif, TIFFTAG_COMPRESSION, COMPRESSION_CCITTFAX4);
    TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISWHITE);
    TIFFSetField(tif, TIFFTAG_FILLORDER, FILLORDER_MSB2LSB);
    TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, static_cast<uint32_t>(img.height));
    TIFFSetField(tif, TIFFTAG_GROUP4OPTIONS, 0);
    std::vector<uint8_t> row(img.width / 8);
    for (int32_t y = 0; y < img.height; ++y) {
        for (int32_t x = 0; x < img.width / 8; ++x) {
            uint8_t b = 0;
            for (int bit = 0; bit < 8; ++bit) b = static_cast<uint8_t>((b << 1) | img.Pixel(8 * x + bit, y));
            row[x] = b;
        }
        TIFFWriteScanline(tif, row.data(), y, 0);
    }
    TIFFClose(tif);
    // The strip as written, read back raw.
    f.position = 0;
    tif = OpenMem(f, "rm");
    if (tif == nullptr) return {};
    std::vector<uint8_t> strip(static_cast<size_t>(TIFFRawStripSize(tif, 0)));
    if (TIFFReadRawStrip(tif, 0, strip.data(), static_cast<tmsize_t>(strip.size())) < 0) strip.clear();
    TIFFClose(tif);
    return strip;
}

}  // namespace tifftest
