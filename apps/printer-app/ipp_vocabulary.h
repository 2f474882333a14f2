// The IPP names of what the driver's tables offer: the PWG media name of
// every paper row, the media-type and output-bin keywords of the paper-type
// and output-bin rows, the vendor options with their keywords, and the
// translation of a job's IPP values into the options and page facts the
// CUPS page module takes (apps/cups/cups_driver.h). Plain data and pure
// functions: nothing here touches PAPPL, so the tests read it directly.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "host/media_catalog.h"
#include "apps/cups/cups_driver.h"

// ---- Paper ------------------------------------------------------------------
// Sizes in hundredths of a millimetre, as IPP gives them.
constexpr int HMM_PER_INCH = 2540;
constexpr int ROLL_MIN_LENGTH_HMM = 100;        // 1 mm
constexpr int SHEET_TOLERANCE_HMM = 150;        // a fixed sheet against its PWG size
constexpr int ROLL_WIDTH_TOLERANCE_HMM = 100;   // a page's width against a roll's

// A paper row as IPP sees it.
struct IppPaper {
    int row;               // paperSize, from 1
    bool isRoll;           // a custom-length row: any length of the roll's width
    std::string pwgName;   // fixed rows: the media keyword ("iso_a0_841x1189mm"); rolls: ""
    int widthHmm;          // the sheet's width in the driver's table (rolls: the roll's)
    int lengthHmm;         // fixed rows: the table's length; rolls: 0
    int maxLengthHmm;      // rolls: the longest custom length
    std::string label;     // the paper list's text (Windows-1252, trailing blanks removed)
};

// The PWG name of fixed paper row `row` (1..22); "" for any other row. The
// names are the standard ones where the row is a standard sheet (within
// SHEET_TOLERANCE_HMM of it), self-describing "om_" names otherwise.
std::string PwgNameOfRow(int row);

// Every row of the linked-in driver's paper table, in order.
std::vector<IppPaper> IppPapers();

// The "roll_min_..." and "roll_max_..." names that bound the custom sizes
// (the narrowest and widest roll, 1 mm to the longest custom length); empty
// strings when the table has no custom row.
std::string RollMinName();
std::string RollMaxName();

// The paper row a page of `widthHmm` x `lengthHmm` (across the roll, along
// the feed) named `name` ("" when it has none) prints on: a fixed row by its
// PWG name, else a fixed row whose size the page has (within
// SHEET_TOLERANCE_HMM), else the roll of the page's width (within
// ROLL_WIDTH_TOLERANCE_HMM) cut to the page's length in whole millimetres.
struct PaperChoice {
    const IppPaper* paper = nullptr;
    int customLengthMm = 0;   // rolls only: 1 .. maxLength
};
bool ChoosePaper(const std::vector<IppPaper>& papers, const std::string& name, int widthHmm, int lengthHmm,
                 PaperChoice& choice, std::string& error);

// The page facts of a choice for the page module: the row's PPD keyword,
// its size in points, the page's resolution.
PageFacts FactsOfChoice(const PaperChoice& choice, int dpi);

// ---- media-type and output-bin ---------------------------------------------
// The PWG keyword of paper-type row `row` (0..3) and of output-bin row `row`
// (0..14); "" beyond the rows this vocabulary names.
std::string MediaTypeOfRow(int row);
std::string OutputBinOfRow(int row);
// The rows of a keyword; -1 when no row has it.
int RowOfMediaType(const std::string& keyword);
int RowOfOutputBin(const std::string& keyword);

// ---- Vendor options ----------------------------------------------------------
enum class VendorKind { Keyword, Boolean, Range };

struct VendorOption {
    std::string name;          // the IPP attribute ("wfdrv-language")
    std::string ppdKeyword;    // the page module's option ("WfLanguage")
    VendorKind kind;
    std::vector<std::string> keywords;  // Keyword: the IPP values, in the order of `choices`
    std::vector<std::string> choices;   // Keyword: the page module's choices; Boolean: False, True
    int lower = 0, upper = 0;           // Range
};

// Every vendor option, from the linked-in driver's tables (the rows of the
// finisher lists) in the page module's order. At most 32 (PAPPL's limit).
std::vector<VendorOption> VendorOptions();

// The IPP value of a vendor option that the stored record holds (the
// printer's default): a keyword, "true"/"false", or a number.
std::string VendorDefault(const VendorOption& option, const uint8_t record[SETTINGS_SIZE]);

// The page module's choice of an IPP value; false with a message when the
// value is not one the option offers.
bool VendorChoice(const VendorOption& option, const std::string& ippValue, std::string& choice,
                  std::string& error);

// ---- Resolutions -----------------------------------------------------------
// The resolutions the printer offers, lowest first (200, 300, 400 and, when
// the model has it, 600 dpi).
std::vector<int> PrinterResolutions();
// The resolution the driver plots a page of `dpi` at: the page's own, but
// NTRX+MMR takes 400 and 200 dpi only and uses 400 for 600 and 300, as its
// dialog does. 0 for a resolution the printer does not offer.
int PlotResolution(int dpi, bool ntrx);
