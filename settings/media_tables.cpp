// The printer's capability row and its paper, media and folder tables.
//
// Every table ends with an empty row, the end mark the list fillers stop at.
// The lookups below never index past a table: a row outside it yields the
// fallback row the header names.
#include "settings/media_tables.h"

#include <cstddef>
#include <cstring>

// The name as the 32-byte, zero-filled field the host receives, so a copy
// of the whole field never reads past the text.
static constexpr char ModelName0[MODEL_NAME_FIELD] = "9150/9130 Wide Format";

const std::array<ModelInfo, MODEL_COUNT> ModelTable = {{
    //  name       finisher paperType label redPrint manualOutput 600dpi ntrx
    {ModelName0, 1, 1, 1, 0, 1, 1, 0},
}};

// Rows 1..41 sit at indexes 1..41; index 0 is never shown and index 42 is
// the end row. Custom rows (23..41) hold CUSTOM_LENGTH_INITIAL until the
// plot area is first computed for them.
static constexpr PaperSize Fixed(const char* name, double length, double width) {
    return PaperSize{name, length, width, 0, 0};
}
static constexpr PaperSize Custom(const char* name, double width) {
    return PaperSize{name, CUSTOM_LENGTH_INITIAL, width, 1, 15000};
}

const std::array<PaperSize, PAPER_SIZE_TABLE_SIZE> PaperSizeTable = {{
    {"", 0.0, 0.0, 0, 0},  // no row 0
    Fixed("E-arch(36pollice)     ", 48.0, 36.0),                 // 1
    Fixed("D-arch(24pollice)     ", 36.0, 24.0),                 // 2
    Fixed("C-arch(18pollice)     ", 24.0, 17.973),               // 3
    Fixed("B-arch(12pollice)     ", 17.973, 12.0),               // 4
    Fixed("A-arch(9pollice)      ", 12.0, 8.96),                 // 5
    Fixed("E-ANSI(34pollice)     ", 44.0, 34.0),                 // 6
    Fixed("D-ANSI(22pollice)     ", 34.0, 22.0),                 // 7
    Fixed("C-ANSI(17pollice)     ", 22.0, 17.0),                 // 8
    Fixed("B-ANSI(11pollice)     ", 17.0, 11.0),                 // 9
    Fixed("A-ANSI(8.5pollice)    ", 11.0, 8.5),                  // 10
    Fixed("A0               ", 46.773, 33.12),                   // 11
    Fixed("A1               ", 33.12, 23.36),                    // 12
    Fixed("A2               ", 23.36, 16.533),                   // 13
    Fixed("A3               ", 16.533, 11.68),                   // 14
    Fixed("A4               ", 11.68, 8.266),                    // 15
    Fixed("Sp. A0 880 x 1230", 48.426, 34.613),                  // 16
    Fixed("Sp. A1 625 x 880 ", 34.613, 24.586),                  // 17
    Fixed("Sp. A1 620 x 871 ", 34.293, 24.373),                  // 18
    Fixed("Sp. A2 440 x 625 ", 24.586, 17.333),                  // 19
    Fixed("Sp. A2 435 x 620 ", 24.373, 17.12),                   // 20
    Fixed("Sp. A3 312 x 440 ", 17.333, 12.266),                  // 21
    Fixed("Sp. A3 310 x 435 ", 17.12, 12.16),                    // 22
    Custom("Formato pers. largh. E-arch(36pollice) ", 36.0),     // 23
    Custom("Formato pers. largh. D-arch(24pollice) ", 24.0),     // 24
    Custom("Formato pers. largh. C-arch(18pollice) ", 17.973),   // 25
    Custom("Formato pers. largh. B-arch(12pollice) ", 12.0),     // 26
    Custom("Formato pers. largh. A-arch(9pollice)  ", 8.96),     // 27
    Custom("Formato pers. largh. E-ANSI(34pollice) ", 34.0),     // 28
    Custom("Formato pers. largh. D-ANSI(22pollice) ", 22.0),     // 29
    Custom("Formato pers. largh. C-ANSI(17pollice) ", 17.0),     // 30
    Custom("Formato pers. largh. B-ANSI(11pollice) ", 11.0),     // 31
    Custom("Formato pers. largh. A-ANSI(8.5pollice)", 8.5),      // 32
    Custom("Formato pers. largh. A0 ", 33.12),                   // 33
    Custom("Formato pers. largh. A1 ", 23.36),                   // 34
    Custom("Formato pers. largh. A2 ", 16.533),                  // 35
    Custom("Formato pers. largh. A3 ", 11.68),                   // 36
    Custom("Formato pers. largh. Sp. A0 880mm ", 34.613),        // 37
    Custom("Formato pers. largh. Sp. A1 625mm ", 24.586),        // 38
    Custom("Formato pers. largh. Sp. A1 620mm ", 24.373),        // 39
    Custom("Formato pers. largh. Sp. A2 440mm ", 17.333),        // 40
    Custom("Formato pers. largh. Sp. A2 435mm ", 17.12),         // 41
    {"", 0.0, 0.0, 0, 0},  // end row 42
}};

// No row carries a NTRX media command: each points at 60 zero bytes, so a
// reader of the full command stays inside it.
static constexpr uint8_t NoNtrxCommand[NTRX_COMMAND_SIZE] = {};

const std::array<PaperType, PAPER_TYPE_ROWS + 1> PaperTypeTable = {{
    {"Carta di qualit\xE0         ", "MT0;", "", NoNtrxCommand},
    {"Pellicola                ", "MT1;", "", NoNtrxCommand},
    {"Usa impostazione plotter ", "MT2;", "", NoNtrxCommand},
    {"Lucidi                   ", "MT4;", "", NoNtrxCommand},  // there is no MT3
    {"", "", "", NoNtrxCommand},                                // end row
}};

const std::array<FinisherChoice, FINISHER_PROGRAM_ROWS + 1> FinisherProgramTable = {{
    {"Bypass piegat. ", "@PJL DEFAULT FINISHPROGID=BYPASS\r\n"},
    {"Programma 1    ", "@PJL DEFAULT FINISHPROGID=PROGRAM1\r\n"},
    {"Programma 2    ", "@PJL DEFAULT FINISHPROGID=PROGRAM2\r\n"},
    {"Programma 3    ", "@PJL DEFAULT FINISHPROGID=PROGRAM3\r\n"},
    {"Programma 4    ", "@PJL DEFAULT FINISHPROGID=PROGRAM4\r\n"},
    {"Programma 5    ", "@PJL DEFAULT FINISHPROGID=PROGRAM5\r\n"},
    {"Programma 6    ", "@PJL DEFAULT FINISHPROGID=PROGRAM6\r\n"},
    {"Programma 7    ", "@PJL DEFAULT FINISHPROGID=PROGRAM7\r\n"},
    {"Programma 8    ", "@PJL DEFAULT FINISHPROGID=PROGRAM8\r\n"},
    {"Programma 9    ", "@PJL DEFAULT FINISHPROGID=PROGRAM9\r\n"},
    {"Programma 10   ", "@PJL DEFAULT FINISHPROGID=PROGRAM10\r\n"},
    {"Programma 11   ", "@PJL DEFAULT FINISHPROGID=PROGRAM11\r\n"},
    {"Programma 12   ", "@PJL DEFAULT FINISHPROGID=PROGRAM12\r\n"},
    {"Programma 13   ", "@PJL DEFAULT FINISHPROGID=PROGRAM13\r\n"},
    {"Programma 14   ", "@PJL DEFAULT FINISHPROGID=PROGRAM14\r\n"},
    {"Programma 15   ", "@PJL DEFAULT FINISHPROGID=PROGRAM15\r\n"},
    {"Programma 16   ", "@PJL DEFAULT FINISHPROGID=PROGRAM16\r\n"},
    {"Programma 17   ", "@PJL DEFAULT FINISHPROGID=PROGRAM17\r\n"},
    {"Programma 18   ", "@PJL DEFAULT FINISHPROGID=PROGRAM18\r\n"},
    {"Programma 19   ", "@PJL DEFAULT FINISHPROGID=PROGRAM19\r\n"},
    {"Programma 20   ", "@PJL DEFAULT FINISHPROGID=PROGRAM20\r\n"},
    {"", ""},  // end row
}};

const std::array<FinisherChoice, FINISHER_MARGIN_ROWS + 1> FinisherMarginTable = {{
    {"Usa impostaz. programma ", "@PJL DEFAULT FINISHMARGINS=USEPROGRAM\r\n"},
    {"Sempre disattiv.        ", "@PJL DEFAULT FINISHMARGINS=MARGINSOFF\r\n"},
    {"", ""},  // end row
}};

const std::array<FinisherChoice, OUTPUT_BIN_ROWS + 1> OutputBinTable = {{
    {"Indifferente ", "@PJL DEFAULT FINISHBIN=DONTCARE\r\n"},
    {"Tabulato     ", "@PJL DEFAULT FINISHBIN=FANFOLD\r\n"},
    {"Scomparto 1  ", "@PJL DEFAULT FINISHBIN=BIN_1\r\n"},
    {"Scomparto 2  ", "@PJL DEFAULT FINISHBIN=BIN_2\r\n"},
    {"Scomparto 3  ", "@PJL DEFAULT FINISHBIN=BIN_3\r\n"},
    {"Scomparto 4  ", "@PJL DEFAULT FINISHBIN=BIN_4\r\n"},
    {"Scomparto 5  ", "@PJL DEFAULT FINISHBIN=BIN_5\r\n"},
    {"Scomparto 6  ", "@PJL DEFAULT FINISHBIN=BIN_6\r\n"},
    {"Scomparto 7  ", "@PJL DEFAULT FINISHBIN=BIN_7\r\n"},
    {"Scomparto 8  ", "@PJL DEFAULT FINISHBIN=BIN_8\r\n"},
    {"Scomparto 9  ", "@PJL DEFAULT FINISHBIN=BIN_9\r\n"},
    {"Scomparto 10 ", "@PJL DEFAULT FINISHBIN=BIN_10\r\n"},
    {"Scomparto 11 ", "@PJL DEFAULT FINISHBIN=BIN_11\r\n"},
    {"Scomparto 12 ", "@PJL DEFAULT FINISHBIN=BIN_12\r\n"},
    {"Scomparto 13 ", "@PJL DEFAULT FINISHBIN=BIN_13\r\n"},
    {"", ""},  // end row
}};

// The standard length of each sheet a custom row is named after, found by
// the text that follows "Formato pers. largh. " in the row's name. The
// prefixes are tried in this order; the first match wins.
struct CustomLengthRule {
    const char* prefix;  // start of the sheet's name
    int compared;        // characters compared
    int32_t lengthMm;    // standard sheet length in mm
};
constexpr std::array<CustomLengthRule, 19> CustomLengthRules = {{
    {"A0", 2, 1189},
    {"A1", 2, 841},
    {"A2", 2, 594},
    {"A3", 2, 420},
    {"Sp. A0 880", 10, 1230},
    {"Sp. A1 625", 10, 880},
    {"Sp. A1 620", 10, 871},
    {"Sp. A2 440", 10, 625},
    {"Sp. A2 435", 10, 620},
    {"E-arch", 6, 1219},
    {"D-arch", 6, 914},
    {"C-arch", 6, 609},
    {"B-arch", 6, 457},
    {"A-arch", 6, 304},
    {"E-ANSI", 6, 1117},
    {"D-ANSI", 6, 863},
    {"C-ANSI", 6, 558},
    {"B-ANSI", 6, 431},
    {"A-ANSI", 6, 279},
}};
constexpr int CUSTOM_NAME_PREFIX = 21;         // characters of "Formato pers. largh. "
constexpr int32_t NON_CUSTOM_LENGTH_MM = 396;  // the length of every other row

const ModelInfo& ModelRow(int model) {
    if (model < 0 || model >= MODEL_COUNT) return ModelTable[0];
    return ModelTable[model];
}

// One model, one paper table: the model index selects nothing else.
const PaperSize* PaperSizeRow(int /*model*/, int row) {
    if (row < 1 || row > PAPER_SIZE_ROWS) return nullptr;
    return &PaperSizeTable[row];
}

const PaperSize& PaperSizeRowOrFirst(int model, int row) {
    const PaperSize* p = PaperSizeRow(model, row);
    return p != nullptr ? *p : PaperSizeTable[1];
}

int PaperSizeCount(int /*model*/) {
    int count = 0;
    while (count + 1 < PAPER_SIZE_TABLE_SIZE && PaperSizeTable[count + 1].name[0] != '\0') ++count;
    return count;
}

template <typename Row, size_t N>
static const Row& RowOrFirst(const std::array<Row, N>& table, int rows, int row) {
    if (row < 0 || row >= rows) return table[0];
    return table[row];
}

const PaperType& PaperTypeRow(int /*model*/, int row) {
    return RowOrFirst(PaperTypeTable, PAPER_TYPE_ROWS, row);
}
const FinisherChoice& FinisherProgramRow(int /*model*/, int row) {
    return RowOrFirst(FinisherProgramTable, FINISHER_PROGRAM_ROWS, row);
}
const FinisherChoice& FinisherMarginRow(int /*model*/, int row) {
    return RowOrFirst(FinisherMarginTable, FINISHER_MARGIN_ROWS, row);
}
const FinisherChoice& OutputBinRow(int /*model*/, int row) {
    return RowOrFirst(OutputBinTable, OUTPUT_BIN_ROWS, row);
}

// Compared over the 34 characters and the terminator: a longer or shorter
// line is another program.
bool IsBypassLine(const char* pjlLine) {
    return pjlLine != nullptr && std::strcmp(pjlLine, PJL_BYPASS_LINE) == 0;
}

int DefaultCustomLength(int model, int paperSizeRow) {
    const PaperSize* row = PaperSizeRow(model, paperSizeRow);
    if (row == nullptr || row->isCustom != 1) return NON_CUSTOM_LENGTH_MM;
    if (std::strlen(row->name) < CUSTOM_NAME_PREFIX) return NON_CUSTOM_LENGTH_MM;
    const char* sheet = row->name + CUSTOM_NAME_PREFIX;
    for (const CustomLengthRule& rule : CustomLengthRules) {
        if (std::strncmp(sheet, rule.prefix, rule.compared) == 0) return rule.lengthMm;
    }
    return NON_CUSTOM_LENGTH_MM;
}

SheetSize SheetOfRow(int model, int row, int32_t customLengthMm) {
    const PaperSize& paper = PaperSizeRowOrFirst(model, row);
    if (paper.isCustom != 1) return {paper.length, paper.width};
    // A stored length outside what the dialogs accept (1..maxLength) is
    // held at the nearer end: a sheet of no length gives a job whose page
    // and scale have no extent.
    const int32_t most = paper.maxLength > 0 ? paper.maxLength : 1;
    const int32_t mm = customLengthMm < 1 ? 1 : (customLengthMm > most ? most : customLengthMm);
    return {static_cast<double>(mm) * INCHES_PER_MM, paper.width};
}
