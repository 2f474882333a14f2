// The IPP names of the driver's rows and values.
#include "apps/printer-app/ipp_vocabulary.h"

#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "apps/common/settings_edits.h"

namespace {

constexpr double MM_PER_INCH = 25.4;
constexpr double POINTS_PER_INCH = 72.0;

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

int Hmm(double inches) { return static_cast<int>(std::lround(inches * HMM_PER_INCH)); }

// "215.9" for 21590 hundredths of a millimetre.
std::string MmText(int hmm) {
    char text[32];
    std::snprintf(text, sizeof text, "%.2f", hmm / 100.0);
    std::string s = text;
    while (s.back() == '0') s.pop_back();
    if (s.back() == '.') s.pop_back();
    return s;
}

std::string SizeText(int widthHmm, int lengthHmm) {
    return MmText(widthHmm) + " x " + MmText(lengthHmm) + " mm";
}

template <size_t N>
int RowOf(const std::array<const char*, N>& names, const std::string& keyword) {
    for (size_t i = 0; i < N; ++i)
        if (keyword == names[i]) return static_cast<int>(i);
    return -1;
}

const JobOption* PageModuleOption(const std::string& keyword) {
    static const std::vector<JobOption> options = JobOptions();
    for (const JobOption& o : options)
        if (o.keyword == keyword) return &o;
    return nullptr;
}

// Keyword options whose IPP values are "<stem>-<row>".
VendorOption RowOption(const std::string& name, const JobOption& o, const std::string& stem) {
    VendorOption v{name, o.keyword, VendorKind::Keyword, {}, {}, 0, 0};
    for (const Choice& c : OptionChoices(o)) {
        v.keywords.push_back(stem + "-" + c.keyword.substr(o.prefix.size()));
        v.choices.push_back(c.keyword);
    }
    return v;
}

}  // namespace

std::string PwgNameOfRow(int row) {
    if (row < 1 || row >= static_cast<int>(FixedRowNames.size())) return std::string();
    return FixedRowNames[static_cast<size_t>(row)];
}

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
    return "roll_min_" + MmText(minWidth) + "x" + MmText(ROLL_MIN_LENGTH_HMM) + "mm";
}

std::string RollMaxName() {
    int minWidth, maxWidth, maxLength;
    if (!RollBounds(minWidth, maxWidth, maxLength)) return std::string();
    return "roll_max_" + MmText(maxWidth) + "x" + MmText(maxLength) + "mm";
}

bool ChoosePaper(const std::vector<IppPaper>& papers, const std::string& name, int widthHmm, int lengthHmm,
                 PaperChoice& choice, std::string& error) {
    choice = PaperChoice{};
    if (!name.empty()) {
        for (const IppPaper& p : papers)
            if (!p.isRoll && p.pwgName == name) return choice.paper = &p, true;
    }
    for (const IppPaper& p : papers)
        if (!p.isRoll && std::abs(p.widthHmm - widthHmm) <= SHEET_TOLERANCE_HMM &&
            std::abs(p.lengthHmm - lengthHmm) <= SHEET_TOLERANCE_HMM)
            return choice.paper = &p, true;
    for (const IppPaper& p : papers) {
        if (!p.isRoll || std::abs(p.widthHmm - widthHmm) > ROLL_WIDTH_TOLERANCE_HMM) continue;
        const int mm = static_cast<int>(std::lround(lengthHmm / 100.0));
        if (mm < 1 || mm * 100 > p.maxLengthHmm) {
            error = "the length of the page, " + SizeText(widthHmm, lengthHmm) + ", is outside the roll's 1.." +
                    std::to_string(p.maxLengthHmm / 100) + " mm";
            return false;
        }
        choice.paper = &p;
        choice.customLengthMm = mm;
        return true;
    }
    error = "the page size " + (name.empty() ? std::string() : name + ", ") + SizeText(widthHmm, lengthHmm) +
            ", is in none of the printer's paper sizes and has the width of none of its rolls";
    return false;
}

PageFacts FactsOfChoice(const PaperChoice& choice, int dpi) {
    PageFacts f;
    for (const CatalogPaper& p : CatalogPapers()) {
        if (p.row != choice.paper->row) continue;
        f.sizeName = p.isCustom ? std::string() : PaperKeyword(p);
        f.widthPoints = p.widthInches * POINTS_PER_INCH;
        f.lengthPoints = p.isCustom ? choice.customLengthMm / MM_PER_INCH * POINTS_PER_INCH
                                    : p.lengthInches * POINTS_PER_INCH;
    }
    f.dpiX = f.dpiY = dpi;
    return f;
}

std::string MediaTypeOfRow(int row) {
    if (row < 0 || row >= static_cast<int>(MediaTypeNames.size())) return std::string();
    return MediaTypeNames[static_cast<size_t>(row)];
}

std::string OutputBinOfRow(int row) {
    if (row < 0 || row >= static_cast<int>(OutputBinNames.size())) return std::string();
    return OutputBinNames[static_cast<size_t>(row)];
}

int RowOfMediaType(const std::string& keyword) { return RowOf(MediaTypeNames, keyword); }
int RowOfOutputBin(const std::string& keyword) { return RowOf(OutputBinNames, keyword); }

std::vector<VendorOption> VendorOptions() {
    std::vector<VendorOption> out;
    for (const JobOption& o : JobOptions()) {
        switch (o.kind) {
            case OptionKind::Language:
                out.push_back({"wfdrv-language", o.keyword, VendorKind::Keyword, {"rtl", "ntrx"}, {"RTL", "NTRX"}, 0, 0});
                break;
            case OptionKind::Fill:
                out.push_back({"wfdrv-fill", o.keyword, VendorKind::Keyword, {"halftone", "solid"},
                               {"Halftone", "Solid"}, 0, 0});
                break;
            case OptionKind::ManualOutput:
                out.push_back({"wfdrv-manual-output", o.keyword, VendorKind::Boolean, {"false", "true"},
                               {"False", "True"}, 0, 0});
                break;
            case OptionKind::Number:
                out.push_back({"wfdrv-margin", o.keyword, VendorKind::Range, {}, {}, 0, o.count - 1});
                break;
            case OptionKind::ToneLevel:
                out.push_back({"wfdrv-tone-" + o.keyword.substr(6), o.keyword, VendorKind::Range, {}, {}, 0,
                               o.count - 1});
                break;
            case OptionKind::Row:
                // media-type and output-bin are IPP's own attributes.
                if (o.keyword == "WfFinisherProgram") out.push_back(RowOption("wfdrv-finisher-program", o, "program"));
                if (o.keyword == "WfFinisherMargin") out.push_back(RowOption("wfdrv-finisher-margin", o, "margin"));
                break;
        }
    }
    return out;
}

std::string VendorDefault(const VendorOption& option, const uint8_t record[SETTINGS_SIZE]) {
    const JobOption* o = PageModuleOption(option.ppdKeyword);
    if (o == nullptr) return std::string();
    const std::string choice = ChoiceOfRecord(*o, record);
    if (option.kind == VendorKind::Range) return choice;
    for (size_t i = 0; i < option.choices.size(); ++i)
        if (option.choices[i] == choice) return option.keywords[i];
    return option.keywords.empty() ? std::string() : option.keywords.front();
}

bool VendorChoice(const VendorOption& option, const std::string& value, std::string& choice, std::string& error) {
    if (option.kind == VendorKind::Range) {
        bool digits = !value.empty() && value.size() <= 6;
        for (char c : value) digits = digits && c >= '0' && c <= '9';
        const int n = digits ? std::atoi(value.c_str()) : -1;
        if (!digits || n < option.lower || n > option.upper) {
            error = option.name + "=" + value + ": the value is " + std::to_string(option.lower) + " to " +
                    std::to_string(option.upper);
            return false;
        }
        choice = std::to_string(n);
        return true;
    }
    for (size_t i = 0; i < option.keywords.size(); ++i)
        if (option.keywords[i] == value) return choice = option.choices[i], true;
    error = option.name + "=" + value + ": the choices are";
    for (const std::string& k : option.keywords) error += " " + k;
    return false;
}

std::vector<int> PrinterResolutions() {
    std::vector<int> out = {200, 300, 400};
    if (CatalogModelInfo().has600Dpi) out.push_back(600);
    return out;
}

int PlotResolution(int dpi, bool ntrx) {
    bool offered = false;
    for (int r : PrinterResolutions()) offered = offered || r == dpi;
    if (!offered) return 0;
    if (ntrx && (dpi == 600 || dpi == 300)) return 400;
    return dpi;
}
