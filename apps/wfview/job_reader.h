// The job reader: reads a whole job file by the grammars of its languages
// (PJL, HP-GL/2 with polyline encoding in seven- and eight-bit form, HP-RTL
// raster with T.6 blocks, NTRX records with T.6 raster) and fills a Job.
//
// It is an independent reader of the bytes: it knows the languages, not the
// driver that wrote them. T.6 blocks are decoded by libtiff.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "apps/wfview/job_model.h"

namespace wfview {

struct ReadOptions {
    bool keepMarks = false;  // fill Job::segments, polygons, rasters (for a preview)
    bool decodeRaster = true;  // decode every T.6 block with libtiff (--check does)
    // Called once per instruction or record with its byte offset and a
    // one-line description (--dump); may be empty.
    std::function<void(size_t offset, const std::string& text)> dump;
    // Called now and then with the offset reached (progress display).
    std::function<void(size_t offset, size_t total)> progress;
};

struct ReadResult {
    bool ok = false;
    size_t errorOffset = 0;  // where the malformed construct begins
    std::string error;       // what was found and what was expected
};

// Reads `size` bytes of a job. On a malformed construct returns ok = false
// with the construct's offset and a message; the Job then holds what was
// read before it. Never reads outside [data, data + size).
ReadResult ReadJob(const uint8_t* data, size_t size, const ReadOptions& options, Job& job);

// The language the bytes begin with (Unknown when none of ours).
Language DetectLanguage(const uint8_t* data, size_t size);

// Decodes one T.6 block of `width` pixels and at most `lines` lines with
// libtiff into `bits` (lines x ((width + 7) / 8) bytes, 1 = black). Returns
// the number of lines decoded; `error` is set when libtiff rejected the
// block or it ended early.
int DecodeT6Block(const uint8_t* block, size_t size, int width, int lines, std::vector<uint8_t>* bits,
                  std::string& error);

// The end of a T.6 block: the end-of-block code EOFB (two EOL codes,
// 000000000001 000000000001) right after the coded lines, then only zero
// fill bits, fewer than 32. No code of T.4's tables, nor two of them in a
// row, holds eleven zero bits in a row, so the first EOL code of the block
// is where its coded lines end. Returns true when the block ends so, with
// `at` the byte (from the block's start) where the EOFB begins; else false
// with `error` saying what was found and `at` the byte it concerns: the
// block's end when it holds no EOL code, the first EOL's byte when the
// second is missing, the first byte after the EOFB that holds a set bit or
// lies beyond the fill.
bool CheckT6BlockEnd(const uint8_t* block, size_t size, size_t& at, std::string& error);

}  // namespace wfview
