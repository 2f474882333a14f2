// The CUPS driver's vocabulary and the translation of a job's options.
#include "apps/cups/cups_driver.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

namespace {

// Translates a job's page size, resolution and option values into edits of the settings record,
// and builds the option and paper vocabulary from the printer's catalog. PageToSettings drives the
// job path: it finds the paper row, walks the list from JobOptions, merges the tone levels and
// finishes with the resolution, which depends on the language chosen before it. ChoiceOfRecord
// goes the other way, from a stored record to the keyword of a choice. PaperKeyword ties the parts
// together, since papers are matched by the names it derives and OfferedSize looks standard sizes
// up by them.
constexpr double POINTS_PER_INCH = 72.0;
constexpr double MM_PER_INCH = 25.4;
constexpr int MARGIN_MAX_MM = 10;
constexpr int TONE_LEVELS = 256;
constexpr int TONE_INPUTS[5] = {0, 64, 128, 192, 255};


// Callers here dereference the result at once, so the names they pass, including the field of Row
// and Number options, must exist in SettingsFields.
const SettingsField* Field(const std::string& name) {
    for (const SettingsField& f : SettingsFields)
        if (name == f.name) return &f;
    return nullptr;
}

uint32_t FieldValue(const uint8_t* record, const SettingsField& f) {
    uint32_t v = 0;
    // A field wider than four bytes yields just its first byte. Nothing is sign-extended: a 2-byte
    // -1 reads as 65535, which the range checks in ChoiceOfRecord then treat as out of range.
    for (int i = 0; i < (f.width > 4 ? 1 : f.width); ++i) v |= static_cast<uint32_t>(record[f.offset + i]) << (8 * i);
    return v;
}

// A whole decimal number within 0..max (no sign, no blanks).
bool SmallNumber(const std::string& text, int max, int& value) {
    // Six digits at most keep the value within 999999, so atoi cannot overflow an int.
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

constexpr double MATCH_MM = 2.0;  // a size against a row's (standard sizes against the driver's inches)
constexpr double POINTS_PER_MM = POINTS_PER_INCH / MM_PER_INCH;

// The tolerance is 2 mm, about 5.67 points, which absorbs rounding in page sizes given in points.
bool Near(double a, double b) { return std::fabs(a - b) <= MATCH_MM * POINTS_PER_MM; }

// The fixed row of a size (either way round), or the custom row of its
// width (the nearer roll); nullptr when none.
const CatalogPaper* RowOfSize(const std::vector<CatalogPaper>& papers, double w, double l, bool customOnly) {
    if (!customOnly) {
        for (const CatalogPaper& p : papers) {
            if (p.isCustom) continue;
            double ow = 0, ol = 0;
            // The size offered to users can differ from the row's own inches, so a page may match
            // either one.
            OfferedSize(p, ow, ol);
            const double rw = p.widthInches * POINTS_PER_INCH, rl = p.lengthInches * POINTS_PER_INCH;
            // The offered size matches in both orientations, so an A4 page of 842 x 595 points
            // finds the 595 x 842 row; the row's own inches are compared one way round only.
            if ((Near(w, ow) && Near(l, ol)) || (Near(w, ol) && Near(l, ow)) || (Near(w, rw) && Near(l, rl)))
                return &p;
        }
    }
    // Reached when no fixed row fits, so a fixed row beats a custom one whatever their order in
    // the table. Only the width counts here; the callers check the length against the row's
    // maximum. On equal distances the earlier row stays.
    const CatalogPaper* best = nullptr;
    for (const CatalogPaper& p : papers) {
        if (!p.isCustom) continue;
        const double d = std::fabs(p.widthInches * POINTS_PER_INCH - w);
        if (d <= MATCH_MM * POINTS_PER_MM && (best == nullptr || d < std::fabs(best->widthInches * POINTS_PER_INCH - w)))
            best = &p;
    }
    return best;
}

// A size in a name: "<w>x<h><unit>" at the end of a PWG self-describing
// name ("iso_a0_841x1189mm") or after "Custom." (points without a unit).
bool SizeInName(const std::string& name, double& w, double& l, bool& custom) {
    // Set before any failure return, because FindPaper uses this flag even when no size can be
    // read from the name.
    custom = name.rfind("Custom.", 0) == 0;
    std::string size;
    if (custom) {
        size = name.substr(7);
    } else {
        const size_t last = name.rfind('_');
        // Two underscores are required, as in "iso_a0_841x1189mm". A name with a single one, such
        // as "Sp.A0_880x1230", is not read as a size here.
        if (last == std::string::npos || name.find('_') == last) return false;
        size = name.substr(last + 1);
    }
    char unit[8] = {};
    double a = 0, b = 0;
    // Two conversions mean numbers without a unit, three mean a unit follows; for "841x1189mm"
    // they are 841, 1189 and "mm".
    const int n = std::sscanf(size.c_str(), "%lfx%lf%7s", &a, &b, unit);
    if (n < 2 || !(a > 0) || !(b > 0)) return false;
    // Only a "Custom." size may leave the unit out. Elsewhere a missing unit, like an unknown one,
    // ends in scale 0 and is refused.
    const std::string u = n == 3 ? unit : (custom ? "pt" : "");
    const double scale = u == "pt" ? 1 : u == "in" ? POINTS_PER_INCH : u == "mm" ? POINTS_PER_MM
                                   : u == "cm" ? 10 * POINTS_PER_MM : 0;
    if (scale == 0) return false;
    w = a * scale;
    l = b * scale;
    return true;
}

// The paper row and custom length of a page.
bool FindPaper(const PageFacts& page, PageSettings& out, std::string& error) {
    // The row pointers below point into this local list, so what the caller needs is copied into
    // `out` before returning.
    const std::vector<CatalogPaper> papers = CatalogPapers();
    const CatalogPaper* row = nullptr;
    const double widthInches = page.widthPoints / POINTS_PER_INCH;
    const double lengthInches = page.lengthPoints / POINTS_PER_INCH;
    char size[80];
    std::snprintf(size, sizeof size, "%.1f x %.1f mm", widthInches * MM_PER_INCH, lengthInches * MM_PER_INCH);
    for (const CatalogPaper& p : papers)
        if (!page.sizeName.empty() && PaperKeyword(p) == page.sizeName) row = &p;
    if (row != nullptr) {
        // A row by its name: the page must be its size.
        double ow = 0, ol = 0;
        OfferedSize(*row, ow, ol);
        // A custom row is checked by width alone, since its length is free up to a maximum tested
        // further down. A fixed row goes through RowOfSize as a list of one, which accepts the
        // page turned round; that list is temporary, so the result is compared with null and never
        // kept.
        const bool fits = row->isCustom ? Near(page.widthPoints, row->widthInches * POINTS_PER_INCH) || Near(page.widthPoints, ow)
                                        : RowOfSize({*row}, page.widthPoints, page.lengthPoints, false) != nullptr;
        if (!fits) {
            error = "the page size " + page.sizeName + " is " + size + ", not the size of that paper";
            return false;
        }
    } else {
        // A size by its dimensions: a fixed row of that size (a standard
        // size under any name), else the custom row of its width; a custom
        // size asked for as such ("Custom.") the custom row.
        double w = 0, l = 0;
        bool custom = false;
        // Only the custom flag is used: the row is chosen by the page's real dimensions, not by
        // the numbers in its name.
        SizeInName(page.sizeName, w, l, custom);
        row = RowOfSize(papers, page.widthPoints, page.lengthPoints, custom);
    }
    if (row == nullptr) {
        error = "the paper size " + (page.sizeName.empty() ? std::string() : page.sizeName + ", ") + size +
                ", is not in the printer's paper table (a custom length needs the width of a roll: "
                "see the PageSize list)";
        return false;
    }
    out.paperRow = row->row;
    out.paperName = PaperKeyword(*row);
    out.widthInches = row->widthInches;
    out.lengthInches = row->lengthInches;
    if (row->isCustom) {
        // The record takes whole millimetres, so the length is rounded before the range check;
        // 1189.4 mm counts as 1189.
        const long mm = std::lround(lengthInches * MM_PER_INCH);
        if (mm < 1 || mm > row->maxLengthMm) {
            error = std::string("the custom length of ") + size + " is outside 1.." +
                    std::to_string(row->maxLengthMm) + " mm";
            return false;
        }
        out.customLengthMm = static_cast<int>(mm);
        // Recomputed from the rounded millimetres, so that the reported length agrees with the
        // customLength stored in the record.
        out.lengthInches = mm / MM_PER_INCH;
    }
    return true;
}

// Needs the final value of out.ntrx, so PageToSettings calls it after the options are read.
bool Resolution(const PageFacts& page, PageSettings& out, std::string& error) {
    if (page.dpiX != page.dpiY) {
        error = "the page's resolution " + std::to_string(page.dpiX) + "x" + std::to_string(page.dpiY) +
                " dpi is not square";
        return false;
    }
    SettingsEdit edit{};
    // The page's own value is checked before any change for NTRX, so 1200 dpi is an error in both
    // languages and is not turned into 400.
    if (!ResolutionEdit(page.dpiX, edit)) {
        error = "the resolution " + std::to_string(page.dpiX) + " dpi is not 600, 400, 300 or 200";
        return false;
    }
    out.dpi = page.dpiX;
    // NTRX+MMR prints at 400 and 200 dpi; 600 and 300 are taken as 400, as
    // the configuration dialog does when the language changes.
    if (out.ntrx && page.dpiX != 400 && page.dpiX != 200) {
        out.dpi = 400;
        // Overwrites the edit made for the page's resolution, so a single resolution edit is
        // appended.
        ResolutionEdit(out.dpi, edit);
        out.notes.push_back("NTRX+MMR prints at 400 or 200 dpi: the " + std::to_string(page.dpiX) +
                            " dpi page is printed at 400 dpi");
    }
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

// Drops blanks next to an x or after a dot, turns other blanks into one underscore and cuts the
// text from the parenthesis on. "Sp. A0 880 x 1230" becomes "Sp.A0_880x1230", and "Formato pers.
// largh. E-arch(36pollice)" becomes "Pers_E-arch". Job options, the standard size table and the
// parsing of special sizes depend on this exact form.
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
        // Anything else, such as a comma or a byte of an accented letter, is left out, which keeps
        // keywords plain ASCII.
        if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' || c == '-')
            word += c;
    }
    while (!word.empty() && word.back() == '_') word.pop_back();
    return keyword + word;
}

// The readable counterpart of PaperKeyword: a custom row labelled "Formato pers. largh.
// E-arch(36pollice)" reads "Custom length, E-arch (36 in) roll". A parenthesis without "pollice"
// after it stays as it is.
std::string PaperText(const CatalogPaper& paper) {
    std::string name = paper.name;
    const std::string prefix = "Formato pers. largh. ";
    const bool custom = paper.isCustom && name.compare(0, prefix.size(), prefix) == 0;
    if (custom) name = name.substr(prefix.size());
    // "E-arch(36pollice)" -> "E-arch (36 in)"; "Sp. A0 880 x 1230" stays.
    const size_t paren = name.find("(");
    if (paren != std::string::npos) {
        const size_t unit = name.find("pollice", paren);
        if (unit != std::string::npos) name = name.substr(0, paren) + " (" + name.substr(paren + 1, unit - paren - 1) + " in)";
    }
    while (!name.empty() && name.back() == ' ') name.pop_back();
    return custom ? "Custom length, " + name + " roll" : name;
}

// Gives the size in points. The row's own inches are the starting value and remain for custom rows
// and for names that are neither standard nor special; a standard name replaces them with its
// nominal size, so "A0" gives 841 * 72 / 25.4 = 2383.9 by 3370.4 points.
void OfferedSize(const CatalogPaper& paper, double& w, double& l) {
    w = paper.widthInches * POINTS_PER_INCH;
    l = paper.lengthInches * POINTS_PER_INCH;
    if (paper.isCustom) return;
    struct Standard {
        const char* keyword;
        double w, l;  // inches, or millimetres when mm
        bool mm;
    };
    static const Standard standards[] = {
        {"E-arch", 36, 48, false}, {"D-arch", 24, 36, false}, {"C-arch", 18, 24, false},
        {"B-arch", 12, 18, false}, {"A-arch", 9, 12, false},   {"E-ANSI", 34, 44, false},
        {"D-ANSI", 22, 34, false}, {"C-ANSI", 17, 22, false},  {"B-ANSI", 11, 17, false},
        {"A-ANSI", 8.5, 11, false}, {"A0", 841, 1189, true},   {"A1", 594, 841, true},
        {"A2", 420, 594, true},    {"A3", 297, 420, true},     {"A4", 210, 297, true},
    };
    const std::string keyword = PaperKeyword(paper);
    for (const Standard& st : standards) {
        // The match is exact, so a custom "Pers_" keyword or a special "Sp." one cannot be
        // mistaken for the standard size inside it.
        if (keyword != st.keyword) continue;
        const double scale = st.mm ? POINTS_PER_INCH / MM_PER_INCH : POINTS_PER_INCH;
        w = st.w * scale;
        l = st.l * scale;
        return;
    }
    // The special sizes name their millimetres: "Sp.A0_880x1230".
    double a = 0, b = 0;
    const size_t under = keyword.rfind('_');
    // Both numbers must parse and be positive before w and l change; otherwise the row's own
    // inches stand.
    if (keyword.rfind("Sp.", 0) == 0 && under != std::string::npos &&
        std::sscanf(keyword.c_str() + under + 1, "%lfx%lf", &a, &b) == 2 && a > 0 && b > 0) {
        w = a * POINTS_PER_INCH / MM_PER_INCH;
        l = b * POINTS_PER_INCH / MM_PER_INCH;
    }
}

namespace {

// A row's choice: its keyword and English text from its Italian label.
Choice RowChoice(const std::string& option, const std::string& label, int row) {
    // The catalog label may end in blanks, which would defeat the whole-label comparisons below.
    std::string l = label;
    while (!l.empty() && l.back() == ' ') l.pop_back();
    int n = 0;
    // Succeeds only if the fixed text matches and a number follows, leaving it in n: "Programma 3"
    // gives "Program_3" and "Program 3".
    const auto numbered = [&](const char* prefix) { return std::sscanf(l.c_str(), prefix, &n) == 1; };
    if (option == "MediaType") {
        // Testing just the start leaves the rest of the label, accented letters included, out of
        // the comparison.
        if (l.rfind("Carta di qualit", 0) == 0) return {"Quality", "Quality paper", l};
        if (l == "Pellicola") return {"Film", "Film", l};
        if (l == "Usa impostazione plotter") return {"PrinterSetting", "As set on the printer", l};
        if (l == "Lucidi") return {"Transparency", "Transparencies", l};
    } else if (option == "WfFinisherProgram") {
        if (l.rfind("Bypass", 0) == 0) return {"Bypass", "Folder bypassed", l};
        if (numbered("Programma %d")) return {"Program_" + std::to_string(n), "Program " + std::to_string(n), l};
    } else if (option == "WfFinisherMargin") {
        if (l.rfind("Usa impostaz", 0) == 0) return {"UseProgram", "As the program sets", l};
        if (l.rfind("Sempre disattiv", 0) == 0) return {"MarginsOff", "Always off", l};
    } else if (option == "WfOutputBin") {
        if (l == "Indifferente") return {"DontCare", "Any", l};
        if (l == "Tabulato") return {"Fanfold", "Fanfold", l};
        if (numbered("Scomparto %d")) return {"Bin_" + std::to_string(n), "Bin " + std::to_string(n), l};
    }
    // A label not known here still gets a keyword from its position, such as "Row7", and shows its
    // original text in both languages.
    return {"Row" + std::to_string(row), l, l};
}

JobOption RowOption(const char* keyword, const char* text, const char* italian, const char* field,
                    const char* oldPrefix, const std::vector<std::string>& labels) {
    // The position of a label in the list is the number stored in the field, so the catalog's
    // order must be kept. The label count sets the upper limit for the older prefix-and-number
    // form.
    JobOption o{keyword, text, italian, OptionKind::Row, field, oldPrefix, static_cast<int>(labels.size()), {}};
    for (size_t i = 0; i < labels.size(); ++i) o.choices.push_back(RowChoice(keyword, labels[i], static_cast<int>(i)));
    return o;
}

// The tone levels at inputs 0, 64, 128, 192, 255 of out = 255 (in/255)^(1/gamma).
ToneCurveChoice GammaCurve(const char* keyword, const char* text, const char* italian, double gamma) {
    // Inputs 0 and 255 map to themselves for any gamma. In between, a larger gamma raises the
    // level: input 64 gives 64 at gamma 1.0 and 150 at 2.6.
    ToneCurveChoice c{keyword, text, italian, {}};
    for (int i = 0; i < 5; ++i)
        c.points[i] = static_cast<uint8_t>(std::lround(255 * std::pow(TONE_INPUTS[i] / 255.0, 1 / gamma)));
    return c;
}

}  // namespace

const std::vector<ToneCurveChoice>& ToneCurves() {
    // Built once and kept for the life of the program, so references and pointers to its entries
    // stay valid. The first entry is the answer ChoiceOfRecord falls back on.
    static const std::vector<ToneCurveChoice> curves = {
        {"Default", "The driver's curve", "Curva del driver", {0, 123, 187, 228, 255}},
        GammaCurve("Linear", "Linear (no correction)", "Lineare", 1.0),
        GammaCurve("Darker", "Darker", "Pi\xF9 scura", 1.4),
        GammaCurve("Lighter", "Lighter", "Pi\xF9 chiara", 2.6),
    };
    return curves;
}

// Decides which options exist for this printer. PageToSettings loops over this list, so a value
// given for an option the model lacks is passed over without an error.
std::vector<JobOption> JobOptions() {
    std::vector<JobOption> o;
    o.push_back({"WfLanguage", "Output language", "Linguaggio di uscita", OptionKind::Language, "", "", 2,
                 {{"RTL", "RTL/GL2", "RTL/GL2"}, {"NTRX", "NTRX+MMR", "NTRX+MMR"}}});
    o.push_back({"WfFill", "Filled areas", "Riempimento", OptionKind::Fill, "", "", 2,
                 {{"Halftone", "Halftone", "Riempimento mezzitoni"}, {"Solid", "Solid", "Riempimento tinta unita"}}});
    const CatalogModel model = CatalogModelInfo();
    if (model.hasPaperType)
        o.push_back(RowOption("MediaType", "Media type", "Tipo di carta", "paperType", "Type", CatalogPaperTypes()));
    if (model.hasFinisher) {
        o.push_back(RowOption("WfFinisherProgram", "Folder program", "Programma piegatrice", "finisherProgram", "Prog",
                              CatalogFinisherPrograms()));
        o.push_back(RowOption("WfFinisherMargin", "Folder margins", "Margini piegatrice", "finisherMargin", "Margin",
                              CatalogFinisherMargins()));
        o.push_back(RowOption("WfOutputBin", "Output bin", "Scomparto di uscita", "outputBin", "Bin",
                              CatalogOutputBins()));
    }
    if (model.hasManualOutput)
        o.push_back({"WfManualOutput", "Manual output", "Uscita manuale", OptionKind::ManualOutput, "", "", 2,
                     {{"False", "No", "No"}, {"True", "Yes", "S\xEC"}}});
    // The count is one more than the largest margin, so 11 choices cover 0 to 10 mm and count - 1
    // is the limit when a value is read.
    JobOption margin{"WfMargin", "Margin (mm)", "Margine (mm)", OptionKind::Number, "margin", "", MARGIN_MAX_MM + 1, {}};
    for (int i = 0; i <= MARGIN_MAX_MM; ++i)
        margin.choices.push_back({std::to_string(i), std::to_string(i) + " mm", std::to_string(i) + " mm"});
    o.push_back(margin);
    JobOption tone{"WfToneCurve", "Tone curve", "Curva dei toni", OptionKind::ToneCurve, "toneCurve", "", 0, {}};
    for (const ToneCurveChoice& c : ToneCurves()) tone.choices.push_back({c.keyword, c.text, c.italian});
    tone.count = static_cast<int>(tone.choices.size());
    o.push_back(tone);
    return o;
}

std::vector<Choice> OptionChoices(const JobOption& option) { return option.choices; }

// Reads a record back into keywords using the same edits that PageToSettings writes, so the two
// directions agree on what each flag means.
std::string ChoiceOfRecord(const JobOption& option, const uint8_t record[SETTINGS_SIZE]) {
    switch (option.kind) {
        case OptionKind::Language: return RecordHolds(LanguageEdit(true), record) ? "NTRX" : "RTL";
        case OptionKind::Fill: return RecordHolds(FillEdit(true), record) ? "Halftone" : "Solid";
        case OptionKind::ManualOutput: return RecordHolds(ManualOutputEdit(true), record) ? "True" : "False";
        case OptionKind::Row: {
            const uint32_t v = FieldValue(record, *Field(option.field));
            // A stored number beyond the list, which includes negative ones read as large values,
            // is shown as the first choice.
            return option.choices[v < option.choices.size() ? v : 0].keyword;
        }
        case OptionKind::Number: {
            const uint32_t v = FieldValue(record, *Field(option.field));
            // A stored margin outside 0 to 10 is reported as 0.
            return std::to_string(v < static_cast<uint32_t>(option.count) ? v : 0);
        }
        case OptionKind::ToneCurve: {
            const uint8_t* points = record + Field("toneCurve")->offset;
            // All five bytes must match. A record with individually set levels equals no named
            // curve and is reported as the first one.
            for (const ToneCurveChoice& c : ToneCurves())
                if (std::memcmp(points, c.points, 5) == 0) return c.keyword;
            return ToneCurves().front().keyword;
        }
    }
    return std::string();
}

// Edits are appended in a fixed order, with the paper first and the resolution last. On failure
// `out` may already hold some of them, so its contents count only when the result is true.
bool PageToSettings(const OptionValues& values, const PageFacts& page, int copies,
                    const uint8_t defaults[SETTINGS_SIZE], PageSettings& out, std::string& error) {
    out = PageSettings{};
    if (!FindPaper(page, out, error)) return false;
    std::vector<SettingsEdit>& edits = out.edits;
    if (!Assign("paperSize=" + std::to_string(out.paperRow), edits, error)) return false;
    // FindPaper sets this length for custom rows alone, and to at least 1; for a fixed row the
    // stored customLength is left as it is.
    if (out.customLengthMm > 0 && !Assign("customLength=" + std::to_string(out.customLengthMm), edits, error))
        return false;
    edits.push_back(CopiesEdit(copies));
    // The language starts from the default record, so the resolution rule also holds for a job
    // that does not name one.
    out.ntrx = RecordHolds(LanguageEdit(true), defaults);

    int tone[5];
    // Starting from the default levels lets a job change one point and keep the other four.
    for (int i = 0; i < 5; ++i) tone[i] = defaults[Field("toneCurve")->offset + i];
    // Reports the default margin when the job gives none; in that case no margin edit is made.
    out.marginMm = static_cast<int>(FieldValue(defaults, *Field("margin")));
    for (const JobOption& option : JobOptions()) {
        auto it = values.find(option.keyword);
        // An option the job does not mention adds no edit, so the stored value remains.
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
            case OptionKind::Row: {
                // The row's name, or its former keyword (prefix and row).
                n = -1;
                for (size_t i = 0; i < option.choices.size(); ++i)
                    if (option.choices[i].keyword == v) n = static_cast<int>(i);
                // Tried only if no name matched: "Type3" selects row 3. SmallNumber can write a
                // number that is too large into n before it returns false, so n is put back to -1
                // to reach the error below.
                if (n < 0 && v.compare(0, option.oldPrefix.size(), option.oldPrefix) == 0 &&
                    !SmallNumber(v.substr(option.oldPrefix.size()), option.count - 1, n))
                    n = -1;
                if (n < 0)
                    return error = bad + "the choices are " + option.oldPrefix + "0 to " + option.oldPrefix +
                                   std::to_string(option.count - 1) + ", or by name " +
                                   option.choices.front().keyword + " to " + option.choices.back().keyword,
                           false;
                if (!Assign(option.field + "=" + std::to_string(n), edits, error)) return false;
                break;
            }
            case OptionKind::Number:
                if (!SmallNumber(v, option.count - 1, n))
                    return error = bad + "the value is 0 to " + std::to_string(option.count - 1), false;
                if (!Assign(option.field + "=" + std::to_string(n), edits, error)) return false;
                // Kept beside the edit so that out.marginMm and the record state the same margin.
                out.marginMm = n;
                break;
            case OptionKind::ToneCurve: {
                const ToneCurveChoice* curve = nullptr;
                for (const ToneCurveChoice& c : ToneCurves())
                    if (v == c.keyword) curve = &c;
                if (curve == nullptr) {
                    std::string names;
                    for (const ToneCurveChoice& c : ToneCurves()) names += std::string(names.empty() ? "" : ", ") + c.keyword;
                    return error = bad + "the tone curves are " + names, false;
                }
                // Only the working levels change here. The edit is made after the loop, so single
                // WfTone levels can still override points of the chosen curve.
                for (int i = 0; i < 5; ++i) tone[i] = curve->points[i];
                break;
            }
        }
    }
    // The former single tone levels, each one of the five points.
    for (int i = 0; i < 5; ++i) {
        // The names are WfTone0, WfTone64, WfTone128, WfTone192 and WfTone255. WfToneCurve=Linear
        // with WfTone128=140 gives 0,64,140,192,255.
        const std::string keyword = "WfTone" + std::to_string(TONE_INPUTS[i]);
        auto it = values.find(keyword);
        if (it == values.end()) continue;
        int n = 0;
        if (!SmallNumber(it->second, TONE_LEVELS - 1, n))
            return error = keyword + "=" + it->second + ": a tone level is 0 to 255", false;
        tone[i] = n;
    }
    char curve[64];
    // Each level lies within 0 to 255, so the text takes at most 29 characters and fits the
    // buffer.
    std::snprintf(curve, sizeof curve, "toneCurve=%d,%d,%d,%d,%d", tone[0], tone[1], tone[2], tone[3], tone[4]);
    if (!Assign(curve, edits, error)) return false;
    // Comes last because the language, which may turn 600 or 300 dpi into 400, is settled only
    // now.
    return Resolution(page, out, error);
}

// Collects the "*Default" lines of a PPD under the option's bare name: "*DefaultPageSize: A4"
// yields PageSize with the value A4. Other lines, and those without a colon, are skipped; a
// repeated name keeps its last value.
OptionValues PpdDefaults(const std::string& text) {
    OptionValues values;
    size_t at = 0;
    while (at < text.size()) {
        size_t end = text.find('\n', at);
        // A last line without a line end is still read; `at` then passes the end of the text and
        // stops the loop.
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

// Returns true both when a paper is found and when the name carries no size at all, in which case
// `asked` keeps its initial values. Only a size the printer cannot supply is an error.
bool PaperOfName(const std::string& name, PaperAsked& asked, std::string& error) {
    asked = PaperAsked{};
    const std::vector<CatalogPaper> papers = CatalogPapers();
    // Own keywords come first, because one like "A4" has no dimensions for SizeInName to read.
    for (const CatalogPaper& p : papers)
        if (PaperKeyword(p) == name) {
            asked.row = p.row;
            OfferedSize(p, asked.widthPoints, asked.lengthPoints);
            return true;
        }
    double w = 0, l = 0;
    bool custom = false;
    if (!SizeInName(name, w, l, custom)) return true;  // no size: a media type or source
    asked.widthPoints = w;
    asked.lengthPoints = l;
    const CatalogPaper* row = RowOfSize(papers, w, l, custom);
    // A custom row matched by width alone, so its length is checked here. The extra half
    // millimetre admits what FindPaper rounds down: 0.4 mm over the maximum still counts as the
    // maximum.
    if (row == nullptr || (row->isCustom && (l / POINTS_PER_MM < 1 || l / POINTS_PER_MM > row->maxLengthMm + 0.5))) {
        char size[64];
        std::snprintf(size, sizeof size, "%.1f x %.1f mm", w / POINTS_PER_MM, l / POINTS_PER_MM);
        error = "the job asks for " + name + " paper (" + size + "), which the printer does not have";
        return false;
    }
    asked.row = row->row;
    return true;
}
