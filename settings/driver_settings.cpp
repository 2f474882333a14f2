// The settings record, its stored 40-byte layout, and the job label.
#include "settings/driver_settings.h"

#include <cstring>

#include "base/bytes.h"

DriverSettings gSettings = {};
char gJobLabel[JOB_LABEL_MAX + 1] = {};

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
