// Raster line conversion and halftoning.
#include "raster/halftone.h"

#include <cstring>

#include "base/alloc.h"
#include "settings/tone_lut.h"

HalftoneState gHalftone = {};

namespace {

// Sizes past these are refused before any arithmetic can overflow.
constexpr int64_t MAX_DEVICE_PIXELS = 1 << 24;  // per device line

// Whether the 16 bytes at p are all equal.
inline bool Uniform16(const uint8_t* p) {
    uint32_t w[4];
    std::memcpy(w, p, sizeof w);
    const uint32_t all = (w[0] & 0xFFu) * 0x01010101u;
    return ((w[0] ^ all) | (w[1] ^ all) | (w[2] ^ all) | (w[3] ^ all)) == 0;
}

}  // namespace

int DitherMatrix16(int row, int column) {
    const int i = row & 15, j = column & 15;
    return 4 * DitherBase8[i % 8][j % 8] + 1 + 2 * (i / 8) + j / 8;
}

void BuildDitherMasks() {
    for (int i = 0; i < DITHER_SIZE; ++i) {
        auto& row = gHalftone.ditherMasks[i];
        row[0] = 0;
        row[DITHER_LEVELS - 1] = 0xFFFF;
        for (int v = 1; v < DITHER_LEVELS - 1; ++v) {
            uint16_t mask = 0;
            for (int j = 0; j < DITHER_SIZE; ++j) {
                if (DitherMatrix16(i, j) <= v) mask = static_cast<uint16_t>(mask | (0x8000u >> j));
            }
            row[v] = mask;
        }
    }
}

int32_t PaddedWidth(int32_t n) {
    if (n < 0) n = 0;
    return (n + 31) / 32 * 32 + 32;
}

int HalftoneBegin(int32_t lineLength, int32_t lineCount, int32_t stepFactor, bool transparent) {
    HalftoneRelease();
    HalftoneState& h = gHalftone;
    h.transparent = transparent;
    BuildDitherMasks();
    if (lineLength < 0 || lineCount < 0 || stepFactor < 1) return -1;
    const int64_t n = static_cast<int64_t>(lineLength) * stepFactor;
    const int64_t deviceLines = static_cast<int64_t>(lineCount) * stepFactor;
    if (n > MAX_DEVICE_PIXELS || deviceLines > DRIVER_ALLOC_MAX) return -1;

    const int64_t storeSize = (n / 8 + STORE_LINE_SLACK) * deviceLines;
    const int64_t planeSize = n + PLANE_SLACK;
    const int64_t repeatSize = n * 3 + REPEAT_SLACK;
    h.imageStore = static_cast<uint8_t*>(storeSize > 0 ? DriverAllocChecked(storeSize) : DriverAllocChecked(4));
    for (auto& plane : h.colourPlanes) plane = static_cast<uint8_t*>(DriverAllocChecked(planeSize));
    h.halftoneOutput = static_cast<uint8_t*>(DriverAllocChecked(planeSize));
    h.repeatBuffer = static_cast<uint8_t*>(DriverAllocChecked(repeatSize));
    bool ok = h.imageStore != nullptr && h.halftoneOutput != nullptr && h.repeatBuffer != nullptr;
    for (auto* plane : h.colourPlanes) ok = ok && plane != nullptr;
    if (!ok) {
        HalftoneRelease();
        return -1;
    }
    h.imageStoreSize = static_cast<size_t>(storeSize);
    h.planeSize = static_cast<int32_t>(planeSize);
    h.repeatSize = static_cast<int32_t>(repeatSize);
    h.lineLength = lineLength;
    h.lineCount = lineCount;
    h.stepFactor = stepFactor;
    h.paddedWidth = PaddedWidth(static_cast<int32_t>(n));
    // The image's own lines, which always fit the store.
    const int64_t fits = storeSize / (h.paddedWidth / 8);
    h.storeCapacity = static_cast<int32_t>(fits < deviceLines ? fits : deviceLines);
    h.linesStored = 0;
    return 0;
}

void HalftoneRelease() {
    HalftoneState& h = gHalftone;
    DriverFree(h.imageStore);
    for (auto* plane : h.colourPlanes) DriverFree(plane);
    DriverFree(h.halftoneOutput);
    DriverFree(h.repeatBuffer);
    h.imageStore = nullptr;
    h.colourPlanes = {nullptr, nullptr, nullptr};
    h.halftoneOutput = nullptr;
    h.repeatBuffer = nullptr;
    h.imageStoreSize = 0;
    h.storeCapacity = 0;
    h.planeSize = 0;
    h.repeatSize = 0;
    h.linesStored = 0;
}

namespace {

// The dither row of every grey level through the tone table: entry g is the
// mask of level 255 - ToneLutGet(g) on row y mod 16.
using MaskByGrey = std::array<uint16_t, DITHER_LEVELS>;
void MasksByGrey(int32_t y, MaskByGrey& byGrey) {
    const auto& masks = gHalftone.ditherMasks[static_cast<uint32_t>(y) & 15u];
    for (int g = 0; g < DITHER_LEVELS; ++g) byGrey[g] = masks[255u - gToneLut[g]];
}

// The 32 bits of the plane pixels x0 .. x0 + 31 (x0 a multiple of 32), the
// first pixel in bit 31. Each pixel takes its own column's bit out of its
// mask. The dither cell is offset by 8 columns against the line: pixel x
// tests column (x + 8) mod 16, so 16 pixels from a multiple of 16 gather
// their bits in column order, and a rotation by 8 puts them in pixel order.
uint32_t HalftoneWord(const MaskByGrey& byGrey, const uint8_t* red, const uint8_t* green, const uint8_t* blue,
                      int32_t x0) {
    static constexpr std::array<uint16_t, 16> column = {
        0x0080, 0x0040, 0x0020, 0x0010, 0x0008, 0x0004, 0x0002, 0x0001,
        0x8000, 0x4000, 0x2000, 0x1000, 0x0800, 0x0400, 0x0200, 0x0100,
    };
    uint32_t word = 0;
    for (int half = 0; half < 2; ++half) {
        const int32_t x1 = x0 + 16 * half;
        uint32_t bits = 0;
        if (Uniform16(red + x1) && Uniform16(green + x1) && Uniform16(blue + x1)) {
            // One colour (white paper, a flat area): its whole mask.
            bits = byGrey[GreyLevel(red[x1], green[x1], blue[x1])];
        } else {
            for (int p = 0; p < 16; ++p) {
                const int32_t x = x1 + p;
                bits |= byGrey[GreyLevel(red[x], green[x], blue[x])] & column[p];
            }
        }
        bits = ((bits << 8) | (bits >> 8)) & 0xFFFFu;
        word |= bits << (16 - 16 * half);
    }
    return word;
}

// Whether the `bytes` bytes at p all equal the low byte of `pattern`
// (pattern holds that byte four times).
inline bool AllBytesAre(const uint8_t* p, int32_t bytes, uint32_t pattern) {
    uint32_t diff = 0;
    int32_t k = 0;
    for (; k + 4 <= bytes; k += 4) {
        uint32_t w;
        std::memcpy(&w, p + k, 4);
        diff |= w ^ pattern;
    }
    for (; k < bytes; ++k) diff |= p[k] ^ (pattern & 0xFFu);
    return diff == 0;
}

// Whether the `Bytes` bytes at p are all 255 (Bytes a multiple of 4): 32
// pixels of a colour line at step factor 1 are 96.
template <int Bytes>
inline bool AllWhite(const uint8_t* p) {
    uint32_t all;
    std::memcpy(&all, p, 4);
    if (all != 0xFFFFFFFFu) return false;  // colour from the start: no need to read on
    for (int k = 0; k < Bytes; k += 4) {
        uint32_t w;
        std::memcpy(&w, p + k, 4);
        all &= w;
    }
    return all == 0xFFFFFFFFu;
}

}  // namespace

void HalftoneLine(int32_t y, int32_t count) {
    HalftoneState& h = gHalftone;
    if (h.halftoneOutput == nullptr || count <= 0) return;
    if (count > h.planeSize - HALFTONE_EXTRA_PIXELS) count = h.planeSize - HALFTONE_EXTRA_PIXELS;
    MaskByGrey byGrey;
    MasksByGrey(y, byGrey);
    const int32_t words = (count + 31) / 32;  // the planes hold 256 pixels more than count
    for (int32_t w = 0; w < words; ++w) {
        const uint32_t word = HalftoneWord(byGrey, h.colourPlanes[0], h.colourPlanes[1], h.colourPlanes[2], 32 * w);
        std::memcpy(h.halftoneOutput + 4 * w, &word, 4);
    }
}

namespace {

// Stores the stepFactor device lines of one host line of `count` pixels
// (count * stepFactor = n device pixels) straight into the image store, when
// white makes no dot on any of their dither rows (masks[k] serves device
// line k, k mod 16). A stored word whose 32 device pixels are all white (a
// source pixel 255, 255, 255, or a background byte, or past n) is zero
// without per-pixel work; every other word takes each pixel's bit as
// HalftoneLine does. The source is read in place, never repeated.
void ConvertWithFreeWhite(int32_t count, const uint8_t* pixels, bool biLevel, uint8_t setGrey,
                          const std::array<MaskByGrey, DITHER_SIZE>& masks) {
    HalftoneState& h = gHalftone;
    const int32_t sf = h.stepFactor;
    const int32_t n = count * sf;
    const int32_t bytesPerPixel = biLevel ? 1 : 3;
    const uint32_t whitePattern = biLevel ? 0u : 0xFFFFFFFFu;
    const int32_t lineBytes = h.paddedWidth / 8;
    const int32_t words = lineBytes / 4;
    uint8_t* out = h.imageStore + static_cast<size_t>(h.linesStored) * lineBytes;
    // The words past n are white.
    const int32_t wordsWithPixels = (n + 31) / 32;
    for (int32_t k = 0; k < sf; ++k) {
        std::memset(out + static_cast<size_t>(k) * lineBytes + 4 * wordsWithPixels, 0,
                    static_cast<size_t>(4 * (words - wordsWithPixels)));
    }
    uint8_t* red = h.colourPlanes[0];
    uint8_t* green = h.colourPlanes[1];
    uint8_t* blue = h.colourPlanes[2];
    // At step factor 1 a colour line's white is skipped eight words at a time.
    const int32_t wholeWords = sf == 1 && !biLevel ? n / 32 : 0;
    int32_t singly = 0;  // words before this one are taken one by one
    for (int32_t w = 0; w < wordsWithPixels; ++w) {
        if (w >= singly && w + 8 <= wholeWords) {
            if (AllWhite<8 * 96>(pixels + static_cast<size_t>(w) * 96)) {
                std::memset(out + 4 * w, 0, 32);
                w += 7;
                continue;
            }
            singly = w + 8;
        }
        const int32_t x0 = 32 * w;
        const int32_t x1 = x0 + 32 < n ? x0 + 32 : n;  // the word's pixels before n
        // The word's source pixels: first .. last.
        const int32_t first = sf == 1 ? x0 : x0 / sf;
        const int32_t last = sf == 1 ? x1 - 1 : (x1 - 1) / sf;
        const uint8_t* p = pixels + static_cast<size_t>(first) * bytesPerPixel;
        const bool white = sf == 1 && !biLevel && x1 - x0 == 32
                               ? AllWhite<96>(p)
                               : AllBytesAre(p, (last - first + 1) * bytesPerPixel, whitePattern);
        uint8_t* o = out + 4 * w;
        if (white) {
            for (int32_t k = 0; k < sf; ++k, o += lineBytes) std::memset(o, 0, 4);
        } else if (biLevel) {
            // Every set pixel has the foreground's grey.
            uint32_t set = 0;
            for (int32_t x = x0, i = first, repeat = x0 - first * sf; x < x1; ++x) {
                if (pixels[i] != 0) set |= 0x80000000u >> (x - x0);
                if (++repeat == sf) repeat = 0, ++i;
            }
            for (int32_t k = 0; k < sf; ++k, o += lineBytes) {
                const uint32_t mask = masks[k & 15][setGrey];
                const uint32_t bits = ((mask << 8) | (mask >> 8)) & 0xFFFFu;  // in pixel order
                const uint32_t word = (bits << 16 | bits) & set;
                std::memcpy(o, &word, 4);
            }
        } else {
            // The word's 32 pixels of the planes, white past n.
            if (sf == 1) {
                for (int32_t x = x0; x < x1; ++x) {
                    const uint8_t* q = pixels + static_cast<size_t>(x) * 3;
                    red[x] = q[0], green[x] = q[1], blue[x] = q[2];
                }
            } else {
                for (int32_t x = x0, i = first, repeat = x0 - first * sf; x < x1; ++x) {
                    const uint8_t* q = pixels + static_cast<size_t>(i) * 3;
                    red[x] = q[0], green[x] = q[1], blue[x] = q[2];
                    if (++repeat == sf) repeat = 0, ++i;
                }
            }
            if (h.transparent) {
                for (int32_t x = x0; x < x1; ++x) {
                    if (red[x] == TRANSPARENT_KEY_R && green[x] == TRANSPARENT_KEY_G && blue[x] == TRANSPARENT_KEY_B) {
                        red[x] = green[x] = blue[x] = 255;
                    }
                }
            }
            for (int32_t x = x1; x < x0 + 32; ++x) red[x] = green[x] = blue[x] = 255;
            for (int32_t k = 0; k < sf; ++k, o += lineBytes) {
                const uint32_t word = HalftoneWord(masks[k & 15], red, green, blue, x0);
                std::memcpy(o, &word, 4);
            }
        }
    }
}

}  // namespace

int ConvertImageRow(int32_t count, const uint8_t* pixels, bool biLevel, uint8_t foregroundR,
                    uint8_t foregroundG, uint8_t foregroundB) {
    HalftoneState& h = gHalftone;
    if (h.imageStore == nullptr) return -1;
    const int32_t sf = h.stepFactor;
    if (h.linesStored > h.storeCapacity - sf) return -1;
    if (count < 0 || pixels == nullptr) count = 0;
    if (count > h.lineLength) count = h.lineLength;  // never past the buffers
    const int32_t n = count * sf;
    const int32_t lineWidth = h.lineLength * sf;
    // The foreground of bi-level lines, unless it is the key colour of a
    // transparent image.
    const bool keyed = h.transparent && foregroundR == TRANSPARENT_KEY_R && foregroundG == TRANSPARENT_KEY_G &&
                       foregroundB == TRANSPARENT_KEY_B;
    const uint8_t setR = keyed ? 255 : foregroundR;
    const uint8_t setG = keyed ? 255 : foregroundG;
    const uint8_t setB = keyed ? 255 : foregroundB;

    // White paper costs nothing when white makes no dot on the dither rows
    // of these device lines (a tone table keeping 255 at 255).
    std::array<MaskByGrey, DITHER_SIZE> masks;
    bool whiteFree = true;
    for (int32_t k = 0; k < sf && k < DITHER_SIZE; ++k) {
        MasksByGrey(h.linesStored + k, masks[k]);
        whiteFree = whiteFree && masks[k][255] == 0;
    }
    if (whiteFree) {
        ConvertWithFreeWhite(count, pixels, biLevel, static_cast<uint8_t>(GreyLevel(setR, setG, setB)), masks);
        h.linesStored += sf;
        return 0;
    }

    // 1. The repeat buffer: source pixel i becomes pixels i*SF .. i*SF+SF-1
    // (for colour lines the three bytes as a group).
    // At step factor 1 the host's line is its own repetition.
    uint8_t* rep = h.repeatBuffer;
    if (count == 0) {
        // nothing to repeat
    } else if (sf == 1) {
        rep = nullptr;
    } else if (biLevel) {
        for (int32_t i = 0; i < count; ++i) std::memset(rep + i * sf, pixels[i], static_cast<size_t>(sf));
    } else {
        for (int32_t i = 0; i < count; ++i) {
            for (int32_t k = 0; k < sf; ++k) {
                uint8_t* d = rep + 3 * (i * sf + k);
                d[0] = pixels[3 * i];
                d[1] = pixels[3 * i + 1];
                d[2] = pixels[3 * i + 2];
            }
        }
    }

    // 2., 3. The planes: each device pixel's colour; white past the line.
    // With transparency on, the key colour (0, 1, 2) is white.
    const uint8_t* line = rep != nullptr ? rep : pixels;
    uint8_t* red = h.colourPlanes[0];
    uint8_t* green = h.colourPlanes[1];
    uint8_t* blue = h.colourPlanes[2];
    if (biLevel) {
        for (int32_t j = 0; j < n; ++j) {
            const bool set = line[j] != 0;
            red[j] = set ? setR : 255;
            green[j] = set ? setG : 255;
            blue[j] = set ? setB : 255;
        }
    } else {
        int32_t j = 0;
        for (; j + 4 <= n; j += 4) {
            const uint8_t* q = line + 3 * j;
            red[j] = q[0], green[j] = q[1], blue[j] = q[2];
            red[j + 1] = q[3], green[j + 1] = q[4], blue[j + 1] = q[5];
            red[j + 2] = q[6], green[j + 2] = q[7], blue[j + 2] = q[8];
            red[j + 3] = q[9], green[j + 3] = q[10], blue[j + 3] = q[11];
        }
        for (; j < n; ++j) {
            red[j] = line[3 * j];
            green[j] = line[3 * j + 1];
            blue[j] = line[3 * j + 2];
        }
        if (h.transparent) {
            for (int32_t j = 0; j < n; ++j) {
                if (red[j] == TRANSPARENT_KEY_R && green[j] == TRANSPARENT_KEY_G && blue[j] == TRANSPARENT_KEY_B) {
                    red[j] = green[j] = blue[j] = 255;
                }
            }
        }
    }
    const int32_t end = lineWidth + HALFTONE_EXTRA_PIXELS;
    for (auto* plane : h.colourPlanes) std::memset(plane + n, 255, static_cast<size_t>(end - n));

    // 5. SF device lines, each with its own dither row.
    const int32_t lineBytes = h.paddedWidth / 8;
    for (int32_t k = 0; k < sf; ++k) {
        HalftoneLine(h.linesStored, end);
        std::memcpy(h.imageStore + static_cast<size_t>(h.linesStored) * lineBytes, h.halftoneOutput,
                    static_cast<size_t>(lineBytes));
        ++h.linesStored;
    }
    return 0;
}

const uint8_t* StoredLine(int32_t k) {
    const HalftoneState& h = gHalftone;
    if (h.imageStore == nullptr || k < 0 || k >= h.linesStored) return nullptr;
    return h.imageStore + static_cast<size_t>(k) * (h.paddedWidth / 8);
}

void ResetHalftoneState() {
    HalftoneRelease();
    gHalftone = HalftoneState{};
}
