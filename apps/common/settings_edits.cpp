// Edits of the stored settings record.
#include "apps/common/settings_edits.h"

#include <cstring>

#include "settings/driver_settings.h"
#include "apps/common/text_scan.h"

namespace {

// Turns option text and shorthand choices into SettingsEdit values, which are masked little-endian
// changes to a record. ParseSettingAssignment looks a name up in SettingsFields, parses its value
// and appends whole-field edits, while the flag shorthands touch just their own bits of a 2-byte
// word. ApplyEdits writes a list of edits into a record and RecordHolds tests one edit against it;
// both read the field through FieldOf.
const SettingsField* FindField(const std::string& name) {
    for (const SettingsField& f : SettingsFields)
        if (name == f.name) return &f;
    return nullptr;
}

// Four bytes need their own case because shifting a 32-bit value by 32 is undefined; a width of 2
// gives 0xFFFF.
uint32_t WidthMask(int width) { return width >= 4 ? 0xFFFFFFFFu : ((1u << (8 * width)) - 1u); }

// A whole-field assignment, truncated to the field's width.
SettingsEdit Assign(int offset, int width, int64_t value) {
    // The mask is also the clear set, so the old value is wholly replaced: 70000 in a 2-byte field
    // becomes 4464, and -1 becomes 0xFFFF.
    const uint32_t mask = WidthMask(width);
    return SettingsEdit{offset, width, mask, static_cast<uint32_t>(value) & mask};
}

// Bits of `set` must also be in `clear`, since applying the edit drops the rest.
SettingsEdit Bits(int offset, uint16_t clear, uint16_t set) { return SettingsEdit{offset, 2, clear, set}; }

bool ParseToneCurve(const SettingsField& field, const std::string& value, std::vector<SettingsEdit>& edits,
                    std::string& error) {
    // Levels collect here first, so a bad item or a wrong count leaves the caller's list
    // untouched.
    std::vector<SettingsEdit> points;
    size_t start = 0;
    for (;;) {
        const size_t comma = value.find(',', start);
        const std::string item = value.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
        int64_t level = 0;
        if (!ParseInteger(item, level)) {
            error = "--set: toneCurve '" + value + "' is not five comma-separated numbers";
            return false;
        }
        // The count so far is the byte offset: the third level goes to 34 + 2 = 36.
        points.push_back(Assign(field.offset + static_cast<int>(points.size()), 1, level));
        if (comma == std::string::npos) break;
        start = comma + 1;
    }
    if (points.size() != static_cast<size_t>(TONE_POINTS)) {
        error = "--set: toneCurve needs five levels, not " + std::to_string(points.size());
        return false;
    }
    edits.insert(edits.end(), points.begin(), points.end());
    return true;
}

}  // namespace

bool ParseSettingAssignment(const std::string& arg, std::vector<SettingsEdit>& edits, std::string& error) {
    const size_t eq = arg.find('=');
    if (eq == std::string::npos) {
        error = "--set: '" + arg + "' is not NAME=VALUE";
        return false;
    }
    const std::string name = arg.substr(0, eq);
    const std::string value = arg.substr(eq + 1);
    const SettingsField* field = FindField(name);
    if (field == nullptr) {
        error = "--set: unknown field '" + name + "'";
        return false;
    }
    // Five single bytes do not fit the one-integer edit below, so this field has its own parser.
    if (std::strcmp(field->name, "toneCurve") == 0) return ParseToneCurve(*field, value, edits, error);
    int64_t number = 0;
    if (!ParseInteger(value, number)) {
        error = "--set: " + name + " value '" + value + "' is not a number";
        return false;
    }
    edits.push_back(Assign(field->offset, field->width, number));
    return true;
}

SettingsEdit CopiesEdit(int64_t copies) { return Assign(SettingsOffset::copies, 4, copies); }

SettingsEdit LanguageEdit(bool ntrx) { return Bits(SettingsOffset::jobFlags, JOB_NTRX, ntrx ? JOB_NTRX : 0); }

SettingsEdit FillEdit(bool halftone) {
    return Bits(SettingsOffset::deviceFlags, DEV_HALFTONE_FILL, halftone ? DEV_HALFTONE_FILL : 0);
}

SettingsEdit EightBitEdit() { return Bits(SettingsOffset::deviceFlags, DEV_PE_EIGHT_BIT, DEV_PE_EIGHT_BIT); }

SettingsEdit ManualOutputEdit(bool manual) {
    return Bits(SettingsOffset::jobFlags, JOB_MANUAL_OUTPUT, manual ? JOB_MANUAL_OUTPUT : 0);
}

bool ResolutionEdit(int64_t dpi, SettingsEdit& edit) {
    uint16_t bit = 0;
    switch (dpi) {
        case 600: bit = JOB_RES_600; break;
        case 400: bit = JOB_RES_400; break;
        case 300: bit = JOB_RES_300; break;
        case 200: bit = JOB_RES_200; break;
        default: return false;
    }
    edit = Bits(SettingsOffset::jobFlags, JOB_RES_MASK, bit);
    return true;
}

namespace {

uint32_t FieldOf(const SettingsEdit& e, const uint8_t* record) {
    uint32_t v = 0;
    for (int i = 0; i < e.width; ++i) v |= static_cast<uint32_t>(record[e.offset + i]) << (8 * i);
    return v;
}

}  // namespace

bool RecordHolds(const SettingsEdit& e, const uint8_t record[SETTINGS_SIZE]) {
    // Bits outside the mask are ignored, so other flags in the same word do not affect the answer.
    return (FieldOf(e, record) & e.clear) == (e.set & e.clear);
}

void ApplyEdits(const std::vector<SettingsEdit>& edits, uint8_t record[SETTINGS_SIZE]) {
    for (const SettingsEdit& e : edits) {
        // The field is read afresh for each edit, so edits of different flags in one word add up,
        // and a later edit of the same bits wins.
        const uint32_t v = (FieldOf(e, record) & ~e.clear) | (e.set & e.clear);
        for (int i = 0; i < e.width; ++i) record[e.offset + i] = static_cast<uint8_t>(v >> (8 * i));
    }
}
