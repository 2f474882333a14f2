// wfapp-jobcheck: compares the raster of a printer job with the page that
// was sent, for the printer application's tests.
//
//   wfapp-jobcheck JOB PAGE [--page N] [--scale DOTS] [--across DOTS]
//                  [--tolerance PERCENT] [--dots PNG]
//
// JOB is one job file (RTL/GL2 or NTRX+MMR, told by its first bytes); with
// several jobs in the file (one a page), --page N (from 1) takes the Nth.
// Its raster is cut out of the job by its framing (HP-RTL transfers, NTRX
// image records) and decoded by libtiff. PAGE is what was sent: a PWG or
// CUPS raster file (page N of it) or a PNG image, both read as grey. The
// job's raster lines are the page's lines, the first first, left to right,
// DOTS (default 1) raster dots a page pixel on each axis (the driver's
// resolution against the page's), shifted by up to 4 dots on each axis
// (the shift that fits best: the driver may start a page a line in); each
// raster dot is compared with the page pixel it falls on; --across N
// compares the first N dots of each line only (the sheet's width, when the
// page is wider and the rest of its lines cut). Only
// dots whose page pixel and its neighbours two pixels around are all black
// (below 64) or all white (above 191) are compared: black must be black and
// white must be white; the grey in between is the driver's dither.
// Prints "match: B black and W white dots compared" and exits 0 when no more
// than PERCENT (default 0) of either kind differ; else prints the count and
// the first difference and exits 1. Exit 2 on a usage error or a file that
// cannot be read. --dots writes the decoded raster as a PNG (black dots
// black), to look at a difference.
#include <fcntl.h>
#include <png.h>
#include <unistd.h>

#include <cups/raster.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tests/linux/job_bands.h"
#include "tests/linux/t6_tiff_support.h"

namespace {

struct Grey {
    int width = 0, height = 0;
    std::vector<uint8_t> pixels;  // 0 black .. 255 white
    uint8_t At(int x, int y) const { return pixels[static_cast<size_t>(y) * width + x]; }
};

struct Dots {
    int width = 0, height = 0;
    std::vector<std::vector<uint8_t>> rows;  // 1 = black
};

std::string ReadAll(const char* path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// ---- The job's raster ----------------------------------------------------------
bool IsNtrx(const std::string& job) { return job.size() >= 2 && static_cast<uint8_t>(job[0]) == 0x9B; }

// The jobs of a file, one a page.
std::vector<std::string> SplitJobs(const std::string& stream) {
    const std::string start = IsNtrx(stream) ? std::string("\x9B\x5E\x00\x02\x00\x02\x9B\x4E\x00\x02", 10)
                                             : std::string("\x1b%-12345X@PJL");
    std::vector<std::string> jobs;
    size_t at = stream.find(start);
    while (at != std::string::npos) {
        const size_t next = stream.find(start, at + 1);
        jobs.push_back(stream.substr(at, next == std::string::npos ? std::string::npos : next - at));
        at = next;
    }
    return jobs;
}

bool DecodeJob(const std::string& job, Dots& dots, std::string& problem) {
    tifftest::gTiffMessages.clear();
    TIFFSetErrorHandler(tifftest::CollectMessage);
    TIFFSetWarningHandler(tifftest::CollectMessage);
    for (const Band& band : IsNtrx(job) ? NtrxBands(job) : RtlBands(job)) {
        const auto rows = tifftest::DecodeBlock(band.block, band.width, band.height);
        if (static_cast<int32_t>(rows.size()) != band.height) problem = "a band does not decode";
        for (const auto& packed : rows) {
            std::vector<uint8_t> row(static_cast<size_t>(band.width));
            for (int32_t x = 0; x < band.width; ++x) row[x] = (packed[x / 8] >> (7 - x % 8)) & 1;
            dots.rows.push_back(row);
            dots.width = std::max(dots.width, static_cast<int>(band.width));
        }
    }
    for (const auto& m : tifftest::gTiffMessages) problem += "libtiff: " + m + "; ";
    dots.height = static_cast<int>(dots.rows.size());
    return problem.empty() && dots.height > 0;
}

// ---- The page sent -------------------------------------------------------------
bool ReadRasterPage(const char* path, int number, Grey& page) {
    const int fd = open(path, O_RDONLY);
    if (fd < 0) return false;
    cups_raster_t* ras = cupsRasterOpen(fd, CUPS_RASTER_READ);
    cups_page_header2_t h;
    bool found = false;
    for (int n = 1; ras != nullptr && !found && cupsRasterReadHeader2(ras, &h); ++n) {
        std::vector<uint8_t> line(h.cupsBytesPerLine);
        if (n == number) {
            page.width = static_cast<int>(h.cupsWidth);
            page.height = static_cast<int>(h.cupsHeight);
            page.pixels.assign(static_cast<size_t>(page.width) * page.height, 255);
        }
        for (unsigned y = 0; y < h.cupsHeight; ++y) {
            if (cupsRasterReadPixels(ras, line.data(), h.cupsBytesPerLine) != h.cupsBytesPerLine) break;
            if (n != number) continue;
            for (unsigned x = 0; x < h.cupsWidth; ++x) {
                int g;
                if (h.cupsBitsPerColor == 1) g = ((line[x / 8] >> (7 - x % 8)) & 1) ? 0 : 255;
                else if (h.cupsBitsPerPixel == 24)
                    g = (299 * line[3 * x] + 587 * line[3 * x + 1] + 114 * line[3 * x + 2]) / 1000;
                else g = h.cupsColorSpace == CUPS_CSPACE_K ? 255 - line[x] : line[x];
                if (h.cupsBitsPerColor == 1 && h.cupsColorSpace != CUPS_CSPACE_K) g = 255 - g;
                page.pixels[static_cast<size_t>(y) * page.width + x] = static_cast<uint8_t>(g);
            }
        }
        found = n == number;
    }
    if (ras != nullptr) cupsRasterClose(ras);
    close(fd);
    return found;
}

bool ReadPng(const char* path, Grey& page) {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, path)) return false;
    image.format = PNG_FORMAT_GRAY;
    page.width = static_cast<int>(image.width);
    page.height = static_cast<int>(image.height);
    page.pixels.resize(PNG_IMAGE_SIZE(image));
    return png_image_finish_read(&image, nullptr, page.pixels.data(), 0, nullptr) != 0;
}

constexpr int AROUND = 2;
constexpr int SHIFT = 4;

// -1 black, 1 white, 0 neither, for every pixel of the page: the pixel and
// its neighbours AROUND pixels about it, by sliding counts.
std::vector<int8_t> UniformMap(const Grey& g) {
    const size_t n = static_cast<size_t>(g.width) * g.height;
    std::vector<uint16_t> blackRow(n), whiteRow(n);
    for (int y = 0; y < g.height; ++y)
        for (int x = 0; x < g.width; ++x) {
            int b = 0, w = 0;
            for (int dx = -AROUND; dx <= AROUND; ++dx) {
                const uint8_t v = g.At(std::clamp(x + dx, 0, g.width - 1), y);
                b += v < 64;
                w += v > 191;
            }
            blackRow[static_cast<size_t>(y) * g.width + x] = static_cast<uint16_t>(b);
            whiteRow[static_cast<size_t>(y) * g.width + x] = static_cast<uint16_t>(w);
        }
    std::vector<int8_t> map(n, 0);
    const int full = (2 * AROUND + 1) * (2 * AROUND + 1);
    for (int y = 0; y < g.height; ++y)
        for (int x = 0; x < g.width; ++x) {
            int b = 0, w = 0;
            for (int dy = -AROUND; dy <= AROUND; ++dy) {
                const size_t i = static_cast<size_t>(std::clamp(y + dy, 0, g.height - 1)) * g.width + x;
                b += blackRow[i];
                w += whiteRow[i];
            }
            map[static_cast<size_t>(y) * g.width + x] = b == full ? -1 : w == full ? 1 : 0;
        }
    return map;
}

struct Tally {
    long black = 0, white = 0, blackWrong = 0, whiteWrong = 0;
    std::string first;  // the first difference
};

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "Usage: wfapp-jobcheck JOB PAGE [--page N] [--tolerance PERCENT]\n");
        return 2;
    }
    int pageNumber = 1;
    double tolerance = 0, scale = 1;
    int across = 0;
    const char* dotsPng = nullptr;
    for (int i = 3; i < argc; ++i) {
        if (i + 1 >= argc) return 2;
        if (std::strcmp(argv[i], "--page") == 0) pageNumber = std::atoi(argv[i + 1]);
        else if (std::strcmp(argv[i], "--tolerance") == 0) tolerance = std::atof(argv[i + 1]);
        else if (std::strcmp(argv[i], "--scale") == 0) scale = std::atof(argv[i + 1]);
        else if (std::strcmp(argv[i], "--across") == 0) across = std::atoi(argv[i + 1]);
        else if (std::strcmp(argv[i], "--dots") == 0) dotsPng = argv[i + 1];
        else return 2;
        ++i;
    }
    const std::string stream = ReadAll(argv[1]);
    const std::vector<std::string> jobs = SplitJobs(stream);
    if (pageNumber < 1 || pageNumber > static_cast<int>(jobs.size())) {
        std::fprintf(stderr, "wfapp-jobcheck: %s holds %zu job(s), not page %d\n", argv[1], jobs.size(), pageNumber);
        return 2;
    }
    Dots dots;
    std::string problem;
    if (!DecodeJob(jobs[static_cast<size_t>(pageNumber - 1)], dots, problem)) {
        std::printf("differ: the job's raster does not decode: %s\n", problem.c_str());
        return 1;
    }
    if (dotsPng != nullptr) {
        png_image image{};
        image.version = PNG_IMAGE_VERSION;
        image.width = static_cast<png_uint_32>(dots.width);
        image.height = static_cast<png_uint_32>(dots.height);
        image.format = PNG_FORMAT_GRAY;
        std::vector<uint8_t> grey(static_cast<size_t>(dots.width) * dots.height, 255);
        for (int r = 0; r < dots.height; ++r)
            for (int x = 0; x < dots.width && x < static_cast<int>(dots.rows[static_cast<size_t>(r)].size()); ++x)
                if (dots.rows[static_cast<size_t>(r)][static_cast<size_t>(x)]) grey[static_cast<size_t>(r) * dots.width + x] = 0;
        png_image_write_to_file(&image, dotsPng, 0, grey.data(), 0, nullptr);
    }
    Grey page;
    const std::string pagePath = argv[2];
    const bool png = pagePath.size() > 4 && pagePath.compare(pagePath.size() - 4, 4, ".png") == 0;
    if (!(png ? ReadPng(argv[2], page) : ReadRasterPage(argv[2], pageNumber, page))) {
        std::fprintf(stderr, "wfapp-jobcheck: cannot read page %d of %s\n", pageNumber, argv[2]);
        return 2;
    }
    // The job's grid against the page's: `scale` dots a page pixel, and the
    // shift of up to SHIFT dots on each axis that fits best (the driver
    // may start the page a line or a dot in).
    const std::vector<int8_t> uniform = UniformMap(page);
    auto compare = [&](int dy, int dx, int step, Tally& t) {
        for (int r = 0; r < dots.height; r += step) {
            const int y = static_cast<int>(std::floor((r - dy + 0.5) / scale));
            if (y < 0 || y >= page.height) continue;
            const auto& row = dots.rows[static_cast<size_t>(r)];
            const int count = across > 0 ? std::min<int>(across, static_cast<int>(row.size())) : static_cast<int>(row.size());
            for (int x = 0; x < count; x += step == 1 ? 1 : 3) {
                const int px = static_cast<int>(std::floor((x - dx + 0.5) / scale));
                if (px < 0 || px >= page.width) continue;
                const int u = uniform[static_cast<size_t>(y) * page.width + px];
                if (u == 0) continue;
                const bool dotBlack = row[static_cast<size_t>(x)] != 0;
                (u < 0 ? t.black : t.white)++;
                if ((u < 0) == dotBlack) continue;
                (u < 0 ? t.blackWrong : t.whiteWrong)++;
                if (t.first.empty())
                    t.first = "raster line " + std::to_string(r) + " dot " + std::to_string(x) + " is " +
                              (dotBlack ? "black" : "white") + ", page pixel " + std::to_string(px) + "," +
                              std::to_string(y) + " is " + (u < 0 ? "black" : "white");
            }
        }
    };
    // The smallest shift that fits best (shifts tried from the smallest).
    int bestY = 0, bestX = 0;
    long bestWrong = -1;
    for (int size = 0; size <= 2 * SHIFT; ++size)
        for (int dy = -SHIFT; dy <= SHIFT; ++dy)
            for (int dx = -SHIFT; dx <= SHIFT; ++dx) {
                if (std::abs(dy) + std::abs(dx) != size) continue;
                Tally t;
                compare(dy, dx, 29, t);
                if (bestWrong < 0 || t.blackWrong + t.whiteWrong < bestWrong)
                    bestWrong = t.blackWrong + t.whiteWrong, bestY = dy, bestX = dx;
            }
    Tally t;
    compare(bestY, bestX, 1, t);
    const long black = t.black, white = t.white, blackWrong = t.blackWrong, whiteWrong = t.whiteWrong;
    const std::string first = t.first;
    const double blackShare = black ? 100.0 * blackWrong / black : 0, whiteShare = white ? 100.0 * whiteWrong / white : 0;
    if (black == 0 || white == 0 || blackShare > tolerance || whiteShare > tolerance) {
        std::printf("differ: %ld of %ld black and %ld of %ld white dots (job %dx%d, page %dx%d)%s%s\n", blackWrong,
                    black, whiteWrong, white, dots.width, dots.height, page.width, page.height,
                    first.empty() ? "" : "; first: ", first.c_str());
        return 1;
    }
    std::printf("match: %ld black and %ld white dots compared (%ld and %ld differ; job %dx%d, page %dx%d)\n", black,
                white, blackWrong, whiteWrong, dots.width, dots.height, page.width, page.height);
    return 0;
}
