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
// names are the standard ones where the row is a standard sheet (the rows
// are up to 1 mm smaller than some), self-describing "om_" names with the
// sizes the rows are named by otherwise.
std::string PwgNameOfRow(int row);

// Every row of the linked-in driver's paper table, in order.
std::vector<IppPaper> IppPapers();

// The "roll_min_..." and "roll_max_..." names that bound the custom sizes
// (the narrowest and widest roll, 1 mm to the longest custom length); empty
// strings when the table has no custom row.
std::string RollMinName();
std::string RollMaxName();

// The one media-source: the roll the printer feeds from.
constexpr const char* MEDIA_SOURCE = "main-roll";

// True when `width` x `length` (hundredths of a millimetre) is a size the
// printer has: a fixed sheet's as its PWG name gives it (to 0.5 mm), or a
// roll's width (to 0.5 mm) and a length from 1 mm to the roll's longest
// custom length.
bool IsPrinterSize(int width, int length);
// True when `keyword` is the PWG name of a size the printer has.
bool IsPrinterMedia(const std::string& keyword);

// ---- media-type and output-bin ---------------------------------------------
// The PWG keyword of paper-type row `row` (0..3) and of output-bin row `row`
// (0..14); "" beyond the rows this vocabulary names.
std::string MediaTypeOfRow(int row);
std::string OutputBinOfRow(int row);
// The rows of a keyword; -1 when no row has it.
int RowOfMediaType(const std::string& keyword);
int RowOfOutputBin(const std::string& keyword);
// The page module's choice of row `row` of one of its row options
// ("MediaType", "WfOutputBin"); "" beyond the option's rows.
std::string RowChoiceOf(const std::string& ppdKeyword, int row);

// ---- Vendor options ----------------------------------------------------------
enum class VendorKind { Keyword, Boolean, Range };

struct VendorOption {
    std::string name;          // the IPP attribute ("wfdrv-language")
    std::string ppdKeyword;    // the page module's option ("WfLanguage", "WfTone128")
    VendorKind kind;
    std::vector<std::string> keywords;  // Keyword: the IPP values, in the order of `choices`
    std::vector<std::string> choices;   // Keyword: the page module's choices; Boolean: False, True
    std::vector<std::string> texts;     // Keyword: the values' English texts
    std::vector<std::string> italian;   // Keyword: their Italian ones (Windows-1252)
    int lower = 0, upper = 0;           // Range
    int tonePoint = -1;                 // Range of a tone level: the point, 0..4
    std::string text, italianText;      // the option's own English and Italian (Windows-1252) texts
};

// Every vendor option, from the page module's options (the rows of the
// folder tables, the languages, the fill, the margin) in its order; the
// tone curve as its five levels (at inputs 0, 64, 128, 192 and 255), which
// the page module takes one by one. At most 32 (PAPPL's limit).
std::vector<VendorOption> VendorOptions();

// The IPP value of a vendor option that the stored record holds (the
// printer's default): a keyword, "true"/"false", or a number.
std::string VendorDefault(const VendorOption& option, const uint8_t record[SETTINGS_SIZE]);

// The page module's choice of an IPP value; false with a message when the
// value is not one the option offers.
bool VendorChoice(const VendorOption& option, const std::string& ippValue, std::string& choice,
                  std::string& error);

// An IPP keyword of a page module choice: "Program_3" as "program-3",
// "UseProgram" as "use-program", "NTRX" as "ntrx".
std::string IppKeyword(const std::string& choice);

// The resolutions the printer offers, lowest first (200, 300, 400 and, when
// the model has it, 600 dpi). NTRX+MMR prints a page of 600 or 300 dpi at
// 400 dpi (the page module does, as the configuration dialog does).
std::vector<int> PrinterResolutions();
