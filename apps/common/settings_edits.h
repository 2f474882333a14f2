// Edits of the stored 40-byte settings record, as the tools express them:
// "NAME=VALUE" assignments of single fields and the shorthands for the
// output language, the resolution and the fill mode. wfplot's --set and
// its shorthand options, and the CUPS filter's job options, all become
// edits here, so one option means the same record in both.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "base/host_contract.h"

// One field of the stored 40-byte settings record.
struct SettingsField {
    const char* name;  // the name an assignment takes and --configure prints
    int offset;        // byte offset in the record
    int width;         // bytes: 1, 2 or 4 (toneCurve: 5 single bytes)
    bool isSigned;     // printed as a signed number
    bool hex;          // printed in hexadecimal (bit sets)
};

// In record order.
constexpr std::array<SettingsField, 15> SettingsFields = {{
    {"copies", 0, 4, true, false},
    {"paperSize", 4, 4, true, false},
    {"customLength", 8, 4, true, false},
    {"paperType", 12, 2, true, false},
    {"finisherProgram", 14, 2, true, false},
    {"finisherMargin", 16, 2, true, false},
    {"outputBin", 18, 2, true, false},
    {"redPen", 20, 4, true, false},
    {"reservedWord", 24, 2, true, false},
    {"margin", 26, 2, true, false},
    {"deviceFlags", 28, 2, false, true},
    {"jobFlags", 30, 2, false, true},
    {"model", 32, 2, true, false},
    {"toneCurve", 34, 5, false, false},
    {"reservedByte", 39, 1, false, false},
}};

// An edit of one little-endian field: field := (field & ~clear) | set, on
// `width` bytes at `offset`.
struct SettingsEdit {
    int offset;
    int width;
    uint32_t clear;
    uint32_t set;
};

// "NAME=VALUE" for one field of SettingsFields (decimal or 0x hexadecimal,
// cut to the field's width), or "toneCurve=A,B,C,D,E" (five levels, each
// cut to a byte). Appends the edits; on an error appends nothing and
// returns false with one line in `error` naming the field or value.
bool ParseSettingAssignment(const std::string& assignment, std::vector<SettingsEdit>& edits,
                            std::string& error);

// The shorthands. CopiesEdit assigns the copies field (cut to 32 bits);
// LanguageEdit sets (ntrx) or clears JOB_NTRX; FillEdit sets (halftone) or
// clears DEV_HALFTONE_FILL; EightBitEdit sets DEV_PE_EIGHT_BIT.
SettingsEdit CopiesEdit(int64_t copies);
SettingsEdit LanguageEdit(bool ntrx);
SettingsEdit FillEdit(bool halftone);
SettingsEdit EightBitEdit();
// Sets (manual) or clears JOB_MANUAL_OUTPUT.
SettingsEdit ManualOutputEdit(bool manual);
// The JOB_RES_* bit of 600, 400, 300 or 200 dpi, replacing the others;
// false for any other value (and no edit).
bool ResolutionEdit(int64_t dpi, SettingsEdit& edit);

// True when the record already holds what the edit sets (its field, under
// the edit's mask, equals the edit's value): how a record reads back
// through the same edits that made it.
bool RecordHolds(const SettingsEdit& edit, const uint8_t record[SETTINGS_SIZE]);

// Applies the edits, in order, to a stored record.
void ApplyEdits(const std::vector<SettingsEdit>& edits, uint8_t record[SETTINGS_SIZE]);
