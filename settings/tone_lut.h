// The grey correction table of raster images and the five-point tone curve
// it is computed from.
#pragma once

#include <array>
#include <cstdint>

constexpr int TONE_LUT_SIZE = 256;

// The brightening curve the table holds at load; entries 0, 64, 128, 192
// and 255 are the default tone curve.
extern const std::array<uint8_t, TONE_LUT_SIZE> DefaultToneLut;

// The working table, read by the raster conversion: entry g is the corrected
// level for grey level g. Equal to DefaultToneLut at load.
extern std::array<uint8_t, TONE_LUT_SIZE> gToneLut;

int ToneLutGet(int index);             // index 0..255 (taken modulo 256)
int ToneLutSet(int index, int value);  // stores the low 8 bits; returns the index
void ToneLutReset();                   // copies DefaultToneLut into the table
// Fills all 256 entries from five levels by the quartic Bezier curve.
void RebuildToneLut(const int levels[5]);
void RebuildToneLut(const std::array<uint8_t, 5>& levels);
// Sample i (0..255) of the curve through five values, truncated toward zero:
// the ToneLut entry before its low 8 bits are kept, and the curve control's
// drawing points (applied to the x and y of its five points).
int ToneCurveSample(const int levels[5], int i);

// Brings the table back to DefaultToneLut, its load-time value (tests only).
void ResetToneLutState();
