// What the CUPS tests share: running commands, reading CUPS raster with
// libcups, and cutting the rasters out of the jobs of both languages and
// decoding them with libtiff.
#pragma once

#include <cups/raster.h>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "tests/linux/command_files.h"
#include "tests/linux/job_bands.h"
#include "tests/linux/t6_tiff_support.h"

namespace cupstest {

namespace fs = std::filesystem;

inline fs::path BuildDir() {
    char self[PATH_MAX] = {};
    const ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
    return fs::path(std::string(self, static_cast<size_t>(n > 0 ? n : 0))).parent_path();
}

struct CommandRun {
    int status;  // exit status; -1 when it did not exit normally
    std::string out, err;
};

// A shell command with stdout and stderr caught, killed after `seconds`.
inline CommandRun Shell(const fs::path& dir, const std::string& command, int seconds = 120) {
    const fs::path out = dir / "run.out", err = dir / "run.err";
    const std::string line = "timeout --kill-after=5 " + std::to_string(seconds) + " sh -c " + Quote(command) +
                             " >" + Quote(out.string()) + " 2>" + Quote(err.string()) + " </dev/null";
    const int raw = std::system(line.c_str());
    CommandRun r{WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, ReadText(out), ReadText(err)};
    return r;
}

// The "ERROR:" lines of a filter's stderr.
inline std::string ErrorLines(const std::string& err) {
    std::string out;
    std::istringstream in(err);
    for (std::string line; std::getline(in, line);)
        if (line.rfind("ERROR:", 0) == 0) out += line + "\n";
    return out;
}

// ---- Pages as CUPS renders them --------------------------------------------------
struct Bitmap {
    int width = 0, height = 0;
    std::vector<std::vector<uint8_t>> rows;  // 1 = black, one byte a pixel
};

// Every page of a CUPS raster file of 1-bit black, 8-bit grey or 24-bit
// RGB pixels (grey and RGB: below 128 is black; the drawings are black on
// white).
inline std::vector<Bitmap> ReadCupsRaster(const fs::path& path, std::vector<cups_page_header2_t>& headers) {
    std::vector<Bitmap> pages;
    const int fd = open(path.c_str(), O_RDONLY);
    if (fd < 0) return pages;
    cups_raster_t* ras = cupsRasterOpen(fd, CUPS_RASTER_READ);
    cups_page_header2_t h;
    while (ras != nullptr && cupsRasterReadHeader2(ras, &h)) {
        headers.push_back(h);
        Bitmap b;
        b.width = static_cast<int>(h.cupsWidth);
        b.height = static_cast<int>(h.cupsHeight);
        std::vector<uint8_t> line(h.cupsBytesPerLine);
        for (unsigned y = 0; y < h.cupsHeight; ++y) {
            if (cupsRasterReadPixels(ras, line.data(), h.cupsBytesPerLine) != h.cupsBytesPerLine) break;
            std::vector<uint8_t> row(h.cupsWidth);
            for (unsigned x = 0; x < h.cupsWidth; ++x) {
                if (h.cupsBitsPerColor == 1)
                    row[x] = (line[x / 8] >> (7 - x % 8)) & 1;
                else if (h.cupsBitsPerPixel == 24)
                    row[x] = line[3 * x] < 128 && line[3 * x + 1] < 128 && line[3 * x + 2] < 128 ? 1 : 0;
                else
                    row[x] = line[x] < 128 ? 1 : 0;
            }
            b.rows.push_back(row);
        }
        pages.push_back(b);
    }
    if (ras != nullptr) cupsRasterClose(ras);
    close(fd);
    return pages;
}

// ---- Rasters of jobs ----------------------------------------------------------------
// The bands decoded by libtiff, one line after the other.
inline Bitmap DecodeBands(const std::vector<Band>& bands, std::string& problem) {
    Bitmap b;
    tifftest::gTiffMessages.clear();
    for (const Band& band : bands) {
        const auto rows = tifftest::DecodeBlock(band.block, band.width, band.height);
        if (static_cast<int32_t>(rows.size()) != band.height) problem = "a band does not decode";
        for (const auto& packed : rows) {
            std::vector<uint8_t> row(static_cast<size_t>(band.width));
            for (int32_t x = 0; x < band.width; ++x) row[x] = (packed[x / 8] >> (7 - x % 8)) & 1;
            b.rows.push_back(row);
            b.width = band.width;
        }
    }
    for (const auto& m : tifftest::gTiffMessages) problem += "libtiff: " + m + "; ";
    b.height = static_cast<int>(b.rows.size());
    return b;
}

// ---- Packed pages, for sheets too large for a byte a pixel ---------------------------
struct PackedBitmap {
    int width = 0, height = 0;
    size_t stride = 0;           // bytes a line
    std::vector<uint8_t> bits;   // height lines of stride bytes, the first pixel in the high bit, 1 = black
    const uint8_t* Row(int r) const { return bits.data() + static_cast<size_t>(r) * stride; }
    int Pixel(int r, int x) const { return (Row(r)[x / 8] >> (7 - x % 8)) & 1; }
};

// The first page of a CUPS raster file of 1-bit black pixels.
inline PackedBitmap ReadCupsRasterPacked(const fs::path& path, std::string& problem) {
    PackedBitmap b;
    const int fd = open(path.c_str(), O_RDONLY);
    if (fd < 0) return problem = "cannot open " + path.string(), b;
    cups_raster_t* ras = cupsRasterOpen(fd, CUPS_RASTER_READ);
    cups_page_header2_t h;
    if (ras != nullptr && cupsRasterReadHeader2(ras, &h)) {
        if (h.cupsBitsPerPixel != 1) problem = "not a 1-bit page";
        b.width = static_cast<int>(h.cupsWidth);
        b.stride = h.cupsBytesPerLine;
        b.bits.resize(b.stride * h.cupsHeight);
        for (unsigned y = 0; y < h.cupsHeight; ++y) {
            if (cupsRasterReadPixels(ras, b.bits.data() + y * b.stride, h.cupsBytesPerLine) != h.cupsBytesPerLine) {
                problem = "the raster ends early";
                break;
            }
            ++b.height;
        }
    } else {
        problem = "no page";
    }
    if (ras != nullptr) cupsRasterClose(ras);
    close(fd);
    return b;
}

// The bands decoded by libtiff, packed, one line after the other.
inline PackedBitmap DecodeBandsPacked(const std::vector<Band>& bands, std::string& problem) {
    PackedBitmap b;
    tifftest::gTiffMessages.clear();
    for (const Band& band : bands) {
        const auto rows = tifftest::DecodeBlock(band.block, band.width, band.height);
        if (static_cast<int32_t>(rows.size()) != band.height) problem = "a band does not decode";
        if (b.width != 0 && b.width != band.width) problem = "the bands' widths differ";
        b.width = band.width;
        b.stride = (static_cast<size_t>(band.width) + 7) / 8;
        for (const auto& packed : rows) {
            b.bits.insert(b.bits.end(), packed.begin(), packed.begin() + static_cast<long>(std::min(b.stride, packed.size())));
            b.bits.resize(b.bits.size() + (b.stride - std::min(b.stride, packed.size())), 0);
            ++b.height;
        }
    }
    for (const auto& m : tifftest::gTiffMessages) problem += "libtiff: " + m + "; ";
    return b;
}

// CompareWithPage of packed pages.
inline std::string ComparePacked(const PackedBitmap& job, const PackedBitmap& page, int cutLines, int cutPixels) {
    if (job.height > page.height || job.height < page.height - cutLines)
        return "the job has " + std::to_string(job.height) + " lines, the page " + std::to_string(page.height);
    const int pixels = page.width - cutPixels;
    if (job.width < pixels) return "the job's lines are shorter than the page's";
    const size_t whole = static_cast<size_t>(pixels) / 8;
    for (int r = 0; r < job.height; ++r) {
        const uint8_t* a = job.Row(r);
        const uint8_t* b = page.Row(r);
        bool same = std::memcmp(a, b, whole) == 0;
        for (int x = static_cast<int>(whole * 8); same && x < job.width; ++x)
            same = job.Pixel(r, x) == (x < pixels ? page.Pixel(r, x) : 0);
        if (!same) {
            for (int x = 0; x < job.width; ++x) {
                const int want = x < pixels ? page.Pixel(r, x) : 0;
                if (job.Pixel(r, x) != want)
                    return "raster line " + std::to_string(r) + " pixel " + std::to_string(x) + " is " +
                           std::to_string(job.Pixel(r, x)) + ", the page has " + std::to_string(want);
            }
        }
    }
    return "";
}

// The jobs of a stream, one a page: each starts with the universal exit
// (RTL/GL2), or with the opaque mode record and the copies record (NTRX).
inline std::vector<std::string> SplitJobs(const std::string& stream, bool ntrx) {
    std::vector<std::string> jobs;
    const std::string start = ntrx ? std::string("\x9B\x5E\x00\x02\x00\x02\x9B\x4E\x00\x02", 10) : "\x1b%-12345X@PJL";
    size_t at = stream.find(start);
    while (at != std::string::npos) {
        size_t next = stream.find(start, at + 1);
        jobs.push_back(stream.substr(at, next == std::string::npos ? std::string::npos : next - at));
        at = next;
    }
    return jobs;
}

// Compares a job's decoded raster with the page: raster line r is page
// line r, pixel x page column x (the sheet's first line is the page's
// first, on a sheet of either orientation). The job may lack the page's
// last `cutLines` lines and `cutPixels` pixels (a page over the plot area
// by the rounding); what follows the page's pixels in a line is blank.
// Returns "" or the first difference.
inline std::string CompareWithPage(const Bitmap& job, const Bitmap& page, int cutLines = 0, int cutPixels = 0) {
    if (job.height > page.height || job.height < page.height - cutLines)
        return "the job has " + std::to_string(job.height) + " lines, the page " + std::to_string(page.height);
    const int pixels = page.width - cutPixels;
    if (job.width < pixels) return "the job's lines are shorter than the page's";
    for (int r = 0; r < job.height; ++r) {
        for (int x = 0; x < job.width; ++x) {
            const uint8_t want = x < pixels ? page.rows[r][x] : 0;
            if (job.rows[r][x] != want)
                return "raster line " + std::to_string(r) + " pixel " + std::to_string(x) + " is " +
                       std::to_string(job.rows[r][x]) + ", the page has " + std::to_string(want);
        }
    }
    return "";
}

inline int CountBlack(const Bitmap& b) {
    int n = 0;
    for (const auto& row : b.rows)
        for (uint8_t v : row) n += v;
    return n;
}

}  // namespace cupstest
