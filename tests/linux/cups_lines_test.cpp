// Pages whose every line carries its own number, through CUPS and the
// filter, read back from the job: no page line may be dropped, repeated or
// moved, in either language, at every resolution, on fixed and custom
// sheets of both orientations.
//
// A page is made by Ghostscript from PostScript: an image mask as large as
// the device page, each of whose lines holds its number (24 bits, the most
// significant first, from pixel 0), the number's complement (pixels 24 to
// 47) and one pixel on a diagonal (so that every pixel position along the
// lines is checked too). With a cell of c, line y carries the number y / c
// and every bit is c pixels wide: the page as a sheet of 1/c the
// resolution would print it (the pages of the sheets that cannot take the
// page's own resolution). The CUPS raster of each page is read first and
// must hold exactly those lines (Ghostscript as the reference); then the
// job's raster is cut out by its framing, decoded by libtiff, and every
// device line's number read back.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <map>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "host/media_catalog.h"
#include "tests/linux/cups_support.h"

namespace {

using namespace cupstest;

constexpr int NUMBER_BITS = 24, MARK_START = 2 * NUMBER_BITS;

// The PostScript of a numbered page of w x l points, cell c: the image
// mask covers the device page pixel for pixel (its size is the device's,
// in the device's own space).
std::string NumberedPostScript(double w, double l, int cell) {
    std::ostringstream ps;
    ps.precision(10);
    ps << "%!PS\n<< /PageSize [" << w << " " << l << "] >> setpagedevice\n"
       << "mark currentdevice getdeviceprops .dicttomark /HWSize get aload pop /H exch def /W exch def\n"
       << "/dpi currentpagedevice /HWResolution get 0 get def /C " << cell << " def\n"
       // expand: each byte value as C bytes, every bit C pixels wide
       << "/expand 256 array def\n"
       << "0 1 255 { /v exch def /s C string def\n"
       << "  0 1 7 { /k exch def v 7 k sub neg bitshift 1 and 1 eq {\n"
       << "    0 1 C 1 sub { k C mul add /px exch def s px -3 bitshift 2 copy get 128 px 7 and neg bitshift or put } for\n"
       << "  } if } for expand v s put } for\n"
       << "/buf W 7 add 8 idiv string def /y 0 def /n -1 def /m0 0 def /m1 -1 def\n"
       << "/d W C idiv " << MARK_START << " sub def\n"
       << "/line { y C idiv dup n ne {\n"
       << "    /n exch def\n"
       << "    m0 1 m1 { buf exch 0 put } for\n"
       << "    [ n -16 bitshift 255 and n -8 bitshift 255 and n 255 and ] dup\n"
       << "    { 255 xor } forall 3 array astore 2 array astore aload pop\n"
       << "    /inv exch def /num exch def\n"
       << "    0 1 2 { /i exch def buf i C mul expand num i get get putinterval\n"
       << "            buf i 3 add C mul expand inv i get get putinterval } for\n"
       << "    d 0 gt { /p0 " << MARK_START << " n 7 mul d mod add C mul def\n"
       << "      /m0 p0 -3 bitshift def /m1 p0 C add 1 sub -3 bitshift def\n"
       << "      0 1 C 1 sub { p0 add /px exch def buf px -3 bitshift 2 copy get 128 px 7 and neg bitshift or put } for\n"
       << "    } if\n"
       << "  } { pop } ifelse\n"
       << "  /y y 1 add def buf } def\n"
       << "initmatrix 72 dpi div dup scale W H scale\n"
       << "W H true [W 0 0 H neg 0 H] { line } imagemask\nshowpage\n";
    return ps.str();
}

// The number a decoded line carries (cell 1 pixels), or -1 when its
// complement does not match.
long NumberOf(const PackedBitmap& b, int r, int cell) {
    if (b.width < 2 * NUMBER_BITS * cell) return -1;
    long n = 0, inverse = 0;
    for (int k = 0; k < NUMBER_BITS; ++k) {
        n = (n << 1) | b.Pixel(r, k * cell);
        inverse = (inverse << 1) | b.Pixel(r, (k + NUMBER_BITS) * cell);
    }
    return (n ^ inverse) == (1L << NUMBER_BITS) - 1 ? n : -1;
}

// The numbers of a page's lines (-1: a line with none).
std::vector<long> Numbers(const PackedBitmap& b, int cell) {
    std::vector<long> n;
    for (int r = 0; r < b.height; ++r) n.push_back(NumberOf(b, r, cell));
    return n;
}

// Ghostscript's page: every line numbered, one more than the line before
// (cell 1), but for a few blank lines at its ends. "" or what is not so.
std::string CheckRasterNumbers(const PackedBitmap& page, int cell) {
    const std::vector<long> n = Numbers(page, cell);
    long previous = -1;
    int blank = 0;
    for (size_t y = 0; y < n.size(); ++y) {
        if (n[y] < 0) {
            if (++blank > 8) return "the CUPS raster has more than 8 lines without a number";
            continue;
        }
        if (previous >= 0 && cell == 1 && n[y] != previous + 1)
            return "the CUPS raster's line " + std::to_string(y) + " carries " + std::to_string(n[y]);
        previous = n[y];
    }
    return "";
}

// What a job's device lines carry against the page's: lines lost (a
// number of the page's that no device line carries, up to the last one
// the job reaches) and repeated (carried by more than `perNumber` lines).
struct LineReport {
    long lost = 0, repeated = 0, numbers = 0;
};
LineReport CountLines(const PackedBitmap& page, const PackedBitmap& job, int cell, int perNumber) {
    LineReport r;
    std::map<long, int> seen;
    for (long n : Numbers(job, cell))
        if (n >= 0) ++seen[n];
    r.numbers = static_cast<long>(seen.size());
    if (seen.empty()) return r;
    const long last = seen.rbegin()->first;
    std::map<long, int> onPage;
    for (long n : Numbers(page, cell))
        if (n >= 0 && n <= last) ++onPage[n];
    for (const auto& [n, count] : onPage)
        if (seen.find(n) == seen.end()) ++r.lost;
    for (const auto& [n, count] : seen)
        if (count > perNumber) ++r.repeated;
    return r;
}

// The page as a sheet of step factor sf prints it: each group of sf lines
// and sf pixels one host dot (black when any of its page dots is), that
// dot sf device lines and pixels. Compared with the job as ComparePacked
// does (cutLines and cutPixels in device lines and pixels).
std::string CompareReduced(const PackedBitmap& job, const PackedBitmap& page, int sf, int cutLines, int cutPixels) {
    if (sf == 1) return ComparePacked(job, page, cutLines, cutPixels);
    PackedBitmap sheet;
    sheet.width = page.width;
    sheet.stride = page.stride;
    sheet.height = page.height;
    sheet.bits.assign(page.bits.size(), 0);
    std::vector<uint8_t> group(page.stride);
    for (int g = 0; g * sf < page.height; ++g) {
        std::fill(group.begin(), group.end(), 0);
        for (int r = g * sf; r < std::min(page.height, (g + 1) * sf); ++r)
            for (size_t i = 0; i < page.stride; ++i) group[i] |= page.Row(r)[i];
        for (int h = 0; h * sf < page.width; ++h) {
            bool black = false;
            for (int x = h * sf; x < std::min(page.width, (h + 1) * sf) && !black; ++x)
                black = ((group[static_cast<size_t>(x / 8)] >> (7 - x % 8)) & 1) != 0;
            if (!black) continue;
            for (int r = g * sf; r < std::min(page.height, (g + 1) * sf); ++r)
                for (int x = h * sf; x < std::min(page.width, (h + 1) * sf); ++x)
                    sheet.bits[static_cast<size_t>(r) * sheet.stride + static_cast<size_t>(x / 8)] |=
                        static_cast<uint8_t>(0x80 >> (x % 8));
        }
    }
    return ComparePacked(job, sheet, cutLines, cutPixels);
}

// The page as the sheet prints it at a resolution of b / a of the page's
// (SF 1): device line j and pixel i are black when any page dot they
// overlap is (a page line is b units long, a device line a units).
PackedBitmap Reduce(const PackedBitmap& page, int a, int b, int lines) {
    PackedBitmap sheet;
    sheet.width = static_cast<int>((int64_t{page.width} * b + a - 1) / a);
    sheet.stride = (static_cast<size_t>(sheet.width) + 7) / 8;
    sheet.height = lines;
    sheet.bits.assign(sheet.stride * static_cast<size_t>(lines), 0);
    std::vector<uint8_t> group(page.stride);
    for (int j = 0; j < lines; ++j) {
        std::fill(group.begin(), group.end(), 0);
        const int from = static_cast<int>(int64_t{j} * a / b), to = static_cast<int>((int64_t{j + 1} * a + b - 1) / b);
        for (int r = from; r < std::min(to, page.height); ++r)
            for (size_t k = 0; k < page.stride; ++k) group[k] |= page.Row(r)[k];
        for (int i = 0; i < sheet.width; ++i) {
            const int x0 = static_cast<int>(int64_t{i} * a / b), x1 = static_cast<int>((int64_t{i + 1} * a + b - 1) / b);
            bool black = false;
            for (int x = x0; x < std::min(x1, page.width) && !black; ++x) black = ((group[static_cast<size_t>(x / 8)] >> (7 - x % 8)) & 1) != 0;
            if (black) sheet.bits[static_cast<size_t>(j) * sheet.stride + static_cast<size_t>(i / 8)] |= static_cast<uint8_t>(0x80 >> (i % 8));
        }
    }
    return sheet;
}

// The count an INFO line of the filter gives ("the last N line(s)" or
// "pixel(s)"), 0 when there is none.
long InfoCount(const std::string& err, const std::string& what) {
    for (size_t p = err.find("the last "); p != std::string::npos; p = err.find("the last ", p + 1)) {
        long n = 0;
        char kind[16] = {};
        if (std::sscanf(err.c_str() + p, "the last %ld %15s", &n, kind) == 2 && what == kind) return n;
    }
    return 0;
}

class CupsLinesTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        dir = fs::temp_directory_path() / ("wfdrv_cups_lines_" + std::to_string(getpid()));
        fs::remove_all(dir);
        fs::create_directories(dir);
        filter = BuildDir() / "rastertowfdrv";
        ppd = dir / "test.ppd";
        generated = Shell(dir, Quote((BuildDir() / "wfdrv-ppd").string()) + " --filter " + Quote(filter.string()) +
                                   " -o " + Quote(ppd.string()))
                        .status == 0;
    }
    static void TearDownTestSuite() { fs::remove_all(dir); }
    void SetUp() override {
        ASSERT_TRUE(generated) << "wfdrv-ppd failed";
        previousError = TIFFSetErrorHandler(tifftest::CollectMessage);
        previousWarning = TIFFSetWarningHandler(tifftest::CollectMessage);
    }
    void TearDown() override {
        TIFFSetErrorHandler(previousError);
        TIFFSetWarningHandler(previousWarning);
    }

    // The size of a PageSize choice of the PPD, in points.
    static bool PpdSize(const std::string& keyword, double& w, double& l) {
        const std::string text = ReadText(ppd);
        const size_t at = text.find("\n*PageSize " + keyword + "/");
        if (at == std::string::npos) return false;
        const size_t open = text.find("PageSize[", at + 10);
        return open != std::string::npos && std::sscanf(text.c_str() + open, "PageSize[%lf %lf]", &w, &l) == 2;
    }

    static fs::path dir, filter, ppd;
    static bool generated;
    TIFFErrorHandler previousError = nullptr, previousWarning = nullptr;
};
fs::path CupsLinesTest::dir, CupsLinesTest::filter, CupsLinesTest::ppd;
bool CupsLinesTest::generated = false;

struct SheetCase {
    const char* pageSize;  // the PPD's keyword, or Custom.WxH (points)
    double w, l;           // custom sizes, points (0: the PPD's)
};

struct Language {
    const char* name;
    const char* option;
    bool ntrx;
    int dpi;
};

// The driver's step factor for a sheet whose longer side is `inches`: its
// host coordinates are 16-bit.
int StepFactor(bool ntrx, double inches) {
    const double unit = ntrx ? 81.915 : 64.5;
    int sf = 1;
    while (inches > unit * sf && sf < (ntrx ? 8 : 16)) sf *= 2;
    return sf;
}

// A numbered page through cupsfilter to CUPS raster and through the
// filter, its job's lines read back. A sheet of step factor SF gets a page
// of cell SF: every device line, and every pixel, must then be the page's
// own, each number on SF device lines.
void CheckSheet(const fs::path& dir, const fs::path& ppd, const fs::path& filter, const SheetCase& sheet,
                double w, double l, const Language& lang) {
    const int sf = StepFactor(lang.ntrx, std::max(w, l) / 72);
    const fs::path ps = dir / "page.ps", ras = dir / "page.ras", prn = dir / "page.prn";
    std::ofstream(ps) << NumberedPostScript(w, l, sf);
    const CommandRun raster =
        Shell(dir, "cupsfilter -e -i application/vnd.cups-postscript -p " + Quote(ppd.string()) +
                       " -m application/vnd.cups-raster -o PageSize=" + sheet.pageSize + " -o Resolution=" +
                       std::to_string(lang.dpi) + "dpi -o ColorModel=Black " + Quote(ps.string()) + " > " +
                       Quote(ras.string()),
              300);
    ASSERT_EQ(raster.status, 0) << raster.err;
    std::string problem;
    const PackedBitmap page = ReadCupsRasterPacked(ras, problem);
    ASSERT_EQ(problem, "");
    ASSERT_EQ(CheckRasterNumbers(page, sf), "") << "Ghostscript's page";

    const CommandRun run = Shell(dir, "PPD=" + Quote(ppd.string()) + " " + Quote(filter.string()) +
                                          " 1 user title 1 " + Quote(lang.option) + " " + Quote(ras.string()) +
                                          " > " + Quote(prn.string()),
                                 300);
    ASSERT_EQ(run.status, 0) << run.err;
    const std::string job = ReadText(prn);
    const PackedBitmap decoded = DecodeBandsPacked(lang.ntrx ? NtrxBands(job) : RtlBands(job), problem);
    ASSERT_EQ(problem, "");
    // A sheet of step factor SF takes dpi / SF: said in an INFO line.
    if (sf > 1) {
        char said[64];
        std::snprintf(said, sizeof said, "is printed at %g dpi", static_cast<double>(lang.dpi) / sf);
        EXPECT_NE(run.err.find(said), std::string::npos) << run.err;
    } else {
        EXPECT_EQ(run.err.find("is printed at"), std::string::npos) << run.err;
    }
    // What the sheet leaves out, said in INFO lines: the rounding of the
    // page's size against the plot area (a line or two; a standard size
    // against its paper row, under 1 mm), in host lines of sf device lines
    // (the last one partly the page's).
    const long cutLines = InfoCount(run.err, "line(s)") * sf, cutPixels = InfoCount(run.err, "pixel(s)") * sf;
    const long bound = std::lround(lang.dpi / 25.4) + 2 * sf;
    EXPECT_LE(cutLines, bound) << run.err;
    EXPECT_LE(cutPixels, bound) << run.err;
    EXPECT_LE(decoded.height, page.height) << run.err;
    EXPECT_GE(decoded.height, page.height - cutLines) << run.err;
    EXPECT_EQ(decoded.height % sf, 0) << "whole host lines";
    EXPECT_EQ(CompareReduced(decoded, page, sf, static_cast<int>(cutLines), static_cast<int>(cutPixels)), "");
    const LineReport report = CountLines(page, decoded, sf, sf);
    EXPECT_EQ(report.lost, 0) << "page lines lost";
    EXPECT_EQ(report.repeated, 0) << "page lines repeated";
}

TEST_F(CupsLinesTest, EveryPageLineIsOneDeviceLineAtEverySizeAndResolution) {
    // Fixed sizes (ISO, ANSI-architectural, a special size) and custom
    // lengths on both sides of square, within the 16-bit host coordinates
    // at full resolution (NTRX+MMR's custom 2000 mm too).
    const SheetCase sheets[] = {
        {"A4", 0, 0},
        {"A0", 0, 0},
        {"E-arch", 0, 0},
        {"Sp.A1_620x871", 0, 0},
        {"Custom.2592x4320", 2592, 4320},  // 36 x 60 in
        {"Custom.2592x2160", 2592, 2160},  // 36 x 30 in: wider than long
    };
    const Language languages[] = {
        {"RTL/GL2", "", false, 600}, {"RTL/GL2", "", false, 400}, {"RTL/GL2", "", false, 300},
        {"RTL/GL2", "", false, 200}, {"NTRX+MMR", "WfLanguage=NTRX", true, 400},
        {"NTRX+MMR", "WfLanguage=NTRX", true, 200},
    };
    for (const SheetCase& sheet : sheets) {
        double w = sheet.w, l = sheet.l;
        if (w == 0) {
            ASSERT_TRUE(PpdSize(sheet.pageSize, w, l)) << sheet.pageSize;
        }
        for (const Language& lang : languages) {
            SCOPED_TRACE(std::string(sheet.pageSize) + ", " + lang.name + " at " + std::to_string(lang.dpi));
            CheckSheet(dir, ppd, filter, sheet, w, l, lang);
        }
    }
}

TEST_F(CupsLinesTest, ALongCustomSheetGetsEveryLineAtTheResolutionItCanTake) {
    // Beyond 64.5 in (RTL/GL2) or 81.9 in (NTRX+MMR) the host steps are
    // several device dots: the sheet takes dpi / SF, said in an INFO line,
    // and the page is combined to that grid (each of its lines reaching the
    // sheet once, SF dots long).
    struct Case {
        SheetCase sheet;
        Language lang;
    };
    const Case cases[] = {
        {{"Custom.2592x7200", 2592, 7200}, {"RTL/GL2", "", false, 600}},  // 36 x 100 in: SF 2
        {{"Custom.2592x7200", 2592, 7200}, {"NTRX+MMR", "WfLanguage=NTRX", true, 400}},
        {{"Custom.2592x14400", 2592, 14400}, {"RTL/GL2", "", false, 300}},  // 200 in: SF 4
        {{"Custom.2592x28800", 2592, 28800}, {"RTL/GL2", "", false, 200}},  // 400 in: SF 8
        {{"Custom.2592x28800", 2592, 28800}, {"NTRX+MMR", "WfLanguage=NTRX", true, 200}},
        {{"Custom.2592x42519.69", 2592, 42519.69}, {"RTL/GL2", "", false, 200}},  // 15000 mm: SF 16
        {{"Custom.2592x42519.69", 2592, 42519.69}, {"NTRX+MMR", "WfLanguage=NTRX", true, 200}},  // SF 8
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.sheet.pageSize) + ", " + c.lang.name + " at " + std::to_string(c.lang.dpi));
        CheckSheet(dir, ppd, filter, c.sheet, c.sheet.w, c.sheet.l, c.lang);
    }
}

TEST_F(CupsLinesTest, NtrxAt600Or300DpiPrintsEveryLineAt400Dpi) {
    // The PPD's default resolution is 600 dpi; NTRX+MMR prints at 400 (or
    // 200), so the filter takes 600 and 300 as 400, as the dialog does, and
    // says so. The page, numbered in cells of three lines, reaches the
    // sheet with every number: 600 dpi lines combined 3 into 2, 300 dpi
    // lines spread 3 over 4.
    struct Case {
        int dpi, cell;
    };
    const Case cases[] = {{600, 3}, {300, 3}};
    double w = 0, l = 0;
    ASSERT_TRUE(PpdSize("A1", w, l));
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.dpi) + " dpi");
        const fs::path ps = dir / "page.ps", ras = dir / "page.ras", prn = dir / "page.prn";
        std::ofstream(ps) << NumberedPostScript(w, l, c.cell);
        const CommandRun raster = Shell(dir, "cupsfilter -e -i application/vnd.cups-postscript -p " +
                                                 Quote(ppd.string()) + " -m application/vnd.cups-raster -o PageSize=A1" +
                                                 " -o Resolution=" + std::to_string(c.dpi) +
                                                 "dpi -o ColorModel=Black " + Quote(ps.string()) + " > " +
                                                 Quote(ras.string()),
                                        300);
        ASSERT_EQ(raster.status, 0) << raster.err;
        std::string problem;
        const PackedBitmap page = ReadCupsRasterPacked(ras, problem);
        ASSERT_EQ(problem, "");
        const CommandRun run = Shell(dir, "PPD=" + Quote(ppd.string()) + " " + Quote(filter.string()) +
                                              " 1 user title 1 WfLanguage=NTRX " + Quote(ras.string()) + " > " +
                                              Quote(prn.string()),
                                     300);
        ASSERT_EQ(run.status, 0) << run.err;
        EXPECT_NE(run.err.find("INFO: page 1: NTRX+MMR prints at 400 or 200 dpi: the " + std::to_string(c.dpi) +
                               " dpi page is printed at 400 dpi"),
                  std::string::npos)
            << run.err;
        const std::string job = ReadText(prn);
        EXPECT_NE(job.find(std::string("\x9B\x52\x00\x02\x00\x01", 6)), std::string::npos) << "400 dpi raster";
        const PackedBitmap decoded = DecodeBandsPacked(NtrxBands(job), problem);
        ASSERT_EQ(problem, "");
        // The job is the page reduced (or spread) to 400 dpi, dot for dot:
        // every page line reaches the sheet.
        const int a = c.dpi / 100, b = 4;
        const long cutPixels = InfoCount(run.err, "pixel(s)");
        EXPECT_EQ(InfoCount(run.err, "line(s)"), 0) << run.err;
        EXPECT_EQ(decoded.height, (int64_t{page.height} * b + a - 1) / a);
        EXPECT_EQ(ComparePacked(decoded, Reduce(page, a, b, decoded.height), 0, static_cast<int>(cutPixels)), "");
        // And the numbers: each on as many device lines as its cell covers
        // (the page's first cell may be cut by Ghostscript's rounding).
        std::map<long, int> seen;
        for (long n : Numbers(decoded, c.cell * 400 / c.dpi))
            if (n >= 0) ++seen[n];
        ASSERT_FALSE(seen.empty());
        EXPECT_EQ(seen.rbegin()->first - seen.begin()->first + 1, static_cast<long>(seen.size())) << "a number lost";
        EXPECT_GE(static_cast<long>(seen.size()), page.height / c.cell - 2);
    }
}

TEST_F(CupsLinesTest, ThroughARealSchedulerEveryLineArrives) {
    // lp with the IPP name of a size, at the PPD's default resolution (600
    // dpi), in both languages: NTRX+MMR prints it at 400 dpi.
    if (geteuid() != 0) GTEST_SKIP() << "the scheduler test runs as root";
    struct Case {
        const char* name;
        const char* media;
        const char* pageSize;
        const char* language;
        int cell;       // the page's cell at 600 dpi
        int perNumber;  // device lines a number takes
    };
    const Case cases[] = {
        {"RTL/GL2, ISO A0 at 600 dpi", "iso_a0_841x1189mm", "A0", "RTL", 1, 1},
        {"NTRX+MMR, ISO A1 at 600 dpi taken as 400", "iso_a1_594x841mm", "A1", "NTRX", 6, 4},
    };
    const std::string script = std::string(WF_SOURCE_DIR) + "/tests/cups/cupsd-queue-test.sh";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        double w = 0, l = 0;
        ASSERT_TRUE(PpdSize(c.pageSize, w, l));
        const fs::path ps = dir / "queue.ps", work = dir / "cupsd";
        std::ofstream(ps) << NumberedPostScript(w, l, c.cell);
        const CommandRun run = Shell(dir,
                                     "bash " + Quote(script) + " " + Quote(work.string()) + " " + Quote(ppd.string()) +
                                         " " + Quote(ps.string()) + " -o media=" + c.media +
                                         " -o ColorModel=Black -o WfLanguage=" + c.language,
                                     300);
        ASSERT_EQ(run.status, 0) << run.out << run.err;
        const std::string job = ReadText(work / "out" / "job.prn");
        const std::string log = ReadText(work / "out" / "filter.log");
        EXPECT_NE(log.find(std::string("paper row ") + (c.cell == 1 ? "11 (A0)" : "12 (A1)")), std::string::npos) << log;
        std::string problem;
        const PackedBitmap decoded = DecodeBandsPacked(std::string(c.language) == "NTRX" ? NtrxBands(job) : RtlBands(job),
                                                       problem);
        ASSERT_EQ(problem, "");
        const int deviceCell = c.cell * (std::string(c.language) == "NTRX" ? 400 : 600) / 600;
        std::map<long, int> seen;
        long previous = -1;
        bool ordered = true;
        for (long n : Numbers(decoded, deviceCell)) {
            if (n < 0) continue;
            ordered = ordered && n >= previous;
            previous = n;
            ++seen[n];
        }
        EXPECT_TRUE(ordered);
        ASSERT_FALSE(seen.empty());
        const long pageNumbers = std::lround(l * 600 / 72) / c.cell;
        // Ghostscript may leave the page's first few lines blank.
        EXPECT_LE(seen.begin()->first, 8 / c.cell);
        EXPECT_EQ(seen.rbegin()->first - seen.begin()->first + 1, static_cast<long>(seen.size())) << "no number lost";
        EXPECT_GE(static_cast<long>(seen.size()), pageNumbers - 24 / c.cell - 8) << "under 1 mm cut at the end" << log;
        int wrong = 0;
        for (const auto& [n, count] : seen) {
            // 1:1, a number a line; NTRX+MMR, 6 page lines of 600 dpi on 4
            // of 400 (fewer where Ghostscript's offset splits a cell).
            if (n != seen.rbegin()->first && (count > c.perNumber || count < (c.perNumber + 1) / 2)) ++wrong;
        }
        EXPECT_EQ(wrong, 0);
    }
}

}  // namespace
