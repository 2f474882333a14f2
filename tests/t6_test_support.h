// Helpers of the T.6 coder tests: pixel rows in the stored-line layout, one
// coded block, and a table of test images shared by the byte tests and the
// libtiff round trip.
#pragma once

#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "base/alloc.h"
#include "raster/t6_encoder.h"

namespace t6test {

// Lines of `width` pixels (a multiple of 32) as stored lines: 32-bit words
// in machine order, pixel 32w in bit 31 of word w.
struct StoredImage {
    int32_t width = 0;
    int32_t height = 0;
    std::vector<uint32_t> words;  // height * width / 32

    bool Pixel(int32_t x, int32_t y) const {
        return (words[static_cast<size_t>(y) * (width / 32) + x / 32] >> (31 - x % 32)) & 1u;
    }
    void Set(int32_t x, int32_t y, bool black) {
        uint32_t& w = words[static_cast<size_t>(y) * (width / 32) + x / 32];
        const uint32_t bit = 1u << (31 - x % 32);
        w = black ? (w | bit) : (w & ~bit);
    }
    const uint8_t* Bytes() const { return reinterpret_cast<const uint8_t*>(words.data()); }
};

inline StoredImage MakeImage(int32_t width, int32_t height,
                             const std::function<bool(int32_t, int32_t)>& black) {
    StoredImage img;
    img.width = width;
    img.height = height;
    img.words.assign(static_cast<size_t>(height) * (width / 32), 0);
    for (int32_t y = 0; y < height; ++y)
        for (int32_t x = 0; x < width; ++x)
            if (black(x, y)) img.Set(x, y, true);
    return img;
}

struct CodedBlock {
    int encodeResult = 0;
    int finishResult = 0;
    std::vector<uint8_t> bytes;  // the block in stream order
};

// Codes the image as one block the way the band transfer does: the writer
// at the start of an output area of `capacity` bytes (0: 4 bits per pixel
// plus 400 bytes per line), the work area filled with 0xFF, the reference
// list all white.
inline CodedBlock EncodeImage(const StoredImage& img, uint32_t capacity = 0,
                              bool growable = true) {
    CodedBlock out;
    const int32_t bpl = img.width / 8;
    if (capacity == 0) capacity = static_cast<uint32_t>(img.height) * (bpl + 100) * 4 + 16;
    auto* area = static_cast<uint8_t*>(DriverAlloc(capacity));
    std::vector<int32_t> work(2 * static_cast<size_t>(RunListWords(img.width)), -1);
    int32_t* reference = work.data() + RunListWords(img.width);
    const CodedT6Block block =
        CodeStoredLines(img.Bytes(), img.height, bpl, img.width, area, capacity, growable, work.data(), reference);
    out.encodeResult = block.encodeResult;
    out.finishResult = block.finishResult;
    if (block.encodeResult == 0 && block.finishResult == 0) out.bytes.assign(block.area, block.area + block.count);
    DriverFree(block.area);
    return out;
}

inline uint32_t Hash(uint32_t x, uint32_t y, uint32_t seed) {
    uint32_t h = x * 0x9E3779B1u ^ (y + seed) * 0x85EBCA77u;
    h ^= h >> 15;
    h *= 0xC2B2AE3Du;
    h ^= h >> 13;
    return h;
}

// The 16 x 16 threshold of an ordered dither (the raster dither's matrix
// rebuilt here from its 8 x 8 base).
inline int Threshold16(int32_t x, int32_t y) {
    static const int base[8][8] = {
        {0, 52, 8, 60, 18, 38, 26, 46},  {36, 16, 44, 24, 54, 2, 62, 10},
        {48, 4, 56, 12, 34, 22, 42, 30}, {20, 32, 28, 40, 6, 50, 14, 58},
        {27, 47, 19, 39, 9, 61, 1, 53},  {63, 11, 55, 3, 45, 25, 37, 17},
        {43, 31, 35, 23, 57, 13, 49, 5}, {15, 59, 7, 51, 29, 41, 21, 33}};
    const int i = y % 16, j = (x + 8) % 16;
    return 4 * base[i % 8][j % 8] + 1 + 2 * (i / 8) + j / 8;
}

struct ImageCase {
    std::string name;
    int32_t width;
    int32_t height;
    std::function<bool(int32_t, int32_t)> black;
};

// Images for the round trip: plain areas, stripes, long runs at the table
// limits, noise and dithered greys, at widths from 32 to several thousand.
inline std::vector<ImageCase> RoundTripCases() {
    std::vector<ImageCase> c;
    c.push_back({"white 32x1", 32, 1, [](int32_t, int32_t) { return false; }});
    c.push_back({"white 4096x40", 4096, 40, [](int32_t, int32_t) { return false; }});
    c.push_back({"black 64x3", 64, 3, [](int32_t, int32_t) { return true; }});
    c.push_back({"black 6016x5", 6016, 5, [](int32_t, int32_t) { return true; }});
    c.push_back({"one-pixel columns 256x8", 256, 8, [](int32_t x, int32_t) { return x % 2 == 0; }});
    c.push_back({"one-pixel rows 256x9", 256, 9, [](int32_t, int32_t y) { return y % 2 == 1; }});
    c.push_back({"checkerboard 320x16", 320, 16, [](int32_t x, int32_t y) { return (x + y) % 2 == 0; }});
    c.push_back({"last pixel black 96x4", 96, 4, [](int32_t x, int32_t) { return x == 95; }});
    c.push_back({"first pixel black 96x4", 96, 4, [](int32_t x, int32_t) { return x == 0; }});
    c.push_back({"diagonal 512x512", 512, 512, [](int32_t x, int32_t y) { return x == y || x == y + 1; }});
    for (int32_t run : {63, 64, 65, 127, 128, 2559, 2560, 2561, 2623, 2624, 2625, 5120, 5185}) {
        const int32_t width = ((run + 10 + 31) / 32 + 1) * 32;
        c.push_back({"black run " + std::to_string(run), width, 3, [run](int32_t x, int32_t y) {
                         return y != 1 && x >= 5 && x < 5 + run;  // white line between
                     }});
        c.push_back({"white run " + std::to_string(run), width, 2, [run](int32_t x, int32_t y) {
                         return !(x >= 3 && x < 3 + run) || y == 1;
                     }});
    }
    c.push_back({"random 1000 bits 992x20", 992, 20,
                 [](int32_t x, int32_t y) { return Hash(x, y, 1) & 1u; }});
    c.push_back({"sparse random 4992x30", 4992, 30,
                 [](int32_t x, int32_t y) { return Hash(x, y, 2) % 97 == 0; }});
    c.push_back({"random runs 2048x50", 2048, 50, [](int32_t x, int32_t y) {
                     return (Hash(x / 7, y / 3, 3) & 3u) == 0;
                 }});
    c.push_back({"lines repeated in fours 1024x13", 1024, 13,
                 [](int32_t x, int32_t y) { return Hash(x, y / 4, 5) & 1u; }});
    c.push_back({"repeated lines black to the end 160x5", 160, 5,
                 [](int32_t x, int32_t y) { return y > 0 && (x >= 100 || x % 9 == 0); }});
    c.push_back({"dithered gradient 2048x64", 2048, 64, [](int32_t x, int32_t y) {
                     return Threshold16(x, y) <= x * 256 / 2048;
                 }});
    c.push_back({"dithered 50% grey 1024x48", 1024, 48,
                 [](int32_t x, int32_t y) { return Threshold16(x, y) <= 128; }});
    c.push_back({"dithered levels 1, 254, 255 768x40", 768, 40, [](int32_t x, int32_t y) {
                     const int level = x < 256 ? 1 : x < 512 ? 254 : 255;
                     return level == 255 || Threshold16(x, y) <= level;
                 }});
    c.push_back({"drawing-like 3008x100", 3008, 100, [](int32_t x, int32_t y) {
                     return x % 500 == 7 || y % 37 == 0 || (x > 900 && x < 960 && y > 20);
                 }});
    c.push_back({"wide 12000x6", 12000 + 32, 6, [](int32_t x, int32_t y) {
                     return (x / (1 + y * 13)) % 3 == 0;
                 }});
    return c;
}

}  // namespace t6test
