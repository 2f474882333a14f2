// Dialog scripts: the parser's words and its errors, and the headless
// runner's handling of what a script leaves open or cannot do.

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "base/driver_core.h"
#include "entry/entry.h"
#include "settings/media_tables.h"
#include "host/dialog_runner.h"
#include "host/dialog_script.h"

namespace {

// Splits at line feeds and drops them; a carriage return stays, so "cancel\r\n" reaches the parser
// as "cancel\r". Empty lines are kept, since the tests check line numbers: "a\n\nb" gives "a", ""
// and "b".
std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    size_t start = 0;
    for (size_t at = text.find('\n'); at != std::string::npos; at = text.find('\n', start)) {
        lines.push_back(text.substr(start, at - start));
        start = at + 1;
    }
    // Text after the last line feed is a line of its own. Text that ends in a line feed adds
    // nothing here, so "ok\n" is one line, not two.
    if (start < text.size()) lines.push_back(text.substr(start));
    return lines;
}

TEST(DialogScriptParser, EveryWord) {
    DialogScript s;
    std::string error;
    ASSERT_TRUE(ParseDialogScript("s.dlg",
                                  Lines("# a comment\n"
                                        "dialog DetailCfg2_ITA   # names match without regard to case\n"
                                        "type 114 5\n"
                                        "type 1041 A #1 \\x22q\\\\ \n"
                                        "paste 1041 a\\x09b\n"
                                        "\n"
                                        "focus 1009\n"
                                        "select 105 32\n"
                                        "click 1075\n"
                                        "open 3030\n"
                                        "scroll 3021 up\n"
                                        "scroll 115 down\n"
                                        "drag 2 -7\n"
                                        "answer yes\n"
                                        "ok\n"
                                        "cancel\r\n"
                                        "dialog drivercfg2_ita\n"),
                                  s, error))
        << error;
    // Fatal checks come before the indexing below, so a wrong count ends the test instead of
    // reading past a vector.
    ASSERT_EQ(s.sections.size(), 2u);
    EXPECT_EQ(s.sections[0].dialog, DialogId::Settings);
    EXPECT_EQ(s.sections[0].line, 2);
    EXPECT_EQ(s.sections[1].dialog, DialogId::Config);
    // A dialog line closes the section before it, and a section without steps is valid.
    EXPECT_TRUE(s.sections[1].steps.empty());
    const std::vector<DialogStep>& st = s.sections[0].steps;
    ASSERT_EQ(st.size(), 13u);
    // Fields a step doesn't use are expected as 0 or empty. The number is the list row for select,
    // 1 or -1 for scroll up or down, and the pixel offset from the script for drag.
    struct Expect { StepKind kind; int line, id, number; const char* text; };
    const Expect expected[] = {
        {StepKind::Type, 3, 114, 0, "5"},
        {StepKind::Type, 4, 1041, 0, "A #1 \"q\\ "},  // the rest of the line, comment sign and blanks included
        {StepKind::Paste, 5, 1041, 0, "a\tb"},
        {StepKind::Focus, 7, 1009, 0, ""},
        {StepKind::Select, 8, 105, 32, ""},
        {StepKind::Click, 9, 1075, 0, ""},
        {StepKind::Open, 10, 3030, 0, ""},
        {StepKind::Scroll, 11, 3021, 1, ""},
        {StepKind::Scroll, 12, 115, -1, ""},
        {StepKind::Drag, 13, 2, -7, ""},
        {StepKind::Answer, 14, 0, 0, ""},
        {StepKind::Ok, 15, 0, 0, ""},
        {StepKind::Cancel, 16, 0, 0, ""},
    };
    for (size_t i = 0; i < sizeof expected / sizeof expected[0]; ++i) {
        SCOPED_TRACE("step " + std::to_string(i));
        EXPECT_EQ(st[i].kind, expected[i].kind);
        EXPECT_EQ(st[i].line, expected[i].line);
        EXPECT_EQ(st[i].id, expected[i].id);
        EXPECT_EQ(st[i].number, expected[i].number);
        EXPECT_EQ(st[i].text, expected[i].text);
    }
    EXPECT_EQ(st[10].answer, BoxAnswer::Yes);
    EXPECT_EQ(std::string(StepWord(StepKind::Drag)), "drag");
}

// Each script holds one error, and the message must give script name, line and column, both
// counted from 1. A missing word is reported one past the end: "type 114" has 8 characters, so the
// column is 9. A bad escape is reported at its backslash, but a forbidden control character at the
// start of the text, column 11 for "type 1041 a\x09".
TEST(DialogScriptParser, ErrorsNameLineAndColumn) {
    struct Case { const char* name; const char* script; const char* error; };
    const Case cases[] = {
        {"step first", "ok\n", "s:1:1: a step before the first dialog line"},
        {"nested dialog as a section", "dialog idd_color_ita\n", "s:1:8: expected detailcfg2_ita or drivercfg2_ita"},
        {"unknown word", "dialog detailcfg2_ita\n  press 1\n", "s:2:3: unknown step \"press\""},
        {"type into a list", "dialog detailcfg2_ita\ntype 105 1\n", "s:2:6: control 105 is not an edit field"},
        {"type without text", "dialog detailcfg2_ita\ntype 114\n", "s:2:9: expected one blank and the text"},
        {"type a tab", "dialog detailcfg2_ita\ntype 1041 a\\x09\n", "s:2:11: a control character cannot be typed"},
        {"bad escape", "dialog detailcfg2_ita\ntype 1041 ab\\q\n", "s:2:13: bad escape"},
        {"paste a line feed", "dialog detailcfg2_ita\npaste 1041 a\\x0Ab\n", "s:2:12: a field of one line"},
        {"select without a row", "dialog detailcfg2_ita\nselect 105\n", "s:2:11: expected a list row from 0"},
        {"select a negative row", "dialog detailcfg2_ita\nselect 105 -1\n", "s:2:12: expected a list row"},
        {"click a field", "dialog detailcfg2_ita\nclick 114\n", "s:2:7: control 114 is not a button"},
        {"open a radio", "dialog detailcfg2_ita\nopen 1075\n", "s:2:6: control 1075 is not a button that opens"},
        {"scroll sideways", "dialog detailcfg2_ita\nscroll 3021 left\n", "s:2:13: expected up or down"},
        {"scroll a button", "dialog detailcfg2_ita\nscroll 1 up\n", "s:2:8: control 1 is not a scroll bar"},
        {"drag point 5", "dialog detailcfg2_ita\ndrag 5 0\n", "s:2:6: expected a curve point 0..4"},
        {"drag beyond a row", "dialog detailcfg2_ita\ndrag 1 40000\n", "s:2:8: expected a pixel row"},
        {"answer maybe", "dialog detailcfg2_ita\nanswer maybe\n", "s:2:8: expected yes, no or ok"},
        {"words after ok", "dialog detailcfg2_ita\nok now\n", "s:2:4: unexpected \"now\""},
        {"id not a number", "dialog detailcfg2_ita\nfocus ok\n", "s:2:7: expected a control that takes the focus id"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DialogScript s;
        std::string error;
        EXPECT_FALSE(ParseDialogScript("s", Lines(c.script), s, error));
        // rfind with position 0 tests for a prefix only, so the table may leave out the end of a
        // longer message.
        EXPECT_EQ(error.rfind(c.error, 0), 0u) << error;
    }
}

// LabelScript yields a Config section that types the text into control 1041 and then cancels. The
// box line with no dialog name and the answer "ok" has neither a prefix nor an arrow; the one with
// a dialog name and "no" has both.
TEST(DialogScriptParser, LabelScriptAndBoxLines) {
    const DialogScript s = LabelScript("Tavola 1");
    ASSERT_EQ(s.sections.size(), 1u);
    EXPECT_EQ(s.sections[0].dialog, DialogId::Config);
    ASSERT_EQ(s.sections[0].steps.size(), 2u);
    EXPECT_EQ(s.sections[0].steps[0].kind, StepKind::Type);
    EXPECT_EQ(s.sections[0].steps[0].id, 1041);
    EXPECT_EQ(s.sections[0].steps[0].text, "Tavola 1");
    EXPECT_EQ(s.sections[0].steps[1].kind, StepKind::Cancel);
    EXPECT_EQ(MessageBoxLine("", "ADI4.3", "image", "ok"), "message box \"ADI4.3\": image");
    EXPECT_EQ(MessageBoxLine("idd_color_ita", "Correzione immagine", "Ripristinare il valore iniziale?", "no"),
              "idd_color_ita: message box \"Correzione immagine\": Ripristinare il valore iniziale? -> no");
}

// Lines of random bytes and random fragments of valid steps: the parser
// either takes them or names a line and column, never reads past a line.
TEST(DialogScriptParser, AnyBytesGiveAStepOrAnError) {
    // The table has 21 entries, the bound passed to next() below; change both together.
    const char* pieces[] = {"dialog", "detailcfg2_ita", "type", "paste", "select", "drag", "scroll", "answer", "ok",
                            "114", "1041", "105", "-1", "up", "\\x", "\\", "#", " ", "\t", "\r", "99999999999"};
    // The fixed seed gives the same sequence of numbers on each run, so a failure can be repeated.
    uint32_t seed = 99;
    auto next = [&seed](uint32_t n) {
        seed = seed * 1664525u + 1013904223u;
        // The low bits of such a generator repeat after short periods, so the lowest 8 are dropped
        // before the remainder is taken.
        return (seed >> 8) % n;
    };
    for (int round = 0; round < 2000; ++round) {
        std::vector<std::string> lines = {"dialog drivercfg2_ita"};
        std::string line;
        const int parts = static_cast<int>(next(6));
        for (int i = 0; i < parts; ++i) {
            if (next(3) == 0) line += static_cast<char>(next(256));
            else line += std::string(pieces[next(21)]) + (next(2) ? " " : "");
        }
        // The line goes to the parser directly and not through Lines, so a random byte may put a
        // line feed or a zero inside it.
        lines.push_back(line);
        DialogScript s;
        std::string error;
        if (!ParseDialogScript("f", lines, s, error)) {
            EXPECT_EQ(error.rfind("f:2:", 0), 0u) << "line \"" << line << "\": " << error;
        } else {
            const size_t first = line.find_first_not_of(" \t\r");
            // An accepted line that starts with "dialog" opens a second section; a step, blank or
            // comment leaves one. The npos test comes first because compare() throws on a start
            // beyond the string.
            const bool section = first != std::string::npos && line.compare(first, 6, "dialog") == 0;
            EXPECT_EQ(s.sections.size(), section ? 2u : 1u) << line;
        }
    }
}

// ---- The headless runner -------------------------------------------------------------

class RunnerTest : public ::testing::Test {
protected:
    // Sets the known start the cases compare against: one copy, paper row 1 and the default tone
    // curve. The looping tests call it again for each case.
    void SetUp() override {
        ResetAllModuleState();
        stored = DriverSettings{};
        stored.copies = 1;
        stored.paperSize = 1;
        stored.jobFlags = JOB_RES_600;
        stored.toneCurve = {0, 123, 187, 228, 255};
        label[0] = '\0';
    }
    void TearDown() override { ResetAllModuleState(); }

    // Parses the text, binds the editor to stored and label, and runs the first section only;
    // later sections are ignored. A script without sections runs the Config dialog with no steps.
    // The script is kept in the fixture, so the section pointer stays valid during the run.
    DialogRun Run(const std::string& text) {
        std::string error;
        EXPECT_TRUE(ParseDialogScript("r", Lines(text), script, error)) << error;
        EditorInit(ed, ModelTable[0], 0, EditorTargets{&stored, label, nullptr, "name"});
        const DialogSection* section = script.sections.empty() ? nullptr : &script.sections[0];
        return RunDialogHeadless(ed, section ? section->dialog : DialogId::Config, section, "r");
    }

    // After a run, ed.edit shows the values being edited even if the dialog was cancelled, while
    // stored shows what OK wrote back.
    SettingsEditor ed;
    DriverSettings stored;
    char label[JOB_LABEL_MAX + 1];
    DialogScript script;
};

// A script may stop with dialogs open, and the runner must still end them all. One "scroll 3021
// up" raises the inner levels 123, 187 and 228 to 127, 192 and 232 and leaves the ends at 0 and
// 255. In the version box case the first ok closes the box and the second the dialog.
TEST_F(RunnerTest, WhatTheStepsLeaveOpenIsEnded) {
    struct Case { const char* name; const char* script; int end; int copies; std::vector<int> tone; };  // tone: EditSettings
    const Case cases[] = {
        {"no steps: Annulla", "dialog drivercfg2_ita\n", DIALOG_END_CANCEL, 1, {0, 123, 187, 228, 255}},
        {"typed, not confirmed", "dialog drivercfg2_ita\ntype 114 4\n", DIALOG_END_CANCEL, 1, {0, 123, 187, 228, 255}},
        {"confirmed", "dialog drivercfg2_ita\ntype 114 4\nok\n", DIALOG_END_OK, 4, {0, 123, 187, 228, 255}},
        // The image correction dialog left open is ended with OK, its only way out; then Annulla.
        {"image correction left open", "dialog drivercfg2_ita\nopen 3030\nscroll 3021 up\n", DIALOG_END_CANCEL, 1,
         {0, 127, 192, 232, 255}},
        {"Esc in the image correction dialog does nothing", "dialog drivercfg2_ita\nopen 3030\ncancel\nscroll 3021 up\n",
         DIALOG_END_CANCEL, 1, {0, 127, 192, 232, 255}},
        {"finisher left open: Annulla", "dialog drivercfg2_ita\nopen 1076\nselect 1096 3\n", DIALOG_END_CANCEL, 1,
         {0, 123, 187, 228, 255}},
        {"version box", "dialog drivercfg2_ita\nopen 1038\nok\ntype 114 6\nok\n", DIALOG_END_OK, 6,
         {0, 123, 187, 228, 255}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Without this reset the 4 copies stored by the confirmed case would still be there in the
        // next one, which expects 1.
        SetUp();
        const DialogRun run = Run(c.script);
        EXPECT_EQ(run.error, "");
        EXPECT_EQ(run.endCode, c.end);
        EXPECT_EQ(stored.copies, c.copies);
        // Read from the editor, not from stored: the image correction is kept in the edited
        // settings though the outer dialog ends with Annulla.
        EXPECT_EQ(std::vector<int>(ed.edit.toneCurve.begin(), ed.edit.toneCurve.end()), c.tone);
        EXPECT_EQ(ed.depth, 0) << "every dialog ended";
    }
    // No section at all: Annulla.
    EditorInit(ed, ModelTable[0], 0, EditorTargets{&stored, label, nullptr, "name"});
    EXPECT_EQ(RunDialogHeadless(ed, DialogId::Settings, nullptr, "").endCode, DIALOG_END_CANCEL);
}

// These scripts pass the parser and fail only when run, because the outcome depends on which
// dialog or box is open. The message gives script, line and step word, without a column. After
// "open 3030" the image correction dialog takes the steps, so a second "open 3030" is refused in
// its name.
TEST_F(RunnerTest, StepsTheDialogCannotTakeAreErrors) {
    struct Case { const char* name; const char* script; const char* error; };
    const Case cases[] = {
        {"disabled control", "dialog drivercfg2_ita\ntype 1012 5\n", "r:2: type: control 1012 of drivercfg2_ita is disabled"},
        {"control of the other dialog", "dialog drivercfg2_ita\nselect 1096 1\n",
         "r:2: select: drivercfg2_ita has no control 1096"},
        {"drag outside the curve dialog", "dialog drivercfg2_ita\ndrag 1 5\n",
         "r:2: drag: drivercfg2_ita has no curve control"},
        {"open a button that opens nothing here", "dialog drivercfg2_ita\nopen 3030\nopen 3030\n",
         "r:3: open: idd_color_ita has no control 3030"},
        {"question answered ok", "dialog drivercfg2_ita\nopen 3030\nclick 3010\nanswer ok\n",
         "r:4: answer: the question takes yes or no"},
        {"answer twice", "dialog drivercfg2_ita\ntype 114 0\nanswer ok\nanswer ok\n", "r:4: answer: no message box is open"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        const DialogRun run = Run(c.script);
        EXPECT_EQ(run.error, c.error);
        // An error ends the run as a cancel, and no dialog may stay open.
        EXPECT_EQ(run.endCode, DIALOG_END_CANCEL);
        EXPECT_EQ(ed.depth, 0);
    }
}

// Typing 99 into control 1009 opens one box, which the script's own answer closes; the steps after
// it still run. The margin stored is 9, not 99.
TEST_F(RunnerTest, AWarningAnsweredOkIsTakenFromTheScript) {
    const DialogRun run = Run("dialog detailcfg2_ita\ntype 1009 99\nanswer ok\ntype 114 3\nok\n");
    EXPECT_EQ(run.error, "");
    ASSERT_EQ(run.boxes.size(), 1u);
    EXPECT_EQ(run.boxes[0].answer, BoxAnswer::Ok);
    EXPECT_EQ(stored.margin, 9);
    EXPECT_EQ(stored.copies, 3);
}

TEST_F(RunnerTest, DragMovesThePointInTheHeadlessControl) {
    // Point 2 of the default curve dragged to 3/8 of the height, between its
    // neighbours' limits.
    const int row = HEADLESS_CURVE_HEIGHT * 3 / 8;
    // The first ok ends the image correction dialog and the second the settings dialog; only then
    // is the curve in stored.
    const DialogRun run = Run("dialog detailcfg2_ita\nopen 3030\ndrag 2 " + std::to_string(row) + "\nok\nok\n");
    EXPECT_EQ(run.error, "");
    // Pixel rows count down from the top while levels grow upward, hence height minus row. With a
    // height divisible by 8 this is 5/8 of 255, 159.375, cut to 159, which lies between the
    // neighbours 123 and 228.
    const int expected = (HEADLESS_CURVE_HEIGHT - row) * 255 / HEADLESS_CURVE_HEIGHT;
    EXPECT_EQ(stored.toneCurve[2], expected);
    EXPECT_EQ(ed.curve.height, HEADLESS_CURVE_HEIGHT);
    EXPECT_EQ(ed.curve.width, HEADLESS_CURVE_WIDTH);
}

}  // namespace
