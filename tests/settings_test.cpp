// The stored settings block, the job label rule, the media tables with
// their lookups, and the constant message texts.

#include <gtest/gtest.h>

#include <climits>
#include <cstdio>
#include <cstring>
#include <set>
#include <string>
#include <type_traits>

#include "base/driver_core.h"
#include "entry/entry.h"
#include "settings/driver_settings.h"
#include "settings/media_tables.h"
#include "tests/settings_edit.h"

namespace {

// Wraps each test between two resets, so changes to globals such as gSettings and gJobLabel do not
// reach the next test, whatever order the tests run in.
class SettingsTest : public ::testing::Test {
protected:
    void SetUp() override { ResetAllModuleState(); }
    void TearDown() override { ResetAllModuleState(); }
};

// ---- The 40-byte stored block ---------------------------------------------

// Written out by hand from the field table of the stored block: every field
// a distinct value whose bytes differ, so a field at the wrong offset, of
// the wrong width or in the wrong byte order changes the block.
constexpr uint8_t StoredBlock[SETTINGS_SIZE] = {
    0x44, 0x33, 0x22, 0x11,  //  0 copies          0x11223344
    0x17, 0x00, 0x00, 0x00,  //  4 paperSize       23
    0x98, 0x3A, 0x00, 0x00,  //  8 customLength    15000
    0x03, 0x00,              // 12 paperType       3
    0x14, 0x00,              // 14 finisherProgram 20
    0x01, 0x00,              // 16 finisherMargin  1
    0x0E, 0x00,              // 18 outputBin       14
    0xFE, 0xFF, 0xFF, 0xFF,  // 20 redPen          -2
    0x5B, 0x7A,              // 24 reservedWord    0x7A5B
    0x0A, 0x00,              // 26 margin          10
    0x01, 0x33,              // 28 deviceFlags     0x3301
    0x50, 0x11,              // 30 jobFlags        0x1150
    0xFF, 0xFF,              // 32 model           -1
    0x01, 0x7B, 0xBB, 0xE4, 0xFE,  // 34 toneCurve 1, 123, 187, 228, 254
    0xA5,                    // 39 reservedByte    0xA5
};

// The field form of StoredBlock: both hold the same values and must be changed together. For
// example, copies 0x11223344 is stored lowest byte first as 44 33 22 11, and redPen -2 as FE FF FF
// FF. Because s starts zeroed, a field left unset here reads as 0.
DriverSettings StoredSettings() {
    DriverSettings s = {};
    s.copies = 0x11223344;
    s.paperSize = 23;
    s.customLength = 15000;
    s.paperType = 3;
    s.finisherProgram = 20;
    s.finisherMargin = 1;
    s.outputBin = 14;
    s.redPen = -2;
    s.reservedWord = 0x7A5B;
    s.margin = 10;
    s.deviceFlags = 0x3301;
    s.jobFlags = 0x1150;
    s.model = -1;
    s.toneCurve = {1, 123, 187, 228, 254};
    s.reservedByte = 0xA5;
    return s;
}

// Compares field by field, so a failure names the field that differs, and EXPECT lets the
// remaining fields still be compared. A field added to DriverSettings must be added here too, or a
// wrong value in it goes unnoticed by the unpack test.
void ExpectSameSettings(const DriverSettings& a, const DriverSettings& b) {
    EXPECT_EQ(a.copies, b.copies);
    EXPECT_EQ(a.paperSize, b.paperSize);
    EXPECT_EQ(a.customLength, b.customLength);
    EXPECT_EQ(a.paperType, b.paperType);
    EXPECT_EQ(a.finisherProgram, b.finisherProgram);
    EXPECT_EQ(a.finisherMargin, b.finisherMargin);
    EXPECT_EQ(a.outputBin, b.outputBin);
    EXPECT_EQ(a.redPen, b.redPen);
    EXPECT_EQ(a.reservedWord, b.reservedWord);
    EXPECT_EQ(a.margin, b.margin);
    EXPECT_EQ(a.deviceFlags, b.deviceFlags);
    EXPECT_EQ(a.jobFlags, b.jobFlags);
    EXPECT_EQ(a.model, b.model);
    EXPECT_EQ(a.toneCurve, b.toneCurve);
    EXPECT_EQ(a.reservedByte, b.reservedByte);
}

TEST_F(SettingsTest, PackWritesTheStoredLayout) {
    // The 8 spare bytes catch a write past the block. The fill value 0xCC does not occur in
    // StoredBlock, so a byte that PackSettings leaves unwritten also shows up as a mismatch.
    uint8_t out[SETTINGS_SIZE + 8];
    std::memset(out, 0xCC, sizeof out);
    PackSettings(StoredSettings(), out);
    for (int i = 0; i < SETTINGS_SIZE; ++i) EXPECT_EQ(out[i], StoredBlock[i]) << "byte " << i;
    for (int i = SETTINGS_SIZE; i < SETTINGS_SIZE + 8; ++i) EXPECT_EQ(out[i], 0xCC) << "past the block, byte " << i;
}

TEST_F(SettingsTest, UnpackReadsTheStoredLayout) {
    // Checked against the handwritten block rather than against PackSettings output. If both
    // directions shared the same wrong offset, a round trip would still succeed, but this
    // comparison and the pack test would not.
    ExpectSameSettings(UnpackSettings(StoredBlock), StoredSettings());
}

// Every byte of the block belongs to a field, reserved ones included, so
// unpacking and packing again must give back any block unchanged.
TEST_F(SettingsTest, EveryBlockSurvivesARoundTrip) {
    // The fixed start value makes the byte sequence the same on every run, so a failing round can
    // be repeated.
    uint32_t seed = 12345;
    for (int round = 0; round < 200; ++round) {
        uint8_t in[SETTINGS_SIZE], out[SETTINGS_SIZE];
        for (uint8_t& b : in) {
            // Unsigned arithmetic wraps modulo 2^32 by definition. The lowest bits of such a
            // generator repeat quickly (bit 0 merely alternates), which is why the next line takes
            // bits 16 to 23.
            seed = seed * 1103515245u + 12345u;
            b = static_cast<uint8_t>(seed >> 16);
        }
        // Rounds 0 and 1 replace the random bytes with extreme patterns: all bits set, then only
        // the top bit of each byte. These expose sign extension mistakes when signed fields are
        // widened or split into bytes.
        if (round == 0) std::memset(in, 0xFF, sizeof in);
        if (round == 1) std::memset(in, 0x80, sizeof in);
        PackSettings(UnpackSettings(in), out);
        // ASSERT ends the test at the first differing byte, so one broken field does not report
        // errors for all 200 rounds.
        for (int i = 0; i < SETTINGS_SIZE; ++i) ASSERT_EQ(out[i], in[i]) << "round " << round << ", byte " << i;
    }
}

TEST_F(SettingsTest, ReservedFieldsAreCarried) {
    // All other bytes stay zero, so the values read back can come only from the three bytes set
    // below.
    uint8_t block[SETTINGS_SIZE] = {};
    block[SettingsOffset::reservedWord] = 0x34;
    block[SettingsOffset::reservedWord + 1] = 0x92;
    block[SettingsOffset::reservedByte] = 0x7E;
    DriverSettings s = UnpackSettings(block);
    // The low byte 0x34 comes first and the high byte 0x92 second, giving 0x9234. Its top bit is
    // set, so a signed 16-bit field would hold -28108; the cast compares the bit pattern instead
    // of the sign.
    EXPECT_EQ(static_cast<uint16_t>(s.reservedWord), 0x9234);
    EXPECT_EQ(s.reservedByte, 0x7E);
    uint8_t out[SETTINGS_SIZE];
    PackSettings(s, out);
    EXPECT_EQ(out[SettingsOffset::reservedWord], 0x34);
    EXPECT_EQ(out[SettingsOffset::reservedWord + 1], 0x92);
    EXPECT_EQ(out[SettingsOffset::reservedByte], 0x7E);
}

TEST_F(SettingsTest, LoadTimeSettingsAndLabelAreEmpty) {
    // SetUp has already reset the state, so the settings and the label are first filled with
    // nonzero data. Otherwise the checks would pass even if the second reset did nothing.
    UseSettings(StoredSettings());
    std::strcpy(gJobLabel, "PIANTA");
    ResetAllModuleState();
    uint8_t out[SETTINGS_SIZE];
    // Packing the settings lets one loop check every stored byte, reserved fields included,
    // without naming each field.
    PackSettings(gSettings, out);
    for (int i = 0; i < SETTINGS_SIZE; ++i) EXPECT_EQ(out[i], 0) << "byte " << i;
    // The bound is inclusive because the label buffer has room for JOB_LABEL_MAX characters plus a
    // terminator.
    for (int i = 0; i <= JOB_LABEL_MAX; ++i) EXPECT_EQ(gJobLabel[i], 0) << "label byte " << i;
}

TEST_F(SettingsTest, JobLabelRule) {
    struct Case { const char* name; std::string text; bool valid; };
    // The rows sit on both sides of each limit: 64 characters pass and 65 fail, and bytes 0x1F and
    // 0x7F lie just outside the printable range 0x20 to 0x7E. The double quote is the one
    // printable character refused. An empty label is valid, whereas a null pointer, checked after
    // the loop, is not.
    const Case cases[] = {
        {"empty", "", true},
        {"ordinary", "Pianta piano terra - rev. 3", true},
        {"64 characters", std::string(64, 'A'), true},
        {"65 characters", std::string(65, 'A'), false},
        {"printable punctuation", "!#$%&'()*+,-./:;<=>?@[\\]^_`{|}~ ", true},
        {"double quote", "say \"hi\"", false},
        {"tab", "a\tb", false},
        {"line feed", "a\nb", false},
        {"byte 0x1F", "a\x1F", false},
        {"byte 0x7F", "abc\x7F", false},
        {"byte 0x80", "abc\x80", false},
        {"accented e (0xE8)", "Perch\xE8", false},
        {"bad byte past 64 characters", std::string(64, 'A') + "\"", false},
    };
    for (const Case& c : cases) EXPECT_EQ(IsValidJobLabel(c.text.c_str()), c.valid) << c.name;
    EXPECT_FALSE(IsValidJobLabel(nullptr)) << "no text";
}

// ---- Model row --------------------------------------------------------------

TEST_F(SettingsTest, ModelRow) {
    const ModelInfo& m = ModelRow(0);
    // The host copies the whole 32-byte name field.
    const char* name = m.name;
    EXPECT_EQ(std::string(name), "9150/9130 Wide Format");
    // The name has 21 characters at indexes 0 to 20, so index 21 is its terminator. The rest of
    // the field must be zero as well, because the whole field is copied and stray bytes would go
    // with it.
    for (int i = 21; i < MODEL_NAME_FIELD; ++i) EXPECT_EQ(name[i], 0) << "name field byte " << i;
    EXPECT_EQ(m.hasFinisher, 1);
    EXPECT_EQ(m.hasPaperType, 1);
    EXPECT_EQ(m.hasLabel, 1);
    EXPECT_EQ(m.hasRedPrint, 0);
    EXPECT_EQ(m.hasManualOutput, 1);
    EXPECT_EQ(m.has600Dpi, 1);
    EXPECT_EQ(m.hasNtrx, 0);
    // Every index gives row 0, negative and extreme ones included. Comparing addresses shows that
    // it is the same row and not merely one with equal contents.
    for (int model : {-1, 1, 2, 1000, INT_MIN, INT_MAX}) EXPECT_EQ(&ModelRow(model), &ModelTable[0]) << "model " << model;
}

// ---- Paper sizes ------------------------------------------------------------

TEST_F(SettingsTest, PaperSizeRows) {
    struct Row { int row; const char* name; double length, width; int isCustom; };
    // Names are compared with their trailing padding, so trimming a space in the table breaks the
    // test. The sizes are in inches and are compared exactly, which works because table and test
    // hold plain constants with no arithmetic in between.
    const Row rows[] = {
        {1, "E-arch(36pollice)     ", 48.0, 36.0, 0},
        {3, "C-arch(18pollice)     ", 24.0, 17.973, 0},
        {10, "A-ANSI(8.5pollice)    ", 11.0, 8.5, 0},
        {11, "A0               ", 46.773, 33.12, 0},
        {15, "A4               ", 11.68, 8.266, 0},
        {16, "Sp. A0 880 x 1230", 48.426, 34.613, 0},
        {22, "Sp. A3 310 x 435 ", 17.12, 12.16, 0},
        {23, "Formato pers. largh. E-arch(36pollice) ", 118.11, 36.0, 1},
        {27, "Formato pers. largh. A-arch(9pollice)  ", 118.11, 8.96, 1},
        {32, "Formato pers. largh. A-ANSI(8.5pollice)", 118.11, 8.5, 1},
        {33, "Formato pers. largh. A0 ", 118.11, 33.12, 1},
        {37, "Formato pers. largh. Sp. A0 880mm ", 118.11, 34.613, 1},
        {41, "Formato pers. largh. Sp. A2 435mm ", 118.11, 17.12, 1},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE("row " + std::to_string(r.row));
        const PaperSize* p = PaperSizeRow(0, r.row);
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(std::string(p->name), r.name);
        EXPECT_EQ(p->length, r.length);
        EXPECT_EQ(p->width, r.width);
        EXPECT_EQ(p->isCustom, r.isCustom);
        // Only custom rows carry a length limit, 15000; fixed sheets hold 0 there.
        EXPECT_EQ(p->maxLength, r.isCustom ? 15000 : 0);
    }
    // Rows 1..22 are fixed sheets, 23..41 custom lengths; names fit 56 bytes.
    for (int row = 1; row <= PAPER_SIZE_ROWS; ++row) {
        const PaperSize* p = PaperSizeRow(0, row);
        ASSERT_NE(p, nullptr) << "row " << row;
        EXPECT_EQ(p->isCustom, row >= 23 ? 1 : 0) << "row " << row;
        EXPECT_GT(std::strlen(p->name), 0u) << "row " << row;
        // Strictly less than 56 leaves room for the terminator: at most 55 characters.
        EXPECT_LT(std::strlen(p->name), 56u) << "row " << row;
        if (row >= 23) {
            // The shared prefix is 21 characters long, counting its final space; the sheet name
            // follows it.
            EXPECT_EQ(std::string(p->name, 21), "Formato pers. largh. ") << "row " << row;
        }
    }
}

TEST_F(SettingsTest, PaperSizeTableEndsAtRow42) {
    // Usable rows are numbered from 1 to 41. The table has 43 entries because index 0 comes before
    // them and the empty end row 42 after them, so the row count must not be used as the array
    // size.
    EXPECT_EQ(PaperSizeCount(0), 41);
    EXPECT_EQ(PaperSizeTable.size(), 43u);
    EXPECT_STREQ(PaperSizeTable[42].name, "") << "end row";
    EXPECT_EQ(PaperSizeTable[42].isCustom, 0) << "end row";
}

TEST_F(SettingsTest, DefaultCustomLengthOfEveryRow) {
    // Rows 23..41 in table order: the standard length of the named sheet.
    const int custom[19] = {1219, 914, 609, 457, 304, 1117, 863, 558, 431, 279,
                            1189, 841, 594, 420, 1230, 880, 871, 625, 620};
    // Fixed sheets have no custom length of their own, so they give the general default 396, the
    // same value as a row outside the table.
    for (int row = 1; row <= 22; ++row) EXPECT_EQ(DefaultCustomLength(0, row), 396) << "fixed row " << row;
    for (int row = 23; row <= 41; ++row) {
        // The expected values start at row 23, hence the shift: row 33, the custom A0 row, reads
        // custom[10], which is 1189.
        EXPECT_EQ(DefaultCustomLength(0, row), custom[row - 23]) << "custom row " << row << " "
                                                                 << PaperSizeRow(0, row)->name;
    }
    // Rows 0 and 42 exist in the array but are not usable sheets, while 43 is the first index past
    // its end. Both kinds must be treated as outside.
    for (int row : {0, -1, 42, 43, 1000, 32767, INT_MIN, INT_MAX}) {
        EXPECT_EQ(DefaultCustomLength(0, row), 396) << "row outside the table " << row;
    }
    EXPECT_EQ(DefaultCustomLength(5, 33), 1189) << "another model index reads model 0";
}

TEST_F(SettingsTest, PaperSizeLookupsStayInside) {
    for (int row : {0, -1, 42, 43, 1000, 32767, INT_MIN, INT_MAX}) {
        SCOPED_TRACE("row " + std::to_string(row));
        // The two lookups differ only outside rows 1 to 41: PaperSizeRow returns null, which its
        // caller must check, while PaperSizeRowOrFirst gives row 1 and so always yields a usable
        // sheet.
        EXPECT_EQ(PaperSizeRow(0, row), nullptr);
        EXPECT_EQ(&PaperSizeRowOrFirst(0, row), &PaperSizeTable[1]);
    }
    for (int row = 1; row <= PAPER_SIZE_ROWS; ++row) {
        EXPECT_EQ(PaperSizeRow(0, row), &PaperSizeTable[row]) << "row " << row;
        EXPECT_EQ(&PaperSizeRowOrFirst(0, row), &PaperSizeTable[row]) << "row " << row;
    }
    EXPECT_EQ(PaperSizeRow(3, 5), &PaperSizeTable[5]) << "another model index";
}

// The paper table is constant: a custom row's sheet takes its length from
// the settings, every other row's from the table.
TEST_F(SettingsTest, CustomLengthComesFromTheSettingsNotTheTable) {
    // Checked at compile time: if the table became writable, this file would no longer build. The
    // reference is stripped first because const applies to the type behind it.
    static_assert(std::is_const_v<std::remove_reference_t<decltype(PaperSizeTable)>>);
    for (int row = 23; row <= 41; ++row) {
        const SheetSize sheet = SheetOfRow(0, row, 1500);
        // The settings hold millimetres and the sheet inches, so 1500 becomes about 59 inches. The
        // test repeats the same multiplication, so exact equality is justified.
        EXPECT_EQ(sheet.length, 1500 * INCHES_PER_MM) << row;
        EXPECT_EQ(sheet.width, PaperSizeRow(0, row)->width) << row;
        // Read after SheetOfRow has run, to show that the table still holds the initial length and
        // not the requested one.
        EXPECT_EQ(PaperSizeRow(0, row)->length, CUSTOM_LENGTH_INITIAL) << row;
    }
    EXPECT_EQ(SheetOfRow(0, 1, 1500).length, 48.0) << "fixed rows keep their length";
    EXPECT_EQ(SheetOfRow(0, 11, 1500).length, 46.773) << "fixed rows keep their length";
    // Row 1 is a fixed sheet, so after the fallback the requested 1500 is ignored and the length
    // is 48 inches.
    EXPECT_EQ(SheetOfRow(0, 0, 1500).length, 48.0) << "outside the table: row 1";
    EXPECT_EQ(SheetOfRow(0, 42, 1500).width, PaperSizeRow(0, 1)->width) << "outside the table: row 1";
}

// ---- Paper types and folder tables -----------------------------------------

TEST_F(SettingsTest, PaperTypeRows) {
    struct Row { const char* label; const char* command; };
    const Row rows[PAPER_TYPE_ROWS] = {
        {"Carta di qualit\xE0         ", "MT0;"},
        {"Pellicola                ", "MT1;"},
        {"Usa impostazione plotter ", "MT2;"},
        {"Lucidi                   ", "MT4;"},
    };
    for (int i = 0; i < PAPER_TYPE_ROWS; ++i) {
        SCOPED_TRACE("paper type " + std::to_string(i));
        const PaperType& t = PaperTypeRow(0, i);
        EXPECT_EQ(std::string(t.label), rows[i].label);
        EXPECT_EQ(std::strlen(t.label), 25u);
        // The command number is not the row index: row 3 sends MT4, so a command must be taken
        // from the table and not computed from the row.
        EXPECT_EQ(std::string(t.command), rows[i].command);
        EXPECT_STREQ(t.ntrxLabel, "");
        // The label for this second command is empty, but its pointer must still lead to
        // NTRX_COMMAND_SIZE zero bytes. ASSERT stops the test before the loop would read through a
        // null pointer.
        ASSERT_NE(t.ntrxCommand, nullptr);
        for (int b = 0; b < NTRX_COMMAND_SIZE; ++b) EXPECT_EQ(t.ntrxCommand[b], 0) << "ntrx byte " << b;
    }
    // The accented letter follows 15 plain characters, so it is at index 15. The cast is needed
    // because 0xE0 is negative where char is signed.
    EXPECT_EQ(static_cast<uint8_t>(PaperTypeRow(0, 0).label[15]), 0xE0) << "a grave, Windows-1252";
    EXPECT_STREQ(PaperTypeTable[PAPER_TYPE_ROWS].label, "") << "end row";
}

TEST_F(SettingsTest, FinisherRows) {
    for (int i = 0; i < FINISHER_PROGRAM_ROWS; ++i) {
        const FinisherChoice& c = FinisherProgramRow(0, i);
        char label[32], line[64];
        if (i == 0) {
            std::snprintf(label, sizeof label, "Bypass piegat. ");
            std::snprintf(line, sizeof line, "@PJL DEFAULT FINISHPROGID=BYPASS\r\n");
        } else {
            // Row i is program i, and labels are padded to 15 characters: "Programma 1" gets four
            // spaces and "Programma 20" three. Row 0 is the bypass choice and has its own text.
            std::snprintf(label, sizeof label, "%-15s", ("Programma " + std::to_string(i)).c_str());
            std::snprintf(line, sizeof line, "@PJL DEFAULT FINISHPROGID=PROGRAM%d\r\n", i);
        }
        EXPECT_EQ(std::string(c.label), label) << "program " << i;
        EXPECT_EQ(std::string(c.pjlLine), line) << "program " << i;
    }
    EXPECT_EQ(std::string(FinisherMarginRow(0, 0).label), "Usa impostaz. programma ");
    EXPECT_EQ(std::string(FinisherMarginRow(0, 0).pjlLine), "@PJL DEFAULT FINISHMARGINS=USEPROGRAM\r\n");
    EXPECT_EQ(std::string(FinisherMarginRow(0, 1).label), "Sempre disattiv.        ");
    EXPECT_EQ(std::string(FinisherMarginRow(0, 1).pjlLine), "@PJL DEFAULT FINISHMARGINS=MARGINSOFF\r\n");
    EXPECT_EQ(std::string(OutputBinRow(0, 0).label), "Indifferente ");
    EXPECT_EQ(std::string(OutputBinRow(0, 0).pjlLine), "@PJL DEFAULT FINISHBIN=DONTCARE\r\n");
    EXPECT_EQ(std::string(OutputBinRow(0, 1).label), "Tabulato     ");
    EXPECT_EQ(std::string(OutputBinRow(0, 1).pjlLine), "@PJL DEFAULT FINISHBIN=FANFOLD\r\n");
    for (int i = 2; i < OUTPUT_BIN_ROWS; ++i) {
        char label[32], line[64];
        // Bins start after the two special rows, so the bin number is the row less one: row 2 is
        // BIN_1 and row 14 is BIN_13. Labels are padded to 13 characters.
        std::snprintf(label, sizeof label, "%-13s", ("Scomparto " + std::to_string(i - 1)).c_str());
        std::snprintf(line, sizeof line, "@PJL DEFAULT FINISHBIN=BIN_%d\r\n", i - 1);
        EXPECT_EQ(std::string(OutputBinRow(0, i).label), label) << "bin " << i;
        EXPECT_EQ(std::string(OutputBinRow(0, i).pjlLine), line) << "bin " << i;
    }
}

// A list filler walks from row 0 to the first empty label: that must be the
// row count of each table.
template <typename Table>
int RowsBeforeEmptyLabel(const Table& table) {
    // The size is tested before the label, so a table that lacks its end row returns its full size
    // instead of being read past the end. That number differs from the expected row count, and the
    // comparison fails.
    int n = 0;
    while (n < static_cast<int>(table.size()) && table[n].label[0] != '\0') ++n;
    return n;
}

TEST_F(SettingsTest, ListsEndAtTheirEndRow) {
    EXPECT_EQ(RowsBeforeEmptyLabel(PaperTypeTable), PAPER_TYPE_ROWS);
    EXPECT_EQ(RowsBeforeEmptyLabel(FinisherProgramTable), FINISHER_PROGRAM_ROWS);
    EXPECT_EQ(RowsBeforeEmptyLabel(FinisherMarginTable), FINISHER_MARGIN_ROWS);
    EXPECT_EQ(RowsBeforeEmptyLabel(OutputBinTable), OUTPUT_BIN_ROWS);
    // Each size is one more than the row count, for the end row: 4 paper types make 5 entries and
    // 20 programs plus bypass make 22.
    EXPECT_EQ(PaperTypeTable.size(), 5u);
    EXPECT_EQ(FinisherProgramTable.size(), 22u);
    EXPECT_EQ(FinisherMarginTable.size(), 3u);
    EXPECT_EQ(OutputBinTable.size(), 16u);
    EXPECT_STREQ(FinisherProgramTable.back().pjlLine, "");
    EXPECT_STREQ(FinisherMarginTable.back().pjlLine, "");
    EXPECT_STREQ(OutputBinTable.back().pjlLine, "");
}

TEST_F(SettingsTest, RowLookupsFallBackToRowZero) {
    // In each list the first number after -1 is the end row and the next is one past the array.
    // The end row is real memory but has an empty label and command, so the lookup must refuse it
    // too.
    for (int row : {-1, 4, 5, 1000, 32767, INT_MIN, INT_MAX}) {
        EXPECT_EQ(&PaperTypeRow(0, row), &PaperTypeTable[0]) << "paper type " << row;
    }
    for (int row : {-1, 21, 22, 1000, 32767, INT_MIN, INT_MAX}) {
        EXPECT_EQ(&FinisherProgramRow(0, row), &FinisherProgramTable[0]) << "program " << row;
    }
    for (int row : {-1, 2, 3, 1000, 32767, INT_MIN, INT_MAX}) {
        EXPECT_EQ(&FinisherMarginRow(0, row), &FinisherMarginTable[0]) << "margin " << row;
    }
    for (int row : {-1, 15, 16, 1000, 32767, INT_MIN, INT_MAX}) {
        EXPECT_EQ(&OutputBinRow(0, row), &OutputBinTable[0]) << "bin " << row;
    }
    // The last usable row of each table must still be returned as itself, which catches a limit
    // set one too low.
    EXPECT_EQ(&PaperTypeRow(0, 3), &PaperTypeTable[3]);
    EXPECT_EQ(&FinisherProgramRow(0, 20), &FinisherProgramTable[20]);
    EXPECT_EQ(&FinisherMarginRow(0, 1), &FinisherMarginTable[1]);
    EXPECT_EQ(&OutputBinRow(0, 14), &OutputBinTable[14]);
    EXPECT_EQ(&OutputBinRow(7, 14), &OutputBinTable[14]) << "another model index";
}

TEST_F(SettingsTest, BypassLine) {
    struct Case { const char* name; const char* line; bool bypass; };
    // The match is exact: letter case and the closing CR LF both count, and extra text after them
    // makes it fail. A null line is simply not a bypass line.
    const Case cases[] = {
        {"the bypass line", "@PJL DEFAULT FINISHPROGID=BYPASS\r\n", true},
        {"without its line end", "@PJL DEFAULT FINISHPROGID=BYPASS", false},
        {"line feed only", "@PJL DEFAULT FINISHPROGID=BYPASS\n", false},
        {"one character more", "@PJL DEFAULT FINISHPROGID=BYPASS\r\nX", false},
        {"lower case", "@PJL DEFAULT FINISHPROGID=bypass\r\n", false},
        {"a program", "@PJL DEFAULT FINISHPROGID=PROGRAM1\r\n", false},
        {"empty", "", false},
        {"no line", nullptr, false},
    };
    for (const Case& c : cases) EXPECT_EQ(IsBypassLine(c.line), c.bypass) << c.name;
    for (int i = 0; i < FINISHER_PROGRAM_ROWS; ++i) {
        // Ties the comparison to the table: row 0 must be recognised as bypass and no program row
        // may be. Changing the row 0 text without changing IsBypassLine fails here.
        EXPECT_EQ(IsBypassLine(FinisherProgramRow(0, i).pjlLine), i == 0) << "program " << i;
    }
}

// ---- Message texts -----------------------------------------------------------

std::string SlotText(int slot) { return std::string(MessageTable[slot]); }

TEST_F(SettingsTest, MessageTextsAreExact) {
    const char expected77[] = "Si \xE8 verificato un errore durante l'uscita dal plotter. ";
    // sizeof counts the terminator, so the comparison also proves that the text ends where
    // expected.
    EXPECT_EQ(std::memcmp(MessageTable[77], expected77, sizeof expected77), 0) << "slot 77 with its terminator";
    EXPECT_EQ(static_cast<uint8_t>(MessageTable[0][3]), 0xE8) << "slot 0: e grave, Windows-1252";

    struct Case { int slot; const char* text; };
    const Case cases[] = {
        {0, "Si \xE8 cercato di richiamare un disegno da un'applicazione diversa da AutoCAD."},
        {1, "Versione di AutoCAD non valida. Utilizzare R14 o successiva."},
        {2, "Impossibile riservare lo spazio di memoria necessario al lavoro."},
        {8, "Tipo di linea n. 0 = Linea piena"},
        {9, " = ................................"},
        {13, " = ---- -  ---- -  ---- -  ---- -  "},
        {15, " = ------ . . ------ . . ------ . ."},
        {29, "Parallela "},
        {34, "Seleziona i dati generati:  HP-RTL/GL2 "},
        {53, "200dpi "},
        {57, "Vass. di uscita: "},
        {73, "Nessuna stampa in rosso "},
        {75, "Informazioni di configurazione non salvate. "},
        {76, "Informazioni di configurazione non reperite. "},
    };
    // SlotText stops at the first zero byte, so only the text itself is compared here; the bytes
    // behind it are covered by the next test.
    for (const Case& c : cases) EXPECT_EQ(SlotText(c.slot), c.text) << "slot " << c.slot;
}

TEST_F(SettingsTest, UnlistedMessageSlotsAreEmpty) {
    // A message added to or removed from the table must be added or removed here as well, since
    // the check below works both ways: listed slots must have text and all others must be empty.
    const std::set<int> shown = {0,  1,  2,  8,  9,  10, 11, 12, 13, 14, 15, 25, 26, 27, 28, 29, 33, 34,
                                 35, 36, 49, 50, 51, 52, 53, 55, 56, 57, 58, 70, 71, 72, 73, 75, 76, 77};
    for (int slot = 0; slot < MESSAGE_SLOTS; ++slot) {
        SCOPED_TRACE("slot " + std::to_string(slot));
        // The search is limited to one slot. A text that filled its slot completely would have no
        // terminator, and strlen would run on into whatever follows.
        const void* end = std::memchr(MessageTable[slot], 0, MESSAGE_SLOT_SIZE);
        ASSERT_NE(end, nullptr) << "no terminator";
        const size_t length = static_cast<const char*>(end) - MessageTable[slot];
        EXPECT_EQ(length > 0, shown.count(slot) == 1);
        // Starts at the terminator and runs to the end of the slot, so leftover characters behind
        // a shorter text are found.
        for (int i = static_cast<int>(length); i < MESSAGE_SLOT_SIZE; ++i) {
            ASSERT_EQ(MessageTable[slot][i], 0) << "byte " << i << " after the text";
        }
    }
}

}  // namespace
