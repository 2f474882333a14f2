// The grey correction table of raster images and the quartic Bezier curve
// that fills it from the five levels of the tone curve.
#include "settings/tone_lut.h"

#include "base/module_reset.h"

// A brightening curve; its entries 0, 64, 128, 192 and 255 (0, 123, 187,
// 228, 255) are the default tone curve.
const std::array<uint8_t, TONE_LUT_SIZE> DefaultToneLut = {
    0,   3,   6,   12,  14,  17,  20,  22,  25,  28,  30,  32,  35,  37,  39,  42,   //   0..15
    44,  46,  48,  50,  52,  54,  56,  58,  60,  62,  64,  66,  68,  70,  72,  73,   //  16..31
    75,  77,  79,  80,  82,  84,  85,  87,  89,  90,  92,  93,  95,  97,  98,  100,  //  32..47
    101, 102, 104, 105, 107, 108, 110, 111, 112, 114, 115, 116, 118, 119, 120, 122,  //  48..63
    123, 124, 126, 127, 128, 129, 130, 132, 133, 134, 135, 136, 138, 139, 140, 141,  //  64..79
    142, 143, 144, 145, 146, 147, 148, 149, 150, 151, 152, 153, 154, 155, 156, 157,  //  80..95
    158, 159, 160, 161, 162, 163, 164, 165, 166, 167, 168, 169, 170, 170, 171, 172,  //  96..111
    173, 174, 175, 176, 177, 178, 178, 179, 180, 181, 182, 183, 183, 184, 185, 186,  // 112..127
    187, 188, 188, 189, 190, 191, 191, 192, 193, 194, 194, 195, 196, 197, 197, 198,  // 128..143
    199, 200, 200, 201, 202, 202, 203, 204, 204, 205, 206, 207, 207, 208, 209, 209,  // 144..159
    210, 210, 211, 212, 212, 213, 214, 214, 215, 215, 216, 217, 217, 218, 218, 219,  // 160..175
    220, 220, 221, 221, 222, 222, 223, 224, 224, 225, 225, 226, 226, 227, 227, 228,  // 176..191
    228, 229, 229, 230, 230, 231, 231, 232, 232, 233, 233, 234, 234, 235, 235, 236,  // 192..207
    236, 237, 237, 238, 238, 239, 239, 239, 240, 240, 241, 241, 242, 242, 242, 243,  // 208..223
    243, 244, 244, 245, 245, 245, 246, 246, 246, 247, 247, 248, 248, 248, 249, 249,  // 224..239
    249, 250, 250, 251, 251, 251, 252, 252, 252, 253, 253, 253, 254, 254, 254, 255,  // 240..255
};

std::array<uint8_t, TONE_LUT_SIZE> gToneLut = DefaultToneLut;
const ModuleReset RESET_TONE_LUT(ResetToneLutState, __FILE__);

static int LutIndex(int index) { return index & (TONE_LUT_SIZE - 1); }

int ToneLutGet(int index) { return gToneLut[LutIndex(index)]; }

int ToneLutSet(int index, int value) {
    gToneLut[LutIndex(index)] = static_cast<uint8_t>(value & 0xFF);
    return index;
}

void ToneLutReset() { gToneLut = DefaultToneLut; }

// The 32-bit x87 unit keeps products and sums in extended precision, which
// would move samples that fall on an integer (entry 255 of the identity
// curve comes out 254). Every step is therefore rounded to double through a
// store, giving the IEEE double result on every target.
static double RoundToDouble(double x) {
    volatile double stored = x;
    return stored;
}
static double Mul(double a, double b) { return RoundToDouble(a * b); }
static double Add(double a, double b) { return RoundToDouble(a + b); }

// Sample i of the quartic Bezier curve with control levels P0..P4 at the
// inputs 0, 64, 128, 192 and 255:
//   t = i * (1/255), s = 1 - t
//   B = P0 s^4 + 6 P2 t^2 s^2 + 4 P3 s t^3 + 4 P1 t s^3 + P4 t^4
// summed in that order in double, each product taken left to right. The
// curve passes through P0 and P4 only.
static double BezierSample(const int p[5], int i) {
    const double t = Mul(i, RoundToDouble(1.0 / 255.0));
    const double s = RoundToDouble(1.0 - t);
    double b = Mul(Mul(Mul(Mul(p[0], s), s), s), s);
    b = Add(b, Mul(Mul(Mul(Mul(Mul(6.0, p[2]), t), t), s), s));
    b = Add(b, Mul(Mul(Mul(Mul(Mul(4.0, p[3]), s), t), t), t));
    b = Add(b, Mul(Mul(Mul(Mul(Mul(4.0, p[1]), t), s), s), s));
    b = Add(b, Mul(Mul(Mul(Mul(p[4], t), t), t), t));
    return b;
}

// Levels are used as given; a sample outside 0..255 keeps its low 8 bits.
// The five weights sum to 1, so |B| never exceeds the largest |level| by more
// than rounding: the 64-bit truncation is exact for any int level.
void RebuildToneLut(const int levels[5]) {
    for (int i = 0; i < TONE_LUT_SIZE; ++i) {
        const int64_t sample = static_cast<int64_t>(BezierSample(levels, i));
        gToneLut[i] = static_cast<uint8_t>(sample & 0xFF);
    }
}

int ToneCurveSample(const int levels[5], int i) { return static_cast<int>(BezierSample(levels, i)); }

void RebuildToneLut(const std::array<uint8_t, 5>& levels) {
    const int p[5] = {levels[0], levels[1], levels[2], levels[3], levels[4]};
    RebuildToneLut(p);
}

void ResetToneLutState() { gToneLut = DefaultToneLut; }
