// wfplot's command line: what the user asked for, and the edits of the
// stored settings record.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "base/host_contract.h"
#include "apps/common/settings_edits.h"

enum class RunMode { Plot, Configure, Raw, Help };

struct Options {
    RunMode mode = RunMode::Plot;
    std::string storePath;            // --store; empty = in-memory store
    bool defaults = false;            // --defaults: request 21 word 6 = 1
    bool log = false;                 // --log
    std::vector<SettingsEdit> edits;  // --set and the shorthands, in order
    std::string driverPath;           // --driver (Windows: the library to load)
    std::string dialogPath;           // --dialog: the dialog script; empty = every dialog answered Annulla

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

// The help text, every option on a line.
const char* UsageText();
