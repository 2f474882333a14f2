// Raster line conversion and halftoning.
#include "raster/halftone.h"

#include <emmintrin.h>

#include <cstring>

#include "base/alloc.h"
#include "settings/tone_lut.h"

HalftoneState gHalftone = {};

namespace {

// Sizes past these are refused before any arithmetic can overflow.
constexpr int64_t MAX_DEVICE_PIXELS = 1 << 24;  // per device line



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
    // The masks are constant: built once, at the first image (level 255 is
    // every dot once they are).
    if (h.ditherMasks[0][DITHER_LEVELS - 1] != 0xFFFF) BuildDitherMasks();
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

using LevelByGrey = std::array<uint8_t, DITHER_LEVELS>;
using GreatestGrey = std::array<int16_t, DITHER_LEVELS>;

// The tables of gHalftone made from the ToneLut, brought up to date: a
// line costs a comparison of the table, not the tables themselves.
void UpdateToneTables() {
    HalftoneState& h = gHalftone;
    if (h.toneTablesMade && std::memcmp(h.toneCopy.data(), gToneLut.data(), DITHER_LEVELS) == 0) return;
    std::memcpy(h.toneCopy.data(), gToneLut.data(), DITHER_LEVELS);
    bool never = true;
    for (int g = 0; g < DITHER_LEVELS; ++g) {
        h.levelByGrey[g] = static_cast<uint8_t>(255u - gToneLut[g]);
        if (g > 0 && gToneLut[g] < gToneLut[g - 1]) never = false;
    }
    h.toneNeverDarkens = never;
    // The level never rises with the grey when the table never darkens:
    // the greatest grey reaching a threshold falls as the threshold rises.
    int g = DITHER_LEVELS - 1;
    for (int t = 0; t < DITHER_LEVELS; ++t) {
        while (g >= 0 && h.levelByGrey[g] < t) --g;
        h.greatestGrey[t] = static_cast<int16_t>(g);
    }
    h.toneTablesMade = true;
}

// The mask of dither row y mod 16 for the grey g through the tone table.
inline uint16_t MaskOfGrey(int32_t y, uint32_t g) {
    return gHalftone.ditherMasks[static_cast<uint32_t>(y) & 15u][gHalftone.levelByGrey[g]];
}

// The thresholds of 16 pixels from a multiple of 16 on dither row y mod 16,
// in pixel order: pixel p tests column (p + 8) mod 16 (the dither cell is
// offset by 8 columns against the line). A threshold of 256 is held as 255,
// so that "threshold <= level" inks it at level 255 alone, as the masks do.
struct RowThresholds {
    alignas(16) uint8_t t[DITHER_SIZE];
};
RowThresholds ThresholdsOfRow(int32_t y) {
    RowThresholds row;
    for (int p = 0; p < DITHER_SIZE; ++p) {
        const int m = DitherMatrix16(static_cast<int>(static_cast<uint32_t>(y) & 15u), (p + 8) & 15);
        row.t[p] = static_cast<uint8_t>(m > 255 ? 255 : m);
    }
    return row;
}

// Bit 7 - b of entry v is bit b of v.
constexpr std::array<uint8_t, 256> ReversedBytes() {
    std::array<uint8_t, 256> r{};
    for (int v = 0; v < 256; ++v) {
        int x = 0;
        for (int b = 0; b < 8; ++b) x |= ((v >> b) & 1) << (7 - b);
        r[v] = static_cast<uint8_t>(x);
    }
    return r;
}
constexpr std::array<uint8_t, 256> REVERSED_BYTE = ReversedBytes();

// The dots of 16 pixels of the given levels against a row's thresholds, in
// the stored-line order: pixel p in bit 15 - p. A pixel is a dot when its
// threshold is at most its level: max(level, threshold) == level.
inline uint32_t DotBits16(const uint8_t* levels, const __m128i thresholds) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(levels));
    const uint32_t m = static_cast<uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(_mm_max_epu8(v, thresholds), v)));
    return static_cast<uint32_t>(REVERSED_BYTE[m & 0xFFu]) << 8 | REVERSED_BYTE[m >> 8];
}

// The stored word of 32 pixels of the given levels on one dither row.
inline uint32_t DotWord(const uint8_t* levels, const RowThresholds& row) {
    const __m128i t = _mm_load_si128(reinterpret_cast<const __m128i*>(row.t));
    return DotBits16(levels, t) << 16 | DotBits16(levels + 16, t);
}

// The grey of 16 pixels as GreyLevel gives it, from their red, green and blue
// bytes; with `keyed`, the transparency key colour is white (255).
// (30 R + 59 G + 11 B) div 100 is (sum * 5243) >> 19 for every sum up to
// 25500, which holds in the 16-bit lanes.
inline __m128i Grey16(__m128i r, __m128i g, __m128i b, bool keyed) {
    const __m128i zero = _mm_setzero_si128();
    const __m128i wr = _mm_set1_epi16(30), wg = _mm_set1_epi16(59), wb = _mm_set1_epi16(11);
    const __m128i magic = _mm_set1_epi16(5243);
    const __m128i sumLo = _mm_add_epi16(_mm_add_epi16(_mm_mullo_epi16(_mm_unpacklo_epi8(r, zero), wr),
                                                      _mm_mullo_epi16(_mm_unpacklo_epi8(g, zero), wg)),
                                        _mm_mullo_epi16(_mm_unpacklo_epi8(b, zero), wb));
    const __m128i sumHi = _mm_add_epi16(_mm_add_epi16(_mm_mullo_epi16(_mm_unpackhi_epi8(r, zero), wr),
                                                      _mm_mullo_epi16(_mm_unpackhi_epi8(g, zero), wg)),
                                        _mm_mullo_epi16(_mm_unpackhi_epi8(b, zero), wb));
    const __m128i weighted = _mm_packus_epi16(_mm_srli_epi16(_mm_mulhi_epu16(sumLo, magic), 3),
                                              _mm_srli_epi16(_mm_mulhi_epu16(sumHi, magic), 3));
    const __m128i equal = _mm_and_si128(_mm_cmpeq_epi8(r, g), _mm_cmpeq_epi8(g, b));
    __m128i grey = _mm_or_si128(_mm_and_si128(equal, r), _mm_andnot_si128(equal, weighted));
    if (keyed) {
        const __m128i key = _mm_and_si128(
            _mm_and_si128(_mm_cmpeq_epi8(r, _mm_set1_epi8(static_cast<char>(TRANSPARENT_KEY_R))),
                          _mm_cmpeq_epi8(g, _mm_set1_epi8(static_cast<char>(TRANSPARENT_KEY_G)))),
            _mm_cmpeq_epi8(b, _mm_set1_epi8(static_cast<char>(TRANSPARENT_KEY_B))));
        grey = _mm_or_si128(grey, key);
    }
    return grey;
}

// One step of the byte deinterleave: vector k of the result interleaves
// vectors k / 2 and k / 2 + 3 (low halves for even k, high for odd).
inline void InterleaveStep(__m128i (&c)[6]) {
    const __m128i n0 = _mm_unpacklo_epi8(c[0], c[3]), n1 = _mm_unpackhi_epi8(c[0], c[3]);
    const __m128i n2 = _mm_unpacklo_epi8(c[1], c[4]), n3 = _mm_unpackhi_epi8(c[1], c[4]);
    const __m128i n4 = _mm_unpacklo_epi8(c[2], c[5]), n5 = _mm_unpackhi_epi8(c[2], c[5]);
    c[0] = n0, c[1] = n1, c[2] = n2, c[3] = n3, c[4] = n4, c[5] = n5;
}

// The levels of 32 colour pixels at q (96 bytes, red, green and blue for
// each): five steps of the deinterleave leave the red bytes of the 32 in
// c[0], c[1], the green in c[2], c[3] and the blue in c[4], c[5].
inline void ColourLevels32(const LevelByGrey& levelByGrey, const uint8_t* q, bool keyed, uint8_t* levels) {
    __m128i c[6];
    for (int k = 0; k < 6; ++k) c[k] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(q + 16 * k));
    for (int step = 0; step < 5; ++step) InterleaveStep(c);
    alignas(16) uint8_t greys[32];
    _mm_store_si128(reinterpret_cast<__m128i*>(greys), Grey16(c[0], c[2], c[4], keyed));
    _mm_store_si128(reinterpret_cast<__m128i*>(greys + 16), Grey16(c[1], c[3], c[5], keyed));
    for (int p = 0; p < 32; ++p) levels[p] = levelByGrey[greys[p]];
}

// For a tone table that never darkens as grey rises (ToneLut
// non-decreasing), the level 255 - ToneLut[g] never rises with g, so the
// greys that reach a threshold are those from 0 up to a greatest one: a
// pixel is a dot when its grey is at most the greatest grey of its
// threshold. GreyRow holds, in pixel order for one dither row, that grey
// (`most`, 0 when no grey reaches the threshold) and whether there is one
// (`some`, 0xFF or 0).
struct GreyRow {
    alignas(16) uint8_t most[DITHER_SIZE];
    alignas(16) uint8_t some[DITHER_SIZE];
};

GreyRow GreyRowOf(const RowThresholds& row, const GreatestGrey& greatest) {
    GreyRow r;
    for (int p = 0; p < DITHER_SIZE; ++p) {
        const int g = greatest[row.t[p]];
        r.most[p] = static_cast<uint8_t>(g < 0 ? 0 : g);
        r.some[p] = g < 0 ? 0 : 0xFF;
    }
    return r;
}

// The dots of 16 greys on a GreyRow, pixel p in bit 15 - p.
inline uint32_t GreyDots16(__m128i grey, const GreyRow& row) {
    const __m128i most = _mm_load_si128(reinterpret_cast<const __m128i*>(row.most));
    const __m128i some = _mm_load_si128(reinterpret_cast<const __m128i*>(row.some));
    const __m128i dots = _mm_and_si128(_mm_cmpeq_epi8(_mm_min_epu8(grey, most), grey), some);
    const uint32_t m = static_cast<uint32_t>(_mm_movemask_epi8(dots));
    return static_cast<uint32_t>(REVERSED_BYTE[m & 0xFFu]) << 8 | REVERSED_BYTE[m >> 8];
}

// The stored word of 32 colour pixels at q (96 bytes) on a GreyRow, with
// no table look-up.
inline uint32_t ColourGreyWord(const uint8_t* q, bool keyed, const GreyRow& row) {
    __m128i c[6];
    for (int k = 0; k < 6; ++k) c[k] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(q + 16 * k));
    for (int step = 0; step < 5; ++step) InterleaveStep(c);
    return GreyDots16(Grey16(c[0], c[2], c[4], keyed), row) << 16 | GreyDots16(Grey16(c[1], c[3], c[5], keyed), row);
}

// The greys of 32 colour pixels at q (96 bytes), pixels 0..15 in lo and
// 16..31 in hi.
inline void ColourGreys32(const uint8_t* q, bool keyed, __m128i& lo, __m128i& hi) {
    __m128i c[6];
    for (int k = 0; k < 6; ++k) c[k] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(q + 16 * k));
    for (int step = 0; step < 5; ++step) InterleaveStep(c);
    lo = Grey16(c[0], c[2], c[4], keyed);
    hi = Grey16(c[1], c[3], c[5], keyed);
}

// The levels of the plane pixels x0 .. x0 + 31.
inline void PlaneLevels(const LevelByGrey& levelByGrey, const uint8_t* red, const uint8_t* green,
                        const uint8_t* blue, int32_t x0, uint8_t* levels) {
    for (int p = 0; p < 32; ++p) {
        const int32_t x = x0 + p;
        levels[p] = levelByGrey[GreyLevel(red[x], green[x], blue[x])];
    }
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

// Whether the `Bytes` bytes at p are all 255 (Bytes a multiple of 16): 32
// pixels of a colour line at StepFactor 1 are 96. Read 16 bytes at a time.
template <int Bytes>
inline bool AllWhite(const uint8_t* p) {
    static_assert(Bytes % 16 == 0);
    uint32_t first;
    std::memcpy(&first, p, 4);
    if (first != 0xFFFFFFFFu) return false;  // colour from the start: no need to read on
    __m128i all = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    for (int k = 16; k < Bytes; k += 16) all = _mm_and_si128(all, _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + k)));
    return _mm_movemask_epi8(_mm_cmpeq_epi8(all, _mm_set1_epi8(-1))) == 0xFFFF;
}

}  // namespace

void HalftoneLine(int32_t y, int32_t count) {
    HalftoneState& h = gHalftone;
    if (h.halftoneOutput == nullptr || count <= 0) return;
    if (count > h.planeSize - HALFTONE_EXTRA_PIXELS) count = h.planeSize - HALFTONE_EXTRA_PIXELS;
    UpdateToneTables();
    const LevelByGrey& levelByGrey = h.levelByGrey;
    const RowThresholds row = ThresholdsOfRow(y);
    const int32_t words = (count + 31) / 32;  // the planes hold 256 pixels more than count
    alignas(16) uint8_t levels[32];
    for (int32_t w = 0; w < words; ++w) {
        PlaneLevels(levelByGrey, h.colourPlanes[0], h.colourPlanes[1], h.colourPlanes[2], 32 * w, levels);
        const uint32_t word = DotWord(levels, row);
        std::memcpy(h.halftoneOutput + 4 * w, &word, 4);
    }
}

namespace {

// Stores the stepFactor device lines of one host line of `count` pixels
// (count * stepFactor = n device pixels) straight into the image store, when
// white makes no dot on any of their dither rows. A stored word whose 32 device pixels are all white (a
// source pixel 255, 255, 255, or a background byte, or past n) is zero
// without per-pixel work (at StepFactor 1, eight such words are tested 16
// bytes at a time); every other word finds each pixel's level once (at
// StepFactor 1 the grey of its 32 pixels with SSE2) and compares the 32
// levels with the dither row of each device line, as HalftoneLine does. The
// source is read in place, never repeated.
void ConvertWithFreeWhite(int32_t count, const uint8_t* pixels, bool biLevel, uint8_t setGrey) {
    HalftoneState& h = gHalftone;
    const int32_t sf = h.stepFactor;
    const LevelByGrey& levelByGrey = h.levelByGrey;
    std::array<RowThresholds, DITHER_SIZE> rows;
    for (int32_t k = 0; k < sf && k < DITHER_SIZE; ++k) rows[k] = ThresholdsOfRow(h.linesStored + k);
    // At StepFactor 1, with a tone table that never darkens, colour words
    // compare their greys with the row's greatest greys.
    const bool byGrey = sf == 1 && !biLevel && h.toneNeverDarkens;
    GreyRow greyRow;
    if (byGrey) greyRow = GreyRowOf(rows[0], h.greatestGrey);
    // At StepFactor 2 the same with each source grey doubled across the
    // line, on the two device lines' rows; the greys of 32 source pixels
    // (two stored words) are found at once, when the first of the two
    // needs them.
    const bool byGrey2 = sf == 2 && !biLevel && h.toneNeverDarkens;
    GreyRow greyRows2[2];
    if (byGrey2) {
        greyRows2[0] = GreyRowOf(rows[0], h.greatestGrey);
        greyRows2[1] = GreyRowOf(rows[1], h.greatestGrey);
    }
    int32_t greyChunk = -1;  // the 32 source pixels whose greys are held
    __m128i chunkLo = _mm_setzero_si128(), chunkHi = _mm_setzero_si128();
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
                const uint32_t mask = MaskOfGrey(h.linesStored + k, setGrey);
                const uint32_t bits = ((mask << 8) | (mask >> 8)) & 0xFFFFu;  // in pixel order
                const uint32_t word = (bits << 16 | bits) & set;
                std::memcpy(o, &word, 4);
            }
        } else {
            // The word's 32 levels, white past n; each of the stepFactor
            // device lines compares them with its own dither row.
            alignas(16) uint8_t levels[32];
            const uint8_t white = levelByGrey[255];
            if (byGrey && x1 - x0 == 32) {
                const uint32_t word = ColourGreyWord(p, h.transparent, greyRow);
                std::memcpy(o, &word, 4);
                continue;
            }
            // The word's 16 source pixels are the first or second half of
            // the chunk of 32 from a multiple of 32.
            const int32_t chunk = first / 32;
            if (byGrey2 && 32 * chunk + 32 <= count) {
                if (chunk != greyChunk) {
                    ColourGreys32(pixels + static_cast<size_t>(chunk) * 96, h.transparent, chunkLo, chunkHi);
                    greyChunk = chunk;
                }
                const __m128i g = (first & 16) != 0 ? chunkHi : chunkLo;
                const __m128i left = _mm_unpacklo_epi8(g, g), right = _mm_unpackhi_epi8(g, g);
                for (int32_t k = 0; k < 2; ++k, o += lineBytes) {
                    const uint32_t word = GreyDots16(left, greyRows2[k]) << 16 | GreyDots16(right, greyRows2[k]);
                    std::memcpy(o, &word, 4);
                }
                continue;
            }
            if (sf == 1 && x1 - x0 == 32) {
                ColourLevels32(levelByGrey, p, h.transparent, levels);
            } else {
                for (int32_t x = x0, i = first, repeat = x0 - first * sf; x < x1; ++x) {
                    const uint8_t* q = pixels + static_cast<size_t>(i) * 3;
                    const bool keyed = h.transparent && q[0] == TRANSPARENT_KEY_R && q[1] == TRANSPARENT_KEY_G &&
                                       q[2] == TRANSPARENT_KEY_B;
                    levels[x - x0] = keyed ? white : levelByGrey[GreyLevel(q[0], q[1], q[2])];
                    if (++repeat == sf) repeat = 0, ++i;
                }
                for (int32_t x = x1; x < x0 + 32; ++x) levels[x - x0] = white;
            }
            for (int32_t k = 0; k < sf; ++k, o += lineBytes) {
                const uint32_t word = DotWord(levels, rows[k & 15]);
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
    UpdateToneTables();
    bool whiteFree = true;
    for (int32_t k = 0; k < sf && k < DITHER_SIZE; ++k) whiteFree = whiteFree && MaskOfGrey(h.linesStored + k, 255) == 0;
    if (whiteFree) {
        ConvertWithFreeWhite(count, pixels, biLevel, static_cast<uint8_t>(GreyLevel(setR, setG, setB)));
        h.linesStored += sf;
        return 0;
    }

    // The repeat buffer: source pixel i becomes pixels i*SF .. i*SF+SF-1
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

    // The planes: each device pixel's colour; white past the line.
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

    // SF device lines, each with its own dither row.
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
