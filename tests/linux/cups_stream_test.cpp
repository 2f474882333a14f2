// The CUPS filter on the streams and arguments CUPS may hand it: copies as
// the stages before it left them (collated copies made by pdftopdf, others
// left to the printer), and streams that are cut, hostile or empty. Each
// refusal is an "ERROR:" line and exit status 1 with nothing of the refused
// page written; a stream with no page is an "INFO:" line and exit status 0.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/linux/cups_support.h"

namespace {

using namespace cupstest;

// Offsets into a version 3 raster file (the synchronisation word, then the
// header's fields).
constexpr size_t SYNC = 4, HEADER = 1796;
constexpr size_t F_NUM_COPIES = SYNC + 340, F_WIDTH = SYNC + 372, F_HEIGHT = SYNC + 376,
                 F_BYTES_PER_LINE = SYNC + 392, F_COLOR_SPACE = SYNC + 400, F_PAGE_SIZE_NAME = SYNC + 1732;

void Put32(std::string& bytes, size_t at, uint32_t v) { std::memcpy(&bytes[at], &v, 4); }
uint32_t Get32(const std::string& bytes, size_t at) {
    uint32_t v;
    std::memcpy(&v, bytes.data() + at, 4);
    return v;
}

class CupsStreamTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        dir = fs::temp_directory_path() / ("wfdrv_cups_stream_" + std::to_string(getpid()));
        fs::remove_all(dir);
        fs::create_directories(dir);
        filter = BuildDir() / "rastertowfdrv";
        ppd = dir / "test.ppd";
        generated = Shell(dir, Quote((BuildDir() / "wfdrv-ppd").string()) + " --filter " + Quote(filter.string()) +
                                   " -o " + Quote(ppd.string()))
                        .status == 0;
        // A PDF of five numbered pages and its CUPS raster (A-ANSI, 200 dpi,
        // bi-level: each page 1700 x 2200 pixels).
        std::ostringstream ps;
        ps << "%!PS\n<< /PageSize [612 792] >> setpagedevice\n";
        for (int p = 1; p <= 5; ++p)
            ps << "/Helvetica findfont 200 scalefont setfont 100 300 moveto (" << p << ") show\n"
               << "0 setgray 8 setlinewidth 36 36 540 720 rectstroke showpage\n";
        std::ofstream(dir / "five.ps") << ps.str();
        Shell(dir, "gs -q -dNOPAUSE -dBATCH -dSAFER -sDEVICE=pdfwrite -sOutputFile=" + Quote((dir / "five.pdf").string()) +
                       " " + Quote((dir / "five.ps").string()));
        const CommandRun r = CupsFilterRun("-o PageSize=A-ANSI -o Resolution=200dpi -o ColorModel=Black", true, 1);
        raster = r.out;
    }
    static void TearDownTestSuite() { fs::remove_all(dir); }
    void SetUp() override {
        ASSERT_TRUE(generated) << "wfdrv-ppd failed";
        ASSERT_GT(raster.size(), SYNC + HEADER) << "no raster";
        ASSERT_EQ(raster.compare(0, 4, "3SaR"), 0) << "a version 3 raster of this machine's byte order";
    }

    static CommandRun CupsFilterRun(const std::string& options, bool toRaster, int copies) {
        return Shell(dir, "cupsfilter -e -p " + Quote(ppd.string()) + " -m " +
                              (toRaster ? "application/vnd.cups-raster" : "printer/foo") + " -n " +
                              std::to_string(copies) + " " + options + " " + Quote((dir / "five.pdf").string()));
    }
    static fs::path Save(const std::string& name, const std::string& bytes) {
        const fs::path p = dir / name;
        std::ofstream(p, std::ios::binary) << bytes;
        return p;
    }
    static CommandRun Filter(const fs::path& input, const std::string& copies = "1", const std::string& options = "") {
        return Shell(dir, "PPD=" + Quote(ppd.string()) + " " + Quote(filter.string()) + " 7 user title " +
                              Quote(copies) + " " + Quote(options) + " " + Quote(input.string()),
                     120);
    }
    // The bytes of the first `pages` pages of the raster (with the
    // synchronisation word).
    static std::string FirstPages(int pages) {
        size_t at = SYNC;
        for (int p = 0; p < pages; ++p)
            at += HEADER + size_t{Get32(raster, at + F_BYTES_PER_LINE - SYNC)} * Get32(raster, at + F_HEIGHT - SYNC);
        return raster.substr(0, at);
    }

    static fs::path dir, filter, ppd;
    static std::string raster;
    static bool generated;
};
fs::path CupsStreamTest::dir, CupsStreamTest::filter, CupsStreamTest::ppd;
std::string CupsStreamTest::raster;
bool CupsStreamTest::generated = false;

// ---- Copies ---------------------------------------------------------------------

TEST_F(CupsStreamTest, CollatedCopiesArePrintedAsTheStagesBeforeMadeThem) {
    struct Case {
        const char* name;
        const char* options;
        size_t jobs;     // one a page
        int copiesEach;  // in each job
    };
    const Case cases[] = {
        // pdftopdf makes collated copies itself (the raster says NumCopies 1).
        {"collated", "-o collate=true", 15, 1},
        // Uncollated copies are the printer's (the raster says NumCopies 3).
        {"uncollated", "-o collate=false", 5, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const CommandRun run =
            CupsFilterRun(std::string("-o PageSize=A-ANSI -o Resolution=200dpi -o ColorModel=Black ") + c.options,
                          false, 3);
        ASSERT_EQ(run.status, 0) << run.err;
        EXPECT_EQ(ErrorLines(run.err), "");
        const std::vector<std::string> jobs = SplitJobs(run.out, false);
        ASSERT_EQ(jobs.size(), c.jobs);
        for (const std::string& job : jobs)
            EXPECT_NE(job.find("BP1,\"five.pdf\",2," + std::to_string(c.copiesEach) + ";IN;"), std::string::npos)
                << job.substr(0, 200);
        EXPECT_NE(run.err.find("PAGE: " + std::to_string(c.jobs) + " " + std::to_string(c.copiesEach)),
                  std::string::npos)
            << run.err;
    }
}

TEST_F(CupsStreamTest, TheCommandLinesCopiesCountOnlyWhereTheRasterGivesNone) {
    std::string page = FirstPages(1);
    ASSERT_EQ(Get32(page, F_NUM_COPIES), 1u);
    // NumCopies 1 in the header: the copies argument is what the stages
    // before made; one copy.
    CommandRun run = Filter(Save("one.ras", page), "4");
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_NE(run.out.find("BP1,\"title\",2,1;IN;"), std::string::npos);
    // No NumCopies (0): the argument's.
    Put32(page, F_NUM_COPIES, 0);
    run = Filter(Save("none.ras", page), "4");
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_NE(run.out.find("BP1,\"title\",2,4;IN;"), std::string::npos);
    EXPECT_NE(run.err.find("PAGE: 1 4"), std::string::npos);
}

// ---- Bad streams and arguments ------------------------------------------------

TEST_F(CupsStreamTest, BadStreamsAndArgumentsGetAnErrorAndNothingOfTheRefusedPage) {
    struct Case {
        const char* name;
        std::string bytes;
        std::string copies;
        const char* error;  // part of the ERROR: line
        size_t jobsBefore;  // whole jobs of the pages before the bad one
    };
    const std::string two = FirstPages(2);
    std::string huge = FirstPages(1);
    Put32(huge, F_WIDTH, 0x7fffffff);
    Put32(huge, F_BYTES_PER_LINE, 0x10000000);
    std::string badLine = FirstPages(1);
    Put32(badLine, F_BYTES_PER_LINE, Get32(badLine, F_BYTES_PER_LINE) + 1);
    std::string noName = FirstPages(1);
    std::memset(&noName[F_PAGE_SIZE_NAME], 'A', 64);
    std::string space = FirstPages(1);
    Put32(space, F_COLOR_SPACE, 64);
    std::string wrongSize = FirstPages(1);
    Put32(wrongSize, F_HEIGHT, Get32(wrongSize, F_HEIGHT) + 100);
    const Case cases[] = {
        {"a stream cut inside a page header", two + FirstPages(1).substr(SYNC, 700), "1",
         "page 3: the raster ends inside a page header", 2},
        {"a stream cut inside a page", two.substr(0, two.size() - 5000), "1",
         "page 2: the raster ends inside the page", 1},
        {"a width of 2^31 - 1 pixels", huge, "1", "page 1: the page has 2147483647 x 2200 pixels", 0},
        {"bytes per line that are not the width's", badLine, "1", "page 1: the page header's size is not usable", 0},
        {"a page size name without its end", noName, "1", "page 1: the page header's page size name has no end", 0},
        {"a colour space outside the enumeration", space, "1", "page 1: colour space 64", 0},
        {"lines that are not the page size's", wrongSize, "1", "page 1: the page has 1700 x 2300 pixels", 0},
        {"not CUPS raster", "%PDF-1.4 not raster at all", "1", "the input is not CUPS raster", 0},
        {"copies beyond 32 bits", two, "4294967297", "the copies \"4294967297\" are not a number from 1 to 9999", 0},
        {"no copies", two, "0", "the copies \"0\"", 0},
        {"negative copies", two, "-3", "the copies \"-3\"", 0},
        {"copies that are no number", two, "abc", "the copies \"abc\"", 0},
        {"a CUPS page header asking for more copies than a job takes", [&] {
             std::string p = FirstPages(1);
             Put32(p, F_NUM_COPIES, 10000);
             return p;
         }(), "1", "page 1: the raster header asks for 10000 copies", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto start = std::chrono::steady_clock::now();
        const CommandRun run = Filter(Save("bad.ras", c.bytes), c.copies);
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        EXPECT_EQ(run.status, 1) << run.err;
        EXPECT_NE(ErrorLines(run.err).find("ERROR: " + std::string(c.error)), std::string::npos) << run.err;
        EXPECT_EQ(ErrorLines(run.err).find('\n'), ErrorLines(run.err).size() - 1) << "one ERROR: line";
        const std::vector<std::string> jobs = SplitJobs(run.out, false);
        EXPECT_EQ(jobs.size(), c.jobsBefore);
        for (const std::string& job : jobs) EXPECT_EQ(job.substr(job.size() - 11), "\x1b%-12345X\r\n") << "whole";
        EXPECT_LT(seconds, 60) << "the refusal comes before the work";
    }
}

TEST_F(CupsStreamTest, TheReproducersAreRefusedWithAnError) {
    for (const char* file : {"cups-pagesizename-unterminated.ras", "cups-colorspace-64.ras"}) {
        SCOPED_TRACE(file);
        const fs::path path = fs::path("/work/shared/repro") / file;
        if (!fs::exists(path)) GTEST_SKIP() << path << " is not here";
        const CommandRun run = Filter(path);
        EXPECT_EQ(run.status, 1);
        EXPECT_NE(ErrorLines(run.err), "") << run.err;
        EXPECT_TRUE(run.out.empty());
    }
}

TEST_F(CupsStreamTest, ARasterFileOver2GbIsOpenedByName) {
    // A page header whose size is refused, then 2.2 GB of nothing (a sparse
    // file): the filter must open the file and reach the header.
    std::string head = FirstPages(1).substr(0, SYNC + HEADER);
    Put32(head, F_HEIGHT, 3000);  // not the page size's lines: refused at the header
    const fs::path big = Save("big.ras", head);
    fs::resize_file(big, (uintmax_t{22} << 30) / 10);
    const CommandRun run = Filter(big);
    fs::remove(big);
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(ErrorLines(run.err).rfind("ERROR: page 1: the page has 1700 x 3000 pixels", 0), 0u) << run.err;
}

TEST_F(CupsStreamTest, AStreamWithNoPageIsNoJobAndNoError) {
    // pdftopdf leaves no page of a page range beyond the document; the
    // raster stage then writes the synchronisation word alone.
    const CommandRun none =
        CupsFilterRun("-o PageSize=A-ANSI -o Resolution=200dpi -o page-ranges=100-101", true, 1);
    ASSERT_EQ(none.status, 0) << none.err;
    for (const std::string& bytes : {none.out, std::string("3SaR"), std::string()}) {
        SCOPED_TRACE(bytes.size());
        const CommandRun run = Filter(Save("none.ras", bytes));
        EXPECT_EQ(run.status, 0) << run.err;
        EXPECT_EQ(ErrorLines(run.err), "");
        EXPECT_NE(run.err.find("INFO: the raster holds no page: nothing to print"), std::string::npos) << run.err;
        EXPECT_TRUE(run.out.empty());
    }
}

TEST_F(CupsStreamTest, SigtermInsideAPageEndsTheFilterAtOnce) {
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
    // Half of the first page, and the stream left open (the stage before
    // still running).
    const std::string page = FirstPages(1);
    const std::string half = page.substr(0, page.size() / 2);
    ASSERT_EQ(write(input[1], half.data(), half.size()), static_cast<ssize_t>(half.size()));
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    kill(pid, SIGTERM);
    // The filter ends by itself within 20 s, the input still open.
    int status = 0;
    pid_t done = 0;
    for (int i = 0; i < 200 && done == 0; ++i) {
        done = waitpid(pid, &status, WNOHANG);
        if (done == 0) std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    if (done == 0) {
        kill(pid, SIGKILL);
        waitpid(pid, &status, 0);
    }
    close(input[1]);
    std::string out, err;
    char buffer[4096];
    for (ssize_t n; (n = read(output[0], buffer, sizeof buffer)) > 0;) out.append(buffer, static_cast<size_t>(n));
    for (ssize_t n; (n = read(errors[0], buffer, sizeof buffer)) > 0;) err.append(buffer, static_cast<size_t>(n));
    close(output[0]);
    close(errors[0]);
    ASSERT_NE(done, 0) << "the filter did not end after SIGTERM";
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << err;
    EXPECT_NE(err.find("INFO: job cancelled after 0 page(s)"), std::string::npos) << err;
    EXPECT_EQ(ErrorLines(err), "");
    EXPECT_TRUE(out.empty()) << "nothing of the page in hand";
}

// ---- What the job asks for ---------------------------------------------------

TEST_F(CupsStreamTest, TheTitleIsTheJobLabelCutToTheLabelsRule) {
    struct Case {
        std::string title, label;
        bool note;  // an INFO line says the label differs from the title
    };
    const Case cases[] = {
        {"Tavola 7/B", "Tavola 7/B", false},
        // A quote, a control character and an accented letter (UTF-8) each
        // become "_"; past 64 characters the title is cut.
        {"Piano \"terra\"\tcantina \xC3\xA8 " + std::string(80, 'x'), "Piano _terra__cantina _ " + std::string(40, 'x'), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title);
        const CommandRun run = Shell(dir, "PPD=" + Quote(ppd.string()) + " " + Quote(filter.string()) + " 7 user " +
                                              Quote(c.title) + " 1 '' " + Quote(Save("one.ras", FirstPages(1)).string()));
        ASSERT_EQ(run.status, 0) << run.err;
        ASSERT_EQ(c.label.size() <= 64, true);
        EXPECT_NE(run.out.find("BP1,\"" + c.label + "\",2,1;IN;"), std::string::npos) << run.out.substr(0, 300);
        EXPECT_EQ(run.err.find("INFO: page 1: the job label is \"" + c.label + "\"") != std::string::npos, c.note)
            << run.err;
    }
}

TEST_F(CupsStreamTest, APaperThePrinterLacksIsRefusedNotPrintedOnTheDefault) {
    // CUPS renders a size its PPD does not list on the default paper
    // (E-arch); the filter sees what the job asked for.
    struct Case {
        const char* option;
        const char* error;
    };
    const Case cases[] = {
        {"-o media=iso_a5_148x210mm", "the job asks for iso_a5_148x210mm paper (148.0 x 210.0 mm), which the printer does not have"},
        {"-o PageSize=A5", "the job asks for A5 paper, which the printer does not have"},
        {"-o PageSize=Legal", "the job asks for Pers_A-ANSI paper, but the page came as E-arch"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.option);
        const CommandRun run = CupsFilterRun(std::string("-o Resolution=200dpi -o ColorModel=Black ") + c.option, false, 1);
        EXPECT_NE(run.status, 0);
        EXPECT_NE(ErrorLines(run.err).find(c.error), std::string::npos) << ErrorLines(run.err);
        EXPECT_TRUE(SplitJobs(run.out, false).empty()) << "nothing on E-arch";
    }
    // A standard size the PPD lists, by its IPP name: its own paper.
    const CommandRun run = CupsFilterRun("-o Resolution=200dpi -o ColorModel=Black -o media=iso_a4_210x297mm", false, 1);
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_NE(run.err.find("paper row 15 (A4)"), std::string::npos) << run.err;
}

}  // namespace
