// The settings record, its stored 40-byte layout, and the job label.
#include "settings/driver_settings.h"

#include <cstring>

#include "base/bytes.h"
#include "base/module_reset.h"
#include "settings/media_tables.h"
#include "settings/tone_lut.h"

DriverSettings gSettings = {};
char gJobLabel[JOB_LABEL_MAX + 1] = {};
const ModuleReset RESET_SETTINGS(ResetSettingsState, __FILE__);

// The stored block is little-endian and has no header; every field sits at
// its SettingsOffset and keeps its width, including the two reserved ones.
void PackSettings(const DriverSettings& s, uint8_t out[SETTINGS_SIZE]) {
    PutI32(out, SettingsOffset::copies, s.copies);
    PutI32(out, SettingsOffset::paperSize, s.paperSize);
    PutI32(out, SettingsOffset::customLength, s.customLength);
    PutI16(out, SettingsOffset::paperType, s.paperType);
    PutI16(out, SettingsOffset::finisherProgram, s.finisherProgram);
    PutI16(out, SettingsOffset::finisherMargin, s.finisherMargin);
    PutI16(out, SettingsOffset::outputBin, s.outputBin);
    PutI32(out, SettingsOffset::redPen, s.redPen);
    PutI16(out, SettingsOffset::reservedWord, s.reservedWord);
    PutI16(out, SettingsOffset::margin, s.margin);
    PutU16(out, SettingsOffset::deviceFlags, s.deviceFlags);
    PutU16(out, SettingsOffset::jobFlags, s.jobFlags);
    PutI16(out, SettingsOffset::model, s.model);
    for (int i = 0; i < TONE_POINTS; ++i) PutU8(out, SettingsOffset::toneCurve + i, s.toneCurve[i]);
    PutU8(out, SettingsOffset::reservedByte, s.reservedByte);
}

DriverSettings UnpackSettings(const uint8_t in[SETTINGS_SIZE]) {
    DriverSettings s = {};
    s.copies = GetI32(in, SettingsOffset::copies);
    s.paperSize = GetI32(in, SettingsOffset::paperSize);
    s.customLength = GetI32(in, SettingsOffset::customLength);
    s.paperType = GetI16(in, SettingsOffset::paperType);
    s.finisherProgram = GetI16(in, SettingsOffset::finisherProgram);
    s.finisherMargin = GetI16(in, SettingsOffset::finisherMargin);
    s.outputBin = GetI16(in, SettingsOffset::outputBin);
    s.redPen = GetI32(in, SettingsOffset::redPen);
    s.reservedWord = GetI16(in, SettingsOffset::reservedWord);
    s.margin = GetI16(in, SettingsOffset::margin);
    s.deviceFlags = GetU16(in, SettingsOffset::deviceFlags);
    s.jobFlags = GetU16(in, SettingsOffset::jobFlags);
    s.model = GetI16(in, SettingsOffset::model);
    for (int i = 0; i < TONE_POINTS; ++i) s.toneCurve[i] = GetU8(in, SettingsOffset::toneCurve + i);
    s.reservedByte = GetU8(in, SettingsOffset::reservedByte);
    return s;
}

// The label goes into a quoted PJL value, so it takes printable 7-bit
// characters only and never the quote itself.
static bool IsLabelByte(unsigned char c) { return c >= 0x20 && c < 0x7F && c != '"'; }

bool IsValidJobLabel(const char* text) {
    if (text == nullptr) return false;
    int length = 0;
    for (const char* p = text; *p != '\0'; ++p) {
        if (++length > JOB_LABEL_MAX) return false;
        if (!IsLabelByte(static_cast<unsigned char>(*p))) return false;
    }
    return true;
}

void ResetSettingsState() {
    gSettings = {};
    std::memset(gJobLabel, 0, sizeof gJobLabel);
}

void BuildDefaultSettings(int model) {
    gSettings.copies = 1;
    gSettings.paperSize = 1;
    gSettings.customLength = DefaultCustomLength(model, 1);
    gSettings.paperType = 0;
    gSettings.finisherProgram = 0;
    gSettings.finisherMargin = 0;
    gSettings.outputBin = 0;
    gSettings.redPen = 1;
    gSettings.reservedWord = 2;
    gSettings.margin = 0;
    gSettings.deviceFlags = 0;
    gSettings.jobFlags = 0;
    ToneLutReset();
    constexpr int curveInputs[TONE_POINTS] = {0, 64, 128, 192, 255};
    for (int i = 0; i < TONE_POINTS; ++i) gSettings.toneCurve[i] = static_cast<uint8_t>(ToneLutGet(curveInputs[i]));
    RebuildToneLut(gSettings.toneCurve);
    gSettings.deviceFlags |= DEV_HALFTONE_FILL;
    gSettings.jobFlags |= ModelRow(model).has600Dpi == 1 ? JOB_RES_600 : JOB_RES_400;
}

// A stored record may carry rows beyond its tables or a resolution that is
// none of the four; the plot would read tables outside their rows. Each
// such field falls back to its first row (paper size row 1, 600 dpi where
// the model has it); every other field stays as stored.
void RepairStoredIndexes(int modelRow) {
    const ModelInfo& model = ModelRow(modelRow);
    if (gSettings.paperSize < 1 || gSettings.paperSize > PaperSizeCount(modelRow)) gSettings.paperSize = 1;
    if (gSettings.paperType < 0 || gSettings.paperType >= PAPER_TYPE_ROWS) gSettings.paperType = 0;
    if (gSettings.finisherProgram < 0 || gSettings.finisherProgram >= FINISHER_PROGRAM_ROWS) gSettings.finisherProgram = 0;
    if (gSettings.finisherMargin < 0 || gSettings.finisherMargin >= FINISHER_MARGIN_ROWS) gSettings.finisherMargin = 0;
    if (gSettings.outputBin < 0 || gSettings.outputBin >= OUTPUT_BIN_ROWS) gSettings.outputBin = 0;
    switch (gSettings.jobFlags & JOB_RES_MASK) {
        case JOB_RES_600: case JOB_RES_400: case JOB_RES_300: case JOB_RES_200: break;
        default:
            gSettings.jobFlags = static_cast<uint16_t>((gSettings.jobFlags & ~JOB_RES_MASK) |
                                                       (model.has600Dpi == 1 ? JOB_RES_600 : JOB_RES_400));
    }
}

void SetLongSheet(bool longSheet) {
    if (longSheet) {
        gSettings.jobFlags |= JOB_LONG_SHEET;
    } else {
        gSettings.jobFlags &= static_cast<uint16_t>(~JOB_LONG_SHEET);
    }
}

void LimitCopies(int32_t limit) {
    if (gSettings.copies > limit) gSettings.copies = 1;
}

void KeepPaperRowWithin(int32_t rows) {
    if (gSettings.paperSize > rows || gSettings.paperSize < 1) gSettings.paperSize = 1;
}

void SetSettingsModel(int16_t model) { gSettings.model = model; }

void AdoptStoredSettings(const uint8_t block[SETTINGS_SIZE]) { gSettings = UnpackSettings(block); }

void ClearJobLabel() { gJobLabel[0] = '\0'; }
