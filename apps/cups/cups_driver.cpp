// The CUPS driver's vocabulary and the translation of a job's options.
#include "apps/cups/cups_driver.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

namespace {

constexpr double POINTS_PER_INCH = 72.0;
constexpr double MM_PER_INCH = 25.4;
constexpr double WIDTH_TOLERANCE_POINTS = 1.0;  // a custom page's width against a row's
constexpr int MARGIN_MAX_MM = 10;
constexpr int TONE_LEVELS = 256;
constexpr int TONE_INPUTS[5] = {0, 64, 128, 192, 255};

const SettingsField* Field(const std::string& name) {
    for (const SettingsField& f : SettingsFields)
        if (name == f.name) return &f;
    return nullptr;
}

uint32_t FieldValue(const uint8_t* record, const SettingsField& f) {
    uint32_t v = 0;
    for (int i = 0; i < (f.width > 4 ? 1 : f.width); ++i) v |= static_cast<uint32_t>(record[f.offset + i]) << (8 * i);
    return v;
}

// A whole decimal number within 0..max (no sign, no blanks).
bool SmallNumber(const std::string& text, int max, int& value) {
    if (text.empty() || text.size() > 6) return false;
    for (char c : text)
        if (c < '0' || c > '9') return false;
    value = std::atoi(text.c_str());
    return value <= max;
}

bool IsTrue(const std::string& v) { return v == "True" || v == "true" || v == "yes" || v == "on" || v == "1"; }
bool IsFalse(const std::string& v) { return v == "False" || v == "false" || v == "no" || v == "off" || v == "0"; }

bool Assign(const std::string& assignment, std::vector<SettingsEdit>& edits, std::string& error) {
    return ParseSettingAssignment(assignment, edits, error);
}

// The paper row and custom length of a page.
bool FindPaper(const PageFacts& page, PageSettings& out, std::string& error) {
    const std::vector<CatalogPaper> papers = CatalogPapers();
    const CatalogPaper* row = nullptr;
    for (const CatalogPaper& p : papers)
        if (!page.sizeName.empty() && PaperKeyword(p) == page.sizeName) row = &p;
    const double widthInches = page.widthPoints / POINTS_PER_INCH;
    const double lengthInches = page.lengthPoints / POINTS_PER_INCH;
    if (row == nullptr) {
        // A custom size: the custom row of this width.
        for (const CatalogPaper& p : papers)
            if (p.isCustom && std::fabs(p.widthInches * POINTS_PER_INCH - page.widthPoints) <= WIDTH_TOLERANCE_POINTS)
                row = &p;
    }
    char size[80];
    std::snprintf(size, sizeof size, "%.1f x %.1f mm", widthInches * MM_PER_INCH, lengthInches * MM_PER_INCH);
    if (row == nullptr) {
        error = "the paper size " + (page.sizeName.empty() ? std::string() : page.sizeName + ", ") + size +
                ", is not in the printer's paper table (a custom length needs the width of a roll: "
                "see the PageSize list)";
        return false;
    }
    out.paperRow = row->row;
    out.widthInches = row->widthInches;
    out.lengthInches = row->lengthInches;
    if (row->isCustom) {
        const long mm = std::lround(lengthInches * MM_PER_INCH);
        if (mm < 1 || mm > row->maxLengthMm) {
            error = std::string("the custom length of ") + size + " is outside 1.." +
                    std::to_string(row->maxLengthMm) + " mm";
            return false;
        }
        out.customLengthMm = static_cast<int>(mm);
        out.lengthInches = mm / MM_PER_INCH;
    }
    return true;
}

bool Resolution(const PageFacts& page, PageSettings& out, std::string& error) {
    if (page.dpiX != page.dpiY) {
        error = "the page's resolution " + std::to_string(page.dpiX) + "x" + std::to_string(page.dpiY) +
                " dpi is not square";
        return false;
    }
    SettingsEdit edit{};
    if (!ResolutionEdit(page.dpiX, edit)) {
        error = "the resolution " + std::to_string(page.dpiX) + " dpi is not 600, 400, 300 or 200";
        return false;
    }
    if (out.ntrx && page.dpiX != 400 && page.dpiX != 200) {
        error = "NTRX+MMR output offers 400 and 200 dpi only, not " + std::to_string(page.dpiX) + " dpi";
        return false;
    }
    out.dpi = page.dpiX;
    out.edits.push_back(edit);
    return true;
}

std::string Trim(const std::string& s) {
    size_t a = 0, b = s.size();
    while (a < b && (s[a] == ' ' || s[a] == '\t')) ++a;
    while (b > a && (s[b - 1] == ' ' || s[b - 1] == '\t' || s[b - 1] == '\r')) --b;
    return s.substr(a, b - a);
}

}  // namespace

std::string PaperKeyword(const CatalogPaper& paper) {
    std::string name = paper.name;
    const std::string prefix = "Formato pers. largh. ";
    std::string keyword;
    if (paper.isCustom && name.compare(0, prefix.size(), prefix) == 0) {
        name = name.substr(prefix.size());
        keyword = "Pers_";
    }
    const size_t paren = name.find('(');
    if (paren != std::string::npos) name = name.substr(0, paren);
    std::string word;
    for (size_t i = 0; i < name.size(); ++i) {
        const char c = name[i];
        if (c == ' ') {
            // "880 x 1230" becomes "880x1230"; other blanks an underscore.
            const bool aroundX = (i + 1 < name.size() && name[i + 1] == 'x') || (i > 0 && name[i - 1] == 'x');
            if (!aroundX && !word.empty() && word.back() != '_' && word.back() != '.') word += '_';
            continue;
        }
        if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' || c == '-')
            word += c;
    }
    while (!word.empty() && word.back() == '_') word.pop_back();
    return keyword + word;
}

std::vector<JobOption> JobOptions() {
    std::vector<JobOption> o;
    o.push_back({"WfLanguage", "Linguaggio di uscita", OptionKind::Language, "", "", 2, 0, {}});
    o.push_back({"WfFill", "Riempimento", OptionKind::Fill, "", "", 2, 0, {}});
    const CatalogModel model = CatalogModelInfo();
    if (model.hasPaperType) {
        const auto labels = CatalogPaperTypes();
        o.push_back({"MediaType", "Tipo di carta", OptionKind::Row, "paperType", "Type",
                     static_cast<int>(labels.size()), 0, labels});
    }
    if (model.hasFinisher) {
        auto labels = CatalogFinisherPrograms();
        o.push_back({"WfFinisherProgram", "Programma piegatrice", OptionKind::Row, "finisherProgram", "Prog",
                     static_cast<int>(labels.size()), 0, labels});
        labels = CatalogFinisherMargins();
        o.push_back({"WfFinisherMargin", "Margini piegatrice", OptionKind::Row, "finisherMargin", "Margin",
                     static_cast<int>(labels.size()), 0, labels});
        labels = CatalogOutputBins();
        o.push_back({"WfOutputBin", "Scomparto di uscita", OptionKind::Row, "outputBin", "Bin",
                     static_cast<int>(labels.size()), 0, labels});
    }
    if (model.hasManualOutput)
        o.push_back({"WfManualOutput", "Uscita manuale", OptionKind::ManualOutput, "", "", 2, 0, {}});
    o.push_back({"WfMargin", "Margine (mm)", OptionKind::Number, "margin", "", MARGIN_MAX_MM + 1, 0, {}});
    for (int i = 0; i < 5; ++i)
        o.push_back({"WfTone" + std::to_string(TONE_INPUTS[i]),
                     "Curva dei toni: uscita per il livello " + std::to_string(TONE_INPUTS[i]),
                     OptionKind::ToneLevel, "toneCurve", "", TONE_LEVELS, i, {}});
    return o;
}

std::vector<Choice> OptionChoices(const JobOption& option) {
    std::vector<Choice> c;
    switch (option.kind) {
        case OptionKind::Language: c = {{"RTL", "RTL/GL2"}, {"NTRX", "NTRX+MMR"}}; break;
        case OptionKind::Fill: c = {{"Halftone", "Riempimento mezzitoni"}, {"Solid", "Riempimento tinta unita"}}; break;
        case OptionKind::ManualOutput: c = {{"False", "No"}, {"True", "S\xEC"}}; break;
        case OptionKind::Row:
            for (int i = 0; i < option.count; ++i)
                c.push_back({option.prefix + std::to_string(i), option.rowLabels[static_cast<size_t>(i)]});
            break;
        case OptionKind::Number:
        case OptionKind::ToneLevel:
            for (int i = 0; i < option.count; ++i) c.push_back({std::to_string(i), std::to_string(i)});
            break;
    }
    return c;
}

std::string ChoiceOfRecord(const JobOption& option, const uint8_t record[SETTINGS_SIZE]) {
    switch (option.kind) {
        case OptionKind::Language: return RecordHolds(LanguageEdit(true), record) ? "NTRX" : "RTL";
        case OptionKind::Fill: return RecordHolds(FillEdit(true), record) ? "Halftone" : "Solid";
        case OptionKind::ManualOutput: return RecordHolds(ManualOutputEdit(true), record) ? "True" : "False";
        case OptionKind::Row: {
            const uint32_t v = FieldValue(record, *Field(option.field));
            return option.prefix + std::to_string(v < static_cast<uint32_t>(option.count) ? v : 0);
        }
        case OptionKind::Number: {
            const uint32_t v = FieldValue(record, *Field(option.field));
            return std::to_string(v < static_cast<uint32_t>(option.count) ? v : 0);
        }
        case OptionKind::ToneLevel: return std::to_string(record[Field("toneCurve")->offset + option.tonePoint]);
    }
    return std::string();
}

bool PageToSettings(const OptionValues& values, const PageFacts& page, int copies,
                    const uint8_t defaults[SETTINGS_SIZE], PageSettings& out, std::string& error) {
    out = PageSettings{};
    if (!FindPaper(page, out, error)) return false;
    std::vector<SettingsEdit>& edits = out.edits;
    if (!Assign("paperSize=" + std::to_string(out.paperRow), edits, error)) return false;
    if (out.customLengthMm > 0 && !Assign("customLength=" + std::to_string(out.customLengthMm), edits, error))
        return false;
    edits.push_back(CopiesEdit(copies));
    out.ntrx = RecordHolds(LanguageEdit(true), defaults);

    int tone[5];
    for (int i = 0; i < 5; ++i) tone[i] = defaults[Field("toneCurve")->offset + i];
    out.marginMm = static_cast<int>(FieldValue(defaults, *Field("margin")));
    for (const JobOption& option : JobOptions()) {
        auto it = values.find(option.keyword);
        if (it == values.end()) continue;
        const std::string& v = it->second;
        const std::string bad = option.keyword + "=" + v + ": ";
        int n = 0;
        switch (option.kind) {
            case OptionKind::Language:
                if (v != "RTL" && v != "NTRX") return error = bad + "the output language is RTL or NTRX", false;
                out.ntrx = v == "NTRX";
                edits.push_back(LanguageEdit(out.ntrx));
                break;
            case OptionKind::Fill:
                if (v != "Halftone" && v != "Solid") return error = bad + "the fill is Halftone or Solid", false;
                edits.push_back(FillEdit(v == "Halftone"));
                break;
            case OptionKind::ManualOutput:
                if (!IsTrue(v) && !IsFalse(v)) return error = bad + "manual output is True or False", false;
                edits.push_back(ManualOutputEdit(IsTrue(v)));
                break;
            case OptionKind::Row:
                if (v.compare(0, option.prefix.size(), option.prefix) != 0 ||
                    !SmallNumber(v.substr(option.prefix.size()), option.count - 1, n))
                    return error = bad + "the choices are " + option.prefix + "0 to " + option.prefix +
                                   std::to_string(option.count - 1),
                           false;
                if (!Assign(option.field + "=" + std::to_string(n), edits, error)) return false;
                break;
            case OptionKind::Number:
                if (!SmallNumber(v, option.count - 1, n))
                    return error = bad + "the value is 0 to " + std::to_string(option.count - 1), false;
                if (!Assign(option.field + "=" + std::to_string(n), edits, error)) return false;
                out.marginMm = n;
                break;
            case OptionKind::ToneLevel:
                if (!SmallNumber(v, option.count - 1, n))
                    return error = bad + "a tone level is 0 to 255", false;
                tone[option.tonePoint] = n;
                break;
        }
    }
    char curve[64];
    std::snprintf(curve, sizeof curve, "toneCurve=%d,%d,%d,%d,%d", tone[0], tone[1], tone[2], tone[3], tone[4]);
    if (!Assign(curve, edits, error)) return false;
    return Resolution(page, out, error);
}

OptionValues PpdDefaults(const std::string& text) {
    OptionValues values;
    size_t at = 0;
    while (at < text.size()) {
        size_t end = text.find('\n', at);
        if (end == std::string::npos) end = text.size();
        const std::string line = text.substr(at, end - at);
        at = end + 1;
        if (line.compare(0, 8, "*Default") != 0) continue;
        const size_t colon = line.find(':');
        if (colon == std::string::npos) continue;
        values[line.substr(8, colon - 8)] = Trim(line.substr(colon + 1));
    }
    return values;
}
