// The inputs of faults once found from outside (tests/fixtures), run by
// wfplot as a user runs them: each job that reaches the host is whole and
// passes wfview --check, and a call that does nothing leaves the job as the
// same run without it. In the sanitizer build the programs beside the test
// are the sanitizer's, so undefined behaviour ends the run.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "tests/linux/command_files.h"

namespace fs = std::filesystem;

namespace {

struct ProgramRun {
    int status;  // exit status; -1 when the program did not exit normally
    std::string out, err;
};

const std::string RtlEpilogue = ";PUSP0;PG;\x1b%-12345X\r\n";

bool EndsWith(const std::string& s, const std::string& suffix) {
    return s.size() >= suffix.size() && s.compare(s.size() - suffix.size(), suffix.size(), suffix) == 0;
}

class WholeJobCommand : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(fs::exists(Beside("wfplot"))) << Beside("wfplot") << " is missing: build the wfplot target";
        ASSERT_TRUE(fs::exists(Beside("wfview"))) << Beside("wfview") << " is missing: build the wfview target";
        dir = fs::temp_directory_path() /
              ("whole_job_test_" + std::to_string(getpid()) + "_" +
               ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir);
        fs::create_directories(dir);
        for (const char* name : {"unknown-plot-code-6.raw", "latch-cleared-mid-job.raw", "pe8.store",
                                 "pe8-settings-reload-mid-job.raw", "paper-int-min.store",
                                 "settings-editor-overflow.raw", "image-yields-no-line.plot", "dot.pbm"}) {
            fs::copy_file(fs::path(WF_SOURCE_DIR) / "tests" / "fixtures" / name, dir / name);
            fs::permissions(dir / name, fs::perms::owner_write, fs::perm_options::add);
        }
    }
    void TearDown() override { fs::remove_all(dir); }

    ProgramRun Program(const char* program, const std::vector<std::string>& args) {
        std::string cmd = "cd " + Quote(dir.string()) + " && " + Quote(Beside(program));
        for (const std::string& a : args) cmd += " " + Quote(a);
        cmd += " >.out 2>.err";
        const int raw = std::system(cmd.c_str());
        ProgramRun run{WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, ReadText(dir / ".out"), ReadText(dir / ".err")};
        fs::remove(dir / ".out");
        fs::remove(dir / ".err");
        return run;
    }
    ProgramRun Wfplot(const std::vector<std::string>& args) { return Program("wfplot", args); }
    // wfview --check accepts the job file.
    void ExpectJobChecks(const std::string& job) {
        const ProgramRun check = Program("wfview", {"--check", job});
        EXPECT_EQ(check.status, 0) << check.out << check.err;
        EXPECT_NE(check.out.find("ok (RTL/GL2"), std::string::npos) << check.out << check.err;
    }
    // The fixture `name` without the lines that hold `line`, as `copy`.
    void WriteWithout(const std::string& name, const std::string& line, const std::string& copy) {
        std::ifstream in(dir / name);
        std::ofstream out(dir / copy);
        int dropped = 0;
        for (std::string l; std::getline(in, l);) {
            if (l == line) {
                ++dropped;
                continue;
            }
            out << l << "\n";
        }
        EXPECT_EQ(dropped, 1) << line;
    }
    std::string Job(const std::string& name) { return ReadText(dir / name); }

    fs::path dir;
};

// Plot command 6 between two draws: the job is the job without it.
TEST_F(WholeJobCommand, APlotCodeWithoutACommandLeavesTheJobAlone) {
    WriteWithout("unknown-plot-code-6.raw", "plot 6 w4=1234 w6=567", "without.raw");
    ProgramRun run = Wfplot({"--raw", "unknown-plot-code-6.raw", "-o", "with.prn"});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_NE(run.out.find("plot 6 -> 6\n"), std::string::npos) << "the code word untouched\n" << run.out;
    run = Wfplot({"--raw", "without.raw", "-o", "without.prn"});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_FALSE(Job("with.prn").empty());
    EXPECT_EQ(Job("with.prn"), Job("without.prn"));
    ExpectJobChecks("with.prn");
}

// The latch set inside a job drops the held prologue; after request 49
// cleared it, nothing of the job reaches the host and its end answers -1.
TEST_F(WholeJobCommand, AJobThatLostItsPrologueSendsNothing) {
    const ProgramRun run = Wfplot({"--raw", "latch-cleared-mid-job.raw", "-o", "j.prn"});
    EXPECT_EQ(run.status, 1) << run.err;
    EXPECT_NE(run.out.find("plot 2 -> -1\n"), std::string::npos) << run.out;
    EXPECT_EQ(Job("j.prn"), "") << "no byte of the broken job";
}

// Request 21 with the defaults inside an eight-bit PE job: the job stays in
// eight-bit PE, byte for byte the job without the request.
TEST_F(WholeJobCommand, ASettingsReloadInsideAJobKeepsItsEncoding) {
    WriteWithout("pe8-settings-reload-mid-job.raw", "request 21 w6=1", "without.raw");
    fs::copy_file(dir / "pe8.store", dir / "pe8-again.store");
    ProgramRun run = Wfplot({"--raw", "pe8-settings-reload-mid-job.raw", "--store", "pe8.store", "-o", "with.prn"});
    ASSERT_EQ(run.status, 0) << run.err;
    run = Wfplot({"--raw", "without.raw", "--store", "pe8-again.store", "-o", "without.prn"});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(Job("with.prn"), Job("without.prn"));
    EXPECT_NE(Job("with.prn").find("PE<"), std::string::npos) << "eight-bit PE";
    ExpectJobChecks("with.prn");
}

// A stored paper row of INT32_MIN, adopted by plot command 29 and shown by
// plot command 46's dialog: a normal run, no undefined behaviour.
TEST_F(WholeJobCommand, AStoredPaperRowOfInt32MinIsShown) {
    const ProgramRun run = Wfplot({"--raw", "settings-editor-overflow.raw", "--store", "paper-int-min.store"});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err.find("runtime error"), std::string::npos) << run.err;
    EXPECT_NE(run.out.find("plot 46 -> 19"), std::string::npos) << run.out;
}

// A plot whose only image yields no line (the host ends it at once, or
// fails its first line): the job ends with its epilogue.
TEST_F(WholeJobCommand, APlotWhoseOnlyImageYieldsNoLineEndsWithItsEpilogue) {
    ProgramRun run = Wfplot({"image-yields-no-line.plot", "-o", "ended.prn"});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_TRUE(EndsWith(Job("ended.prn"), "IW0,0,48768,36576;" + RtlEpilogue));
    ExpectJobChecks("ended.prn");

    std::ofstream(dir / "failed.plot") << "units mm\nimage dot.pbm 10 10 40 25 fail-line 1\n";
    run = Wfplot({"failed.plot", "-o", "failed.prn"});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_NE(run.err.find("image faile=1"), std::string::npos) << run.err;
    EXPECT_TRUE(EndsWith(Job("failed.prn"), "IW0,0,48768,36576;" + RtlEpilogue));
    ExpectJobChecks("failed.prn");
}

// A host pen outside the job's 256-pen palette, for a polygon and (NTRX) a
// pen change: the polygon fills with the black line pen, and the job names
// no pen it does not define.
TEST_F(WholeJobCommand, AHostPenOutsideThePaletteFillsWithTheLinePen) {
    struct Case {
        const char* name;
        int pen;
    };
    const Case cases[] = {{"256", 256}, {"300", 300}, {"32767", 32767}, {"65535", 65535}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string pen = std::to_string(c.pen);
        std::ofstream(dir / "pen.plot") << "units mm\npen " << pen << "\nmove 10 10\ndraw 100 100\npolygon " << pen
                                         << " 10 10 50 10 30 40\n";
        ProgramRun run = Wfplot({"pen.plot", "-o", "rtl.prn"});
        ASSERT_EQ(run.status, 0) << run.err;
        EXPECT_EQ(Job("rtl.prn").find("SP" + pen), std::string::npos);
        EXPECT_NE(Job("rtl.prn").find("SP7PE"), std::string::npos) << "the polygon with the black pen 7";
        ExpectJobChecks("rtl.prn");
        run = Wfplot({"--ntrx", "pen.plot", "-o", "ntrx.prn"});
        ASSERT_EQ(run.status, 0) << run.err;
        const ProgramRun check = Program("wfview", {"--check", "ntrx.prn"});
        EXPECT_EQ(check.status, 0) << check.out << check.err;
    }
}

// A stored custom length outside what the dialogs accept (1..15000 mm)
// gives the sheet at the nearer end of that range, never a page or scale
// of no extent.
TEST_F(WholeJobCommand, AStoredCustomLengthOutsideItsRangeIsHeldAtItsEnd) {
    struct Case {
        const char* length;
        const char* page;  // the PS instruction of the job
    };
    const Case cases[] = {{"0", "PS40,24384"}, {"-5", "PS40,24384"}, {"1", "PS40,24384"},
                          {"20000", "PS600000,24384"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.length);
        std::ofstream(dir / "line.plot") << "units mm\nmove 0 0\ndraw 10 10\n";
        const ProgramRun run = Wfplot({"--set", "paperSize=24", "--set", std::string("customLength=") + c.length,
                                       "line.plot", "-o", "j.prn"});
        ASSERT_EQ(run.status, 0) << run.err;
        EXPECT_NE(Job("j.prn").find(c.page), std::string::npos) << Job("j.prn").substr(0, 200);
        ExpectJobChecks("j.prn");
    }
}

}  // namespace
