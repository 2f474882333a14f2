// wfplot --raw.
#include "apps/wfplot/raw.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>

#include "base/bytes.h"
#include "apps/common/text_scan.h"

namespace {

// Returns -1 for a character that is no hex digit, which Unescape uses as its test before it
// combines two digits.
int HexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// TEXT of s=: bytes as written, "\xHH" for any byte, "\\" for a backslash.
bool Unescape(const std::string& text, std::vector<uint8_t>& out) {
    // On a false return `out` keeps the bytes decoded before the bad escape, so the caller has to
    // drop the field.
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '\\') {
            out.push_back(static_cast<uint8_t>(text[i]));
            continue;
        }
        // This pair has to be consumed whole, or its second backslash would be read as the start
        // of another escape.
        if (i + 1 < text.size() && text[i + 1] == '\\') {
            out.push_back('\\');
            ++i;
            continue;
        }
        // Both digits must be present: "\x41" gives 4 * 16 + 1 = 65, while "\x4" at the end of the
        // text falls through to the failure below.
        if (i + 3 < text.size() && text[i + 1] == 'x' && HexValue(text[i + 2]) >= 0 && HexValue(text[i + 3]) >= 0) {
            out.push_back(static_cast<uint8_t>(HexValue(text[i + 2]) * 16 + HexValue(text[i + 3])));
            i += 3;
            continue;
        }
        return false;
    }
    return true;
}

// Accepts a finite number that fills the whole text. strtod stops at the first character it can't
// use, so "40.0mm" is caught by comparing `end` with the end of the text.
bool ParseDouble(const std::string& text, double& value) {
    if (text.empty()) return false;
    char* end = nullptr;
    // strtod sets errno on a range error but does not clear it on success, so an old ERANGE would
    // otherwise reject a good number.
    errno = 0;
    value = std::strtod(text.c_str(), &end);
    return end == text.c_str() + text.size() && errno != ERANGE && std::isfinite(value);
}

// Splits one word into type letter, byte offset and value, and turns the value into the bytes that
// RunRawCalls copies into the record. Errors carry the column of the word or of its value, so the
// message points at the part that did not parse.
bool ParseField(LineScan& scan, const Word& word, RawField& field) {
    const std::string& t = word.text;
    const size_t eq = t.find('=');
    if (t.empty() || eq == std::string::npos)
        return scan.Fail(word.column, "'" + t + "' is not FIELD=VALUE (b5=1, w4=100, l5=0x40, d9=40.0, s73=TEXT)");
    const char type = t[0];
    int64_t offset = 0;
    if (!ParseInteger(t.substr(1, eq - 1), offset) || offset < 0)
        return scan.Fail(word.column, "'" + t.substr(0, eq) + "': a type letter (b, w, l, d, s) and a byte offset");
    const std::string value = t.substr(eq + 1);
    // The value starts one character after the equals sign: in "w4=100" at column 10 the sign is
    // at index 2 and the value at column 13.
    const int valueColumn = word.column + static_cast<int>(eq) + 1;
    int64_t n = 0;
    double d = 0;
    // Limited so that the cast to int can't overflow. The check against the record size further
    // down uses the full 64-bit offset, so a huge offset is still refused.
    field.offset = static_cast<int>(offset > 1000000 ? 1000000 : offset);
    field.bytes.clear();
    switch (type) {
        case 'b':
        case 'w':
        case 'l': {
            const int width = type == 'b' ? 1 : type == 'w' ? 2 : 4;
            // The range covers both the signed and the unsigned reading of the width, so b5=-1 and
            // b5=255 are both accepted and give the same byte FF.
            const int64_t low = type == 'b' ? -128 : type == 'w' ? -32768 : INT32_MIN;
            const int64_t high = type == 'b' ? 255 : type == 'w' ? 65535 : UINT32_MAX;
            if (!ParseInteger(value, n)) return scan.Fail(valueColumn, "'" + value + "' is not a number");
            if (n < low || n > high)
                return scan.Fail(valueColumn, value + " does not fit " + std::to_string(width * 8) + " bits");
            // Low byte first: w4=100 gives 64 00 and w4=-1 gives FF FF. The shift is done on the
            // unsigned value, so a negative number yields its two's complement bytes.
            for (int i = 0; i < width; ++i) field.bytes.push_back(static_cast<uint8_t>(static_cast<uint64_t>(n) >> (8 * i)));
            break;
        }
        case 'd': {
            if (!ParseDouble(value, d)) return scan.Fail(valueColumn, "'" + value + "' is not a number");
            uint8_t bytes[8];
            PutF64(bytes, 0, d);
            field.bytes.assign(bytes, bytes + 8);
            break;
        }
        case 's':
            if (!Unescape(value, field.bytes))
                return scan.Fail(valueColumn, "'" + value + "': a backslash starts \\xHH or \\\\ only");
            // The closing zero is part of the field and counts in the size check below: s73=AB
            // needs three bytes.
            field.bytes.push_back(0);
            break;
        default:
            return scan.Fail(word.column, std::string("unknown field type '") + type + "' (b, w, l, d or s)");
    }
    // Bytes 0 and 1 hold the call's code, which comes from the line's CODE word, so a field may
    // start at offset 2 at the earliest.
    if (field.offset < 2) return scan.Fail(word.column, "offset " + std::to_string(offset) + " is the code word");
    // RunRawCalls writes the bytes without a check of its own and relies on this bound. It is
    // tested after the switch because the length of an s field is known only then.
    if (offset + static_cast<int64_t>(field.bytes.size()) > RecordSize(false, 0))
        return scan.Fail(word.column, "the field ends past the record's " + std::to_string(RecordSize(false, 0)) + " bytes");
    return true;
}

// Prints one indented line for each part between "; " separators, so "a; b" gives two lines and an
// empty text none.
void PrintChanges(std::FILE* out, const std::string& changes) {
    size_t start = 0;
    while (start < changes.size()) {
        size_t end = changes.find("; ", start);
        if (end == std::string::npos) end = changes.size();
        std::fprintf(out, "    %s\n", changes.substr(start, end - start).c_str());
        // After the last part this steps past the end of the text, which ends the loop.
        start = end + 2;
    }
}

}  // namespace

bool ParseRawCalls(const std::string& name, const std::vector<std::string>& lines,
                   std::vector<RawCall>& calls, std::string& error) {
    // Calls parsed before a bad line stay in `calls`, so a caller must not run them when the
    // result is false.
    calls.clear();
    for (size_t n = 0; n < lines.size(); ++n) {
        LineScan scan{name, static_cast<int>(n + 1), error};
        const std::vector<Word> words = SplitLine(lines[n]);
        // A line without words makes no call but still counts in the line numbers.
        if (words.empty()) continue;
        RawCall call;
        call.line = scan.line;
        if (words[0].text == "request") call.plot = false;
        else if (words[0].text == "plot") call.plot = true;
        else return scan.Fail(words[0].column, "expected 'request CODE' or 'plot CODE', not '" + words[0].text + "'");
        if (words.size() < 2) return scan.Fail(words[0].column, "missing CODE");
        int64_t code = 0;
        // The code must fit the signed 16-bit word at the start of the record.
        if (!ParseInteger(words[1].text, code) || code < -32768 || code > 32767)
            return scan.Fail(words[1].column, "code '" + words[1].text + "' is not a 16-bit number");
        call.code = static_cast<int>(code);
        for (size_t i = 2; i < words.size(); ++i) {
            RawField field;
            if (!ParseField(scan, words[i], field)) return false;
            call.fields.push_back(std::move(field));
        }
        calls.push_back(std::move(call));
    }
    return true;
}

// Runs the calls in file order on one host, so what an earlier call leaves in the host is there
// for the next. A call that fails is counted and the run goes on.
int RunRawCalls(HostEmulator& host, const std::vector<RawCall>& calls, std::FILE* out) {
    int failures = 0;
    for (const RawCall& call : calls) {
        std::vector<uint8_t> rec = call.plot ? MakePlotCommand(call.code) : MakeRequest(call.code);
        // Fields are placed in the order written, so where two overlap the later one wins.
        for (const RawField& f : call.fields)
            for (size_t i = 0; i < f.bytes.size(); ++i) rec[static_cast<size_t>(f.offset) + i] = f.bytes[i];
        // The call may change the record in place; this copy, taken after the fields are set, lets
        // the printout show just what the driver changed.
        const std::vector<uint8_t> before = rec;
        // The host's lists grow over the whole run. Their sizes before the call mark where this
        // call's own entries begin.
        const size_t job = host.job.size(), strings = host.deviceStrings.size(),
                     notes = host.notifyCalls.size(), unexpected = host.unexpectedCalls.size(),
                     writes = host.writeSizes.size();
        const int16_t result = call.plot ? CallPlot(host, rec) : CallRequest(host, rec);
        if (result == RESULT_FAIL) ++failures;
        std::fprintf(out, "%d: %s %d -> %d\n", call.line, call.plot ? "plot" : "request", call.code, result);
        PrintChanges(out, DescribeRecordChange(before, rec, 2));
        if (host.writeSizes.size() > writes)
            std::fprintf(out, "    job: +%zu bytes in %zu writes\n", host.job.size() - job,
                         host.writeSizes.size() - writes);
        for (size_t i = strings; i < host.deviceStrings.size(); ++i)
            std::fprintf(out, "    device string: %zu bytes\n", host.deviceStrings[i].size());
        for (size_t i = notes; i < host.notifyCalls.size(); ++i)
            std::fprintf(out, "    job notify: %d, %d\n", host.notifyCalls[i].first, host.notifyCalls[i].second);
        for (size_t i = unexpected; i < host.unexpectedCalls.size(); ++i)
            std::fprintf(out, "    unexpected service slot %d\n", host.unexpectedCalls[i]);
        std::fflush(out);  // the driver's messages go to stderr as they come
    }
    return failures;
}
