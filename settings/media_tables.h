// The printer's capability table and its paper, media and folder tables.
//
// Rows are reached through the lookup functions below, which never read
// outside a table: a row number outside the table yields the fallback row
// the function names.
#pragma once

#include <array>
#include <cstdint>

struct ModelInfo {
    const char* name;         // "9150/9130 Wide Format", shown to the host (32-byte field)
    int16_t hasFinisher;      // folder lists and PJL folder lines
    int16_t hasPaperType;     // paper type list and media instruction
    int16_t hasLabel;         // job label field
    int16_t hasRedPrint;      // "+1 colore" group and JOB_RED_PRINT
    int16_t hasManualOutput;  // manual output choice
    int16_t has600Dpi;        // 600 dpi offered; default resolution
    int16_t hasNtrx;          // NTRX+MMR offered in the dialogs
};
constexpr int MODEL_NAME_FIELD = 32;
constexpr int MODEL_COUNT = 1;

struct PaperSize {
    const char* name;   // list text, trailing blanks included
    double length;      // inches along the feed; a custom row's sheet takes the settings' customLength
    double width;       // inches across the roll
    int16_t isCustom;   // 1 for a custom-length row
    int16_t maxLength;  // greatest customLength in mm (custom rows)
};
constexpr int PAPER_SIZE_ROWS = 41;        // rows 1..41
constexpr int PAPER_SIZE_TABLE_SIZE = PAPER_SIZE_ROWS + 2;  // unused index 0, rows 1..41, end row 42
constexpr double CUSTOM_LENGTH_INITIAL = 118.11;

struct PaperType {
    const char* label;        // list text, RTL/GL2
    const char* command;      // HP-GL/2 media instruction
    const char* ntrxLabel;    // list text, NTRX+MMR (empty in every row)
    const uint8_t* ntrxCommand;  // NTRX media command, 60 bytes; first byte 0 = none
};
constexpr int PAPER_TYPE_ROWS = 4;
constexpr int NTRX_COMMAND_SIZE = 60;

struct FinisherChoice {
    const char* label;    // list text
    const char* pjlLine;  // complete PJL line with its "\r\n"
};
constexpr int FINISHER_PROGRAM_ROWS = 21;
constexpr int FINISHER_MARGIN_ROWS = 2;
constexpr int OUTPUT_BIN_ROWS = 15;

constexpr double INCHES_PER_MM = 0.03937007874015748;

// The tables themselves, constant, each closed by an empty end row (empty
// name or label) for the list fillers. PaperSizeTable is indexed by row
// number (index 0 unused).
extern const std::array<ModelInfo, MODEL_COUNT> ModelTable;
extern const std::array<PaperSize, PAPER_SIZE_TABLE_SIZE> PaperSizeTable;
extern const std::array<PaperType, PAPER_TYPE_ROWS + 1> PaperTypeTable;
extern const std::array<FinisherChoice, FINISHER_PROGRAM_ROWS + 1> FinisherProgramTable;
extern const std::array<FinisherChoice, FINISHER_MARGIN_ROWS + 1> FinisherMarginTable;
extern const std::array<FinisherChoice, OUTPUT_BIN_ROWS + 1> OutputBinTable;

// The model row; a model index other than 0 yields row 0, the only model.
const ModelInfo& ModelRow(int model);

// Paper rows counted from 1. PaperSizeRow returns nullptr outside 1..41;
// PaperSizeRowOrFirst falls back to row 1.
const PaperSize* PaperSizeRow(int model, int row);
const PaperSize& PaperSizeRowOrFirst(int model, int row);
int PaperSizeCount(int model);  // 41: rows up to the first empty name

// Rows counted from 0; outside the table, row 0.
const PaperType& PaperTypeRow(int model, int row);
const FinisherChoice& FinisherProgramRow(int model, int row);
const FinisherChoice& FinisherMarginRow(int model, int row);
const FinisherChoice& OutputBinRow(int model, int row);

constexpr const char* PJL_BYPASS_LINE = "@PJL DEFAULT FINISHPROGID=BYPASS\r\n";
bool IsBypassLine(const char* pjlLine);

int DefaultCustomLength(int model, int paperSizeRow);

// A sheet in inches: a paper row's, or a custom row's with its length from
// the settings.
struct SheetSize {
    double length;  // along the feed
    double width;   // across the roll
};
// The sheet of paper row `row` (row 1 outside the table); a custom row's
// length is customLengthMm held to 1..the row's maxLength.
SheetSize SheetOfRow(int model, int row, int32_t customLengthMm);
