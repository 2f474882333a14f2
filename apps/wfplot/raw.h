// wfplot --raw: calls written one a line, sent as they are, every reply
// printed.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "host/host_emulator.h"

// One field the line sets: bytes to place at a record offset.
struct RawField {
    int offset;
    std::vector<uint8_t> bytes;
};

struct RawCall {
    bool plot;        // plot command (else request)
    int code;
    int line;         // 1-based line of the file
    std::vector<RawField> fields;
};

// Parses the file's lines. False with "NAME:LINE:COLUMN: what" in error at
// the first line that does not parse.
bool ParseRawCalls(const std::string& name, const std::vector<std::string>& lines,
                   std::vector<RawCall>& calls, std::string& error);

// Sends each call and prints its reply on `out`. Returns the number of
// calls answered -1.
int RunRawCalls(HostEmulator& host, const std::vector<RawCall>& calls, std::FILE* out);
