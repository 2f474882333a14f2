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
#include "tests/linux/cups_support.h"
#include "tests/linux/t6_tiff_support.h"

namespace fs = std::filesystem;

namespace {

using namespace cupstest;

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
             "*PageSize E-arch/E-arch (36 in): \"<</PageSize[2592 3456]/ImagingBBox null>>setpagedevice\"",
             "*it.PageSize E-arch/E-arch(36pollice): \"\"",
             // Standard sizes at their standard dimensions: ISO A0, not the
             // row's 33.12 x 46.773 in.
             "*PageSize A0/A0: \"<</PageSize[2383.94 3370.39]/ImagingBBox null>>setpagedevice\"",
             "*PageSize C-arch/C-arch (18 in): \"<</PageSize[1296 1728]/ImagingBBox null>>setpagedevice\"",
             "*PageSize Sp.A0_880x1230/Sp. A0 880 x 1230: \"<</PageSize[2494.49 3486.61]/ImagingBBox null>>setpagedevice\"",
             "*PageSize Pers_A0/Custom length, A0 roll: \"<</PageSize[2384.64 3370.39]/ImagingBBox null>>setpagedevice\"",
             "*it.PageSize Pers_A0/Formato pers. largh. A0: \"\"",
             "*ParamCustomPageSize Width: 1 points 612 2592",
             "*ParamCustomPageSize Height: 2 points 2.83 42519.69",
             "*UIConstraints: *WfLanguage NTRX *Resolution 600dpi",
             "*UIConstraints: *Resolution 300dpi *WfLanguage NTRX",
             "*DefaultResolution: 600dpi",
             "*LanguageVersion: English",
             "*cupsLanguages: \"it\"",
             "*it.Translation PageSize/Formato carta: \"\"",
             "*DefaultWfFill: Halftone",
             "*it.WfFill Solid/Riempimento tinta unita: \"\"",
             // Choices by what they are, the dialogs' texts as the Italian ones.
             "*WfFinisherProgram Bypass/Folder bypassed: \"\"",
             "*WfFinisherProgram Program_20/Program 20: \"\"",
             "*it.WfFinisherProgram Program_20/Programma 20: \"\"",
             "*WfOutputBin Bin_13/Bin 13: \"\"",
             "*it.WfOutputBin Bin_13/Scomparto 13: \"\"",
             "*WfFinisherMargin MarginsOff/Always off: \"\"",
             "*MediaType Transparency/Transparencies: \"\"",
             "*it.MediaType Quality/Carta di qualit\xC3\xA0: \"\"",
             "*it.WfManualOutput True/S\xC3\xAC: \"\"",
             // The tone curve by name.
             "*DefaultWfToneCurve: Default",
             "*WfToneCurve Lighter/Lighter: \"\"",
             "*ColorDevice: False",
             "*DefaultOutputOrder: Normal",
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
                // The job's title (cupsfilter's: the file's name) is its label.
                EXPECT_NE(job.find("BP1,\"letter.pdf\",2," + std::to_string(c.copies) + ";IN;"), std::string::npos);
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
            // Every line of the page, the first too (RTL/GL2 at 600 dpi
            // never asks for the image's line 0: the page starts at line 1).
            EXPECT_EQ(CompareWithPage(decoded, pages[p]), "");
        }
    }
}

TEST_F(CupsDriverTest, NtrxPagesMarkNothingBeyondTheFarCornerMarker) {
    // A raster line is padded to whole words and one more (white): the
    // image record declares that padded width, which reaches past the far
    // corner of the plot area; the marks (its black dots) stay inside.
    const fs::path pdf = MakePdf("corner", 1683.78, 2383.94, 1);
    for (const char* options : {"-o PageSize=A1 -o Resolution=400dpi -o ColorModel=Black",
                                "-o PageSize=E-arch -o Resolution=200dpi -o ColorModel=Gray"}) {
        SCOPED_TRACE(options);
        const CommandRun run = CupsFilter(pdf, std::string(options) + " -o WfLanguage=NTRX", false);
        ASSERT_EQ(run.status, 0) << run.err;
        EXPECT_EQ(WfviewCheck(run.out), "");
        const std::string summary = WfviewSummary(run.out);
        EXPECT_NE(summary.find("problems:     none"), std::string::npos) << summary;
        EXPECT_EQ(summary.find("beyond the far corner"), std::string::npos) << summary;
    }
}

TEST_F(CupsDriverTest, ACustomLengthOnAWideRollSendsThePageInItsOwnOrder) {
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
    // The page's first line first, as it arrives: the page turned by half
    // a turn in the host's frame, not read backwards.
    EXPECT_EQ(CompareWithPage(decoded, pages[0]), "");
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
    EXPECT_EQ(CompareWithPage(decoded, inner), "");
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
    // The same options that are in range make a job; 150 copies left to
    // the printer (the raster says so): a job of 99 and one of 51, the same
    // page.
    const CommandRun raster = CupsFilter(pdf, "-o PageSize=A-ANSI -o Resolution=200dpi", true, 150);
    const CommandRun run = Filter(Save("good.ras", raster.out), "WfTone128=255 WfFinisherProgram=Prog20 WfMargin=10", 150);
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_NE(run.out.find("@PJL DEFAULT FINISHPROGID=PROGRAM20\r\n"), std::string::npos);
    const std::vector<std::string> jobs = SplitJobs(run.out, false);
    ASSERT_EQ(jobs.size(), 2u);
    const std::string bp99 = "BP1,\"title\",2,99;IN;", bp51 = "BP1,\"title\",2,51;IN;";
    const size_t full = jobs[0].find(bp99), rest = jobs[1].find(bp51);
    ASSERT_NE(full, std::string::npos);
    ASSERT_NE(rest, std::string::npos);
    EXPECT_EQ(jobs[0].substr(0, full), jobs[1].substr(0, rest));
    EXPECT_EQ(jobs[0].substr(full + bp99.size()), jobs[1].substr(rest + bp51.size())) << "the same page";
    EXPECT_NE(run.err.find("PAGE: 1 150"), std::string::npos);
}

TEST_F(CupsDriverTest, ARasterThatEndsInsideAPageGetsAnErrorAndNoJobForIt) {
    const fs::path pdf = MakePdf("cut", 612, 792, 2);
    const CommandRun raster = CupsFilter(pdf, "-o PageSize=A-ANSI -o Resolution=200dpi -o ColorModel=Black", true);
    ASSERT_EQ(raster.status, 0) << raster.err;
    // The second page cut, with one copy and with 150 (two jobs of the
    // first page).
    const CommandRun raster150 =
        CupsFilter(pdf, "-o PageSize=A-ANSI -o Resolution=200dpi -o ColorModel=Black", true, 150);
    ASSERT_EQ(raster150.status, 0) << raster150.err;
    for (const int copies : {1, 150}) {
        SCOPED_TRACE(std::to_string(copies) + " copies");
        const std::string& whole = copies == 1 ? raster.out : raster150.out;
        const std::string cut = whole.substr(0, whole.size() * 3 / 4);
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
    EXPECT_NE(job.find("BP1,\"queue.pdf\",2,2;IN;"), std::string::npos) << "the two copies lp asked for, the title";
    EXPECT_NE(job.find("PS11176,8636"), std::string::npos) << "the A-ANSI sheet";
    EXPECT_EQ(WfviewCheck(job), "");
    std::string problem;
    const Bitmap decoded = DecodeBands(RtlBands(job), problem);
    EXPECT_EQ(problem, "");
    EXPECT_EQ(decoded.height, 2200) << "11 in at 200 dpi";
    EXPECT_GT(CountBlack(decoded), 1000);
    // What IPP clients see of the queue: no colour (the printer prints
    // black dots only), the standard sizes under their own names.
    const std::string printer = ReadText(work / "out" / "printer.txt");
    for (const char* attribute : {"color-supported (boolean) = false", "print-color-mode-supported (keyword) = monochrome",
                                  "iso_a0_841x1189mm", "na_arch-e_36x48in", "iso_a4_210x297mm"})
        EXPECT_NE(printer.find(attribute), std::string::npos) << attribute << "\n" << printer;
}

TEST_F(CupsDriverTest, ARealSchedulerMakesCollatedCopiesOnce) {
    if (geteuid() != 0) GTEST_SKIP() << "the scheduler test runs as root";
    // lp -n 3 -o collate=true: pdftopdf makes the copies (the raster says
    // NumCopies 1); each page reaches the printer three times, once each.
    const fs::path pdf = MakePdf("collate", 612, 792, 4);
    const std::string script = std::string(WF_SOURCE_DIR) + "/tests/cups/cupsd-queue-test.sh";
    const fs::path work = dir / "cupsd-collate";
    const CommandRun run = Shell(dir,
                                 "bash " + Quote(script) + " " + Quote(work.string()) + " " + Quote(ppd.string()) +
                                     " " + Quote(pdf.string()) +
                                     " -n 3 -o collate=true -o PageSize=A-ANSI -o Resolution=200dpi -o ColorModel=Black",
                                 240);
    EXPECT_EQ(run.status, 0) << run.out << run.err;
    const std::string job = ReadText(work / "out" / "job.prn");
    const std::vector<std::string> jobs = SplitJobs(job, false);
    ASSERT_EQ(jobs.size(), 12u) << "4 pages, 3 copies" << ReadText(work / "out" / "filter.log");
    for (const std::string& j : jobs) {
        EXPECT_NE(j.find("BP1,\"collate.pdf\",2,1;IN;"), std::string::npos) << "one copy each";
        EXPECT_EQ(WfviewCheck(j), "");
    }
}

}  // namespace
