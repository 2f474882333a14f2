// The web interface's texts of the driver's media, options and values.
#include "apps/printer-app/app_strings.h"

#include <array>

#include "host/host_emulator.h"
#include "host/media_catalog.h"
#include "apps/printer-app/ipp_vocabulary.h"

namespace {

// English texts of the page module's options, by its keyword.
struct OptionText {
    const char* ppdKeyword;
    const char* english;
};
constexpr std::array<OptionText, 11> EnglishOptionTexts = {{
    {"WfLanguage", "Output language"},
    {"WfFill", "Filled areas"},
    {"WfFinisherProgram", "Folder program"},
    {"WfFinisherMargin", "Folder margins"},
    {"WfManualOutput", "Manual output"},
    {"WfMargin", "Margin (mm)"},
    {"WfTone0", "Tone curve: output for level 0"},
    {"WfTone64", "Tone curve: output for level 64"},
    {"WfTone128", "Tone curve: output for level 128"},
    {"WfTone192", "Tone curve: output for level 192"},
    {"WfTone255", "Tone curve: output for level 255"},
}};

// English texts of the keyword values, by "ATTRIBUTE.KEYWORD".
struct ValueText {
    const char* key;
    const char* english;
};
constexpr std::array<ValueText, 4> EnglishValueTexts = {{
    {"wfdrv-fill.halftone", "Halftone fill"},
    {"wfdrv-fill.solid", "Solid fill"},
    {"wfdrv-finisher-margin.margin-0", "As the folder program sets them"},
    {"wfdrv-finisher-margin.margin-1", "Always off"},
}};

// English texts of the rows, by row.
constexpr std::array<const char*, 4> EnglishMediaTypes = {"Quality paper", "Film", "Printer setting",
                                                          "Transparency"};
constexpr std::array<const char*, 2> EnglishFirstBins = {"Any bin", "Fan-fold stacker"};

std::string Quoted(const std::string& s) {
    std::string out = "\"";
    for (char c : s) {
        if (c == '"' || c == '\\') out += '\\';
        out += c;
    }
    return out + "\"";
}

void Add(std::string& file, const std::string& key, const std::string& text) {
    file += Quoted(key) + " = " + Quoted(text) + ";\n";
}

std::string EnglishOption(const std::string& ppdKeyword) {
    for (const OptionText& t : EnglishOptionTexts)
        if (ppdKeyword == t.ppdKeyword) return t.english;
    return ppdKeyword;
}

std::string EnglishValue(const std::string& key, const std::string& fallback) {
    for (const ValueText& t : EnglishValueTexts)
        if (key == t.key) return t.english;
    return fallback;
}

// "E-arch(36pollice)" as "E-arch (36 in)".
std::string EnglishPaper(const std::string& label) {
    const std::string inches = "pollice)";
    const size_t at = label.find('(');
    if (at == std::string::npos || label.size() < inches.size() ||
        label.compare(label.size() - inches.size(), inches.size(), inches) != 0)
        return label;
    return label.substr(0, at) + " (" + label.substr(at + 1, label.size() - inches.size() - at - 1) + " in)";
}

std::string FolderProgramEnglish(int row) { return row == 0 ? "Folder bypass" : "Program " + std::to_string(row); }

template <size_t N>
std::string RowText(const std::array<const char*, N>& english, size_t row, const std::string& fallback) {
    return row < N ? english[row] : fallback;
}

}  // namespace

std::vector<std::string> StringsLanguages() { return {"en", "it"}; }

std::string StringsFile(const std::string& language) {
    const bool it = language == "it";
    if (!it && language != "en") return std::string();
    std::string file;
    for (const IppPaper& p : IppPapers())
        if (!p.isRoll) Add(file, "media." + p.pwgName, it ? Cp1252ToUtf8(p.label) : EnglishPaper(p.label));

    const std::vector<std::string> types = CatalogPaperTypes();
    for (size_t row = 0; row < types.size(); ++row) {
        const std::string keyword = MediaTypeOfRow(static_cast<int>(row));
        if (!keyword.empty())
            Add(file, "media-type." + keyword, it ? Cp1252ToUtf8(types[row]) : RowText(EnglishMediaTypes, row, types[row]));
    }
    const std::vector<std::string> bins = CatalogOutputBins();
    for (size_t row = 0; row < bins.size(); ++row) {
        const std::string keyword = OutputBinOfRow(static_cast<int>(row));
        if (keyword.empty()) continue;
        const std::string english =
            row < EnglishFirstBins.size() ? EnglishFirstBins[row] : "Bin " + std::to_string(row - 1);
        Add(file, "output-bin." + keyword, it ? Cp1252ToUtf8(bins[row]) : english);
    }

    const std::vector<JobOption> pageOptions = JobOptions();
    for (const VendorOption& v : VendorOptions()) {
        const JobOption* o = nullptr;
        for (const JobOption& candidate : pageOptions)
            if (candidate.keyword == v.ppdKeyword) o = &candidate;
        if (o == nullptr) continue;
        Add(file, v.name, it ? Cp1252ToUtf8(o->text) : EnglishOption(v.ppdKeyword));
        if (v.kind != VendorKind::Keyword) continue;
        const std::vector<Choice> choices = OptionChoices(*o);
        for (size_t i = 0; i < v.keywords.size() && i < choices.size(); ++i) {
            const std::string key = v.name + "." + v.keywords[i];
            const std::string italian = Cp1252ToUtf8(choices[i].text);
            std::string english = EnglishValue(key, italian);
            if (v.ppdKeyword == "WfFinisherProgram") english = FolderProgramEnglish(static_cast<int>(i));
            Add(file, key, it ? italian : english);
        }
    }
    return file;
}
