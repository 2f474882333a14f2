// The CUPS raster filter's work, apart from its process: argv, the raster
// stream and the job stream as arguments, so that the fuzz target runs the
// same code on bytes in memory. rastertowfdrv.cpp is its program.
#pragma once

#include <functional>
#include <string>

#include "apps/cups/page_driver.h"
#include "apps/cups/raster_stream.h"

struct FilterArgs {
    std::string title;    // argv[3]
    std::string copies;   // argv[4]: the copies CUPS left to the printer
    std::string options;  // argv[5]
    std::string ppdText;  // the PPD's text ($PPD), for its defaults; "" when none
};

struct FilterIo {
    RasterRead input;                                  // the raster stream
    PageDriver::ByteSink output;                       // the job stream
    PageDriver::CancelCheck cancelled;                 // SIGTERM
    std::function<void(const std::string&)> message;   // one stderr line ("ERROR: ...") without its newline
};

// Reads every page of the stream and writes its jobs; returns the exit
// status: 0 when every page was written, when the stream holds no page
// (an "INFO:" line says so) or when the job was cancelled; 1 after an
// "ERROR:" line: a bad argument or option, a page header the filter cannot
// take or whose fields disagree, a page the paper table does not have, a
// stream cut inside a header or a page, a device that failed. A page is
// checked whole before any work; a refused page writes nothing.
int RunRasterFilter(const FilterArgs& args, const FilterIo& io);

// The copies argument: a decimal number 1..PAGE_MAX_COPIES, nothing else.
bool ParseCopies(const std::string& text, long long& copies);
