// wfplot's command line: what the user asked for, and the edits of the
// stored settings record.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "base/host_contract.h"

enum class RunMode { Plot, Configure, Raw, Help };

// One field of the stored 40-byte settings record.
struct SettingsField {
    const char* name;  // the name --set takes and --configure prints
    int offset;        // byte offset in the record
    int width;         // bytes: 1, 2 or 4 (toneCurve: 5 single bytes)
    bool isSigned;     // printed as a signed number
    bool hex;          // printed in hexadecimal (bit sets)
};

// In record order.
constexpr std::array<SettingsField, 15> SettingsFields = {{
    {"copies", 0, 4, true, false},
    {"paperSize", 4, 4, true, false},
    {"customLength", 8, 4, true, false},
    {"paperType", 12, 2, true, false},
    {"finisherProgram", 14, 2, true, false},
    {"finisherMargin", 16, 2, true, false},
    {"outputBin", 18, 2, true, false},
    {"redPen", 20, 4, true, false},
    {"reservedWord", 24, 2, true, false},
    {"margin", 26, 2, true, false},
    {"deviceFlags", 28, 2, false, true},
    {"jobFlags", 30, 2, false, true},
    {"model", 32, 2, true, false},
    {"toneCurve", 34, 5, false, false},
    {"reservedByte", 39, 1, false, false},
}};

// An edit of one little-endian field: field := (field & ~clear) | set, on
// `width` bytes at `offset`. Every --set and shorthand becomes edits.
struct SettingsEdit {
    int offset;
    int width;
    uint32_t clear;
    uint32_t set;
};

struct Options {
    RunMode mode = RunMode::Plot;
    std::string storePath;            // --store; empty = in-memory store
    bool defaults = false;            // --defaults: request 21 word 6 = 1
    bool log = false;                 // --log
    std::vector<SettingsEdit> edits;  // --set and the shorthands, in order
    std::string driverPath;           // --driver (Windows: the library to load)

    // Plotting a drawing.
    std::string drawing;              // the script
    std::string output;               // -o; default: drawing name with .prn
    std::string deviceStringsPath;    // --device-strings
    bool haveLabel = false;           // --label given
    std::string label;                // --label
    int maxLineType = 8;              // --max-linetype: plot command 36 word 4
    std::string previewPath;          // --preview: PNG preview of the job written
    int previewDpi = 50;              // --dpi: its resolution

    // --raw FILE.
    std::string rawFile;
};

// Parses argv. On a usage error returns false with one line in `error`
// naming the option.
bool ParseOptions(int argc, char** argv, Options& options, std::string& error);

// Applies the edits to a stored record.
void ApplyEdits(const std::vector<SettingsEdit>& edits, uint8_t record[SETTINGS_SIZE]);

// The help text, every option on a line.
const char* UsageText();
