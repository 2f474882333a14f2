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

bool HalftoneBegin(int32_t lineLength, int32_t lineCount, int32_t stepFactor, bool transparent) {
    HalftoneRelease();
    HalftoneState& h = gHalftone;
    h.transparent = transparent;
    BuildDitherMasks();
    if (lineLength < 0 || lineCount < 0 || stepFactor < 1) return false;
    const int64_t n = static_cast<int64_t>(lineLength) * stepFactor;
    const int64_t deviceLines = static_cast<int64_t>(lineCount) * stepFactor;
    if (n > MAX_DEVICE_PIXELS || deviceLines > MAX_ALLOCATION) return false;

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
        return false;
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
    return true;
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
    const auto& masks = h.ditherMasks[static_cast<uint32_t>(y) & 15u];
    const uint8_t* red = h.colourPlanes[0];
    const uint8_t* green = h.colourPlanes[1];
    const uint8_t* blue = h.colourPlanes[2];
    const uint8_t* lut = gToneLut.data();
    // The dither cell is offset by 8 columns against the line: pixel x tests
    // column (x + 8) mod 16 of its level's mask. Each pixel picks its own
    // column's bit out of its mask, and 32 pixels make one stored word.
    const int32_t words = (count + 31) / 32;
    for (int32_t w = 0; w < words; ++w) {
        uint32_t word = 0;
        const int32_t first = 32 * w;
        const int32_t last = first + 32 < count ? first + 32 : count;
        for (int32_t x = first; x < last; ++x) {
            const uint32_t level = 255u - lut[Grey(red[x], green[x], blue[x])];
            const uint32_t column = static_cast<uint32_t>(x + 8) & 15u;
            const uint32_t dot = (masks[level] >> (15u - column)) & 1u;
            word |= dot << (31 - (x - first));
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

    // 1. The repeat buffer: source pixel i becomes pixels i*SF .. i*SF+SF-1.
    const int32_t bytesPerPixel = biLevel ? 1 : 3;
    uint8_t* rep = h.repeatBuffer;
    for (int32_t i = 0; i < count; ++i) {
        const uint8_t* src = pixels + i * bytesPerPixel;
        for (int32_t k = 0; k < sf; ++k) {
            std::memcpy(rep + (i * sf + k) * bytesPerPixel, src, bytesPerPixel);
        }
    }

    // 2., 3. The planes: each device pixel's colour; white past the line.
    uint8_t* red = h.colourPlanes[0];
    uint8_t* green = h.colourPlanes[1];
    uint8_t* blue = h.colourPlanes[2];
    for (int32_t j = 0; j < n; ++j) {
        uint8_t r, g, b;
        if (biLevel) {
            const bool set = rep[j] != 0;
            r = set ? foregroundR : 255;
            g = set ? foregroundG : 255;
            b = set ? foregroundB : 255;
        } else {
            r = rep[3 * j];
            g = rep[3 * j + 1];
            b = rep[3 * j + 2];
        }
        if (h.transparent && r == TRANSPARENT_KEY_R && g == TRANSPARENT_KEY_G && b == TRANSPARENT_KEY_B) {
            r = g = b = 255;
        }
        red[j] = r;
        green[j] = g;
        blue[j] = b;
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
