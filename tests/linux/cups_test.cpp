// The CUPS driver as CUPS runs it: the generated PPD checked by
// cupstestppd, PDF drawings (made here by Ghostscript from PostScript)
// turned into jobs by cupsfilter with our PPD and filter, and the filter
// run by hand on CUPS raster for the cases CUPS itself would not send.
//
// Every job must pass the job inspector's check (wfview --check). A job's
// raster is cut out of the stream by its framing (HP-RTL transfers or NTRX
// image records) and decoded by libtiff; the decoded dots must be
// the page exactly as CUPS rendered it (the same options through
// cupsfilter to CUPS raster, read with libcups): a sheet longer than wide
// turns the page a quarter, so every raster line is a page line, left
// first; a wider sheet keeps it upright, the bottom line first.
//
// Every external command runs under `timeout`.
#include <gtest/gtest.h>

#include <cups/raster.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tests/linux/command_files.h"
#include "tests/linux/t6_tiff_support.h"

namespace fs = std::filesystem;

namespace {

fs::path BuildDir() {
    char self[PATH_MAX] = {};
    const ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
    return fs::path(std::string(self, static_cast<size_t>(n > 0 ? n : 0))).parent_path();
}

struct CommandRun {
    int status;  // exit status; -1 when it did not exit normally
    std::string out, err;
};

// A shell command with stdout and stderr caught, killed after `seconds`.
CommandRun Shell(const fs::path& dir, const std::string& command, int seconds = 120) {
    const fs::path out = dir / "run.out", err = dir / "run.err";
    const std::string line = "timeout --kill-after=5 " + std::to_string(seconds) + " sh -c " + Quote(command) +
                             " >" + Quote(out.string()) + " 2>" + Quote(err.string()) + " </dev/null";
    const int raw = std::system(line.c_str());
    CommandRun r{WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, ReadText(out), ReadText(err)};
    return r;
}

// The "ERROR:" lines of a filter's stderr.
std::string ErrorLines(const std::string& err) {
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
std::vector<Bitmap> ReadCupsRaster(const fs::path& path, std::vector<cups_page_header2_t>& headers) {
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
struct Band {
    int32_t width = 0, height = 0;  // padded line length and lines
    std::vector<uint8_t> block;     // T.6
};

int32_t Decimal(const std::string& job, size_t at, size_t& digits) {
    int32_t v = 0;
    digits = 0;
    while (at + digits < job.size() && job[at + digits] >= '0' && job[at + digits] <= '9' && digits < 9)
        v = 10 * v + (job[at + digits++] - '0');
    return v;
}

uint32_t BE32(const std::string& job, size_t at) {
    const auto* p = reinterpret_cast<const uint8_t*>(job.data()) + at;
    return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | p[3];
}

// The HP-RTL transfers "\e*r<w>S\e*r<h>T\e*r1A\e*b8M\e*b<n>W" + width + T.6.
std::vector<Band> RtlBands(const std::string& job) {
    std::vector<Band> out;
    for (size_t at = job.find("\x1b*r"); at != std::string::npos; at = job.find("\x1b*r", at + 1)) {
        size_t d = 0;
        Band b;
        b.width = Decimal(job, at + 3, d);
        if (d == 0 || job[at + 3 + d] != 'S') continue;
        size_t p = at + 3 + d + 1;
        if (job.compare(p, 3, "\x1b*r") != 0) continue;
        b.height = Decimal(job, p + 3, d);
        p += 3 + d;
        const std::string head = "T\x1b*r1A\x1b*b8M\x1b*b";
        if (job.compare(p, head.size(), head) != 0) continue;
        p += head.size();
        const int32_t count = Decimal(job, p, d);
        p += d;
        if (job[p] != 'W' || count < 4 || p + 1 + count > job.size()) continue;
        b.block.assign(job.begin() + static_cast<long>(p) + 5, job.begin() + static_cast<long>(p) + 1 + count);
        out.push_back(b);
        at = p + count;
    }
    return out;
}

// The NTRX image records "9B 5F 00 1A" (erase blocks of 32 x 1 left out).
std::vector<Band> NtrxBands(const std::string& job) {
    std::vector<Band> out;
    const std::string header("\x9B\x5F\x00\x1A", 4);
    for (size_t at = job.find(header); at != std::string::npos; at = job.find(header, at + 1)) {
        if (at + 42 > job.size()) break;
        Band b;
        b.width = static_cast<int32_t>(BE32(job, at + 12));
        b.height = static_cast<int32_t>(BE32(job, at + 16));
        const uint32_t coded = BE32(job, at + 38);
        if (at + 42 + coded > job.size()) break;
        if (b.width == 32 && b.height == 1) continue;
        b.block.assign(job.begin() + static_cast<long>(at) + 42, job.begin() + static_cast<long>(at + 42 + coded));
        out.push_back(b);
    }
    return out;
}

// The bands decoded by libtiff, one line after the other.
Bitmap DecodeBands(const std::vector<Band>& bands, std::string& problem) {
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

// The jobs of a stream, one a page: each starts with the universal exit
// (RTL/GL2), or with the opaque mode record and the copies record (NTRX).
std::vector<std::string> SplitJobs(const std::string& stream, bool ntrx) {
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

// Compares a job's decoded raster with the page. alongFeed: raster line r is
// page line r + first, pixel x page column x; else raster line r is page
// line height - 1 - (r + first). The padding after the page's pixels is
// blank. Returns "" or the first difference.
std::string CompareWithPage(const Bitmap& job, const Bitmap& page, bool alongFeed, int first) {
    const int lines = alongFeed ? page.height : page.height;
    const int pixels = page.width;
    if (job.height != lines - first)
        return "the job has " + std::to_string(job.height) + " lines, the page " + std::to_string(lines) +
               " (first " + std::to_string(first) + ")";
    if (job.width < pixels) return "the job's lines are shorter than the page's";
    for (int r = 0; r < job.height; ++r) {
        const int y = alongFeed ? r + first : page.height - 1 - (r + first);
        for (int x = 0; x < job.width; ++x) {
            const uint8_t want = x < pixels ? page.rows[y][x] : 0;
            if (job.rows[r][x] != want)
                return "raster line " + std::to_string(r) + " pixel " + std::to_string(x) + " is " +
                       std::to_string(job.rows[r][x]) + ", the page has " + std::to_string(want);
        }
    }
    return "";
}

int CountBlack(const Bitmap& b) {
    int n = 0;
    for (const auto& row : b.rows)
        for (uint8_t v : row) n += v;
    return n;
}

// ---- The fixture -------------------------------------------------------------------

// A drawing: a frame, a filled square, a diagonal and a bar along the top
// edge, so that turning or mirroring the page shows.
std::string DrawingPostScript(double widthPoints, double heightPoints, int pages) {
    std::ostringstream ps;
    ps << "%!PS\n<< /PageSize [" << widthPoints << " " << heightPoints << "] >> setpagedevice\n";
    for (int p = 0; p < pages; ++p) {
        ps << "0 setgray 6 setlinewidth\n"
           << "36 36 moveto " << widthPoints - 36 << " 36 lineto " << widthPoints - 36 << " " << heightPoints - 36
           << " lineto 36 " << heightPoints - 36 << " lineto closepath stroke\n"
           << "72 72 " << 100 + 50 * p << " 100 rectfill\n"
           << "72 " << heightPoints - 100 << " " << widthPoints / 3 << " 30 rectfill\n"
           << "36 36 moveto " << widthPoints - 36 << " " << heightPoints - 36 << " lineto stroke\n"
           << "showpage\n";
    }
    return ps.str();
}

class CupsDriverTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        dir = fs::temp_directory_path() / ("wfdrv_cups_test_" + std::to_string(getpid()));
        fs::remove_all(dir);
        fs::create_directories(dir);
        filter = BuildDir() / "rastertowfdrv";
        ppd = dir / "test.ppd";
        // The PPD names the filter of this build by its path.
        const CommandRun r = Shell(dir, Quote((BuildDir() / "wfdrv-ppd").string()) + " --filter " +
                                     Quote(filter.string()) + " -o " + Quote(ppd.string()));
        generated = r.status == 0;
    }
    static void TearDownTestSuite() { fs::remove_all(dir); }

    void SetUp() override {
        ASSERT_TRUE(fs::exists(filter)) << filter << " is missing: build the rastertowfdrv target";
        ASSERT_TRUE(generated) << "wfdrv-ppd failed";
        previousError = TIFFSetErrorHandler(tifftest::CollectMessage);
        previousWarning = TIFFSetWarningHandler(tifftest::CollectMessage);
    }
    void TearDown() override {
        TIFFSetErrorHandler(previousError);
        TIFFSetWarningHandler(previousWarning);
    }

    // A PDF of `pages` drawings on a page of the given size, in points.
    static fs::path MakePdf(const std::string& name, double w, double h, int pages) {
        const fs::path ps = dir / (name + ".ps"), pdf = dir / (name + ".pdf");
        std::ofstream(ps) << DrawingPostScript(w, h, pages);
        Shell(dir, "gs -q -dNOPAUSE -dBATCH -dSAFER -sDEVICE=pdfwrite -sOutputFile=" + Quote(pdf.string()) + " " +
                       Quote(ps.string()));
        return pdf;
    }

    // cupsfilter with our PPD: to the printer's format, or to CUPS raster.
    static CommandRun CupsFilter(const fs::path& pdf, const std::string& options, bool raster, int copies = 1) {
        return Shell(dir, "cupsfilter -e -p " + Quote(ppd.string()) + " -m " +
                              (raster ? "application/vnd.cups-raster" : "printer/foo") + " -n " +
                              std::to_string(copies) + " " + options + " " + Quote(pdf.string()));
    }

    // The filter by hand on a raster file, with the PPD's defaults.
    static CommandRun Filter(const fs::path& raster, const std::string& options, int copies = 1) {
        return Shell(dir, "PPD=" + Quote(ppd.string()) + " " + Quote(filter.string()) + " 7 user title " +
                              std::to_string(copies) + " " + Quote(options) + " " + Quote(raster.string()));
    }

    static fs::path Save(const std::string& name, const std::string& bytes) {
        const fs::path p = dir / name;
        std::ofstream(p, std::ios::binary) << bytes;
        return p;
    }

    // The job inspector's summary of one job.
    static std::string WfviewSummary(const std::string& job) {
        const fs::path path = Save("summary.prn", job);
        return Shell(dir, Quote((BuildDir() / "wfview").string()) + " " + Quote(path.string())).out;
    }

    // The job inspector's verdict on one job: "" when it reads the whole job
    // by the grammar of its language, else what it says.
    static std::string WfviewCheck(const std::string& job) {
        const fs::path path = Save("check.prn", job);
        const CommandRun r = Shell(dir, Quote((BuildDir() / "wfview").string()) + " --check " + Quote(path.string()));
        if (r.status == 0 && r.out.find(": ok (") != std::string::npos) return "";
        return "wfview --check exit " + std::to_string(r.status) + ": " + r.out + r.err;
    }

    static fs::path dir, filter, ppd;
    static bool generated;
    TIFFErrorHandler previousError = nullptr, previousWarning = nullptr;
};
fs::path CupsDriverTest::dir, CupsDriverTest::filter, CupsDriverTest::ppd;
bool CupsDriverTest::generated = false;

TEST_F(CupsDriverTest, ThePpdPassesCupstestppdAndOffersEveryPaperRow) {
    const CommandRun test = Shell(dir, "cupstestppd " + Quote(ppd.string()));
    EXPECT_EQ(test.status, 0) << test.out << test.err;
    EXPECT_NE(test.out.find(": PASS"), std::string::npos) << test.out;

    const std::string text = ReadText(ppd);
    int sizes = 0;
    for (size_t at = text.find("\n*PageSize "); at != std::string::npos; at = text.find("\n*PageSize ", at + 1))
        ++sizes;
    EXPECT_EQ(sizes, 41) << "every row of the paper table, fixed and custom";
    for (const char* line : {
             "*PageSize E-arch/E-arch(36pollice): \"<</PageSize[2592 3456]/ImagingBBox null>>setpagedevice\"",
             "*PageSize Pers_A0/Formato pers. largh. A0: \"<</PageSize[2384.64 3370.39]/ImagingBBox null>>setpagedevice\"",
             "*ParamCustomPageSize Width: 1 points 612 2592",
             "*ParamCustomPageSize Height: 2 points 2.83 42519.69",
             "*UIConstraints: *WfLanguage NTRX *Resolution 600dpi",
             "*UIConstraints: *Resolution 300dpi *WfLanguage NTRX",
             "*DefaultResolution: 600dpi",
             "*DefaultWfTone64: 123",
             "*DefaultWfFill: Halftone",
             "*WfFinisherProgram Prog20/Programma 20: \"\"",
             "*WfOutputBin Bin14/Scomparto 13: \"\"",
             "*MediaType Type3/Lucidi: \"\"",
             "*cupsManualCopies: False",
         })
        EXPECT_NE(text.find(line), std::string::npos) << "missing: " << line;
}

TEST_F(CupsDriverTest, TheInstalledFilterAndPpdPassCupstestppd) {
    // make install's layout, staged under a folder of its own.
    const fs::path root = dir / "root";
    const CommandRun install = Shell(dir, "DESTDIR=" + Quote(root.string()) + " cmake --install " + Quote(BuildDir().string()));
    ASSERT_EQ(install.status, 0) << install.out << install.err;
    const fs::path installed = root / "usr/share/ppd/wfdrv/wfdrv.ppd";
    ASSERT_TRUE(fs::exists(root / "usr/lib/cups/filter/rastertowfdrv"));
    ASSERT_TRUE(fs::exists(installed));
    const CommandRun test = Shell(dir, "cupstestppd -R " + Quote(root.string()) + " " + Quote(installed.string()));
    EXPECT_EQ(test.status, 0) << test.out << test.err;
}

TEST_F(CupsDriverTest, APdfDrawingBecomesJobsWithThePageItsCopiesAndResolution) {
    struct Case {
        const char* name;
        std::string options;
        bool ntrx;
        int dpi, copies;
        const char* pageSizeCommand;  // RTL/GL2: the sheet in device units, length first
    };
    const fs::path pdf = MakePdf("letter", 612, 792, 2);
    const Case cases[] = {
        {"RTL/GL2 200 dpi, bi-level", "-o PageSize=A-ANSI -o Resolution=200dpi -o ColorModel=Black", false, 200, 2,
         "PS11176,8636"},
        {"RTL/GL2 600 dpi, grey", "-o PageSize=A-ANSI -o Resolution=600dpi -o ColorModel=Gray", false, 600, 1,
         "PS11176,8636"},
        {"RTL/GL2 300 dpi, colour", "-o PageSize=A-ANSI -o Resolution=300dpi -o ColorModel=RGB", false, 300, 1,
         "PS11176,8636"},
        {"NTRX+MMR 400 dpi, bi-level", "-o PageSize=A-ANSI -o Resolution=400dpi -o WfLanguage=NTRX -o ColorModel=Black",
         true, 400, 3, nullptr},
        {"NTRX+MMR 200 dpi, grey", "-o PageSize=A-ANSI -o Resolution=200dpi -o WfLanguage=NTRX", true, 200, 1, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const CommandRun raster = CupsFilter(pdf, c.options, true, c.copies);
        ASSERT_EQ(raster.status, 0) << raster.err;
        std::vector<cups_page_header2_t> headers;
        const std::vector<Bitmap> pages = ReadCupsRaster(Save("page.ras", raster.out), headers);
        ASSERT_EQ(pages.size(), 2u);
        EXPECT_EQ(headers[0].HWResolution[0], static_cast<unsigned>(c.dpi));

        const CommandRun run = CupsFilter(pdf, c.options, false, c.copies);
        ASSERT_EQ(run.status, 0) << run.err;
        EXPECT_EQ(ErrorLines(run.err), "");
        for (int p = 1; p <= 2; ++p)
            EXPECT_NE(run.err.find("PAGE: " + std::to_string(p) + " " + std::to_string(c.copies)), std::string::npos)
                << run.err;
        const std::vector<std::string> jobs = SplitJobs(run.out, c.ntrx);
        ASSERT_EQ(jobs.size(), 2u) << "one job a page";
        for (size_t p = 0; p < jobs.size(); ++p) {
            SCOPED_TRACE("page " + std::to_string(p + 1));
            const std::string& job = jobs[p];
            if (c.ntrx) {
                char copies[3];
                std::snprintf(copies, sizeof copies, "%02X", c.copies);
                EXPECT_NE(job.find(std::string("\x9B\x4E\x00\x02", 4) + copies), std::string::npos);
            } else {
                EXPECT_EQ(job.rfind("\x1b%-12345X@PJL\r\n@PJL DEFAULT FINISHPROGID=BYPASS\r\n@PJL ENTER LANGUAGE=HPGL2\r\n", 0), 0u);
                EXPECT_NE(job.find("BP2," + std::to_string(c.copies) + ";IN;"), std::string::npos);
                EXPECT_NE(job.find(c.pageSizeCommand), std::string::npos);
                EXPECT_EQ(job.substr(job.size() - 11), std::string("\x1b%-12345X\r\n")) << "the job is closed";
            }
            EXPECT_EQ(WfviewCheck(job), "");
            // What the inspector reads: the copies, the resolution and (RTL/GL2)
            // the A-ANSI sheet asked for.
            const std::string summary = WfviewSummary(job);
            EXPECT_NE(summary.find("copies:       " + std::to_string(c.copies) + "\n"), std::string::npos) << summary;
            EXPECT_NE(summary.find("resolution:   " + std::to_string(c.dpi) + " dpi"), std::string::npos) << summary;
            if (!c.ntrx) {
                EXPECT_NE(summary.find("sheet:        11176 x 8636 plotter units (11.000 x 8.500 in"), std::string::npos)
                    << summary;
            }
            std::string problem;
            const Bitmap decoded = DecodeBands(c.ntrx ? NtrxBands(job) : RtlBands(job), problem);
            EXPECT_EQ(problem, "");
            ASSERT_GT(CountBlack(pages[p]), 1000) << "the page has its drawing";
            // RTL/GL2 at 600 dpi never asks for the first line.
            const int first = (!c.ntrx && c.dpi == 600) ? 1 : 0;
            EXPECT_EQ(CompareWithPage(decoded, pages[p], true, first), "");
        }
    }
}

TEST_F(CupsDriverTest, ACustomLengthOnAWideRollKeepsThePageUpright) {
    // 36 in wide, 30 in long: the custom row of the E-arch width, 762 mm, a
    // sheet wider than long.
    const fs::path pdf = MakePdf("wide", 2592, 2160, 1);
    const std::string options = "-o PageSize=Custom.2592x2160 -o Resolution=200dpi -o ColorModel=Black";
    const CommandRun raster = CupsFilter(pdf, options, true);
    ASSERT_EQ(raster.status, 0) << raster.err;
    std::vector<cups_page_header2_t> headers;
    const std::vector<Bitmap> pages = ReadCupsRaster(Save("wide.ras", raster.out), headers);
    ASSERT_EQ(pages.size(), 1u);
    const CommandRun run = Filter(dir / "wide.ras", "");
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_NE(run.err.find("paper row 23"), std::string::npos) << run.err;
    // The sheet is 762 mm long (30480 device units) and 36 in wide.
    EXPECT_NE(run.out.find("PS30480,36576"), std::string::npos);
    EXPECT_EQ(WfviewCheck(run.out), "");
    std::string problem;
    const Bitmap decoded = DecodeBands(RtlBands(run.out), problem);
    EXPECT_EQ(problem, "");
    EXPECT_EQ(CompareWithPage(decoded, pages[0], false, 0), "");
}

TEST_F(CupsDriverTest, AMarginIsCutOffEverySideOfThePage) {
    const fs::path pdf = MakePdf("margin", 612, 792, 1);
    const CommandRun raster = CupsFilter(pdf, "-o PageSize=A-ANSI -o Resolution=200dpi -o ColorModel=Black", true);
    ASSERT_EQ(raster.status, 0) << raster.err;
    std::vector<cups_page_header2_t> headers;
    const std::vector<Bitmap> pages = ReadCupsRaster(Save("margin.ras", raster.out), headers);
    ASSERT_EQ(pages.size(), 1u);
    const CommandRun run = Filter(dir / "margin.ras", "WfMargin=10");
    ASSERT_EQ(run.status, 0) << run.err;
    // 10 mm at 200 dpi: 79 pixels off every side.
    const int m = 79;
    Bitmap inner;
    inner.width = pages[0].width - 2 * m;
    inner.height = pages[0].height - 2 * m;
    for (int y = m; y < pages[0].height - m; ++y)
        inner.rows.emplace_back(pages[0].rows[y].begin() + m, pages[0].rows[y].end() - m);
    std::string problem;
    const Bitmap decoded = DecodeBands(RtlBands(run.out), problem);
    EXPECT_EQ(problem, "");
    EXPECT_EQ(CompareWithPage(decoded, inner, true, 0), "");
}

TEST_F(CupsDriverTest, BadOptionsGetAnErrorLineAndNoJob) {
    const fs::path pdf = MakePdf("small", 612, 792, 1);
    struct Case {
        const char* name;
        std::string rasterOptions, filterOptions;
        const char* error;  // part of the ERROR: line
    };
    const Case cases[] = {
        {"a custom width no roll has", "-o PageSize=Custom.1440x2160 -o Resolution=200dpi", "",
         "is not in the printer's paper table"},
        {"NTRX+MMR at 600 dpi", "-o PageSize=A-ANSI -o Resolution=600dpi", "WfLanguage=NTRX",
         "NTRX+MMR output offers 400 and 200 dpi only, not 600 dpi"},
        {"NTRX+MMR at 300 dpi", "-o PageSize=A-ANSI -o Resolution=300dpi", "WfLanguage=NTRX",
         "NTRX+MMR output offers 400 and 200 dpi only, not 300 dpi"},
        {"a tone level above 255", "-o PageSize=A-ANSI -o Resolution=200dpi", "WfTone128=300",
         "WfTone128=300: a tone level is 0 to 255"},
        {"a folder program beyond the table", "-o PageSize=A-ANSI -o Resolution=200dpi", "WfFinisherProgram=Prog21",
         "WfFinisherProgram=Prog21: the choices are Prog0 to Prog20"},
        {"a margin above 10 mm", "-o PageSize=A-ANSI -o Resolution=200dpi", "WfMargin=11", "WfMargin=11:"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const CommandRun raster = CupsFilter(pdf, c.rasterOptions, true);
        ASSERT_EQ(raster.status, 0) << raster.err;
        const CommandRun run = Filter(Save("bad.ras", raster.out), c.filterOptions);
        EXPECT_EQ(run.status, 1);
        EXPECT_TRUE(run.out.empty()) << "no job";
        EXPECT_NE(ErrorLines(run.err).find(c.error), std::string::npos) << run.err;
    }
    // The same options that are in range make a job.
    const CommandRun raster = CupsFilter(pdf, "-o PageSize=A-ANSI -o Resolution=200dpi", true);
    const CommandRun run = Filter(Save("good.ras", raster.out), "WfTone128=255 WfFinisherProgram=Prog20 WfMargin=10", 150);
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_NE(run.out.find("@PJL DEFAULT FINISHPROGID=PROGRAM20\r\n"), std::string::npos);
    // 150 copies: a job of 99 and one of 51.
    EXPECT_EQ(SplitJobs(run.out, false).size(), 2u);
    EXPECT_NE(run.out.find("BP2,99;IN;"), std::string::npos);
    EXPECT_NE(run.out.find("BP2,51;IN;"), std::string::npos);
    EXPECT_NE(run.err.find("PAGE: 1 99"), std::string::npos);
    EXPECT_NE(run.err.find("PAGE: 1 51"), std::string::npos);
}

TEST_F(CupsDriverTest, ARasterThatEndsInsideAPageGetsAnErrorAndNoJobForIt) {
    const fs::path pdf = MakePdf("cut", 612, 792, 2);
    const CommandRun raster = CupsFilter(pdf, "-o PageSize=A-ANSI -o Resolution=200dpi -o ColorModel=Black", true);
    ASSERT_EQ(raster.status, 0) << raster.err;
    // The second page read from the stream as the driver asks (a turned
    // page), and the same with 150 copies, where it is read whole first.
    const std::string cut = raster.out.substr(0, raster.out.size() * 3 / 4);
    for (const int copies : {1, 150}) {
        SCOPED_TRACE(std::to_string(copies) + " copies");
        const CommandRun run = Filter(Save("cut.ras", cut), "", copies);
        EXPECT_EQ(run.status, 1);
        EXPECT_NE(ErrorLines(run.err).find("page 2: the raster ends inside the page"), std::string::npos) << run.err;
        EXPECT_EQ(SplitJobs(run.out, false).size(), copies == 1 ? 1u : 2u) << "the first page's jobs only";
        EXPECT_EQ(run.err.find("PAGE: 2"), std::string::npos);
    }
}

TEST_F(CupsDriverTest, SigtermEndsTheJobAfterTheLastWholePage) {
    const fs::path pdf = MakePdf("three", 612, 792, 3);
    const CommandRun raster = CupsFilter(pdf, "-o PageSize=A-ANSI -o Resolution=200dpi -o ColorModel=Black", true);
    ASSERT_EQ(raster.status, 0) << raster.err;
    const fs::path whole = Save("three.ras", raster.out);

    int input[2], output[2], errors[2];
    ASSERT_EQ(pipe(input), 0);
    ASSERT_EQ(pipe(output), 0);
    ASSERT_EQ(pipe(errors), 0);
    const std::string ppdEnv = "PPD=" + ppd.string();
    const pid_t pid = fork();
    if (pid == 0) {
        dup2(input[0], 0);
        dup2(output[1], 1);
        dup2(errors[1], 2);
        for (int fd : {input[0], input[1], output[0], output[1], errors[0], errors[1]}) close(fd);
        putenv(const_cast<char*>(ppdEnv.c_str()));
        execl(filter.c_str(), "rastertowfdrv", "7", "user", "title", "1", "", static_cast<char*>(nullptr));
        _exit(127);
    }
    close(input[0]);
    close(output[1]);
    close(errors[1]);
    // The first page whole and half of the second, as a stage before the
    // filter writes them, then nothing until the cancel.
    const int source = open(whole.c_str(), O_RDONLY);
    ASSERT_GE(source, 0);
    cups_raster_t* in = cupsRasterOpen(source, CUPS_RASTER_READ);
    cups_raster_t* feed = cupsRasterOpen(input[1], CUPS_RASTER_WRITE);
    ASSERT_TRUE(in != nullptr && feed != nullptr);
    cups_page_header2_t h;
    for (int page = 0; page < 2 && cupsRasterReadHeader2(in, &h); ++page) {
        ASSERT_TRUE(cupsRasterWriteHeader2(feed, &h));
        std::vector<uint8_t> line(h.cupsBytesPerLine);
        const unsigned lines = page == 0 ? h.cupsHeight : h.cupsHeight / 2;
        for (unsigned y = 0; y < lines; ++y) {
            ASSERT_EQ(cupsRasterReadPixels(in, line.data(), h.cupsBytesPerLine), h.cupsBytesPerLine);
            ASSERT_EQ(cupsRasterWritePixels(feed, line.data(), h.cupsBytesPerLine), h.cupsBytesPerLine);
        }
    }
    cupsRasterClose(in);
    close(source);
    // Wait for the first page's PAGE: line (at most 60 s).
    std::string err;
    char buffer[4096];
    for (int waited = 0; err.find("PAGE: 1 1") == std::string::npos && waited < 600; ++waited) {
        fd_set set;
        FD_ZERO(&set);
        FD_SET(errors[0], &set);
        timeval tv{0, 100000};
        if (select(errors[0] + 1, &set, nullptr, nullptr, &tv) > 0) {
            const ssize_t n = read(errors[0], buffer, sizeof buffer);
            if (n <= 0) break;
            err.append(buffer, static_cast<size_t>(n));
        }
    }
    ASSERT_NE(err.find("PAGE: 1 1"), std::string::npos) << err;
    kill(pid, SIGTERM);
    cupsRasterClose(feed);
    close(input[1]);  // what the killed stage before it leaves: an ended stream
    std::string out;
    for (ssize_t n; (n = read(output[0], buffer, sizeof buffer)) > 0;) out.append(buffer, static_cast<size_t>(n));
    for (ssize_t n; (n = read(errors[0], buffer, sizeof buffer)) > 0;) err.append(buffer, static_cast<size_t>(n));
    int status = 0;
    waitpid(pid, &status, 0);
    close(output[0]);
    close(errors[0]);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "a cancelled job is not a failed one";
    EXPECT_NE(err.find("INFO: job cancelled after 1 page(s)"), std::string::npos) << err;
    EXPECT_EQ(ErrorLines(err), "");
    const std::vector<std::string> jobs = SplitJobs(out, false);
    ASSERT_EQ(jobs.size(), 1u) << "the first page only";
    EXPECT_EQ(jobs[0].substr(jobs[0].size() - 11), "\x1b%-12345X\r\n") << "and whole";
}

TEST_F(CupsDriverTest, ARealSchedulerPrintsAPdfIntoTheQueuesFile) {
    // The scheduler runs its filters as lp: it has to be started by root.
    if (geteuid() != 0) GTEST_SKIP() << "the scheduler test runs as root";
    const fs::path pdf = MakePdf("queue", 612, 792, 1);
    const std::string script = std::string(WF_SOURCE_DIR) + "/tests/cups/cupsd-queue-test.sh";
    const fs::path work = dir / "cupsd";
    const CommandRun run = Shell(dir,
                          "bash " + Quote(script) + " " + Quote(work.string()) + " " + Quote(ppd.string()) + " " +
                              Quote(pdf.string()),
                          240);
    EXPECT_EQ(run.status, 0) << run.out << run.err;
    const std::string job = ReadText(work / "out" / "job.prn");
    const std::vector<std::string> jobs = SplitJobs(job, false);
    ASSERT_EQ(jobs.size(), 1u) << run.out << run.err;
    EXPECT_NE(job.find("BP2,2;IN;"), std::string::npos) << "the two copies lp asked for";
    EXPECT_NE(job.find("PS11176,8636"), std::string::npos) << "the A-ANSI sheet";
    EXPECT_EQ(WfviewCheck(job), "");
    std::string problem;
    const Bitmap decoded = DecodeBands(RtlBands(job), problem);
    EXPECT_EQ(problem, "");
    EXPECT_EQ(decoded.height, 2200) << "11 in at 200 dpi";
    EXPECT_GT(CountBlack(decoded), 1000);
}

}  // namespace
