// The user's settings, the job label, and the printer's capability and media
// tables.
//
// DriverSettings is kept by the host between sessions as an opaque 40-byte
// little-endian block; PackSettings / UnpackSettings are the only place that
// knows its byte layout.
#pragma once

#include <array>
#include <cstdint>

#include "base/host_contract.h"

// deviceFlags bits.
constexpr uint16_t DEV_SERIAL_SEQUENCES = 0x0001;
constexpr uint16_t DEV_HANDSHAKE_MASK = 0x0300;
constexpr uint16_t DEV_HANDSHAKE_XONXOFF = 0x0000;
constexpr uint16_t DEV_HANDSHAKE_HARDWARE = 0x0100;
constexpr uint16_t DEV_HALFTONE_FILL = 0x1000;
constexpr uint16_t DEV_PE_EIGHT_BIT = 0x2000;

// jobFlags bits.
constexpr uint16_t JOB_RED_PRINT = 0x0010;
constexpr uint16_t JOB_NTRX = 0x0040;
constexpr uint16_t JOB_MANUAL_OUTPUT = 0x0080;
constexpr uint16_t JOB_RES_MASK = 0x0F00;
constexpr uint16_t JOB_RES_600 = 0x0100;
constexpr uint16_t JOB_RES_400 = 0x0200;
constexpr uint16_t JOB_RES_300 = 0x0400;
constexpr uint16_t JOB_RES_200 = 0x0800;
constexpr uint16_t JOB_LONG_SHEET = 0x1000;

constexpr int TONE_POINTS = 5;

struct DriverSettings {
    int32_t copies;            // copies of the job; dialogs give 1..99
    int32_t paperSize;         // PaperSizeTable row, from 1
    int32_t customLength;      // sheet length in mm for a custom-length row
    int16_t paperType;         // PaperTypeTable row, from 0
    int16_t finisherProgram;   // FinisherProgramTable row, from 0
    int16_t finisherMargin;    // FinisherMarginTable row, from 0
    int16_t outputBin;         // OutputBinTable row, from 0
    int32_t redPen;            // pen printed in red under JOB_RED_PRINT
    int16_t reservedWord;      // written as 2 with the defaults, never read
    int16_t margin;            // blank margin in mm on all four sides
    uint16_t deviceFlags;      // DEV_* bits
    uint16_t jobFlags;         // JOB_* bits
    int16_t model;             // model index the record was saved for
    std::array<uint8_t, TONE_POINTS> toneCurve;  // output levels at inputs 0, 64, 128, 192, 255
    uint8_t reservedByte;      // carried back to the host as read
};

// Byte offsets of the fields in the stored block.
namespace SettingsOffset {
constexpr int copies = 0, paperSize = 4, customLength = 8, paperType = 12, finisherProgram = 14,
              finisherMargin = 16, outputBin = 18, redPen = 20, reservedWord = 24, margin = 26,
              deviceFlags = 28, jobFlags = 30, model = 32, toneCurve = 34, reservedByte = 39;
}

void PackSettings(const DriverSettings& s, uint8_t out[SETTINGS_SIZE]);
DriverSettings UnpackSettings(const uint8_t in[SETTINGS_SIZE]);

// The settings in use; all zero at load.
extern DriverSettings gSettings;

// The job label: at most JOB_LABEL_MAX characters below 0x80, no control
// character and no double quote. Empty at load.
constexpr int JOB_LABEL_MAX = 64;
extern char gJobLabel[JOB_LABEL_MAX + 1];
bool IsValidJobLabel(const char* text);  // the rule the label field applies

// ---- Changes of gSettings (its other writers: UnpackSettings' result, the
// dialogs' confirmed copy) --------------------------------------------------
// The driver's default settings for the model row (gSettings.model kept),
// the tone table rebuilt from them.
void BuildDefaultSettings(int model);
// A stored record may carry rows beyond its tables or a resolution that is
// none of the four; each such field falls back to its first row (paper size
// row 1, 600 dpi where the model has it, else 400); every other field stays.
void RepairStoredIndexes(int model);
// JOB_LONG_SHEET: set when the sheet is longer than wide.
void SetLongSheet(bool longSheet);
// A copy count above `limit` becomes 1.
void LimitCopies(int32_t limit);
// A paper row outside 1..rows becomes row 1.
void KeepPaperRowWithin(int32_t rows);
void SetSettingsModel(int16_t model);
// The host's stored block as the settings in use.
void AdoptStoredSettings(const uint8_t block[SETTINGS_SIZE]);
// The job label emptied (plot command 29).
void ClearJobLabel();

// Brings this module's state back to its load-time values (tests only).
void ResetSettingsState();
