// The linked-in driver's tables, by value.
#include "host/media_catalog.h"

#include "settings/media_tables.h"

namespace {

// Copies rows of the driver's tables into strings and vectors the caller owns. The model and paper
// lookups all use the row MODEL, while the four label lists share one template.
constexpr int MODEL = 0;

std::string Trimmed(const char* text) {
    std::string s = text;
    while (!s.empty() && s.back() == ' ') s.pop_back();
    return s;
}

template <typename Table>
std::vector<std::string> Labels(const Table& table) {
    std::vector<std::string> out;
    for (const auto& row : table) {
        // A null or empty label ends the list, and rows behind it are not returned; without one
        // the whole table is read.
        if (row.label == nullptr || row.label[0] == '\0') break;
        out.push_back(Trimmed(row.label));
    }
    return out;
}

}  // namespace

CatalogModel CatalogModelInfo() {
    const ModelInfo& m = ModelRow(MODEL);
    return CatalogModel{m.name, m.hasFinisher == 1, m.hasPaperType == 1, m.hasManualOutput == 1, m.has600Dpi == 1};
}

std::vector<CatalogPaper> CatalogPapers() {
    std::vector<CatalogPaper> out;
    const int count = PaperSizeCount(MODEL);
    // Rows count from 1, and the number is stored with the entry; a null row ends the list early.
    for (int row = 1; row <= count; ++row) {
        const PaperSize* p = PaperSizeRow(MODEL, row);
        if (p == nullptr) break;
        CatalogPaper c{row, Trimmed(p->name), p->width, p->length, p->isCustom == 1, p->maxLength, 0};
        // Custom rows replace the table's length by their default length converted to inches;
        // other rows keep the table's length and a default of 0.
        if (c.isCustom) {
            c.defaultLengthMm = DefaultCustomLength(MODEL, row);
            c.lengthInches = c.defaultLengthMm * INCHES_PER_MM;
        }
        out.push_back(c);
    }
    return out;
}

std::vector<std::string> CatalogPaperTypes() { return Labels(PaperTypeTable); }
std::vector<std::string> CatalogFinisherPrograms() { return Labels(FinisherProgramTable); }
std::vector<std::string> CatalogFinisherMargins() { return Labels(FinisherMarginTable); }
std::vector<std::string> CatalogOutputBins() { return Labels(OutputBinTable); }
