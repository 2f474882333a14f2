// Lines, words and numbers of wfplot's inputs.
#include "apps/common/text_scan.h"

#include <cerrno>
#include <cstdlib>
#include <fstream>

namespace {

// Cuts input lines into words with their columns and converts number text strictly. ReadLines
// yields raw lines in the form SplitLine takes, one at a time. ParseInteger and ParseDecimal check
// the characters themselves before the C library converts them, so trailing text is refused rather
// than skipped.
bool IsContinuationByte(char c) { return (static_cast<uint8_t>(c) & 0xC0) == 0x80; }

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

bool IsHexDigit(char c) {
    return IsDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

}  // namespace

std::vector<Word> SplitLine(const std::string& line) {
    std::vector<Word> words;
    size_t end = line.size();
    if (end > 0 && line[end - 1] == '\r') --end;
    int column = 0;
    Word current{std::string(), 0};
    for (size_t i = 0; i < end; ++i) {
        const char c = line[i];
        // Continuation bytes do not advance the column: in "é 5" the two-byte letter is column 1
        // and the 5 is column 3.
        if (!IsContinuationByte(c)) ++column;
        if (c == '#') break;
        if (c == ' ' || c == '\t') {
            if (!current.text.empty()) words.push_back(current);
            current = Word{std::string(), 0};
            continue;
        }
        if (current.text.empty()) current.column = column;
        current.text += c;
    }
    if (!current.text.empty()) words.push_back(current);
    return words;
}

bool ReadLines(const std::string& path, std::vector<std::string>& lines) {
    lines.clear();
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    std::string line;
    while (std::getline(in, line)) lines.push_back(line);
    // Reaching the end of the file sets only the eof and fail bits, so bad() singles out a real
    // read error.
    return !in.bad();
}

bool ParseInteger(const std::string& text, int64_t& value) {
    size_t i = 0;
    bool negative = false;
    if (i < text.size() && (text[i] == '-' || text[i] == '+')) negative = text[i++] == '-';
    int base = 10;
    if (i + 1 < text.size() && text[i] == '0' && (text[i + 1] == 'x' || text[i + 1] == 'X')) {
        base = 16;
        i += 2;
    }
    // A lone sign or a bare "0x" has no digits left here.
    if (i >= text.size()) return false;
    // strtoull would itself take blanks or a second sign and stop quietly at trailing text, so the
    // digits are checked first.
    for (size_t k = i; k < text.size(); ++k)
        if (base == 16 ? !IsHexDigit(text[k]) : !IsDigit(text[k])) return false;
    errno = 0;
    const unsigned long long magnitude = std::strtoull(text.c_str() + i, nullptr, base);
    if (errno == ERANGE) return false;
    // Hexadecimal may spell any 64-bit pattern; decimal must fit a signed value.
    if (negative) {
        if (magnitude > 0x8000000000000000ULL) return false;
        // 2^63 has no positive int64_t, so the smallest value cannot be reached by negation.
        value = magnitude == 0x8000000000000000ULL ? INT64_MIN : -static_cast<int64_t>(magnitude);
    } else {
        if (base == 10 && magnitude > static_cast<unsigned long long>(INT64_MAX)) return false;
        value = static_cast<int64_t>(magnitude);
    }
    return true;
}

bool ParseDecimal(const std::string& text, double& value) {
    size_t i = 0;
    if (i < text.size() && (text[i] == '-' || text[i] == '+')) ++i;
    size_t digits = 0;
    while (i < text.size() && IsDigit(text[i])) ++i, ++digits;
    if (i < text.size() && text[i] == '.') {
        ++i;
        while (i < text.size() && IsDigit(text[i])) ++i, ++digits;
    }
    // "5." and ".5" pass with one digit; "." has none, and "1e5" stops at the e.
    if (digits == 0 || i != text.size()) return false;
    value = std::strtod(text.c_str(), nullptr);
    return true;
}
