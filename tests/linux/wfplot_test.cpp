// The wfplot command, run as a user runs it: the built program in a folder
// of its own, its exit status, its output and the files it leaves.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <zlib.h>

#include "tests/linux/command_files.h"
#include "base/driver_core.h"
#include "entry/entry.h"

namespace fs = std::filesystem;

namespace {

struct WfplotRun {
    int status;  // exit status; -1 when the program did not exit normally
    std::string out, err;
};

class WfplotTest : public ::testing::Test {
protected:
    void SetUp() override {
        ResetAllModuleState();
        ASSERT_TRUE(fs::exists(Beside("wfplot"))) << Beside("wfplot") << " is missing: build the wfplot target";
        dir = fs::temp_directory_path() /
              ("wfplot_test_" + std::to_string(getpid()) + "_" +
               ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir);
        fs::create_directories(dir);
    }
    void TearDown() override { fs::remove_all(dir); }

    WfplotRun Wfplot(const std::vector<std::string>& args) {
        std::string cmd = "cd " + Quote(dir.string()) + " && " + Quote(Beside("wfplot"));
        for (const std::string& a : args) cmd += " " + Quote(a);
        cmd += " >.out 2>.err";
        const int raw = std::system(cmd.c_str());
        WfplotRun run{WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, ReadText(dir / ".out"), ReadText(dir / ".err")};
        fs::remove(dir / ".out");
        fs::remove(dir / ".err");
        return run;
    }
    void Write(const std::string& name, const std::string& text) {
        std::ofstream(dir / name, std::ios::binary) << text;
    }
    // Every file of the folder, by name.
    std::vector<std::string> Files() {
        std::vector<std::string> names;
        for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }

    fs::path dir;
};

TEST_F(WfplotTest, ConfigureReportsAreaAndStepsOfTheStoredSettings) {
    struct Case {
        const char* name;
        std::vector<std::string> args;
        const char* area;
        const char* steps;
    };
    const Case cases[] = {
        {"defaults", {"--configure"}, "plot area: 48.000000 x 36.000000 in", "steps per inch: 1016\n"},
        {"custom 2000 mm", {"--configure", "--set", "paperSize=23", "--set", "customLength=2000"},
         "plot area: 78.740157 x 36.000000 in", "steps per inch: 508\n"},
        {"custom 2000 mm, NTRX", {"--configure", "--set", "paperSize=23", "--set", "customLength=2000", "--ntrx"},
         "plot area: 78.740157 x 36.000000 in", "steps per inch: 800\n"},
        {"hex value, 10 mm margin", {"--configure", "--set", "margin=0xA"},
         "plot area: 47.212598 x 35.212598 in", "steps per inch: 1016\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const WfplotRun run = Wfplot(c.args);
        EXPECT_EQ(run.status, 0) << run.err;
        EXPECT_NE(run.out.find(c.area), std::string::npos) << run.out;
        EXPECT_NE(run.out.find(c.steps), std::string::npos) << run.out;
        EXPECT_NE(run.out.find("serial line: handshake 2, speed 9600, parity 0, data bits 8, stop bits 1"),
                  std::string::npos)
            << run.out;
    }
}

// Edits land in the store file and a later session reads them back.
TEST_F(WfplotTest, EditsPersistInTheStoreFile) {
    WfplotRun run = Wfplot({"--configure", "--store", "s.bin", "--copies", "3", "--set", "toneCurve=1,2,3,4,5",
                      "--resolution", "300", "--solid-fill"});
    ASSERT_EQ(run.status, 0) << run.err;
    ASSERT_EQ(fs::file_size(dir / "s.bin"), 40u);
    run = Wfplot({"--configure", "--store", "s.bin"});
    ASSERT_EQ(run.status, 0) << run.err;
    for (const char* line : {"  copies=3\n", "  toneCurve=1,2,3,4,5\n", "  deviceFlags=0x0000\n"})
        EXPECT_NE(run.out.find(line), std::string::npos) << line << " missing in\n" << run.out;
    EXPECT_NE(run.out.find("  jobFlags=0x14"), std::string::npos) << run.out;  // JOB_LONG_SHEET | JOB_RES_300
    EXPECT_EQ(Files(), (std::vector<std::string>{"s.bin"}));
}

// A usage error says which option is wrong and changes no file: not the
// store, not the job, no temporary left behind.
TEST_F(WfplotTest, UsageErrorsExitTwoAndWriteNothing) {
    const std::string store(40, '\x07');
    struct Case {
        const char* name;
        std::vector<std::string> args;
        const char* named;  // what the message must name
    };
    const Case cases[] = {
        {"unknown option", {"--colour", "d.txt"}, "--colour"},
        {"unknown field", {"--set", "paperColour=1", "d.txt"}, "paperColour"},
        {"value not a number", {"--set", "copies=two", "d.txt"}, "copies"},
        {"value with junk", {"--set", "margin=10mm", "d.txt"}, "margin"},
        {"missing argument", {"d.txt", "--copies"}, "--copies"},
        {"four tone levels", {"--set", "toneCurve=1,2,3,4", "d.txt"}, "toneCurve"},
        {"resolution 500", {"--resolution", "500", "d.txt"}, "--resolution"},
        {"label with a quote", {"--label", "say \"hi\"", "d.txt"}, "--label"},
        {"label of 65 characters", {"--label", std::string(65, 'x'), "d.txt"}, "--label"},
        {"label with a tab", {"--label", "a\tb", "d.txt"}, "--label"},
        {"label with e grave", {"--label", "caff\xC3\xA8", "d.txt"}, "--label"},
        {"-o with --configure", {"--configure", "-o", "out.prn"}, "-o"},
        {"two drawings", {"d.txt", "e.txt"}, "e.txt"},
        {"no drawing", {"--copies", "2"}, "DRAWING"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Write("s.bin", store);
        Write("d.txt", "move 1 1\ndraw 100 100\n");
        std::vector<std::string> args = {"--store", "s.bin", "-o", "out.prn"};
        if (c.args[0] == std::string("--configure")) args = {"--store", "s.bin"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const WfplotRun run = Wfplot(args);
        EXPECT_EQ(run.status, 2) << run.err;
        EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
        EXPECT_NE(run.err.find(c.named), std::string::npos) << run.err;
        EXPECT_EQ(ReadText(dir / "s.bin"), store);
        EXPECT_EQ(Files(), (std::vector<std::string>{"d.txt", "s.bin"}));
        EXPECT_TRUE(run.out.empty()) << run.out;
    }
}

// A script error names file, line and column, and nothing is written, even
// when the coordinate is found out of range only once the driver has told
// its steps per inch, after the settings edits were made.
TEST_F(WfplotTest, ScriptErrorsNameFileLineAndColumn) {
    const std::string store(40, '\x07');
    struct Case {
        const char* name;
        const char* script;
        const char* where;
    };
    const Case cases[] = {
        {"not a number", "move 1 1\n\n  draw 20 2x0\n", "draw.txt:3:11: "},
        {"unknown command", "# start\nmove 1 1\ncircle 5\n", "draw.txt:3:1: "},
        {"x without y", "draw 1 2 3\n", "draw.txt:1:10: "},
        {"steps beyond 65535", "move 65536 0\n", "draw.txt:1:6: "},
        {"fraction of a step", "move 1.5 0\n", "draw.txt:1:6: "},
        {"unknown unit", "units cm\n", "draw.txt:1:7: "},
        {"column counts characters", "# \xC3\xA8\nimage f\xC3\xACle.png 0 0 1 x\n", "draw.txt:2:22: "},
        {"mm beyond the step range", "units mm\nmove 10 10\ndraw 1700 10\n", "draw.txt:3:6: "},
        {"inches beyond the step range", "units in\nmove 0 64.6\n", "draw.txt:2:8: "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Write("s.bin", store);
        Write("draw.txt", c.script);
        const WfplotRun run = Wfplot({"--store", "s.bin", "--set", "copies=5", "draw.txt"});
        EXPECT_EQ(run.status, 2) << run.err;
        EXPECT_EQ(run.err.rfind(std::string("wfplot: ") + c.where, 0), 0u) << run.err;
        EXPECT_EQ(ReadText(dir / "s.bin"), store) << "the store changed";
        EXPECT_EQ(Files(), (std::vector<std::string>{"draw.txt", "s.bin"}));
    }
}

TEST_F(WfplotTest, PlotWritesTheJobOnlyWhenTheDriverAcceptedEveryCommand) {
    Write("ok.txt", "units mm\npen 1\nwidth 0.5\nmove 10 10\ndraw 100 10 100 100\npolygon 2 0 0 50 0 50 50\n");
    WfplotRun run = Wfplot({"ok.txt"});
    ASSERT_EQ(run.status, 0) << run.err;
    const std::string job = ReadText(dir / "ok.prn");
    EXPECT_EQ(job.rfind("\x1b%-12345X", 0), 0u) << "the job starts with the PJL escape";
    EXPECT_NE(job.find(";PUSP0;PG;"), std::string::npos) << "epilogue missing";
    EXPECT_EQ(Files(), (std::vector<std::string>{"ok.prn", "ok.txt"}));

    // Device strings go to their own file, one a line, in the order sent.
    run = Wfplot({"--set", "deviceFlags=0x1001", "--device-strings", "ds.txt", "-o", "serial.prn", "ok.txt"});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(ReadText(dir / "ds.txt"), "\x1b.R\n\x1b.I81;0;17:\n\x1b.N10;19:\n\x1b.@;0:\n");
    fs::remove(dir / "ds.txt");
    fs::remove(dir / "serial.prn");

    // After an abort the driver refuses the next draw, and the end of the
    // plot whose draw was refused reports it too (wfplot names the last
    // call that answered -1): exit 1, no job file.
    Write("abort.txt", "move 10 10\ndraw 20 20\nabort\ndraw 30 30\n");
    run = Wfplot({"--log", "abort.txt", "-o", "abort.prn"});
    EXPECT_EQ(run.status, 1) << run.err;
    EXPECT_NE(run.err.find("plot 9 -> 9\nplot 4 set +4: 1E (30); +6: 1E (30) -> -1\nplot 2 -> -1\n"), std::string::npos)
        << run.err;
    EXPECT_NE(run.err.find("wfplot: plot command 2 answered -1"), std::string::npos) << run.err;
    EXPECT_EQ(Files(), (std::vector<std::string>{"abort.txt", "ok.prn", "ok.txt"}));
}

// Values no dialog would accept are passed on as stored; the driver and
// wfplot come through them with a normal exit and a 40-byte store.
TEST_F(WfplotTest, DamagedStoreSurvives) {
    Write("d.txt", "move 1 1\ndraw 100 100\n");
    const std::vector<std::vector<std::string>> edits = {
        {"--set", "paperSize=99"},
        {"--set", "paperSize=0", "--set", "paperType=40"},
        {"--set", "paperSize=-5", "--set", "outputBin=0x7FFF", "--set", "copies=0xFFFFFFFF"},
        {"--set", "model=3", "--set", "finisherProgram=99"},
    };
    for (const auto& e : edits) {
        std::string name;
        for (const auto& a : e) name += a + " ";
        SCOPED_TRACE(name);
        fs::remove(dir / "s.bin");
        for (const char* mode : {"--configure", "d.txt"}) {
            std::vector<std::string> args = {"--store", "s.bin"};
            args.insert(args.end(), e.begin(), e.end());
            args.push_back(mode);
            const WfplotRun run = Wfplot(args);
            EXPECT_TRUE(run.status == 0 || run.status == 1) << mode << ": status " << run.status << "\n" << run.err;
            EXPECT_EQ(fs::file_size(dir / "s.bin"), 40u) << mode;
        }
    }
}

TEST_F(WfplotTest, RawPrintsEveryReply) {
    Write("calls.txt",
          "request 50\n"
          "request 49 w4=1 b7=2\n"
          "request 20   # the model name\n"
          "request 11 w4=2\n"
          "request 2 s100=A\\x42\n");
    const WfplotRun run = Wfplot({"--raw", "calls.txt"});
    EXPECT_EQ(run.status, 1) << "request 11 answered -1";
    for (const char* line : {"3: request 20 -> 0\n    +2: 28 (40)\n", "4: request 11 -> -1\n",
                             "5: request 2 -> 2\n", "\"9150/9130 Wide Format\""})
        EXPECT_NE(run.out.find(line), std::string::npos) << line << " missing in\n" << run.out;
    EXPECT_NE(run.err.find("Versione di AutoCAD non valida."), std::string::npos) << run.err;

    Write("bad.txt", "request 21\nplot 48 d9=1e9 x17=2\n");
    const WfplotRun bad = Wfplot({"--raw", "bad.txt"});
    EXPECT_EQ(bad.status, 2);
    EXPECT_EQ(bad.err.rfind("wfplot: bad.txt:2:16: ", 0), 0u) << bad.err;
    EXPECT_TRUE(bad.out.empty()) << "a call was sent before the file was checked";
}

TEST_F(WfplotTest, HelpListsEveryOption) {
    const WfplotRun run = Wfplot({"--help"});
    EXPECT_EQ(run.status, 0);
    for (const char* option : {"--configure", "--store", "--defaults", "--log", "--set", "--ntrx", "--rtl",
                               "--resolution", "--solid-fill", "--halftone-fill", "--pe8", "-o FILE",
                               "--device-strings", "--label", "--copies", "--max-linetype", "--raw",
                               "b5=1", "w4=100", "l5=0x40", "d9=40.0", "s73=TEXT"})
        EXPECT_NE(run.out.find(option), std::string::npos) << option;
}

}  // namespace

namespace {

// The host's image options, end to end: a failed line gives the driver's
// message box (printed by wfplot) and no raster for that image; an image the
// host ends early is sent with the lines it got.
TEST_F(WfplotTest, ImagesTheHostEndsEarlyOrFails) {
    const std::string source = WF_SOURCE_DIR;
    Write("img.txt", "units mm\nmove 0 0\ndraw 10 10\n"
                     "image " + source + "/examples/photo_small.ppm 8 8 23 18 fail-line 5\n"
                     "image " + source + "/examples/photo_small.ppm 8 8 23 18 end-after 3\n"
                     "penup\n");
    const WfplotRun run = Wfplot({"img.txt", "-o", "img.prn"});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_NE(run.err.find("message box \"ADI4.3\": image faile=5 "), std::string::npos) << run.err;
    const std::string job = ReadText(dir / "img.prn");
    size_t transfers = 0, lines = 0;
    for (size_t at = job.find("\x1b*r"); at != std::string::npos; at = job.find("\x1b*r", at + 1)) {
        size_t end = at + 3, value = 0;
        while (end < job.size() && job[end] >= '0' && job[end] <= '9') value = value * 10 + (job[end++] - '0');
        if (end > at + 3 && end < job.size() && job[end] == 'T') {
            ++transfers;
            lines += value;
        }
    }
    EXPECT_EQ(transfers, 1u) << "only the image ended early has a raster";
    EXPECT_EQ(lines, 3u) << "the three lines the host served before it ended the image";

    Write("bad.txt", "image x.png 0 0 10 10 fail-line\n");
    EXPECT_EQ(Wfplot({"bad.txt"}).status, 2);
}

// ---- Dialog scripts ----------------------------------------------------------------

// A script answers the configuration request's dialog: the record stored
// is what the dialog's OK left, the warnings are on stderr in UTF-8.
TEST_F(WfplotTest, DialogScriptSetsTheStoredSettings) {
    Write("s.dlg", "# paper row 33, a length too long, copies 0 then 3\n"
                   "dialog detailcfg2_ita\n"
                   "select 105 32\n"
                   "type 1012 20000\n"
                   "type 114 0\n"
                   "type 114 3\n"
                   "click 1018\n"
                   "open 1076\n"
                   "select 1096 2\n"
                   "select 1095 4\n"
                   "ok\n"
                   "open 3030\n"
                   "scroll 3021 up\n"
                   "ok\n"
                   "ok\n");
    const WfplotRun run = Wfplot({"--configure", "--store", "s.bin", "--dialog", "s.dlg"});
    ASSERT_EQ(run.status, 0) << run.err;
    for (const char* line : {"  copies=3\n", "  paperSize=33\n", "  customLength=2000\n", "  deviceFlags=0x0000\n",
                             "  finisherProgram=2\n", "  outputBin=4\n", "  toneCurve=0,127,192,232,255\n"})
        EXPECT_NE(run.out.find(line), std::string::npos) << line << " missing in\n" << run.out;
    EXPECT_NE(run.out.find("plot area: 78.740157 x 33.120000 in"), std::string::npos) << run.out;
    EXPECT_EQ(run.err,
              "detailcfg2_ita: message box \"Lunghezza del formato personalizzato\": "
              "Impostare una lunghezza pari o inferiore a 15000. -> ok\n"
              "detailcfg2_ita: message box \"Numero di copie\": "
              "Impostare un numero di copie compreso fra 1 e 99. -> ok\n");
    // The next session reads the record back; its dialog, unanswered, changes nothing.
    const WfplotRun again = Wfplot({"--configure", "--store", "s.bin"});
    ASSERT_EQ(again.status, 0) << again.err;
    EXPECT_NE(again.out.find("  customLength=2000\n"), std::string::npos) << again.out;
    EXPECT_TRUE(again.err.empty()) << again.err;
    // Raw calls meet the same dialogs: request 21's answered by the script.
    Write("calls.txt", "request 50\nrequest 49 w4=1 b7=2\nrequest 20\nrequest 21\nrequest 47\n");
    Write("margin.dlg", "dialog detailcfg2_ita\ntype 1009 5\nok\n");
    const WfplotRun raw = Wfplot({"--raw", "calls.txt", "--store", "s.bin", "--dialog", "margin.dlg"});
    ASSERT_EQ(raw.status, 0) << raw.err;
    const WfplotRun after = Wfplot({"--configure", "--store", "s.bin"});
    EXPECT_NE(after.out.find("  margin=5\n"), std::string::npos) << after.out;
    EXPECT_NE(after.out.find("  customLength=2000\n"), std::string::npos) << after.out;
}

// Without a script every dialog is answered Annulla: a stored NTRX+MMR
// record still plots NTRX+MMR. OK in the configuration dialog of model 0
// clears it, and the job is RTL/GL2 (in the host's steps of the
// configuration, which the NTRX+MMR record chose).
TEST_F(WfplotTest, DialogOkClearsAStoredNtrxAndAnnullaKeepsIt) {
    Write("d.txt", "move 1 1\ndraw 100 100\n");
    Write("ok.dlg", "dialog drivercfg2_ita\nok\n");
    Write("cancel.dlg", "dialog drivercfg2_ita\ncancel\n");
    ASSERT_EQ(Wfplot({"--ntrx", "d.txt", "-o", "kept.prn"}).status, 0);
    ASSERT_EQ(Wfplot({"--ntrx", "--dialog", "cancel.dlg", "d.txt", "-o", "cancel.prn"}).status, 0);
    ASSERT_EQ(Wfplot({"--ntrx", "--dialog", "ok.dlg", "d.txt", "-o", "cleared.prn"}).status, 0);
    const std::string kept = ReadText(dir / "kept.prn"), cleared = ReadText(dir / "cleared.prn");
    EXPECT_EQ(kept.rfind("\x9b\x5e", 0), 0u) << "an NTRX+MMR job starts with its set-up record";
    EXPECT_EQ(ReadText(dir / "cancel.prn"), kept);
    EXPECT_EQ(cleared.rfind("\x1b%-12345X@PJL\r\n", 0), 0u) << "OK gave an RTL/GL2 job";
    EXPECT_NE(cleared.find(";PUSP0;PG;"), std::string::npos);
}

// What a dialog sets reaches the job as the same setting stored beforehand
// does; the label acts even when the dialog is cancelled.
TEST_F(WfplotTest, DialogScriptAndStoredSettingsGiveTheSameJob) {
    Write("d.txt", "move 1 1\ndraw 100 100\n");
    Write("copies.dlg", "dialog drivercfg2_ita\ntype 114 4\nclick 1032\nclick 1018\nok\n");
    ASSERT_EQ(Wfplot({"--dialog", "copies.dlg", "d.txt", "-o", "dialog.prn"}).status, 0);
    ASSERT_EQ(Wfplot({"--copies", "4", "--resolution", "300", "--solid-fill", "d.txt", "-o", "stored.prn"}).status, 0);
    EXPECT_EQ(ReadText(dir / "dialog.prn"), ReadText(dir / "stored.prn"));

    Write("label.dlg", "dialog drivercfg2_ita\ntype 1041 Tavola 7/B\ncancel\n");
    ASSERT_EQ(Wfplot({"--dialog", "label.dlg", "d.txt", "-o", "label.prn"}).status, 0);
    ASSERT_EQ(Wfplot({"--label", "Tavola 7/B", "d.txt", "-o", "option.prn"}).status, 0);
    const std::string job = ReadText(dir / "label.prn");
    EXPECT_NE(job.find("\"Tavola 7/B\""), std::string::npos);
    EXPECT_EQ(job, ReadText(dir / "option.prn"));
}

// A step the dialog cannot take stops the run's answers: exit 2, the job
// and the store are not written, the message names the script's line.
TEST_F(WfplotTest, DialogScriptErrorsWriteNothing) {
    const std::string store(40, '\x07');
    struct Case {
        const char* name;
        const char* script;
        const char* message;
    };
    const Case cases[] = {
        {"unknown step", "dialog drivercfg2_ita\nclik 1\n", "wfplot: s.dlg:2:1: unknown step \"clik\""},
        {"step before a dialog", "ok\n", "wfplot: s.dlg:1:1: a step before the first dialog line"},
        {"unknown dialog", "dialog optioncfg1_ita\n", "wfplot: s.dlg:1:8: expected detailcfg2_ita or drivercfg2_ita"},
        {"a control of no dialog", "dialog drivercfg2_ita\nclick 1234\n", "wfplot: s.dlg:2:7: control 1234 is not a button"},
        {"a disabled control", "dialog drivercfg2_ita\nclick 1075\n",
         "wfplot: s.dlg:2: click: control 1075 of drivercfg2_ita is disabled"},
        {"the label field in DETAILCFG2_ITA", "dialog detailcfg2_ita\ntype 1041 x\n",
         "wfplot: s.dlg:2: type: detailcfg2_ita has no control 1041"},
        {"answer without a box", "dialog drivercfg2_ita\nanswer yes\n", "wfplot: s.dlg:2: answer: no message box is open"},
        {"a warning answered yes", "dialog drivercfg2_ita\ntype 114 0\nanswer yes\n",
         "wfplot: s.dlg:3: answer: the warning takes ok"},
        {"steps after OK", "dialog drivercfg2_ita\nok\ncancel\n", "wfplot: s.dlg:3: steps after drivercfg2_ita ended"},
        {"a row past the list", "dialog drivercfg2_ita\nselect 105 41\n", "wfplot: s.dlg:2: select: list 105 has 41 rows"},
        {"a section no dialog took", "dialog drivercfg2_ita\nok\ndialog drivercfg2_ita\nok\n",
         "wfplot: dialog script: 1 dialog section(s) left"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Write("s.bin", store);
        Write("d.txt", "move 1 1\ndraw 100 100\n");
        Write("s.dlg", c.script);
        const WfplotRun run = Wfplot({"--store", "s.bin", "--set", "copies=2", "--dialog", "s.dlg", "d.txt"});
        EXPECT_EQ(run.status, 2) << run.err;
        EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
        EXPECT_EQ(ReadText(dir / "s.bin"), store) << "the store changed";
        EXPECT_EQ(Files(), (std::vector<std::string>{"d.txt", "s.bin", "s.dlg"}));
    }
    const WfplotRun both = Wfplot({"--label", "x", "--dialog", "s.dlg", "d.txt"});
    EXPECT_EQ(both.status, 2);
    EXPECT_NE(both.err.find("--label"), std::string::npos) << both.err;
    EXPECT_EQ(Wfplot({"--dialog", "missing.dlg", "d.txt"}).status, 2);
}

// A PNG file of our own making: the signature, a header declaring
// width x height at the given bit depth and colour type, and one data chunk
// holding `raw` (the filtered rows, or less) compressed at level 9.
std::string PngFile(uint32_t width, uint32_t height, int depth, int colourType, const std::string& raw) {
    auto chunk = [](const char* type, const std::string& data) {
        std::string c;
        for (int shift = 24; shift >= 0; shift -= 8) c += static_cast<char>((data.size() >> shift) & 0xFF);
        const std::string body = std::string(type, 4) + data;
        uLong crc = crc32(0L, reinterpret_cast<const Bytef*>(body.data()), static_cast<uInt>(body.size()));
        c += body;
        for (int shift = 24; shift >= 0; shift -= 8) c += static_cast<char>((crc >> shift) & 0xFF);
        return c;
    };
    std::string ihdr;
    for (uint32_t v : {width, height})
        for (int shift = 24; shift >= 0; shift -= 8) ihdr += static_cast<char>((v >> shift) & 0xFF);
    ihdr += static_cast<char>(depth);
    ihdr += static_cast<char>(colourType);
    ihdr += std::string(3, '\0');  // deflate, adaptive filtering, not interlaced
    uLongf size = compressBound(static_cast<uLong>(raw.size()));
    std::string z(size, '\0');
    compress2(reinterpret_cast<Bytef*>(z.data()), &size, reinterpret_cast<const Bytef*>(raw.data()),
              static_cast<uLong>(raw.size()), 9);
    z.resize(size);
    return std::string("\x89PNG\r\n\x1a\n", 8) + chunk("IHDR", ihdr) + chunk("IDAT", z) + chunk("IEND", "");
}

#if defined(__SANITIZE_ADDRESS__)
constexpr bool ADDRESS_SPACE_CAN_BE_LIMITED = false;  // the sanitizer's shadow needs it all
#else
constexpr bool ADDRESS_SPACE_CAN_BE_LIMITED = true;
#endif

// A PNG whose header declares far more pixels than its data could hold is
// refused before anything is allocated for them; an image too large for the
// memory there is is a clear error. Either way wfplot exits 1 and leaves no
// job file. Where the address space can be limited, wfplot runs in 256 MB:
// a reader that allocated by the header would die of it.
TEST_F(WfplotTest, ImagesLargerThanTheirDataOrTheMemoryAreClearErrors) {
    struct Case {
        const char* name;
        std::string png;
        const char* error;
        bool limitedOnly;  // the case needs the limit to fail
    };
    const Case cases[] = {
        {"16384 x 16384 RGB declared, 68 bytes", PngFile(16384, 16384, 8, 2, std::string(16, '\0')),
         "the header declares more pixels than the file holds", false},
        {"16384 x 16384 bi-level, every row present", PngFile(16384, 16384, 1, 0, std::string(16384u * 2049u, '\0')),
         "out of memory", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.limitedOnly && !ADDRESS_SPACE_CAN_BE_LIMITED) continue;
        if (std::string(c.name).find("68 bytes") != std::string::npos) {
            EXPECT_EQ(c.png.size(), 68u);
        }
        Write("big.png", c.png);
        Write("big.txt", "image big.png 0 0 100 100\n");
        std::vector<std::string> args = {"big.txt", "-o", "big.prn"};
        WfplotRun run;
        if (ADDRESS_SPACE_CAN_BE_LIMITED) {
            const std::string cmd = "cd " + Quote(dir.string()) + " && ulimit -v 262144 && " + Quote(Beside("wfplot")) +
                                    " big.txt -o big.prn >.out 2>.err";
            const int raw = std::system(cmd.c_str());
            run = WfplotRun{WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, ReadText(dir / ".out"), ReadText(dir / ".err")};
            fs::remove(dir / ".out");
            fs::remove(dir / ".err");
        } else {
            run = Wfplot(args);
        }
        EXPECT_EQ(run.status, 1) << run.err;
        EXPECT_NE(run.err.find(std::string("big.png: ") + c.error), std::string::npos) << run.err;
        EXPECT_EQ(Files(), (std::vector<std::string>{"big.png", "big.txt"})) << "no job file is left";
    }
}

}  // namespace
