// Reading wfplot's text inputs: lines cut into words with their columns,
// and the number forms the inputs allow.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// One word of a line; column counts characters (UTF-8 sequences) from 1.
struct Word {
    std::string text;
    int column;
};

// Where a line of an input stands, for error messages "FILE:LINE:COLUMN: what".
struct LineScan {
    const std::string& name;  // the file
    int line;                 // counted from 1
    std::string& error;       // receives the message

    bool Fail(int column, const std::string& what) {
        error = name + ":" + std::to_string(line) + ":" + std::to_string(column) + ": " + what;
        return false;
    }
};

// Splits a line at blanks and tabs; a '#' starts a comment that runs to the
// end of the line. A trailing carriage return is dropped.
std::vector<Word> SplitLine(const std::string& line);

// The lines of a file, without their line ends. False when it cannot be read.
bool ReadLines(const std::string& path, std::vector<std::string>& lines);

// An integer, decimal or 0x hexadecimal, with an optional sign. False when
// the text is anything else or does not fit in 64 bits.
bool ParseInteger(const std::string& text, int64_t& value);

// A decimal number with an optional sign and fraction ("12", "-0.5",
// "25.40"); no exponent, no hexadecimal.
bool ParseDecimal(const std::string& text, double& value);
