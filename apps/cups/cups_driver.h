// The CUPS driver's own vocabulary, shared by the PPD generator and the
// raster filter: the PPD keywords of the paper rows and of the job options,
// and how a job's options and page become edits of the settings record
// (through the same edits as wfplot's --set and shorthands).
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "base/host_contract.h"
#include "host/media_catalog.h"
#include "apps/common/settings_edits.h"

// The PageSize keyword of a paper row: its list text without the blanks
// and the "(..pollice)" part; custom rows get the prefix "Pers_" (a CUPS
// page size name must not start with "Custom").
std::string PaperKeyword(const CatalogPaper& paper);

// The options the PPD offers besides PageSize and Resolution, each a PPD
// PickOne (or Boolean) option. Choice keywords are what the filter accepts.
enum class OptionKind {
    Language,      // RTL / NTRX: JOB_NTRX
    Fill,          // Halftone / Solid: DEV_HALFTONE_FILL
    Row,           // <prefix><row>: a table row into `field`
    ManualOutput,  // True / False: JOB_MANUAL_OUTPUT
    Number,        // 0..max into `field` (margin)
    ToneLevel,     // 0..255: one of the five toneCurve points
};

struct JobOption {
    std::string keyword;                 // "WfLanguage"
    std::string text;                    // what a dialog shows (Windows-1252)
    OptionKind kind;
    std::string field;                   // settings field (Row, Number)
    std::string prefix;                  // choice prefix (Row)
    int count = 0;                       // rows (Row); largest value + 1 (Number, ToneLevel)
    int tonePoint = 0;                   // 0..4 (ToneLevel)
    std::vector<std::string> rowLabels;  // Row: the list texts
};

// Every job option, in PPD order, from the linked-in driver's tables.
std::vector<JobOption> JobOptions();

// The text of a choice as a dialog shows it, and its keyword.
struct Choice {
    std::string keyword, text;
};
std::vector<Choice> OptionChoices(const JobOption& option);
// The choice keyword the stored record holds for an option (the PPD default).
std::string ChoiceOfRecord(const JobOption& option, const uint8_t record[SETTINGS_SIZE]);

// One page as the raster header describes it.
struct PageFacts {
    std::string sizeName;       // cupsPageSizeName ("" when none)
    double widthPoints = 0;     // across the roll
    double lengthPoints = 0;    // along the feed
    int dpiX = 0, dpiY = 0;     // HWResolution
};

// What a job's page asks of the driver.
struct PageSettings {
    std::vector<SettingsEdit> edits;  // onto the driver's default record
    int paperRow = 0;                 // paperSize
    int customLengthMm = 0;           // custom rows only
    double widthInches = 0, lengthInches = 0;  // the sheet as the driver computes it
    int marginMm = 0;
    bool ntrx = false;
    int dpi = 0;
};

// Option values by keyword: the job's own, then the PPD's defaults; an
// option missing from both keeps the value of the default record.
using OptionValues = std::map<std::string, std::string>;

// The edits for one page: paper row and custom length from the page size,
// resolution from the page, copies, and every option. False with a message
// (for an "ERROR:" line) when a value is outside what the driver offers: a
// page size no paper row has, a resolution the language does not offer
// (NTRX+MMR: 400 and 200 dpi only), a tone level above 255, a row beyond
// its table, an unknown choice.
bool PageToSettings(const OptionValues& values, const PageFacts& page, int copies,
                    const uint8_t defaults[SETTINGS_SIZE], PageSettings& out, std::string& error);

// The "*DefaultKEYWORD: CHOICE" lines of a PPD text.
OptionValues PpdDefaults(const std::string& ppdText);
