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
// The row's English text ("E-arch (36 in)", "Custom length, A0 roll"); its
// list text (Windows-1252) is the Italian one.
std::string PaperText(const CatalogPaper& paper);
// The size the PPD offers for a row, in points: a standard size where the
// row is one (ISO A0 is 841 x 1189 mm, the row 33.12 x 46.773 in; C-arch
// 18 x 24 in, the row 17.973 x 24 in; the special sizes their millimetres),
// else the row's own; custom rows their width and standard length.
void OfferedSize(const CatalogPaper& paper, double& widthPoints, double& lengthPoints);

// The options the PPD offers besides PageSize and Resolution, each a PPD
// PickOne (or Boolean) option. Choice keywords are what the filter accepts.
enum class OptionKind {
    Language,      // RTL / NTRX: JOB_NTRX
    Fill,          // Halftone / Solid: DEV_HALFTONE_FILL
    Row,           // a table row into `field`, by the row's own name
    ManualOutput,  // True / False: JOB_MANUAL_OUTPUT
    Number,        // 0..max into `field` (margin)
    ToneCurve,     // a named curve: the five toneCurve points
};

// A choice: its keyword, its English text and its Italian one
// (Windows-1252, the dialogs' own text where they have one).
struct Choice {
    std::string keyword, text, italian;
};

struct JobOption {
    std::string keyword;    // "WfLanguage"
    std::string text;       // English
    std::string italian;    // what a dialog shows (Windows-1252)
    OptionKind kind;
    std::string field;      // settings field (Row, Number)
    std::string oldPrefix;  // Row: the choices' former keywords, prefix and row ("Type3"), still taken
    int count = 0;          // rows (Row); largest value + 1 (Number)
    std::vector<Choice> choices;
};

// Every job option, in PPD order, from the linked-in driver's tables.
std::vector<JobOption> JobOptions();

// The choices of an option, in PPD order.
std::vector<Choice> OptionChoices(const JobOption& option);
// The choice keyword the stored record holds for an option (the PPD default).
std::string ChoiceOfRecord(const JobOption& option, const uint8_t record[SETTINGS_SIZE]);

// The tone curves offered (WfToneCurve): name and the five points. The
// filter still takes the former single levels WfTone0, WfTone64,
// WfTone128, WfTone192 and WfTone255 (0..255), after the curve.
struct ToneCurveChoice {
    const char* keyword;
    const char* text;
    const char* italian;
    uint8_t points[5];
};
const std::vector<ToneCurveChoice>& ToneCurves();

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
    std::string paperName;            // the row's PageSize keyword
    int customLengthMm = 0;           // custom rows only
    double widthInches = 0, lengthInches = 0;  // the sheet as the driver computes it
    int marginMm = 0;
    bool ntrx = false;
    int dpi = 0;                      // the raster resolution of the job
    std::vector<std::string> notes;   // what was changed to fit, one line each (for "INFO:")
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

// The paper a size's name stands for: a PageSize keyword of the PPD ("A0",
// "Pers_A0"), a PWG self-describing name ("iso_a0_841x1189mm"), a
// "Custom.WxH[unit]" size, or a name that is no size at all (a media
// type or source: row 0, no error). False with `error` for a size the
// paper table has no row for.
struct PaperAsked {
    int row = 0;             // paper row; 0: the name is no size
    double widthPoints = 0;  // the size it names (PWG and custom names)
    double lengthPoints = 0;
};
bool PaperOfName(const std::string& name, PaperAsked& asked, std::string& error);

// The "*DefaultKEYWORD: CHOICE" lines of a PPD text.
OptionValues PpdDefaults(const std::string& ppdText);
