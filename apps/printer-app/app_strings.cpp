// The web interface's texts of the driver's media, options and values.
#include "apps/printer-app/app_strings.h"

#include "host/host_emulator.h"
#include "host/media_catalog.h"
#include "apps/printer-app/ipp_vocabulary.h"

namespace {

// Escapes a quote or a backslash with a backslash, so a text can't end its own string early: a"b
// becomes "a\"b". Every other byte, a line break included, passes unchanged.
std::string Quoted(const std::string& s) {
    std::string out = "\"";
    for (char c : s) {
        if (c == '"' || c == '\\') out += '\\';
        out += c;
    }
    return out + "\"";
}

using Pairs = std::vector<std::pair<std::string, std::string>>;

void Add(Pairs& pairs, const std::string& key, const std::string& text) { pairs.emplace_back(key, text); }

// The rows of one of the page module's row options, under IPP's attribute
// `attribute` by `keywordOfRow`.
void AddRows(Pairs& file, bool italian, const char* ppdKeyword, const char* attribute,
             std::string (*keywordOfRow)(int)) {
    // A ppdKeyword that no option carries adds nothing and reports nothing.
    for (const JobOption& o : JobOptions()) {
        if (o.keyword != ppdKeyword) continue;
        for (size_t row = 0; row < o.choices.size(); ++row) {
            const std::string keyword = keywordOfRow(static_cast<int>(row));
            // The row's place in the option's choices is its row number. A row the vocabulary has
            // no keyword for is left out, as its key would otherwise end at the dot, as in
            // "media-type.".
            if (keyword.empty()) continue;
            Add(file, std::string(attribute) + "." + keyword,
                italian ? Cp1252ToUtf8(o.choices[row].italian) : o.choices[row].text);
        }
    }
}

}  // namespace

// Keep this list in step with the languages StringPairs accepts.
std::vector<std::string> StringsLanguages() { return {"en", "it"}; }

Pairs StringPairs(const std::string& language) {
    const bool it = language == "it";
    Pairs file;
    if (!it && language != "en") return file;
    for (const CatalogPaper& p : CatalogPapers()) {
        const std::string name = PwgNameOfRow(p.row);
        // Custom rows have no name of their own in IPP, and PwgNameOfRow gives "" past its table;
        // both are passed over. The Italian text is the driver's Windows-1252 name and needs
        // converting.
        if (!p.isCustom && !name.empty()) Add(file, "media." + name, it ? Cp1252ToUtf8(p.name) : PaperText(p));
    }
    AddRows(file, it, "MediaType", "media-type", MediaTypeOfRow);
    AddRows(file, it, "WfOutputBin", "output-bin", OutputBinOfRow);
    for (const VendorOption& v : VendorOptions()) {
        // The option's own text goes under its bare name. Boolean and Range options end here, as
        // their values take no texts.
        Add(file, v.name, it ? Cp1252ToUtf8(v.italianText) : v.text);
        if (v.kind != VendorKind::Keyword) continue;
        // VendorOptions fills keywords, texts and italian together, so one index serves all three.
        for (size_t i = 0; i < v.keywords.size(); ++i)
            Add(file, v.name + "." + v.keywords[i], it ? Cp1252ToUtf8(v.italian[i]) : v.texts[i]);
    }
    return file;
}

std::string StringsFile(const std::string& language) {
    std::string file;
    for (const auto& [key, text] : StringPairs(language)) file += Quoted(key) + " = " + Quoted(text) + ";\n";
    return file;
}
