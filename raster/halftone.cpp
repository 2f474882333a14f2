// Raster line conversion and halftoning.
#include "raster/halftone.h"

#include <cstring>

#include "driver/alloc.h"
#include "plot/ntrx_encoder.h"
#include "settings/tone_lut.h"

HalftoneState gHalftone = {};

namespace {

// Sizes past these are refused before any arithmetic can overflow.
constexpr int64_t MAX_DEVICE_PIXELS = 1 << 24;  // per device line
constexpr int64_t MAX_ALLOCATION = 0x7FFFFFF0;

// The grey level of a colour: the red value when the three are equal, else
// (30 R + 59 G + 11 B) div 100, which lies in 0..255.
inline uint32_t Grey(uint32_t r, uint32_t g, uint32_t b) {
    if (r == g && g == b) return r;
    return (30 * r + 59 * g + 11 * b) / 100;
}

// Whether the 16 bytes at p are all equal.
inline bool Uniform16(const uint8_t* p) {
    uint32_t w[4];
    std::memcpy(w, p, sizeof w);
    const uint32_t all = (w[0] & 0xFFu) * 0x01010101u;
    return ((w[0] ^ all) | (w[1] ^ all) | (w[2] ^ all) | (w[3] ^ all)) == 0;
}

void* Allocate(int64_t bytes) {
    if (bytes <= 0 || bytes > MAX_ALLOCATION) return nullptr;
    return DriverAlloc(static_cast<size_t>(bytes));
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
    if (n > MAX_DEVICE_PIXELS || deviceLines > MAX_ALLOCATION) return -1;

    const int64_t storeSize = (n / 8 + STORE_LINE_SLACK) * deviceLines;
    const int64_t planeSize = n + PLANE_SLACK;
    const int64_t repeatSize = n * 3 + REPEAT_SLACK;
    h.imageStore = static_cast<uint8_t*>(storeSize > 0 ? Allocate(storeSize) : Allocate(4));
    for (auto& plane : h.colourPlanes) plane = static_cast<uint8_t*>(Allocate(planeSize));
    h.halftoneOutput = static_cast<uint8_t*>(Allocate(planeSize));
    h.repeatBuffer = static_cast<uint8_t*>(Allocate(repeatSize));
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

void HalftoneLine(int32_t y, int32_t count) {
    HalftoneState& h = gHalftone;
    if (h.halftoneOutput == nullptr || count <= 0) return;
    if (count > h.planeSize - HALFTONE_EXTRA_PIXELS) count = h.planeSize - HALFTONE_EXTRA_PIXELS;
    // The mask of this dither row for every grey level, through the tone
    // table: level = 255 - ToneLut[grey].
    const auto& masks = h.ditherMasks[static_cast<uint32_t>(y) & 15u];
    std::array<uint16_t, DITHER_LEVELS> byGrey;
    for (int g = 0; g < DITHER_LEVELS; ++g) byGrey[g] = masks[255u - gToneLut[g]];
    // Each pixel takes its own column's bit out of its mask. The dither cell
    // is offset by 8 columns against the line: pixel x tests column
    // (x + 8) mod 16, so 16 pixels from a multiple of 16 gather their bits
    // in column order, and a rotation by 8 puts them in pixel order.
    static constexpr std::array<uint16_t, 16> column = {
        0x0080, 0x0040, 0x0020, 0x0010, 0x0008, 0x0004, 0x0002, 0x0001,
        0x8000, 0x4000, 0x2000, 0x1000, 0x0800, 0x0400, 0x0200, 0x0100,
    };
    const uint8_t* red = h.colourPlanes[0];
    const uint8_t* green = h.colourPlanes[1];
    const uint8_t* blue = h.colourPlanes[2];
    const int32_t words = (count + 31) / 32;  // the planes hold 256 pixels more than count
    for (int32_t w = 0; w < words; ++w) {
        uint32_t word = 0;
        for (int half = 0; half < 2; ++half) {
            const int32_t x0 = 32 * w + 16 * half;
            uint32_t bits = 0;
            if (Uniform16(red + x0) && Uniform16(green + x0) && Uniform16(blue + x0)) {
                // One colour (white paper, a flat area): its whole mask.
                bits = byGrey[Grey(red[x0], green[x0], blue[x0])];
            } else {
                for (int p = 0; p < 16; ++p) {
                    const int32_t x = x0 + p;
                    bits |= byGrey[Grey(red[x], green[x], blue[x])] & column[p];
                }
            }
            bits = ((bits << 8) | (bits >> 8)) & 0xFFFFu;
            word |= bits << (16 - 16 * half);
        }
        std::memcpy(h.halftoneOutput + 4 * w, &word, 4);
    }
}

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

    // 1. The repeat buffer: source pixel i becomes pixels i*SF .. i*SF+SF-1
    // (for colour lines the three bytes as a group).
    // At StepFactor 1 the host's line is its own repetition.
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
        // The foreground, unless it is the key colour of a transparent image.
        const bool keyed = h.transparent && foregroundR == TRANSPARENT_KEY_R && foregroundG == TRANSPARENT_KEY_G &&
                           foregroundB == TRANSPARENT_KEY_B;
        const uint8_t setR = keyed ? 255 : foregroundR;
        const uint8_t setG = keyed ? 255 : foregroundG;
        const uint8_t setB = keyed ? 255 : foregroundB;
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
