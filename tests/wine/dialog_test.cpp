// The driver's real dialogs under Wine, opened through wfdrv_i.dll as the
// CAD host opens them (request 21, plot command 46) and driven by the dialog
// robot with window messages: typed characters, clicks, list selections,
// arrow steps, mouse drags on the curve control. Each test checks what the
// controls show, the message boxes (text, caption, icon, buttons, owner)
// and the settings record the driver writes back to the host.
//
// Every run has the robot's watchdog: a dialog that does not react ends the
// program instead of hanging it.
#include <gtest/gtest.h>

#include <windows.h>
#include <commctrl.h>

#include <array>
#include <cstring>
#include <string>
#include <vector>

#include "base/bytes.h"
#include "host/dialog_robot.h"
#include "host/driver_binding.h"
#include "host/host_emulator.h"
#include "ui/dialog_ids.h"

namespace {

// Handed to RobotStart once per Run together with all its sections, so it is not a limit for a
// single step.
constexpr DWORD RUN_LIMIT_MS = 30000;

// Settings record offsets.
constexpr int S_COPIES = 0, S_PAPER_SIZE = 4, S_CUSTOM_LENGTH = 8, S_FINISHER_PROGRAM = 14, S_MARGIN = 26,
              S_DEVICE_FLAGS = 28, S_JOB_FLAGS = 30, S_TONE = 34;
// HALFTONE_FILL is a bit of S_DEVICE_FLAGS, the rest belong to S_JOB_FLAGS. A resolution is one
// bit within RES_MASK, so tests mask the field first and then compare it with the one bit
// expected.
constexpr uint16_t HALFTONE_FILL = 0x1000, JOB_NTRX_BIT = 0x0040, JOB_MANUAL = 0x0080, RES_MASK = 0x0F00,
                   RES_600 = 0x0100, RES_400 = 0x0200, RES_300 = 0x0400;

// ---- Reading controls ---------------------------------------------------------------

std::string Text(HWND dialog, int id)
{
    // Zeroed first, so the result is an empty string when nothing is copied.
    char text[256] = {};
    GetDlgItemTextA(dialog, id, text, sizeof text);
    return text;
}

// GetDlgItem gives null for an id the dialog lacks, and that counts as not enabled.
bool Enabled(HWND dialog, int id) { return IsWindowEnabled(GetDlgItem(dialog, id)) != FALSE; }
bool Checked(HWND dialog, int id) { return IsDlgButtonChecked(dialog, id) == BST_CHECKED; }
int Rows(HWND dialog, int id) { return static_cast<int>(SendDlgItemMessageA(dialog, id, CB_GETCOUNT, 0, 0)); }
// Counts from zero, with -1 for no selection. The stored paper size counts from one: list row 32
// is stored as 33.
int Selected(HWND dialog, int id) { return static_cast<int>(SendDlgItemMessageA(dialog, id, CB_GETCURSEL, 0, 0)); }
int Limit(HWND dialog, int id) { return static_cast<int>(SendDlgItemMessageA(dialog, id, EM_GETLIMITTEXT, 0, 0)); }

std::string Row(HWND dialog, int id, int row)
{
    char text[128] = {};
    // CB_GETLBTEXT takes no buffer size, so the length is asked for first. Texts of up to 127
    // characters fit with their terminator; a longer one yields an empty string.
    if (SendDlgItemMessageA(dialog, id, CB_GETLBTEXTLEN, row, 0) < static_cast<LRESULT>(sizeof text))
        SendDlgItemMessageA(dialog, id, CB_GETLBTEXT, row, reinterpret_cast<LPARAM>(text));
    return text;
}

struct Range {
    int low, high, position;
};
Range UpDown(HWND dialog, int id)
{
    Range r{};
    // Both bounds are written through pointers passed in the message parameters. That works
    // because the dialog runs in this process, where the DLL is loaded.
    SendDlgItemMessageA(dialog, id, UDM_GETRANGE32, reinterpret_cast<WPARAM>(&r.low), reinterpret_cast<LPARAM>(&r.high));
    r.position = static_cast<int>(SendDlgItemMessageA(dialog, id, UDM_GETPOS32, 0, 0));
    return r;
}

std::string Caption(HWND window)
{
    char text[256] = {};
    GetWindowTextA(window, text, sizeof text);
    return text;
}

// ---- Steps ---------------------------------------------------------------------------

RobotStep Type(int id, const std::string& text) { return {RobotAction::Type, id, text}; }
// For text that should arrive in one piece, where Type sends character by character.
RobotStep Paste(int id, const std::string& text) { return {RobotAction::Paste, id, text}; }
RobotStep Focus(int id) { return {RobotAction::Focus, id}; }
// The empty string only fills the text slot of RobotStep, so that the row lands in the number
// after it.
RobotStep Select(int id, int row) { return {RobotAction::Select, id, "", row}; }
RobotStep Click(int id) { return {RobotAction::Click, id}; }
// The number slot carries the direction here: +1 for up, and -1 in ScrollDown.
RobotStep ScrollUp(int id) { return {RobotAction::Scroll, id, "", +1}; }
RobotStep ScrollDown(int id) { return {RobotAction::Scroll, id, "", -1}; }
// Uses the slots differently: the id slot holds the index of a curve point, the number slot the
// pixel row to drag it to, counted from the top of the control.
RobotStep Drag(int point, int row) { return {RobotAction::Drag, point, "", row}; }
// Names the button for a message box raised by the step before it, such as "yes" or "no"; no
// control id is involved.
RobotStep Answer(const char* answer) { return {RobotAction::Answer, 0, answer}; }
RobotStep Ok() { return {RobotAction::Ok}; }
RobotStep Cancel() { return {RobotAction::Cancel}; }
// Wraps a callback that runs at its place among the steps and gets the window of the dialog then
// being driven. Callbacks may capture a test's locals by reference, since the steps are carried
// out before Run returns.
RobotStep Check(std::function<void(HWND)> check)
{
    RobotStep step{RobotAction::Check};
    step.check = std::move(check);
    return step;
}

// ---- The session -----------------------------------------------------------------------

class RealDialogs : public ::testing::Test {
protected:
    // The order matters: the driver must be loaded before the configure request, and that request
    // must have stored a record before it can be read into `before`. A failed ASSERT here makes
    // gtest skip the test body.
    void SetUp() override
    {
        HostInit(host);
        ASSERT_TRUE(HostLoadDriver(host, LoadDriverEntry(nullptr)));
        // A stored record of the defaults, taken with the dialog cancelled.
        ASSERT_FALSE(HostConfigure(host, true).empty());
        ASSERT_TRUE(HostStoreRead(host, before.data()));
    }
    // Leaves the robot with no sections and no time limit, whichever way the test body ended.
    void TearDown() override { RobotStart({}, INFINITE); }

    // Changes fields of the stored record.
    void Store(void (*edit)(uint8_t*))
    {
        // The edited record stays in `before`, so a later comparison or rewrite of the store uses
        // the changed values. `edit` is a plain function pointer and accepts only lambdas without
        // captures.
        ASSERT_TRUE(HostStoreRead(host, before.data()));
        edit(before.data());
        ASSERT_TRUE(HostStoreWrite(host, before.data()));
    }

    // Request 21 (with the stored record) answered by the robot, then 47:
    // the record the driver then stores.
    std::array<uint8_t, SETTINGS_SIZE> Configure(std::vector<RobotStep> steps)
    {
        // A single section drives the whole request: steps for a dialog opened from the main one
        // stand in the same list, right after the click that opens it. The record is read back
        // after Annulla too, which lets a test show that nothing changed.
        Run({{"detailcfg2_ita", std::move(steps)}}, [this] { EXPECT_FALSE(HostConfigure(host, false).empty()); });
        return Stored();
    }

    // Plot commands 49, 29 and 46 answered by the robot: the record plot
    // command 46 writes back.
    std::array<uint8_t, SETTINGS_SIZE> PlotDialog(std::vector<RobotStep> steps)
    {
        // The three plot commands go out in this order, and the dialog is opened by the last, so
        // the robot's steps run inside that CallPlot.
        Run({{"drivercfg2_ita", std::move(steps)}}, [this] {
            auto init = MakePlotCommand(49);
            PutI16(init.data(), 4, 1);
            init[7] = 2;
            CallPlot(host, init);
            auto load = MakePlotCommand(29);
            PutI16(load.data(), 4, 3);
            EXPECT_EQ(CallPlot(host, load), 0) << "plot command 29";
            auto dialog = MakePlotCommand(46);
            // The same result is expected whether the steps end in OK or in Annulla; only the
            // record tells the two apart.
            EXPECT_EQ(CallPlot(host, dialog), 19) << "plot command 46";
        });
        return Stored();
    }

    // Arms the robot, makes the call that opens the dialogs and collects the log. The robot must
    // be armed first, because a modal dialog keeps `call` from returning until something ends it.
    template <typename F>
    void Run(std::vector<RobotSection> sections, F call)
    {
        RobotStart(std::move(sections), RUN_LIMIT_MS);
        call();
        log = RobotStop();
        // Disarms the time limit as soon as the dialogs are done, so that it cannot run out during
        // the checks that follow.
        RobotStart({}, INFINITE);
        // Added as non-fatal failures, so all robot errors are listed and the test's own checks
        // still run.
        for (const std::string& error : log.errors)
            ADD_FAILURE() << "robot: " << error;
        // Without this a dialog that never opened would let a test pass, as none of its Check
        // steps would have run.
        EXPECT_EQ(log.sectionsLeft, 0) << "sections no dialog took";
    }

    // Uses EXPECT because gtest's ASSERT macros work only in functions that return void. If the
    // read fails, the caller gets the block as it stands, along with the recorded failure.
    std::array<uint8_t, SETTINGS_SIZE> Stored()
    {
        std::array<uint8_t, SETTINGS_SIZE> block{};
        EXPECT_TRUE(HostStoreRead(host, block.data()));
        return block;
    }

    HostEmulator host;
    // The baseline: the default record from SetUp, or the one last edited through Store. Tests
    // compare with it and write it back between cases.
    std::array<uint8_t, SETTINGS_SIZE> before{};
    // Belongs to the latest Run only; a second Configure or PlotDialog replaces it, so it has to
    // be checked in between.
    RobotLog log;
};

int Field32(const std::array<uint8_t, SETTINGS_SIZE>& s, int at) { return GetI32(s.data(), at); }
int Field16(const std::array<uint8_t, SETTINGS_SIZE>& s, int at) { return GetI16(s.data(), at); }
// Goes through uint16_t so that a set top bit is not sign-extended: 0x8000 stays 0x8000 instead of
// becoming 0xFFFF8000.
unsigned Flags(const std::array<uint8_t, SETTINGS_SIZE>& s, int at) { return static_cast<uint16_t>(GetI16(s.data(), at)); }

// The five one-byte curve levels at offsets 34 to 38 as text, for example "0,123,187,228,255" for
// the defaults. A mismatch then shows the whole curve at once.
std::string Tone(const std::array<uint8_t, SETTINGS_SIZE>& s)
{
    std::string text;
    for (int k = 0; k < 5; ++k)
        text += (k ? "," : "") + std::to_string(s[S_TONE + k]);
    return text;
}

}  // namespace

TEST_F(RealDialogs, SettingsDialogOpensOnTheStoredRecord)
{
    const auto after = Configure({Check([](HWND d) {
                                      EXPECT_EQ(Caption(d), "Tarvo 9150/9130 Wide Format - Impostazione");
                                      // A dialog made from another module's template, or from the
                                      // program's own, would carry a different instance handle.
                                      EXPECT_EQ(GetWindowLongPtrA(d, GWLP_HINSTANCE),
                                                reinterpret_cast<LONG_PTR>(GetModuleHandleA("wfdrv_i.dll")))
                                          << "the template of the DLL's own resources";
                                      EXPECT_EQ(GetDlgItem(d, IDC_LABEL_FIELD), nullptr) << "no label field";
                                      EXPECT_EQ(Rows(d, IDC_PAPER_SIZE_LIST), 41);
                                      EXPECT_EQ(Selected(d, IDC_PAPER_SIZE_LIST), 0);
                                      // The trailing blanks are part of the row text, and the
                                      // comparison is exact.
                                      EXPECT_EQ(Row(d, IDC_PAPER_SIZE_LIST, 0), "E-arch(36pollice)     ");
                                      EXPECT_EQ(Rows(d, IDC_PAPER_TYPE_LIST), 4);
                                      EXPECT_EQ(Selected(d, IDC_PAPER_TYPE_LIST), 0);
                                      EXPECT_TRUE(Checked(d, IDC_FILL_HALFTONE));
                                      EXPECT_FALSE(Checked(d, IDC_FILL_SOLID));
                                      EXPECT_TRUE(Checked(d, IDC_RES_600));
                                      for (int id : {IDC_RES_600, IDC_RES_400, IDC_RES_300, IDC_RES_200})
                                          EXPECT_TRUE(Enabled(d, id)) << id;
                                      // Model 0 has neither red printing nor NTRX+MMR in the dialogs.
                                      for (int id : {IDC_COLOUR_GROUP, IDC_RED_GROUP, IDC_RED_YES, IDC_RED_NO,
                                                     IDC_RED_PEN_TEXT, IDC_RED_PEN_FIELD, IDC_LANGUAGE_GROUP,
                                                     IDC_LANGUAGE_RTL, IDC_LANGUAGE_NTRX})
                                          EXPECT_FALSE(Enabled(d, id)) << id;
                                      EXPECT_TRUE(Checked(d, IDC_LANGUAGE_RTL));
                                      EXPECT_EQ(Text(d, IDC_COPIES_FIELD), "1");
                                      // Two characters are just enough for the upper bound of 99,
                                      // so a third digit is refused by the field itself.
                                      EXPECT_EQ(Limit(d, IDC_COPIES_FIELD), 2);
                                      const Range copies = UpDown(d, IDC_COPIES_UPDOWN);
                                      EXPECT_EQ(copies.low, 1);
                                      EXPECT_EQ(copies.high, 99);
                                      EXPECT_EQ(copies.position, 1);
                                      EXPECT_EQ(Text(d, IDC_MARGIN_FIELD), "0");
                                      EXPECT_EQ(Limit(d, IDC_MARGIN_FIELD), 2);
                                      const Range margin = UpDown(d, IDC_MARGIN_UPDOWN);
                                      EXPECT_EQ(margin.low, 0);
                                      EXPECT_EQ(margin.high, 10);
                                  }),
                                  Cancel()});
    ASSERT_EQ(log.dialogs.size(), 1u);
    EXPECT_FALSE(log.dialogs[0].hasOwner) << "a main dialog has no owner";
    EXPECT_TRUE(log.boxes.empty());
    // Compares the whole record byte for byte, so a change in a field that the dialog does not
    // show would be caught as well.
    EXPECT_EQ(after, before) << "Annulla changes nothing";
}

TEST_F(RealDialogs, TheCloseBoxIsAnnulla)
{
    // The close box of the main dialog and of the finisher dialog: the
    // edits made are dropped, like Annulla's.
    auto close = [] {
        // The message a click on the close box produces. It goes to whichever dialog is current at
        // that step, so the same helper serves both dialogs.
        return Check([](HWND d) { SendMessageA(d, WM_SYSCOMMAND, SC_CLOSE, 0); });
    };
    // The first close ends the finisher dialog, the check proves that the main one is current
    // again, and the second close ends that. Both the typed 5 and the chosen program must be gone
    // afterwards.
    const auto after = Configure({
        Type(IDC_COPIES_FIELD, "5"),
        Click(IDC_OPTIONS),
        Select(IDC_FINISHER_PROGRAM_LIST, 1),
        close(),
        Check([](HWND d) { EXPECT_EQ(RobotDialogName(d), "detailcfg2_ita") << "back in the main dialog"; }),
        close(),
    });
    EXPECT_TRUE(log.boxes.empty());
    EXPECT_EQ(after, before) << "nothing changed";
}

TEST_F(RealDialogs, EditsReachTheRecordOnOk)
{
    const auto after = Configure({
        Type(IDC_COPIES_FIELD, "5"),
        Select(IDC_PAPER_SIZE_LIST, 32),
        Check([](HWND d) {
            EXPECT_TRUE(Enabled(d, IDC_LENGTH_FIELD)) << "row 33 is a custom length";
            // The default custom length, already in the field before anything is typed.
            EXPECT_EQ(Text(d, IDC_LENGTH_FIELD), "1189");
            EXPECT_EQ(Limit(d, IDC_LENGTH_FIELD), 5);
        }),
        Type(IDC_LENGTH_FIELD, "2000"),
        Click(IDC_FILL_SOLID),
        Click(IDC_RES_300),
        Type(IDC_MARGIN_FIELD, "7"),
        Check([](HWND d) {
            EXPECT_TRUE(Checked(d, IDC_FILL_SOLID));
            EXPECT_FALSE(Checked(d, IDC_FILL_HALFTONE));
            EXPECT_TRUE(Checked(d, IDC_RES_300));
            EXPECT_FALSE(Checked(d, IDC_RES_600));
            // The arrows follow the typed text: their position is the new number although they
            // were not clicked.
            EXPECT_EQ(UpDown(d, IDC_COPIES_UPDOWN).position, 5);
            EXPECT_EQ(UpDown(d, IDC_MARGIN_UPDOWN).position, 7);
        }),
        Ok(),
    });
    EXPECT_TRUE(log.boxes.empty());
    EXPECT_EQ(Field32(after, S_COPIES), 5);
    // Row 32 counted from zero is stored as 33, counted from one.
    EXPECT_EQ(Field32(after, S_PAPER_SIZE), 33);
    EXPECT_EQ(Field32(after, S_CUSTOM_LENGTH), 2000);
    EXPECT_EQ(Field16(after, S_MARGIN), 7);
    // Solid fill has no bit of its own in this check: it is the absence of the halftone bit.
    EXPECT_EQ(Flags(after, S_DEVICE_FLAGS) & HALFTONE_FILL, 0u);
    EXPECT_EQ(Flags(after, S_JOB_FLAGS) & RES_MASK, RES_300);
}

// Each case types into one field, then checks the text left there, the warning if one is due, and
// the value OK stores. Typing 11 as a margin shows the pattern: the first 1 is accepted, the
// second makes 11, which is above 10, so a warning comes and the field returns to 1.
TEST_F(RealDialogs, FieldRulesWarnOnceAndPutTheValueBack)
{
    struct Case {
        const char* name;
        std::vector<RobotStep> steps;  // ending with the typing that is checked
        int field;
        const char* shown;             // the field's text afterwards
        const char* text;              // the warning, "" for none
        const char* caption;
        // What OK stores can differ from what the field shows. For "length 0" the field keeps "0"
        // without a warning, yet the record still holds 1189.
        int offset, value;             // the record field after OK
        // True for a 32-bit record field, false for a 16-bit one. Reading a 16-bit field as 32
        // bits would mix in the bytes after it.
        bool wide;
    };
    const Case cases[] = {
        {"copies 0", {Type(IDC_COPIES_FIELD, "0")}, IDC_COPIES_FIELD, "1",
         "Impostare un numero di copie compreso fra 1 e 99.", "Numero di copie", S_COPIES, 1, true},
        {"copies 100 cannot be typed", {Type(IDC_COPIES_FIELD, "100")}, IDC_COPIES_FIELD, "10", "", "", S_COPIES,
         10, true},
        {"margin 11", {Type(IDC_MARGIN_FIELD, "11")}, IDC_MARGIN_FIELD, "1",
         "Impostare un margine compreso fra 0 e 10.", "Impostare il margine", S_MARGIN, 1, false},
        {"margin 10", {Type(IDC_MARGIN_FIELD, "10")}, IDC_MARGIN_FIELD, "10", "", "", S_MARGIN, 10, false},
        {"length above 15000", {Select(IDC_PAPER_SIZE_LIST, 32), Type(IDC_LENGTH_FIELD, "15001")}, IDC_LENGTH_FIELD,
         "1500", "Impostare una lunghezza pari o inferiore a 15000.", "Lunghezza del formato personalizzato",
         S_CUSTOM_LENGTH, 1500, true},
        {"length 0", {Select(IDC_PAPER_SIZE_LIST, 32), Type(IDC_LENGTH_FIELD, "0")}, IDC_LENGTH_FIELD, "0", "", "",
         S_CUSTOM_LENGTH, 1189, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case ends with OK and so changes the store; putting the baseline back keeps the
        // cases independent of their order.
        ASSERT_TRUE(HostStoreWrite(host, before.data()));
        std::vector<RobotStep> steps = c.steps;
        const int field = c.field;
        const std::string shown = c.shown;
        steps.push_back(Check([field, shown](HWND d) { EXPECT_EQ(Text(d, field), shown); }));
        steps.push_back(Ok());
        const auto after = Configure(steps);
        if (*c.text == '\0') {
            EXPECT_TRUE(log.boxes.empty()) << "no warning";
        } else {
            // Writing the old value back changes the field again, so a handler that reacted to its
            // own write would show a second box here.
            ASSERT_EQ(log.boxes.size(), 1u) << "exactly one warning: the value written back does not warn again";
            const RobotBox& box = log.boxes[0];
            EXPECT_EQ(box.text, c.text);
            EXPECT_EQ(box.caption, c.caption);
            EXPECT_TRUE(box.exclamationIcon);
            EXPECT_TRUE(box.okOnly);
            EXPECT_EQ(box.ownerDialog, "detailcfg2_ita") << "owned by the dialog";
        }
        EXPECT_EQ(c.wide ? Field32(after, c.offset) : Field16(after, c.offset), c.value);
    }
}

TEST_F(RealDialogs, UpDownArrowsStepTheFields)
{
    // Copies go from 1 to 3 in two steps. The margin stays at 0 on the step down, because that is
    // the lower bound, and the step up then makes it 1; wrapping round would give another number.
    const auto after = Configure({
        ScrollUp(IDC_COPIES_UPDOWN),
        ScrollUp(IDC_COPIES_UPDOWN),
        ScrollDown(IDC_MARGIN_UPDOWN),  // already at 0
        ScrollUp(IDC_MARGIN_UPDOWN),
        Check([](HWND d) {
            EXPECT_EQ(Text(d, IDC_COPIES_FIELD), "3");
            EXPECT_EQ(Text(d, IDC_MARGIN_FIELD), "1");
        }),
        Ok(),
    });
    EXPECT_TRUE(log.boxes.empty());
    EXPECT_EQ(Field32(after, S_COPIES), 3);
    EXPECT_EQ(Field16(after, S_MARGIN), 1);
}

TEST_F(RealDialogs, StoredNtrxRecordOnModelZero)
{
    // NTRX+MMR at 600: the dialog offers 400 and 200 only and shows 400;
    // OK drops NTRX+MMR (model 0 does not offer it), Annulla keeps it.
    Store([](uint8_t* s) { PutI16(s, S_JOB_FLAGS, static_cast<int16_t>((GetI16(s, S_JOB_FLAGS) & ~RES_MASK) | JOB_NTRX_BIT | RES_600)); });
    // Annulla has to come first: the second Configure works on the same store and needs the
    // NTRX+MMR bit still set to show that OK removes it.
    auto cancelled = Configure({Check([](HWND d) {
                                    EXPECT_FALSE(Enabled(d, IDC_RES_600));
                                    EXPECT_FALSE(Enabled(d, IDC_RES_300));
                                    EXPECT_TRUE(Checked(d, IDC_RES_400));
                                    EXPECT_TRUE(Checked(d, IDC_LANGUAGE_RTL));
                                }),
                                Cancel()});
    EXPECT_NE(Flags(cancelled, S_JOB_FLAGS) & JOB_NTRX_BIT, 0u) << "Annulla keeps NTRX+MMR";
    const auto confirmed = Configure({Ok()});
    EXPECT_EQ(Flags(confirmed, S_JOB_FLAGS) & JOB_NTRX_BIT, 0u) << "OK clears NTRX+MMR";
    // Although the dialog was not touched, OK stores what it shows, so the resolution changes from
    // 600 to 400.
    EXPECT_EQ(Flags(confirmed, S_JOB_FLAGS) & RES_MASK, RES_400) << "the 600 shown as 400";
}

// Esc: Annulla without moving the focus (a click on Annulla would take it
// from the label field, which then checks its text again).
RobotStep Escape()
{
    return Check([](HWND d) {
        SendMessageA(d, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), reinterpret_cast<LPARAM>(GetDlgItem(d, IDCANCEL)));
    });
}

TEST_F(RealDialogs, ConfigDialogLabelField)
{
    struct Case {
        const char* name;
        const char* text;
        bool accepted;
    };
    const Case cases[] = {
        {"letters, digits, spaces and a slash", "ROLL 7/A", true},
        {"a byte from 0x80 up", "caf\xE9", false},
        {"a tab", "bad\tlabel", false},
        {"a double quote", "say \"hi\"", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string text = c.text;
        // Moving the focus to the copies field is what makes the dialog check the label. "OLD" is
        // accepted that way first, so there is a known label to fall back on when the pasted text
        // is refused.
        PlotDialog({
            Check([](HWND d) {
                EXPECT_EQ(Caption(d), "Tarvo 9150/9130 Wide Format - Configurazione");
                EXPECT_TRUE(Enabled(d, IDC_LABEL_FIELD));
                EXPECT_EQ(Limit(d, IDC_LABEL_FIELD), 64);
            }),
            Type(IDC_LABEL_FIELD, "OLD"),
            Focus(IDC_COPIES_FIELD),
            Paste(IDC_LABEL_FIELD, text),
            Focus(IDC_COPIES_FIELD),
            Check([&](HWND d) {
                // An accepted label leaves the field as it is, so there is nothing to check. `c`
                // is captured by reference, which holds because PlotDialog returns only after the
                // robot has finished.
                if (c.accepted)
                    return;
                EXPECT_EQ(Text(d, IDC_LABEL_FIELD), "") << "a rejected label empties the field";
                EXPECT_EQ(GetFocus(), GetDlgItem(d, IDC_LABEL_FIELD)) << "and gives it the focus back";
            }),
            Escape(),
        });
        if (c.accepted) {
            EXPECT_TRUE(log.boxes.empty());
        } else {
            ASSERT_EQ(log.boxes.size(), 1u);
            EXPECT_EQ(log.boxes[0].text, "Immettere un messaggio utilizzando solo caratteri alfanumerici ASCII.");
            EXPECT_EQ(log.boxes[0].caption, "Etichetta");
            EXPECT_EQ(log.boxes[0].ownerDialog, "drivercfg2_ita");
            EXPECT_TRUE(log.boxes[0].exclamationIcon);
            EXPECT_TRUE(log.boxes[0].okOnly);
        }

        // The label acts at once, Annulla or not: the next job carries the
        // last one accepted.
        auto begin = MakePlotCommand(30);
        // Starts a small job through the same host, so the label is checked in the output and not
        // just in the dialog.
        ASSERT_EQ(CallPlot(host, begin), 0);
        for (int code : {3, 4}) {
            auto draw = MakePlotCommand(code);
            // Gives the points (300, 100) and (400, 100), a short horizontal line.
            PutU16(draw.data(), 4, static_cast<uint16_t>(100 * code));
            PutU16(draw.data(), 6, 100);
            CallPlot(host, draw);
        }
        auto end = MakePlotCommand(2);
        CallPlot(host, end);
        const std::string job(host.job.begin(), host.job.end());
        // A refused text must leave the earlier label in force, so the job is expected to carry
        // "OLD" then.
        const std::string expected = "BP1,\"" + std::string(c.accepted ? c.text : "OLD") + "\",";
        EXPECT_NE(job.find(expected), std::string::npos) << "the job names " << expected;
        // The host keeps adding to the same job buffer; without clearing it, the next case could
        // find the label of this one.
        host.job.clear();
    }
}

TEST_F(RealDialogs, ANonCustomPaperKeepsTheLength)
{
    // Row 32 enables the length field and row 10 disables it again. OK must then store paper size
    // 11 and leave the stored length at its default.
    const auto after = Configure({
        Select(IDC_PAPER_SIZE_LIST, 32),
        Select(IDC_PAPER_SIZE_LIST, 10),
        Check([](HWND d) {
            EXPECT_FALSE(Enabled(d, IDC_LENGTH_TEXT));
            EXPECT_FALSE(Enabled(d, IDC_LENGTH_FIELD));
        }),
        Ok(),
    });
    EXPECT_EQ(Field32(after, S_PAPER_SIZE), 11);
    EXPECT_EQ(Field32(after, S_CUSTOM_LENGTH), 1189) << "the length of row 33 stays";
}

TEST_F(RealDialogs, FinisherDialogIsOwnedAndOnlyCountsWithTheMainOk)
{
    // Builds the steps both runs share. The Ok() at the end of the shared list closes the finisher
    // dialog, so the steps in `last` act on the main dialog.
    auto finisher = [](std::vector<RobotStep> last) {
        std::vector<RobotStep> steps = {
            Click(IDC_OPTIONS),
            Check([](HWND d) {
                EXPECT_EQ(Caption(d), "Tarvo 9150/9130 Wide Format - Opzioni di configurazione");
                EXPECT_EQ(Rows(d, IDC_FINISHER_PROGRAM_LIST), 21);
                EXPECT_EQ(Rows(d, IDC_FINISHER_MARGIN_LIST), 2);
                EXPECT_EQ(Rows(d, IDC_OUTPUT_BIN_LIST), 15);
                // Row 0 is the bypass program: no margin, no bin.
                for (int id : {IDC_FINISHER_MARGIN_TEXT, IDC_FINISHER_MARGIN_LIST, IDC_OUTPUT_BIN_TEXT,
                               IDC_OUTPUT_BIN_LIST})
                    EXPECT_FALSE(Enabled(d, id)) << id;
                EXPECT_TRUE(Checked(d, IDC_MANUAL_NO));
            }),
            Select(IDC_FINISHER_PROGRAM_LIST, 1),  // "Programma 1    "
            Check([](HWND d) {
                EXPECT_TRUE(Enabled(d, IDC_FINISHER_MARGIN_LIST));
                EXPECT_TRUE(Enabled(d, IDC_OUTPUT_BIN_LIST));
            }),
            Click(IDC_MANUAL_YES),
            Ok(),
        };
        steps.insert(steps.end(), last.begin(), last.end());
        return steps;
    };
    // The cancelled run goes first. It leaves the record at program 0, from which the confirmed
    // run must start for the same checks on opening to hold.
    const auto cancelled = PlotDialog(finisher({Cancel()}));
    // The log lists dialogs in the order they opened: index 0 is the main one, index 1 the
    // finisher.
    ASSERT_EQ(log.dialogs.size(), 2u);
    EXPECT_EQ(log.dialogs[1].name, "optioncfg2_ita");
    EXPECT_EQ(log.dialogs[1].ownerDialog, "drivercfg2_ita") << "owned by the dialog that opened it";
    EXPECT_EQ(Field16(cancelled, S_FINISHER_PROGRAM), 0) << "finisher OK, main Annulla: nothing changes";
    EXPECT_EQ(Flags(cancelled, S_JOB_FLAGS) & JOB_MANUAL, 0u);

    const auto confirmed = PlotDialog(finisher({Ok()}));
    EXPECT_EQ(Field16(confirmed, S_FINISHER_PROGRAM), 1);
    EXPECT_NE(Flags(confirmed, S_JOB_FLAGS) & JOB_MANUAL, 0u);
}

TEST_F(RealDialogs, VersionBoxShowsTheNameLine)
{
    Configure({Click(IDC_VERSION),
               Check([](HWND d) {
                   EXPECT_EQ(Caption(d), "Informazioni sul driver");
                   EXPECT_EQ(Text(d, IDC_VERSION_NAME), "Tarvo 9150/9130 Wide Format [Ver. 3.0.0] ADI 4.3 ");
                   // The picture control holds bitmap 102, 85 x 80.
                   HWND picture = nullptr;
                   // The picture has no id of its own that GetDlgItem could use, so it is found by
                   // its static type among the child windows.
                   for (HWND child = GetWindow(d, GW_CHILD); child != nullptr; child = GetWindow(child, GW_HWNDNEXT))
                       if ((GetWindowLongA(child, GWL_STYLE) & SS_TYPEMASK) == SS_BITMAP)
                           picture = child;
                   ASSERT_NE(picture, nullptr);
                   // The handle still belongs to the control, so the test only inspects the bitmap
                   // and does not delete it.
                   auto logo = reinterpret_cast<HBITMAP>(SendMessageA(picture, STM_GETIMAGE, IMAGE_BITMAP, 0));
                   BITMAP info{};
                   ASSERT_NE(GetObjectA(logo, sizeof info, &info), 0);
                   EXPECT_EQ(info.bmWidth, 85);
                   EXPECT_EQ(info.bmHeight, 80);
               }),
               Ok(), Cancel()});
    ASSERT_EQ(log.dialogs.size(), 2u);
    EXPECT_EQ(log.dialogs[1].name, "drv_ver_ita");
    EXPECT_EQ(log.dialogs[1].ownerDialog, "detailcfg2_ita");
}

// Every case starts from the default curve 0,123,187,228,255. A step of gamma moves the three
// inner levels, giving 127,192,232 upwards and 119,182,224 downwards, while a step of saturation
// down also draws the ends in to 2 and 253.
TEST_F(RealDialogs, ImageCorrectionScrollBarsAndPreset)
{
    struct Case {
        const char* name;
        std::vector<RobotStep> steps;
        const char* tone;     // the record after the main OK
        size_t boxes;
    };
    const Case cases[] = {
        {"gamma up", {ScrollUp(IDC_GAMMA_SCROLL)}, "0,127,192,232,255", 0},
        {"gamma down", {ScrollDown(IDC_GAMMA_SCROLL)}, "0,119,182,224,255", 0},
        {"tint up at 255 does nothing", {ScrollUp(IDC_TINT_SCROLL)}, "0,123,187,228,255", 0},
        {"saturation down", {ScrollDown(IDC_SATURATION_SCROLL)}, "2,124,187,227,253", 0},
        {"preset answered no", {ScrollUp(IDC_GAMMA_SCROLL), Click(IDC_CURVE_DEFAULT), Answer("no")},
         "0,127,192,232,255", 1},
        {"preset answered yes", {ScrollUp(IDC_GAMMA_SCROLL), Click(IDC_CURVE_DEFAULT), Answer("yes")},
         "0,123,187,228,255", 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(HostStoreWrite(host, before.data()));
        std::vector<RobotStep> steps = {Click(IDC_IMAGE_CORRECTION)};
        steps.insert(steps.end(), c.steps.begin(), c.steps.end());
        // Sent while the correction dialog is current. If it closed that dialog, the two Ok()
        // steps below would no longer match the open dialogs.
        steps.push_back(Cancel());  // Esc: the dialog stays
        steps.push_back(Check([](HWND d) { EXPECT_TRUE(IsWindowVisible(d)) << "Esc does not end the dialog"; }));
        // This one ends the correction dialog and the next one the main dialog; only after both is
        // the curve in the record.
        steps.push_back(Ok());
        steps.push_back(Ok());
        const auto after = Configure(steps);
        EXPECT_EQ(Tone(after), c.tone);
        ASSERT_EQ(log.boxes.size(), c.boxes);
        if (c.boxes > 0) {
            EXPECT_EQ(log.boxes[0].text, "Ripristinare il valore iniziale?");
            EXPECT_EQ(log.boxes[0].caption, "Correzione immagine");
            EXPECT_TRUE(log.boxes[0].questionIcon);
            EXPECT_TRUE(log.boxes[0].yesNo);
            EXPECT_EQ(log.boxes[0].ownerDialog, "idd_color_ita");
        }
        // Message boxes are logged apart from dialogs, so the count stays at two even in the cases
        // that raise one.
        ASSERT_EQ(log.dialogs.size(), 2u);
        EXPECT_EQ(log.dialogs[1].name, "idd_color_ita");
        EXPECT_EQ(log.dialogs[1].ownerDialog, "detailcfg2_ita");
    }
}

TEST_F(RealDialogs, CurveControlPaintsAndDrags)
{
    // Filled in by the Check step, as the size of the control is known only once it exists. The
    // starting value of -1 cannot equal a stored byte, so a step that never ran would fail the
    // comparison.
    int height = 0, expectedT2 = -1;
    const auto after = Configure({
        Click(IDC_IMAGE_CORRECTION),
        Check([&](HWND d) {
            EXPECT_EQ(GetWindowLongA(d, GWL_STYLE) & WS_CAPTION, 0) << "no caption";
            HWND curve = GetDlgItem(d, IDC_CURVE);
            RECT r{};
            GetClientRect(curve, &r);
            height = r.bottom;
            // Paints what is still pending at once; otherwise the pixels read below might be from
            // before the first paint.
            UpdateWindow(curve);
            HDC dc = GetDC(curve);
            // Point 0 (level 0) sits on the bottom edge at x 0, point 2 (187)
            // in the middle column; the blue curve, drawn last, crosses both
            // red squares; the rest is the black background.
            auto red = [&](int x0, int y0) {
                int n = 0;
                // Covers the 4 by 4 pixels around the point, 16 in all. GetPixel returns
                // CLR_INVALID outside the visible area, which does not count as red.
                for (int x = x0 - 2; x < x0 + 2; ++x)
                    for (int y = y0 - 2; y < y0 + 2; ++y)
                        n += GetPixel(dc, x, y) == RGB(255, 0, 0);
                return n;
            };
            // The point lies in the corner, so only a quarter of its square, 4 pixels, is inside
            // the control, and the curve covers part of that.
            EXPECT_GE(red(0, r.bottom), 1) << "point 0";
            // Level 187 as a row: for a height of 100 it is 100 - 73 = 27. Half of the 16 pixels
            // must still be red after the curve has been drawn across them.
            EXPECT_GE(red(r.right / 2, r.bottom - r.bottom * 187 / 255), 8) << "point 2";
            EXPECT_EQ(GetPixel(dc, r.right - 10, r.bottom - 5), RGB(0, 0, 0)) << "background";
            int blue = 0;
            // Seven pixels right of the middle, clear of point 2's red square, so that only the
            // curve itself can supply blue here.
            for (int y = 0; y < r.bottom; ++y)
                blue += GetPixel(dc, r.right / 2 + 7, y) == RGB(0, 0, 255);
            EXPECT_GE(blue, 1) << "the curve crosses the middle column";
            ReleaseDC(curve, dc);
            // Point 2 dragged to the top stops 4 pixels below point 3.
            const int y3 = r.bottom - (r.bottom * 228) / 255;
            // Turns the lowest allowed row back into a level with integer division, as a drag
            // would. For a height of 100, point 3 is at row 11, the drag stops at row 15, and the
            // level is 85 * 255 / 100 = 216.
            expectedT2 = (r.bottom - (y3 + 4)) * 255 / r.bottom;
        }),
        Drag(2, 0),
        Drag(0, 5000),  // below the control: the bottom edge, level 0
        Ok(),
        Ok(),
    });
    EXPECT_GT(height, 0);
    EXPECT_EQ(after[S_TONE + 2], expectedT2) << "height " << height;
    EXPECT_EQ(after[S_TONE + 0], 0);
    // Point 3 keeps its level: dragging its neighbour against it must not push it along.
    EXPECT_EQ(after[S_TONE + 3], 228);
}
