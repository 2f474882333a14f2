// Raster line conversion: each host line of an image becomes stepFactor
// bi-level device lines in the image store (imageStore), each pixel
// repeated stepFactor times, reduced to a grey level, corrected by the tone
// table (ToneLutGet) and halftoned with a 16 x 16 ordered dither.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

constexpr int DITHER_SIZE = 16;
constexpr int DITHER_LEVELS = 256;
constexpr int PLANE_SLACK = 512;          // bytes of a colour plane or halftone output past n
constexpr int HALFTONE_EXTRA_PIXELS = 256;  // pixels halftoned past n on every line
constexpr int STORE_LINE_SLACK = 100;     // bytes per stored line past n / 8 in the image store
constexpr int REPEAT_SLACK = 100;         // bytes of the repeat buffer past its pixels

// The transparency key: with transparency on, a pixel of exactly this colour
// prints white.
constexpr uint8_t TRANSPARENT_KEY_R = 0, TRANSPARENT_KEY_G = 1, TRANSPARENT_KEY_B = 2;

// Buffers and counters of the image being converted.
struct HalftoneState {
    uint8_t* imageStore;        // the stored device lines, line k at k * paddedWidth / 8
    size_t imageStoreSize;      // bytes of imageStore
    int32_t storeCapacity;      // device lines imageStore holds
    std::array<uint8_t*, 3> colourPlanes;  // red, green, blue of one device line
    int32_t planeSize;          // bytes of each plane and of halftoneOutput
    uint8_t* halftoneOutput;    // packed bits of one device line
    uint8_t* repeatBuffer;      // the host line, each pixel repeated stepFactor times
    int32_t repeatSize;         // bytes of repeatBuffer
    int32_t lineLength;         // pixels per host line
    int32_t lineCount;          // host lines of the image
    int32_t stepFactor;         // device lines and pixels per host line and pixel
    int32_t paddedWidth;        // PaddedWidth of the image's device lines
    int32_t linesStored;        // device lines stored so far; also the dither row counter
    bool transparent;           // the image's transparency flag
    // 16 rows x 256 levels of 16-bit masks: bit 15 - j of mask[i][v] set
    // when the threshold M[i][j] <= v (levels 1..254); level 0 none, 255 all.
    std::array<std::array<uint16_t, DITHER_LEVELS>, DITHER_SIZE> ditherMasks;
};
extern HalftoneState gHalftone;

// The 8 x 8 dither base matrix (an ordering of 0..63), shared by the raster
// dither and the NTRX fill patterns.
inline constexpr uint8_t DitherBase8[8][8] = {
    {0, 52, 8, 60, 18, 38, 26, 46},  {36, 16, 44, 24, 54, 2, 62, 10}, {48, 4, 56, 12, 34, 22, 42, 30},
    {20, 32, 28, 40, 6, 50, 14, 58}, {27, 47, 19, 39, 9, 61, 1, 53},  {63, 11, 55, 3, 45, 25, 37, 17},
    {43, 31, 35, 23, 57, 13, 49, 5}, {15, 59, 7, 51, 29, 41, 21, 33},
};

// The grey level of a colour: the red value when the three are equal, else
// (30 R + 59 G + 11 B) div 100, which lies in 0..255. Image pixels and pen
// colours (PenGrey) alike.
inline uint32_t GreyLevel(uint32_t r, uint32_t g, uint32_t b) {
    if (r == g && g == b) return r;
    return (30 * r + 59 * g + 11 * b) / 100;
}

// The threshold M[i][j] (1..256) of the 16 x 16 dither matrix, built from
// DitherBase8: 4 * DitherBase8[i mod 8][j mod 8] + 1 + 2 * (i div 8) + (j div 8).
int DitherMatrix16(int row, int column);

// Fills gHalftone.ditherMasks.
void BuildDitherMasks();

// n device pixels rounded up to a multiple of 32, plus 32.
int32_t PaddedWidth(int32_t n);

// Starts one image of lineCount host lines of lineLength pixels: builds the
// dither masks and allocates the image store, the colour planes, the halftone output and the
// repeat buffer (sized for lineLength pixels of three bytes, whatever the
// lines hold), and fixes PaddedWidth from lineLength * stepFactor. 0; or -1,
// with nothing held, when a size is out of range or an allocation fails.
int HalftoneBegin(int32_t lineLength, int32_t lineCount, int32_t stepFactor, bool transparent);
// Frees and forgets every buffer.
void HalftoneRelease();

// Appends stepFactor device lines made from one host line of `count`
// pixels (one byte each when biLevel: 0 background, else the foreground
// colour; else three bytes red, green, blue). A line longer than lineLength
// is cut to lineLength; a shorter one is white past its end. 0, or -1 when
// no image is open or the image store is full (nothing stored).
int ConvertImageRow(int32_t count, const uint8_t* pixels, bool biLevel, uint8_t foregroundR,
                    uint8_t foregroundG, uint8_t foregroundB);

// Halftones the first `count` pixels of the colour planes into the halftone
// output with dither row y mod 16 (count at most planeSize - 256).
void HalftoneLine(int32_t y, int32_t count);

// Device line k of the image store (k < linesStored), or nullptr.
const uint8_t* StoredLine(int32_t k);

// Brings the module back to its load-time state, freeing what it holds
// (tests only).
void ResetHalftoneState();
