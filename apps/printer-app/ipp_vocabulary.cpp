// The IPP names of the driver's rows and values.
#include "apps/printer-app/ipp_vocabulary.h"

#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include <cups/cups.h>

#include "settings/driver_settings.h"
#include "apps/common/settings_edits.h"

namespace {

constexpr int TONE_POINT_COUNT = 5;
// The position in this list is also the offset of the level's byte from toneCurve in the settings
// record, and the numbers become part of the option names ("wfdrv-tone-64", "WfTone64"). Changing
// the order or a value therefore changes which byte is read or what the options are called.
constexpr int TONE_INPUTS[TONE_POINT_COUNT] = {0, 64, 128, 192, 255};
constexpr int TONE_LEVEL_MAX = 255;

// The PWG names of the fixed paper rows, by row (slot 0 is no row). Rows 3,
// 4, 5, 11, 12 and 13 are up to 1 mm smaller than the standard sheet they
// are named after; the "Sp." rows have no standard name.
constexpr std::array<const char*, 23> FixedRowNames = {
    "",                     // no row 0
    "na_arch-e_36x48in",    // 1 E-arch
    "na_arch-d_24x36in",    // 2 D-arch
    "na_arch-c_18x24in",    // 3 C-arch
    "na_arch-b_12x18in",    // 4 B-arch
    "na_arch-a_9x12in",     // 5 A-arch
    "na_e_34x44in",         // 6 E-ANSI
    "na_d_22x34in",         // 7 D-ANSI
    "na_c_17x22in",         // 8 C-ANSI
    "na_ledger_11x17in",    // 9 B-ANSI
    "na_letter_8.5x11in",   // 10 A-ANSI
    "iso_a0_841x1189mm",    // 11
    "iso_a1_594x841mm",     // 12
    "iso_a2_420x594mm",     // 13
    "iso_a3_297x420mm",     // 14
    "iso_a4_210x297mm",     // 15
    "om_sp-a0_880x1230mm",  // 16 Sp. A0 880 x 1230
    "om_sp-a1_625x880mm",   // 17 Sp. A1 625 x 880
    "om_sp-a1_620x871mm",   // 18 Sp. A1 620 x 871
    "om_sp-a2_440x625mm",   // 19 Sp. A2 440 x 625
    "om_sp-a2_435x620mm",   // 20 Sp. A2 435 x 620
    "om_sp-a3_312x440mm",   // 21 Sp. A3 312 x 440
    "om_sp-a3_310x435mm",   // 22 Sp. A3 310 x 435
};

// media-type keywords of the paper-type rows: quality paper, film, the
// printer's own setting, transparencies.
constexpr std::array<const char*, 4> MediaTypeNames = {"stationery-fine", "film", "auto", "transparency"};

// output-bin keywords of the output-bin rows: any bin, the fan-fold
// stacker, bins 1 to 13.
constexpr std::array<const char*, 15> OutputBinNames = {
    "auto",   "stacker-1", "tray-1",  "tray-2",  "tray-3",  "tray-4",  "tray-5", "tray-6",
    "tray-7", "tray-8",    "tray-9",  "tray-10", "tray-11", "tray-12", "tray-13",
};

// Rounds to the nearest unit, since a product just below a whole number would lose one unit if it
// were truncated: 8.5 inches give 21590.
int Hmm(double inches) { return static_cast<int>(std::lround(inches * HMM_PER_INCH)); }

// "215.9" for 21590 hundredths of a millimetre.
std::string MmText(int hmm) {
    char text[32];
    // Two decimals are written even for whole millimetres, so that the trimming of zeros stops at
    // the point: 100 becomes "1.00", then "1.", then "1". Without them the zeros of a whole number
    // such as 420 would be trimmed as well.
    std::snprintf(text, sizeof text, "%.2f", hmm / 100.0);
    std::string s = text;
    while (s.back() == '0') s.pop_back();
    if (s.back() == '.') s.pop_back();
    return s;
}

// The position of a keyword in its table is the row number, so the order of the tables must stay
// that of the driver's rows. The match is exact.
template <size_t N>
int RowOf(const std::array<const char*, N>& names, const std::string& keyword) {
    for (size_t i = 0; i < N; ++i)
        if (keyword == names[i]) return static_cast<int>(i);
    return -1;
}

// The list is built once and kept, so the returned pointer stays valid for later callers.
const JobOption* PageModuleOption(const std::string& keyword) {
    static const std::vector<JobOption> options = JobOptions();
    for (const JobOption& o : options)
        if (o.keyword == keyword) return &o;
    return nullptr;
}

}  // namespace

std::string PwgNameOfRow(int row) {
    if (row < 1 || row >= static_cast<int>(FixedRowNames.size())) return std::string();
    return FixedRowNames[static_cast<size_t>(row)];
}

// Builds a new list from the catalog on each call, with inches and millimetres turned into
// hundredths of a millimetre. RollBounds and IsPrinterSize both go through it, so all sizes come
// from the same conversion.
std::vector<IppPaper> IppPapers() {
    std::vector<IppPaper> out;
    for (const CatalogPaper& p : CatalogPapers()) {
        IppPaper paper;
        paper.row = p.row;
        paper.isRoll = p.isCustom;
        paper.widthHmm = Hmm(p.widthInches);
        paper.label = p.name;
        if (p.isCustom) {
            paper.maxLengthHmm = p.maxLengthMm * 100;
        } else {
            // The name goes by the row number the catalog gives, not by the position in the list,
            // so a table with missing rows still gets the right names.
            paper.pwgName = PwgNameOfRow(p.row);
            paper.lengthHmm = Hmm(p.lengthInches);
        }
        out.push_back(paper);
    }
    return out;
}

namespace {
// The narrowest and widest roll and the longest custom length.
bool RollBounds(int& minWidth, int& maxWidth, int& maxLength) {
    // A minWidth of 0 means that no roll has been seen yet, so the first roll sets it whatever its
    // width. Rolls of 61000 and 91400 give 61000 and 91400; the longest length may come from a
    // different roll than the widest width.
    minWidth = 0, maxWidth = 0, maxLength = 0;
    for (const IppPaper& p : IppPapers()) {
        if (!p.isRoll) continue;
        if (minWidth == 0 || p.widthHmm < minWidth) minWidth = p.widthHmm;
        if (p.widthHmm > maxWidth) maxWidth = p.widthHmm;
        if (p.maxLengthHmm > maxLength) maxLength = p.maxLengthHmm;
    }
    return maxWidth > 0;
}
}  // namespace

std::string RollMinName() {
    int minWidth, maxWidth, maxLength;
    if (!RollBounds(minWidth, maxWidth, maxLength)) return std::string();
    // With a narrowest roll of 29700 this gives "roll_min_297x1mm", as ROLL_MIN_LENGTH_HMM is 100.
    return "roll_min_" + MmText(minWidth) + "x" + MmText(ROLL_MIN_LENGTH_HMM) + "mm";
}

std::string RollMaxName() {
    int minWidth, maxWidth, maxLength;
    if (!RollBounds(minWidth, maxWidth, maxLength)) return std::string();
    return "roll_max_" + MmText(maxWidth) + "x" + MmText(maxLength) + "mm";
}

// Width and length are not swapped: 29700 x 21000 does not match the A4 sheet, though it passes
// when a roll is 297 mm wide. For A4, 21050 x 29650 is still accepted and 21051 x 29700 is not.
bool IsPrinterSize(int width, int length) {
    constexpr int SLACK_HMM = 50;
    for (const IppPaper& p : IppPapers()) {
        if (p.isRoll) {
            // The lower limit of the length has no slack, so 99 is refused and 100 accepted; the
            // upper limit allows 50 more than the longest custom length.
            if (std::abs(p.widthHmm - width) <= SLACK_HMM && length >= ROLL_MIN_LENGTH_HMM &&
                length <= p.maxLengthHmm + SLACK_HMM)
                return true;
        } else if (pwg_media_t* named = pwgMediaForPWG(p.pwgName.c_str())) {
            // A fixed sheet as its PWG name gives it (the row may be up to
            // 1 mm smaller).
            if (std::abs(named->width - width) <= SLACK_HMM && std::abs(named->length - length) <= SLACK_HMM)
                return true;
        }
    }
    return false;
}

bool IsPrinterMedia(const std::string& keyword) {
    // The size decides, not the name: pwgMediaForPWG also reads the dimensions out of
    // self-describing names, so "custom_x_210x297mm" counts as A4. For such names it reuses
    // storage of its own, and IsPrinterSize calls it again, so the numbers are passed by value and
    // `pwg` must not be read after that call.
    pwg_media_t* pwg = pwgMediaForPWG(keyword.c_str());
    return pwg != nullptr && IsPrinterSize(pwg->width, pwg->length);
}

// Row 0 is a real row here and in OutputBinOfRow, unlike in the paper table, where PwgNameOfRow
// rejects it.
std::string MediaTypeOfRow(int row) {
    if (row < 0 || row >= static_cast<int>(MediaTypeNames.size())) return std::string();
    return MediaTypeNames[static_cast<size_t>(row)];
}

std::string OutputBinOfRow(int row) {
    if (row < 0 || row >= static_cast<int>(OutputBinNames.size())) return std::string();
    return OutputBinNames[static_cast<size_t>(row)];
}

// The inverse of MediaTypeOfRow. "auto" occurs in both keyword tables with different rows: 2 as a
// media type, 0 as an output bin.
int RowOfMediaType(const std::string& keyword) { return RowOf(MediaTypeNames, keyword); }
int RowOfOutputBin(const std::string& keyword) { return RowOf(OutputBinNames, keyword); }

// The position among the option's choices is the row. The kind is checked because only for Row
// options does that position stand for a row of a driver table.
std::string RowChoiceOf(const std::string& ppdKeyword, int row) {
    const JobOption* o = PageModuleOption(ppdKeyword);
    if (o == nullptr || o->kind != OptionKind::Row || row < 0 || row >= static_cast<int>(o->choices.size()))
        return std::string();
    return o->choices[static_cast<size_t>(row)].keyword;
}

std::string IppKeyword(const std::string& choice) {
    std::string out;
    for (size_t i = 0; i < choice.size(); ++i) {
        const char c = choice[i];
        if (c == '_' || c == ' ') {
            // A run of blanks and underscores gives one hyphen, and none at the start: "A_ B"
            // becomes "a-b".
            if (!out.empty() && out.back() != '-') out += '-';
        } else if (c >= 'A' && c <= 'Z') {
            // A word starts at a capital after a small letter or a digit.
            const char before = i > 0 ? choice[i - 1] : '\0';
            // Looks at the character before it in the source, not in the output. In "UseProgram"
            // the P follows an "e" and gets a hyphen; in "NTRX" each capital follows another
            // capital or nothing, so none is added.
            if ((before >= 'a' && before <= 'z') || (before >= '0' && before <= '9')) out += '-';
            out += static_cast<char>(c - 'A' + 'a');
        } else {
            out += c;
        }
    }
    return out;
}

// `keywords` and `choices` run in parallel: VendorChoice and VendorDefault translate between them
// by index, so both must be filled, replaced or cleared together. The switch then sets the name
// and kind for each option it keeps.
std::vector<VendorOption> VendorOptions() {
    std::vector<VendorOption> out;
    for (const JobOption& o : JobOptions()) {
        VendorOption v;
        v.ppdKeyword = o.keyword;
        v.text = o.text;
        v.italianText = o.italian;
        for (const Choice& c : o.choices) {
            v.keywords.push_back(IppKeyword(c.keyword));
            v.choices.push_back(c.keyword);
            v.texts.push_back(c.text);
            v.italian.push_back(c.italian);
        }
        switch (o.kind) {
            case OptionKind::Language: v.name = "wfdrv-language", v.kind = VendorKind::Keyword; break;
            case OptionKind::Fill: v.name = "wfdrv-fill", v.kind = VendorKind::Keyword; break;
            case OptionKind::ManualOutput:
                v.name = "wfdrv-manual-output", v.kind = VendorKind::Boolean;
                // Replaces the keywords derived from the page module's choices with the words IPP
                // text uses for a boolean, in the same order as the choices below.
                v.keywords = {"false", "true"};
                v.choices = {"False", "True"};
                break;
            case OptionKind::Number:
                // `upper` is itself allowed, hence the count less one: 11 values give 0 to 10. The
                // lists are cleared since a range is checked by its bounds.
                v.name = "wfdrv-margin", v.kind = VendorKind::Range, v.lower = 0, v.upper = o.count - 1;
                v.keywords.clear(), v.choices.clear(), v.texts.clear(), v.italian.clear();
                break;
            case OptionKind::Row:
                // media-type and output-bin are IPP's own attributes.
                if (o.keyword == "WfFinisherProgram") v.name = "wfdrv-finisher-program";
                else if (o.keyword == "WfFinisherMargin") v.name = "wfdrv-finisher-margin";
                else continue;
                v.kind = VendorKind::Keyword;
                break;
            case OptionKind::ToneCurve:
                // The curve's five levels, each an option of its own.
                for (int point = 0; point < TONE_POINT_COUNT; ++point) {
                    VendorOption level;
                    level.name = "wfdrv-tone-" + std::to_string(TONE_INPUTS[point]);
                    level.ppdKeyword = "WfTone" + std::to_string(TONE_INPUTS[point]);
                    level.kind = VendorKind::Range;
                    level.lower = 0, level.upper = TONE_LEVEL_MAX;
                    level.tonePoint = point;
                    level.text = o.text + ": output for level " + std::to_string(TONE_INPUTS[point]);
                    level.italianText = o.italian + ": uscita per il livello " + std::to_string(TONE_INPUTS[point]);
                    out.push_back(level);
                }
                // This `continue`, like the one for the other rows above, goes on with the next
                // option of the outer loop and skips the push_back, so the curve appears only as
                // its levels.
                continue;
        }
        out.push_back(v);
    }
    return out;
}

std::string VendorDefault(const VendorOption& option, const uint8_t record[SETTINGS_SIZE]) {
    // A tone level is read straight from its byte in the record, before any lookup, because its
    // ppdKeyword was made up in VendorOptions from the input number. Point 2, the level for input
    // 128, is the third byte of the curve.
    if (option.tonePoint >= 0)
        return std::to_string(record[SettingsOffset::toneCurve + static_cast<size_t>(option.tonePoint)]);
    const JobOption* o = PageModuleOption(option.ppdKeyword);
    if (o == nullptr) return std::string();
    const std::string choice = ChoiceOfRecord(*o, record);
    if (option.kind == VendorKind::Range) return choice;
    for (size_t i = 0; i < option.choices.size(); ++i)
        if (option.choices[i] == choice) return option.keywords[i];
    // A stored choice that matches none of the option's choices falls back to the first keyword.
    return option.keywords.empty() ? std::string() : option.keywords.front();
}

// `choice` is written only on success and `error` only on failure. The error must keep its
// "name=value: " start, since VendorDefaultOffered cuts it off at the first ": ".
bool VendorChoice(const VendorOption& option, const std::string& value, std::string& choice, std::string& error) {
    if (option.kind == VendorKind::Range) {
        // At most six digits keep atoi far from overflow. A sign, a blank or empty text is refused
        // here, before the bounds are compared.
        bool digits = !value.empty() && value.size() <= 6;
        for (char c : value) digits = digits && c >= '0' && c <= '9';
        const int n = digits ? std::atoi(value.c_str()) : -1;
        if (!digits || n < option.lower || n > option.upper) {
            error = option.name + "=" + value + ": the value is " + std::to_string(option.lower) + " to " +
                    std::to_string(option.upper);
            return false;
        }
        // Writes the number anew, so leading zeros are dropped: "007" is passed on as "7".
        choice = std::to_string(n);
        return true;
    }
    // The comparison is case-sensitive and made against the IPP keywords: "ntrx" is taken, while
    // the page module's own "NTRX" is refused.
    for (size_t i = 0; i < option.keywords.size(); ++i)
        if (option.keywords[i] == value) return choice = option.choices[i], true;
    error = option.name + "=" + value + ": the choices are";
    for (const std::string& k : option.keywords) error += " " + k;
    return false;
}

std::vector<int> PrinterResolutions() {
    std::vector<int> out = {200, 300, 400};
    // Added at the end so that the list stays in ascending order.
    if (CatalogModelInfo().has600Dpi) out.push_back(600);
    return out;
}
