// A CUPS raster stream read page by page and line by line, as the filter
// takes it: version 1 and 3 (raw lines) and version 2 (lines compressed by
// repetition and runs), in either byte order. The reader keeps no more than
// one line and its read buffer; every header field is read as the number it
// is, never as an enum, and a header is checked against itself before its
// page's lines are read.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "apps/cups/page_driver.h"

// The stream's bytes: up to `count` into `into`; 0 at its end, -1 on a
// failed read (the reader says what failed).
using RasterRead = std::function<ssize_t(uint8_t* into, size_t count)>;

// One page's header as the filter uses it.
struct RasterPage {
    PageFormat format;        // pixels, size, resolution, page size and its name
    uint32_t numCopies = 0;   // NumCopies: the copies the printer is to make (0: not given)
    uint32_t colorSpace = 0, colorOrder = 0, bitsPerColor = 0, bitsPerPixel = 0;
};

// What a header's pixels may be: the filter's forms only, or any form of
// chunked pixels up to 64 bits each (for a reader that leaves the choice to
// its caller: the page's lines are then decoded whatever they hold).
enum class RasterPixels { FilterForms, AnyChunked };

class RasterStream {
public:
    explicit RasterStream(RasterRead read, RasterPixels pixels = RasterPixels::FilterForms);

    enum class Next { Page, End, Failed };
    // The next page's header. End when the stream ends cleanly between
    // pages (or holds no page at all: nothing, or its synchronisation word
    // alone);
    // Failed with `error` for a stream that is not CUPS raster, ends inside
    // a header or holds a header this filter cannot take: a page size name
    // without its end, a colour order other than chunked, a colour space
    // and depth other than 1-bit black or white, 8-bit grey or black, or
    // 24-bit RGB (with AnyChunked: pixels over 64 bits), or bytes per line
    // that are not the width's. Reading a
    // header first passes over the lines of the page before it that were
    // not read.
    Next NextPage(RasterPage& page, std::string& error);
    // The page's next line (bytesPerLine bytes; 16-bit samples in our byte
    // order, as libcups gives them). False with `error` when
    // the stream ends or fails inside the page or a compressed line is
    // malformed, or when the page has no more lines.
    bool ReadLine(uint8_t* out, std::string& error);
    // The stream's synchronisation word was read (a failure before it is
    // the stream's, not a page's).
    bool synced() const { return version_ != 0; }
    // Lines of the current page read so far.
    uint32_t linesRead() const { return linesRead_; }
    // The stream's version (1, 2 or 3; 0 before its synchronisation word),
    // whether its writer's byte order is not ours (PWG raster is big-endian),
    // and the current page's header (1796 bytes; a version 1 header's 420
    // and zeros) with its numbers (every field from AdvanceDistance to the
    // last of cupsReal) in our byte order: the page header structure libcups
    // gives.
    int version() const { return version_; }
    bool swapped() const { return swapped_; }
    std::vector<uint8_t> hostHeader() const;

private:
    bool Fill(size_t want);              // at least `want` bytes buffered, unless the stream ends
    bool Take(uint8_t* out, size_t n);   // n bytes, or false at the end
    bool DecodeLine(std::string& error); // version 2: the next coded line into line_
    RasterRead read_;
    RasterPixels pixels_;
    std::vector<uint8_t> buffer_;
    std::vector<uint8_t> header_;  // the current page's, as the stream holds it
    size_t at_ = 0, end_ = 0;
    bool eof_ = false, failed_ = false;
    int version_ = 0;       // 1, 2 or 3; 0 before the synchronisation word
    bool swapped_ = false;  // the writer's byte order is not ours
    bool started_ = false;
    uint32_t height_ = 0, bytesPerLine_ = 0, unit_ = 1;
    uint8_t clearByte_ = 0;   // a version 2 "rest of the line blank" value
    bool swapSamples_ = false;  // 16-bit samples of the writer's byte order
    uint32_t linesRead_ = 0;
    uint32_t repeat_ = 0;     // version 2: uses left of line_
    std::vector<uint8_t> line_;
    std::string readError_;
};
