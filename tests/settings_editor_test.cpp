// The settings editor: the opening state of every dialog, every control's
// rule with its edge cases, the warnings with their texts, captions and
// flags, what OK and Annulla keep, the brightness steps and the curve drags.
// Built and run on both targets: the editor is plain code.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <climits>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "base/driver_core.h"
#include "entry/entry.h"
#include "settings/driver_settings.h"
#include "settings/media_tables.h"
#include "settings/tone_lut.h"
#include "plot/plot_state.h"
#include "ui/dialog_runner.h"
#include "ui/dialog_script.h"
#include "ui/dialog_session.h"
#include "ui/settings_editor.h"
#include "tests/settings_edit.h"

namespace {

// Init hands this text to the editor and VersionBoxShowsTheNameLine expects it back unchanged.
// DriverSessionEditsTheModuleWideSettings spells the same text out instead, because there the
// driver's own session supplies it.
constexpr const char* NAME_LINE = "Tarvo 9150/9130 Wide Format [Ver. 3.0.0] ADI 4.3 ";

// Model rows beside the real one (model 0 offers neither red printing nor
// NTRX+MMR, so their rules are tried on rows that do).
constexpr ModelInfo EVERYTHING = {"9150/9130 Wide Format", 1, 1, 1, 1, 1, 1, 1};
// Differs from EVERYTHING in the sixth flag alone, the one that offers 600 dpi, so a case that
// ends differently on the two rows differs because of that feature and nothing else.
constexpr ModelInfo NO_600 = {"9150/9130 Wide Format", 1, 1, 1, 1, 1, 0, 1};
// The reverse of NO_600: only the sixth flag is set. The name matters too, since the digits
// allowed in the length field follow the model's name and this one gives 4 instead of 5.
constexpr ModelInfo BARE = {"Other plotter", 0, 0, 0, 0, 0, 1, 0};

// The record the driver's defaults give for model 0 (its geometry sets JOB_LONG_SHEET).
DriverSettings DefaultRecord() {
    // The braces zero what is not set below, and the tests count on it: margin, paper type,
    // finisher program, finisher margin and output bin all start at 0, so a test that wants to see
    // one of them change must pick a value other than 0.
    DriverSettings s = {};
    s.copies = 1;
    s.paperSize = 1;
    s.customLength = 396;
    s.redPen = 1;
    s.reservedWord = 2;
    s.deviceFlags = DEV_HALFTONE_FILL;
    s.jobFlags = JOB_RES_600 | JOB_LONG_SHEET;
    s.toneCurve = {0, 123, 187, 228, 255};
    return s;
}

// Two records are compared in their packed form, so padding inside the struct, whose bytes have no
// defined value, cannot make equal records differ. Neither buffer is initialised: the comparison
// relies on PackSettings filling all SETTINGS_SIZE bytes.
bool SameRecord(const DriverSettings& a, const DriverSettings& b) {
    uint8_t pa[SETTINGS_SIZE], pb[SETTINGS_SIZE];
    PackSettings(a, pa);
    PackSettings(b, pb);
    return std::memcmp(pa, pb, SETTINGS_SIZE) == 0;
}

// These are the levels the image correction dialog is working on. They run ahead of
// ed.edit.toneCurve, which follows on that dialog's OK or on a Yes to the preset question, so the
// choice of this helper or of ed.edit.toneCurve decides which stage a test looks at.
std::vector<int> Tone(const SettingsEditor& ed) {
    return std::vector<int>(ed.toneValues, ed.toneValues + TONE_POINTS);
}

// The editor together with the three things it writes to: the record, the job label and the shown
// copies. A test first changes `model`, `stored` or `label`, then calls Open to drive the editor
// event by event, or Play to run a script to its end. Changes to `model` made after the opening
// have no effect until the next Init, which passes the row in again.
class EditorTest : public ::testing::Test {
protected:
    void SetUp() override {
        ResetAllModuleState();
        stored = DefaultRecord();
        std::strcpy(label, "OLD");
        model = ModelTable[0];
    }
    void TearDown() override { ResetAllModuleState(); }

    // The editor receives addresses, not copies, of the record, label and shown copies. A main
    // dialog's OK therefore lands directly in the fixture's members, where the tests read it.
    void Init() { EditorInit(ed, model, 0, EditorTargets{&stored, label, &copiesShown, NAME_LINE}); }

    // Opens a main dialog on the model alone.
    EditorReply Open(DialogId dialog) {
        // Init comes first on each call because EditorOpen refuses a main dialog while another is
        // open. Starting the session afresh is what lets one test call Open several times, without
        // closing anything, to look at a changed `stored` or `model`.
        Init();
        return EditorOpen(ed, dialog);
    }

    // Plays `steps` as the section of `dialog` through the headless runner.
    DialogRun Play(DialogId dialog, std::vector<std::string> steps) {
        // The parser expects a section to start with its dialog's resource name, so that line is
        // put in front of the caller's steps; `steps` is taken by value and the caller's list
        // stays as it was. `stored`, `model` and `label` must be set before the call, since Init
        // and the run follow at once.
        steps.insert(steps.begin(), std::string("dialog ") + DialogResourceName(dialog));
        std::string error;
        EXPECT_TRUE(ParseDialogScript("t", steps, script, error)) << error;
        Init();
        // If parsing gave no section, a null pointer is passed instead of the address of an
        // element of an empty vector. The failed expectation above has already recorded the parse
        // error.
        return RunDialogHeadless(ed, dialog, script.sections.empty() ? nullptr : &script.sections[0], "t");
    }

    // Slot 0 holds the main dialog and slot 1 the one opened on top of it. Both can still be read
    // after their dialog has ended, and tests depend on that: they look at field texts and at
    // Nested().dialog after Play has returned.
    const DialogState& Main() const { return ed.dialogs[0]; }
    const DialogState& Nested() const { return ed.dialogs[1]; }
    // An id the dialog does not have fails the test but still yields a zeroed control, so the
    // remaining expectations run instead of ending in a null dereference. Tests that ask whether a
    // control exists at all call DialogControl themselves.
    const ControlState& C(const DialogState& d, int id) const {
        const ControlState* c = DialogControl(d, id);
        static ControlState missing = {};
        EXPECT_NE(c, nullptr) << "control " << id;
        return c ? *c : missing;
    }

    SettingsEditor ed;
    DriverSettings stored;
    char label[JOB_LABEL_MAX + 1];
    // No accepted number of copies is -1, so this start value shows whether OK wrote the field at
    // all; Model0OkClearsAStoredNtrxAndAnnullaKeepsIt expects to find it untouched after Annulla.
    int32_t copiesShown = -1;
    ModelInfo model;
    DialogScript script;
};

// ---- Opening ------------------------------------------------------------------------

TEST_F(EditorTest, Model0OpensWithColourAndLanguageGroupsDisabledAndRtlChecked) {
    struct Case { const char* name; DialogId dialog; bool hasLabel; };
    const Case cases[] = {{"DETAILCFG2_ITA", DialogId::Settings, false}, {"DRIVERCFG2_ITA", DialogId::Config, true}};
    // Two causes meet in this set. The colour, red and language controls are off because model 0
    // lacks the features; the length text and field are off because the default paper row 1 is a
    // sheet of fixed size. A default record with a custom row would take the last two out of the
    // set.
    const std::set<int> disabled = {IDC_COLOUR_GROUP,   IDC_RED_GROUP,    IDC_RED_YES,       IDC_RED_NO,
                                    IDC_RED_PEN_TEXT,   IDC_RED_PEN_FIELD, IDC_LANGUAGE_GROUP, IDC_LANGUAGE_RTL,
                                    IDC_LANGUAGE_NTRX, IDC_LENGTH_TEXT,  IDC_LENGTH_FIELD};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Open(c.dialog);
        const DialogState& d = Main();
        EXPECT_EQ(DialogControl(d, IDC_LABEL_FIELD) != nullptr, c.hasLabel);
        EXPECT_EQ(d.controlCount, c.hasLabel ? 40 : 37);
        for (int i = 0; i < d.controlCount; ++i)
            EXPECT_EQ(d.controls[i].enabled, disabled.count(d.controls[i].id) == 0) << "control " << d.controls[i].id;
        // The checked buttons are collected and compared as a whole set, so a button checked by
        // mistake fails the test just as a missing one does. IDC_LANGUAGE_RTL is expected here
        // although it is disabled: a disabled group still shows its state.
        std::set<int> checked;
        for (int i = 0; i < d.controlCount; ++i)
            if (d.controls[i].checked) checked.insert(d.controls[i].id);
        EXPECT_EQ(checked, (std::set<int>{IDC_FILL_HALFTONE, IDC_RES_600, IDC_LANGUAGE_RTL}));
        EXPECT_STREQ(C(d, IDC_COPIES_FIELD).text, "1");
        EXPECT_EQ(C(d, IDC_COPIES_FIELD).limit, 2);
        EXPECT_STREQ(C(d, IDC_MARGIN_FIELD).text, "0");
        EXPECT_EQ(C(d, IDC_MARGIN_FIELD).limit, 2);
        EXPECT_EQ(DialogUpDown(d, IDC_COPIES_UPDOWN)->low, 1);
        EXPECT_EQ(DialogUpDown(d, IDC_COPIES_UPDOWN)->high, 99);
        EXPECT_EQ(DialogUpDown(d, IDC_COPIES_UPDOWN)->position, 1);
        EXPECT_EQ(DialogUpDown(d, IDC_MARGIN_UPDOWN)->low, 0);
        EXPECT_EQ(DialogUpDown(d, IDC_MARGIN_UPDOWN)->high, 10);
        if (c.hasLabel) {
            EXPECT_STREQ(C(d, IDC_LABEL_FIELD).text, "OLD");
            EXPECT_EQ(C(d, IDC_LABEL_FIELD).limit, 64);
        }
        // Paper size is stored counting from 1 while list rows count from 0, so the default
        // paperSize 1 selects row 0, and the text at rows[32] belongs to paperSize 33. Paper type
        // is stored from 0 and matches its row directly.
        const DialogList* sizes = DialogListOf(d, IDC_PAPER_SIZE_LIST);
        ASSERT_NE(sizes, nullptr);
        EXPECT_EQ(sizes->count, 41);
        EXPECT_EQ(sizes->selected, 0);
        EXPECT_STREQ(sizes->rows[0], "E-arch(36pollice)     ");
        EXPECT_STREQ(sizes->rows[32], "Formato pers. largh. A0 ");
        const DialogList* types = DialogListOf(d, IDC_PAPER_TYPE_LIST);
        ASSERT_NE(types, nullptr);
        EXPECT_EQ(types->count, 4);
        EXPECT_STREQ(types->rows[3], "Lucidi                   ");
    }
}

// A stored record is shown as it was stored (plot command 29 adopts it
// without repairing it): every field at the ends of its type opens every
// dialog, a paper row outside the list selects no row, and Annulla leaves
// the record as it was.
TEST_F(EditorTest, AStoredRecordAtTheEndsOfItsFieldsOpensEveryDialog) {
    // Each setter narrows the 64-bit value to its own field's width, so one table of values can
    // serve signed and unsigned fields alike. The lambdas capture nothing, which is what allows
    // them to be held as plain function pointers.
    struct Field {
        const char* name;
        void (*set)(DriverSettings& s, int64_t v);
        bool wide;  // 32 bits, else 16
    };
    const Field fields[] = {
        {"copies", [](DriverSettings& s, int64_t v) { s.copies = static_cast<int32_t>(v); }, true},
        {"paperSize", [](DriverSettings& s, int64_t v) { s.paperSize = static_cast<int32_t>(v); }, true},
        {"customLength", [](DriverSettings& s, int64_t v) { s.customLength = static_cast<int32_t>(v); }, true},
        {"redPen", [](DriverSettings& s, int64_t v) { s.redPen = static_cast<int32_t>(v); }, true},
        {"paperType", [](DriverSettings& s, int64_t v) { s.paperType = static_cast<int16_t>(v); }, false},
        {"finisherProgram", [](DriverSettings& s, int64_t v) { s.finisherProgram = static_cast<int16_t>(v); }, false},
        {"finisherMargin", [](DriverSettings& s, int64_t v) { s.finisherMargin = static_cast<int16_t>(v); }, false},
        {"outputBin", [](DriverSettings& s, int64_t v) { s.outputBin = static_cast<int16_t>(v); }, false},
        {"margin", [](DriverSettings& s, int64_t v) { s.margin = static_cast<int16_t>(v); }, false},
        {"model", [](DriverSettings& s, int64_t v) { s.model = static_cast<int16_t>(v); }, false},
        {"deviceFlags", [](DriverSettings& s, int64_t v) { s.deviceFlags = static_cast<uint16_t>(v); }, false},
        {"jobFlags", [](DriverSettings& s, int64_t v) { s.jobFlags = static_cast<uint16_t>(v); }, false},
    };
    for (const ModelInfo* m : {&ModelTable[0], &EVERYTHING}) {
        model = *m;
        for (const Field& f : fields) {
            // The 16-bit list adds 0xFFFF for the two flag words, where it sets all the bits; in a
            // signed 16-bit field the same value arrives as -1. INT16_MIN in a flag word leaves
            // only the top bit set.
            const std::vector<int64_t> values = f.wide ? std::vector<int64_t>{INT32_MIN, -1, 0, INT32_MAX}
                                                       : std::vector<int64_t>{INT16_MIN, -1, 0, INT16_MAX, 0xFFFF};
            for (int64_t v : values) {
                SCOPED_TRACE(testing::Message() << model.name << ", " << f.name << " = " << v);
                for (DialogId dialog : {DialogId::Settings, DialogId::Config}) {
                    stored = DefaultRecord();
                    // Red print is switched on before the field under test is set, so that on the
                    // EVERYTHING row the red pen field is in use while redPen holds an extreme
                    // value. The order matters for the jobFlags case, which must overwrite this
                    // bit and not be changed by it.
                    stored.jobFlags |= JOB_RED_PRINT;
                    f.set(stored, v);
                    const DriverSettings before = stored;
                    Open(dialog);
                    const DialogList* sizes = DialogListOf(Main(), IDC_PAPER_SIZE_LIST);
                    ASSERT_NE(sizes, nullptr);
                    const int32_t row = stored.paperSize;
                    // The range is tested before 1 is subtracted, so INT32_MIN never reaches the
                    // subtraction, where it would overflow. Row 1 selects index 0; -1, 0,
                    // INT32_MIN and INT32_MAX lie outside 1..41 and select nothing.
                    EXPECT_EQ(sizes->selected, row >= 1 && row <= sizes->count ? row - 1 : -1);
                    for (int button : {IDC_OPTIONS, IDC_IMAGE_CORRECTION, IDC_VERSION}) {
                        const EditorReply r = EditorClicked(ed, dialog, button);
                        for (int i = 0; i < r.count; ++i) {
                            // The editor opens nothing by itself: a click answers with an
                            // OpenDialog effect and whoever drives the editor carries it out. This
                            // loop plays that part, as the dialog runners do, so that each nested
                            // dialog is also opened on the extreme value.
                            if (r.effects[i].kind != EffectKind::OpenDialog) continue;
                            EditorOpen(ed, r.effects[i].dialog);
                            EditorClicked(ed, r.effects[i].dialog, IDC_CANCEL);
                        }
                    }
                    EditorClicked(ed, dialog, IDC_CANCEL);
                    // The image correction dialog does not react to IDC_CANCEL (see
                    // ImageCorrectionOpeningRebuildsTheToneLutAndIgnoresEsc), so it was not closed
                    // in the loop. Depth 0 therefore also demands that Annulla on the main dialog
                    // ends what is stacked on it.
                    EXPECT_EQ(ed.depth, 0);
                    EXPECT_TRUE(SameRecord(stored, before)) << "Annulla keeps the record";
                }
            }
        }
    }
}

TEST_F(EditorTest, OpeningEffectsSetWhatTheControlsShow) {
    stored.copies = 7;
    stored.paperType = 2;
    const EditorReply r = Open(DialogId::Config);
    EXPECT_TRUE(r.handled);
    bool copiesText = false, typeList = false;
    for (int i = 0; i < r.count; ++i) {
        const Effect& e = r.effects[i];
        // The result is assigned, not or-ed, so the last text sent to the field decides: a right
        // text followed by a wrong one fails. This test reads the effects, which are what a real
        // window would be told, while the neighbouring tests read the editor's own state.
        if (e.kind == EffectKind::SetText && e.id == IDC_COPIES_FIELD) copiesText = std::string(e.text) == "7";
        if (e.kind == EffectKind::FillList && e.id == IDC_PAPER_TYPE_LIST)
            typeList = e.list != nullptr && e.list->count == 4 && e.value == 2 && e.list->selected == 2;
        EXPECT_NE(e.kind, EffectKind::MessageBox) << "no warning at the opening";
    }
    EXPECT_TRUE(copiesText);
    EXPECT_TRUE(typeList);
    // No Init lies between these calls and the opening above, so DRIVERCFG2_ITA is still open. The
    // editor must refuse a second main dialog, and also the finisher dialog that belongs to the
    // other main dialog.
    EXPECT_FALSE(EditorOpen(ed, DialogId::Config).handled) << "a second main dialog";
    EXPECT_FALSE(EditorOpen(ed, DialogId::SettingsOptions).handled) << "the other main dialog's finisher dialog";
}

TEST_F(EditorTest, ResolutionGroupAtTheOpening) {
    struct Case {
        const char* name;
        const ModelInfo* model;
        uint16_t jobFlags;
        int checked;        // the resolution button checked
        uint16_t bits;      // the resolution bits of EditSettings after the opening
        bool disabled600, disabled300;
        bool ntrxKept;      // JOB_NTRX still set in EditSettings
    };
    const ModelInfo* m0 = &ModelTable[0];
    // Button and bits are listed apart because they may disagree: with no bit or two bits set, 200
    // is shown but the bits stay as stored. A stored NTRX is repaired. On model 0, JOB_NTRX with
    // 600 opens with 400 checked, the bits changed to 400 and JOB_NTRX dropped, yet 600 and 300
    // stay disabled, as the language still stood when the group was set up.
    const Case cases[] = {
        {"600", m0, JOB_RES_600, IDC_RES_600, JOB_RES_600, false, false, false},
        {"400", m0, JOB_RES_400, IDC_RES_400, JOB_RES_400, false, false, false},
        {"300", m0, JOB_RES_300, IDC_RES_300, JOB_RES_300, false, false, false},
        {"200", m0, JOB_RES_200, IDC_RES_200, JOB_RES_200, false, false, false},
        {"none shows 200, bits kept", m0, 0, IDC_RES_200, 0, false, false, false},
        {"two bits show 200, bits kept", m0, 0x0300, IDC_RES_200, 0x0300, false, false, false},
        {"stored NTRX 600 shows 400", m0, JOB_NTRX | JOB_RES_600, IDC_RES_400, JOB_RES_400, true, true, false},
        {"stored NTRX 300 shows 400", m0, JOB_NTRX | JOB_RES_300, IDC_RES_400, JOB_RES_400, true, true, false},
        {"stored NTRX 200", m0, JOB_NTRX | JOB_RES_200, IDC_RES_200, JOB_RES_200, true, true, false},
        {"stored NTRX none becomes 400", m0, JOB_NTRX, IDC_RES_400, JOB_RES_400, true, true, false},
        {"NTRX offered: kept", &EVERYTHING, JOB_NTRX | JOB_RES_400, IDC_RES_400, JOB_RES_400, true, true, true},
        {"no 600: 600 becomes 400", &NO_600, JOB_RES_600, IDC_RES_400, JOB_RES_400, true, false, false},
        {"no 600: 300", &NO_600, JOB_RES_300, IDC_RES_300, JOB_RES_300, true, false, false},
        {"no 600: 200", &NO_600, JOB_RES_200, IDC_RES_200, JOB_RES_200, true, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        model = *c.model;
        // The whole word is replaced, so the default's 600 bit cannot mix with the bits of the
        // case. The expectations below mask the word for the same reason: only the resolution bits
        // and JOB_NTRX are under test.
        stored.jobFlags = c.jobFlags;
        Open(DialogId::Settings);
        const DialogState& d = Main();
        for (int id : {IDC_RES_600, IDC_RES_400, IDC_RES_300, IDC_RES_200})
            EXPECT_EQ(C(d, id).checked, id == c.checked) << "button " << id;
        EXPECT_EQ(ed.edit.jobFlags & JOB_RES_MASK, c.bits);
        EXPECT_EQ(C(d, IDC_RES_600).enabled, !c.disabled600);
        EXPECT_EQ(C(d, IDC_RES_300).enabled, !c.disabled300);
        EXPECT_TRUE(C(d, IDC_RES_400).enabled);
        EXPECT_EQ((ed.edit.jobFlags & JOB_NTRX) != 0, c.ntrxKept);
        EXPECT_EQ(C(d, IDC_LANGUAGE_NTRX).checked, c.ntrxKept);
    }
}

TEST_F(EditorTest, FeaturesTheModelLacksAreDisabled) {
    model = BARE;
    // Paper row 23 is a custom-length row. Without it the length field would be disabled for the
    // sheet's sake, and the check below could not show that the field is available even on a model
    // with no other features.
    stored.paperSize = 23;
    Open(DialogId::Config);
    const DialogState& d = Main();
    for (int id : {IDC_PAPER_TYPE_TEXT, IDC_PAPER_TYPE_LIST, IDC_LABEL_TEXT, IDC_LABEL_HINT, IDC_LABEL_FIELD,
                   IDC_COLOUR_GROUP, IDC_LANGUAGE_GROUP})
        EXPECT_FALSE(C(d, id).enabled) << "control " << id;
    EXPECT_EQ(C(d, IDC_LENGTH_FIELD).limit, 4) << "a model name other than the 9150 line takes 4 digits";
    EXPECT_TRUE(C(d, IDC_LENGTH_FIELD).enabled);
    EXPECT_EQ(DialogListOf(d, IDC_PAPER_TYPE_LIST)->count, 0);

    EditorClicked(ed, DialogId::Config, IDC_OPTIONS);
    EditorOpen(ed, DialogId::ConfigOptions);
    const DialogState& f = Nested();
    for (int id : {IDC_MANUAL_GROUP, IDC_MANUAL_YES, IDC_MANUAL_NO}) EXPECT_FALSE(C(f, id).enabled) << id;
    EXPECT_EQ(DialogListOf(f, IDC_FINISHER_PROGRAM_LIST)->count, 0) << "no finisher: the lists stay empty";
}

TEST_F(EditorTest, LengthFieldDigitsFollowTheModelName) {
    struct Case { const char* name; int digits; };
    // Both accepted beginnings appear whole and cut by one character. "9150/9130 Wide" gives 5
    // digits and "9150/9130 Wid" gives 4, so a partial match does not count, and the empty name
    // falls to 4 as well.
    const Case cases[] = {{"9150/9130 Wide Format", 5}, {"9150/9130 Wide", 5}, {"Broadjet9150 X", 5},
                          {"Broadjet915", 4}, {"9150/9130 Wid", 4}, {"", 4}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        model = ModelTable[0];
        model.name = c.name;
        stored.paperSize = 33;
        // 777 is a length no paper row sets by itself. Choosing row 33 by hand would write 1189,
        // so seeing 777 proves that the opening shows the stored length and does not apply the
        // row's own.
        stored.customLength = 777;
        Open(DialogId::Settings);
        EXPECT_EQ(C(Main(), IDC_LENGTH_FIELD).limit, c.digits);
        EXPECT_STREQ(C(Main(), IDC_LENGTH_FIELD).text, "777") << "the stored length is shown";
    }
}

// ---- The number fields -------------------------------------------------------------------

struct FieldCase {
    const char* name;
    std::vector<std::string> steps;
    int32_t DriverSettings::*field;  // nullptr for the int16 fields: see field16
    int16_t DriverSettings::*field16;
    int32_t expected;
    std::string shown;         // the field's text at the end
    const char* warning;       // nullptr: no box
    const char* caption;
};

TEST_F(EditorTest, NumberFieldsAcceptRangesAndWarnOnceOtherwise) {
    // A type step replaces the field's text and then arrives one character at a time, with the
    // rule run after each. That explains the expected values: for 15001 the value 1500 had been
    // accepted when the last digit broke the limit, so 1500 is restored. For 05 the 0 warns and
    // puts 1 back with the caret in front, so the 5 lands before it and gives 51. For 100 the
    // two-character limit swallows the last 0.
    const FieldCase cases[] = {
        {"copies 5", {"type 114 5"}, &DriverSettings::copies, nullptr, 5, "5", nullptr, nullptr},
        {"copies 99", {"type 114 99"}, &DriverSettings::copies, nullptr, 99, "99", nullptr, nullptr},
        {"copies 0 warns and restores", {"type 114 0"}, &DriverSettings::copies, nullptr, 1, "1",
         "Impostare un numero di copie compreso fra 1 e 99.", "Numero di copie"},
        {"copies 100 cannot be typed", {"type 114 100"}, &DriverSettings::copies, nullptr, 10, "10", nullptr, nullptr},
        {"copies not a number", {"type 114 x"}, &DriverSettings::copies, nullptr, 1, "x", nullptr, nullptr},
        {"copies caret at the start after a write-back", {"type 114 05"}, &DriverSettings::copies, nullptr, 51, "51",
         "Impostare un numero di copie compreso fra 1 e 99.", "Numero di copie"},
        {"margin 10 accepted", {"type 1009 10"}, nullptr, &DriverSettings::margin, 10, "10", nullptr, nullptr},
        {"margin 11 warns", {"type 1009 11"}, nullptr, &DriverSettings::margin, 1, "1",
         "Impostare un margine compreso fra 0 e 10.", "Impostare il margine"},
        {"margin 0", {"type 1009 3", "type 1009 0"}, nullptr, &DriverSettings::margin, 0, "0", nullptr, nullptr},
        {"length 2000", {"select 105 32", "type 1012 2000"}, &DriverSettings::customLength, nullptr, 2000, "2000",
         nullptr, nullptr},
        {"length 15000", {"select 105 32", "type 1012 15000"}, &DriverSettings::customLength, nullptr, 15000, "15000",
         nullptr, nullptr},
        {"length above 15000 warns", {"select 105 32", "type 1012 15001"}, &DriverSettings::customLength, nullptr,
         1500, "1500", "Impostare una lunghezza pari o inferiore a 15000.", "Lunghezza del formato personalizzato"},
        {"length 0 changes nothing", {"select 105 32", "type 1012 0"}, &DriverSettings::customLength, nullptr, 1189,
         "0", nullptr, nullptr},
        {"length 6 digits cannot be typed", {"select 105 32", "type 1012 123456"}, &DriverSettings::customLength,
         nullptr, 12345, "12345", nullptr, nullptr},
    };
    for (const FieldCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Play works on module-wide state as well as on the fixture, so both are put back for each
        // case; otherwise one case could pass on what an earlier one left behind.
        ResetAllModuleState();
        stored = DefaultRecord();
        std::vector<std::string> steps = c.steps;
        steps.push_back("ok");
        const DialogRun run = Play(DialogId::Settings, steps);
        EXPECT_EQ(run.error, "");
        EXPECT_EQ(run.endCode, DIALOG_END_OK);
        // Exactly one of the two member pointers is set in each case, because the fields differ in
        // width and one pointer type cannot reach both. A new case must set one of them: with both
        // null this line would dereference a null member pointer.
        const int32_t value = c.field ? stored.*c.field : stored.*c.field16;
        EXPECT_EQ(value, c.expected);
        const int id = c.field == &DriverSettings::copies ? IDC_COPIES_FIELD
                       : c.field16 ? IDC_MARGIN_FIELD : IDC_LENGTH_FIELD;
        EXPECT_EQ(std::string(C(Main(), id).text), c.shown);
        if (c.warning == nullptr) {
            EXPECT_TRUE(run.boxes.empty());
        } else {
            ASSERT_EQ(run.boxes.size(), 1u) << "one warning";
            EXPECT_EQ(run.boxes[0].text, c.warning);
            EXPECT_EQ(run.boxes[0].caption, c.caption);
            EXPECT_EQ(run.boxes[0].flags, BOX_WARNING);
            EXPECT_EQ(run.boxes[0].dialog, DialogId::Settings);
        }
    }
}

TEST_F(EditorTest, RedPenFieldWithARowThatOffersRedPrint) {
    model = EVERYTHING;
    struct Case { const char* name; std::vector<std::string> steps; int32_t pen; bool warns; };
    // The click on 1069 must come first, since the pen field is disabled until red print is on.
    // Typing 256 passes through 2 and 25, both accepted, so 25 is what remains after the warning.
    // A 0 neither warns nor changes the pen, and the three-character limit cuts 1234 to 123.
    const Case cases[] = {
        {"255 accepted", {"click 1069", "type 1072 255"}, 255, false},
        {"256 warns", {"click 1069", "type 1072 256"}, 25, true},
        {"0 changes nothing", {"click 1069", "type 1072 0"}, 1, false},
        {"4 digits cannot be typed", {"click 1069", "type 1072 1234"}, 123, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        stored = DefaultRecord();
        std::vector<std::string> steps = c.steps;
        steps.push_back("ok");
        const DialogRun run = Play(DialogId::Config, steps);
        EXPECT_EQ(run.error, "");
        EXPECT_EQ(stored.redPen, c.pen);
        EXPECT_TRUE(stored.jobFlags & JOB_RED_PRINT);
        ASSERT_EQ(run.boxes.size(), c.warns ? 1u : 0u);
        if (c.warns) {
            EXPECT_EQ(run.boxes[0].text, "Impostare un numero di penna uguale o inferiore a 255.");
            EXPECT_EQ(run.boxes[0].caption, "Numero penna specificato in rosso");
        }
    }
}

TEST_F(EditorTest, WritingAValueBackDoesNotLoopAndWarnsOnce) {
    Open(DialogId::Settings);
    // A real edit field notifies its owner of any change of text, also of one the editor itself
    // writes. The reply to 0 holds one warning and the text 1; if the echo of that 1 were treated
    // as typing, it would set off another round, which is why it must come back with no effects.
    EditorReply r = EditorFieldChanged(ed, DialogId::Settings, IDC_COPIES_FIELD, "0");
    int boxes = 0;
    const char* written = nullptr;
    for (int i = 0; i < r.count; ++i) {
        if (r.effects[i].kind == EffectKind::MessageBox) {
            ++boxes;
            EXPECT_EQ(r.effects[i].value, static_cast<int32_t>(BOX_WARNING));
        }
        if (r.effects[i].kind == EffectKind::SetText) written = r.effects[i].text;
    }
    EXPECT_EQ(boxes, 1);
    ASSERT_NE(written, nullptr);
    EXPECT_STREQ(written, "1");
    // The field's own notification of the text written back is no change.
    r = EditorFieldChanged(ed, DialogId::Settings, IDC_COPIES_FIELD, "1");
    EXPECT_EQ(r.count, 0);
    // A damaged record shows its value without a warning, and its echo does nothing either.
    stored.copies = 0;
    r = Open(DialogId::Settings);
    r = EditorFieldChanged(ed, DialogId::Settings, IDC_COPIES_FIELD, "0");
    EXPECT_EQ(r.count, 0);
}

TEST_F(EditorTest, UpDownsStepTheirSettingWithinTheRange) {
    struct Case { const char* name; std::vector<std::string> steps; int32_t copies; int16_t margin; };
    // At either end of the range a step changes nothing and gives no warning, unlike a typed value
    // out of range. In the case typed then stepped, the arrow starts from the 42 just typed and
    // gives 41, so the up-down must follow the field and not keep its opening position.
    const Case cases[] = {
        {"copies up twice", {"scroll 115 up", "scroll 115 up"}, 3, 0},
        {"copies down at 1 stays", {"scroll 115 down"}, 1, 0},
        {"copies up from 99 stays", {"type 114 99", "scroll 115 up"}, 99, 0},
        {"margin up", {"scroll 1010 up"}, 1, 1},
        {"margin up from 10 stays", {"type 1009 10", "scroll 1010 up"}, 1, 10},
        {"typed then stepped", {"type 114 42", "scroll 115 down"}, 41, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        stored = DefaultRecord();
        std::vector<std::string> steps = c.steps;
        steps.push_back("ok");
        const DialogRun run = Play(DialogId::Settings, steps);
        EXPECT_EQ(run.error, "");
        EXPECT_EQ(stored.copies, c.copies);
        EXPECT_EQ(stored.margin, c.margin);
        EXPECT_EQ(std::string(C(Main(), IDC_COPIES_FIELD).text), std::to_string(c.copies));
        EXPECT_TRUE(run.boxes.empty());
    }
    Open(DialogId::Settings);
    // The call takes the new position, here 5, and not a direction. Where only the direction is
    // known, EditorUpDownStep works the position out first, as the random test does.
    const EditorReply r = EditorUpDownScrolled(ed, DialogId::Settings, IDC_COPIES_UPDOWN, 5);
    bool selected = false;
    for (int i = 0; i < r.count; ++i)
        selected |= r.effects[i].kind == EffectKind::SelectText && r.effects[i].id == IDC_COPIES_FIELD;
    EXPECT_TRUE(selected) << "the field's whole text is selected";
}

// ---- Paper -------------------------------------------------------------------------------

TEST_F(EditorTest, PaperSizeRowsEnableTheLengthFieldForCustomRowsOnly) {
    Open(DialogId::Settings);
    EditorListSelected(ed, DialogId::Settings, IDC_PAPER_SIZE_LIST, 32);  // row 33, "Formato pers. largh. A0 "
    EXPECT_EQ(ed.edit.paperSize, 33);
    EXPECT_EQ(ed.edit.customLength, 1189);
    EXPECT_STREQ(C(Main(), IDC_LENGTH_FIELD).text, "1189");
    EXPECT_TRUE(C(Main(), IDC_LENGTH_FIELD).enabled);
    EXPECT_TRUE(C(Main(), IDC_LENGTH_TEXT).enabled);
    EXPECT_EQ(C(Main(), IDC_LENGTH_FIELD).limit, 5);
    // The length is changed to 2000 so that the next choice can tell two behaviours apart: a fixed
    // sheet leaves 2000 alone, while a custom row replaces it, as row 23 does with 1219 further
    // down.
    EditorFieldChanged(ed, DialogId::Settings, IDC_LENGTH_FIELD, "2000");
    EditorListSelected(ed, DialogId::Settings, IDC_PAPER_SIZE_LIST, 10);  // row 11, A0
    EXPECT_EQ(ed.edit.paperSize, 11);
    EXPECT_EQ(ed.edit.customLength, 2000) << "a sheet of fixed size keeps the length";
    EXPECT_FALSE(C(Main(), IDC_LENGTH_FIELD).enabled);
    EXPECT_FALSE(C(Main(), IDC_LENGTH_TEXT).enabled);
    EditorListSelected(ed, DialogId::Settings, IDC_PAPER_SIZE_LIST, 22);  // row 23, E-arch width
    EXPECT_EQ(ed.edit.customLength, 1219);
    // The list has rows 0 to 40, so 41 is the first index past its end. The choice is ignored and
    // the paper row 23 chosen before it stays.
    EditorListSelected(ed, DialogId::Settings, IDC_PAPER_SIZE_LIST, 41);  // no such row
    EXPECT_EQ(ed.edit.paperSize, 23);
    EditorListSelected(ed, DialogId::Settings, IDC_PAPER_TYPE_LIST, 3);
    EXPECT_EQ(ed.edit.paperType, 3);
}

// ---- The label field -------------------------------------------------------------------------

TEST_F(EditorTest, LabelRuleWhenTheFieldLosesTheFocus) {
    struct Case { const char* name; std::string step; std::string label; bool warns; };
    // The doubled backslashes pass the escape on to the script parser, which makes the byte from
    // it. A refused label leaves OLD in place as a whole; nothing of the new text is kept. Text
    // that is only too long is not refused: typing stops at 64 characters and a paste is cut
    // there.
    const Case cases[] = {
        {"letters, digits, spaces and a slash", "type 1041 Tavola 12/B", "Tavola 12/B", false},
        {"other punctuation", "type 1041 a-b_c.d,e;f!'", "a-b_c.d,e;f!'", false},
        {"byte 0x80", "type 1041 abc\\x80", "OLD", true},
        {"e grave", "type 1041 caff\\xE8", "OLD", true},
        {"a tab", "paste 1041 a\\x09b", "OLD", true},
        {"a double quote", "type 1041 say \"hi\"", "OLD", true},
        {"65 characters: the limit keeps 64", "type 1041 " + std::string(64, 'A') + "B", std::string(64, 'A'), false},
        {"65 pasted: cut to 64", "paste 1041 " + std::string(65, 'C'), std::string(64, 'C'), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::strcpy(label, "OLD");
        stored = DefaultRecord();
        const DriverSettings before = stored;
        // The focus leaves the field, then Annulla moves it once more.
        const DialogRun run = Play(DialogId::Config, {c.step, "focus 114", "cancel"});
        EXPECT_EQ(run.error, "");
        EXPECT_EQ(std::string(label), c.label) << "the label acts at once: Annulla does not undo it";
        EXPECT_TRUE(SameRecord(stored, before));
        ASSERT_EQ(run.boxes.size(), c.warns ? 1u : 0u);
        if (c.warns) {
            EXPECT_EQ(run.boxes[0].text, "Immettere un messaggio utilizzando solo caratteri alfanumerici ASCII.");
            EXPECT_EQ(run.boxes[0].caption, "Etichetta");
            EXPECT_EQ(run.boxes[0].flags, BOX_WARNING);
            EXPECT_STREQ(C(Main(), IDC_LABEL_FIELD).text, "") << "the field is emptied";
        }
    }
}

TEST_F(EditorTest, RejectedLabelWarnsBeforeTheFocusGoesBack) {
    Open(DialogId::Config);
    EditorFieldChanged(ed, DialogId::Config, IDC_LABEL_FIELD, "a\"b");
    const EditorReply r = EditorFocusLost(ed, DialogId::Config, IDC_LABEL_FIELD, "a\"b");
    // The order of the three effects is part of the rule: the field is emptied, then the box is
    // shown, and only after it is the focus sent back, so that the user returns to an empty field
    // once the box is closed.
    ASSERT_EQ(r.count, 3);
    EXPECT_EQ(r.effects[0].kind, EffectKind::SetText);
    EXPECT_STREQ(r.effects[0].text, "");
    EXPECT_EQ(r.effects[1].kind, EffectKind::MessageBox);
    EXPECT_EQ(r.effects[2].kind, EffectKind::Focus);
    EXPECT_EQ(r.effects[2].id, IDC_LABEL_FIELD);
    EXPECT_STREQ(label, "OLD");
    // The echo of the emptied field, then the focus leaving it again: the
    // emptied field is no text of the user's, the label stays.
    EXPECT_EQ(EditorFieldChanged(ed, DialogId::Config, IDC_LABEL_FIELD, "").count, 0);
    EXPECT_EQ(EditorFocusLost(ed, DialogId::Config, IDC_LABEL_FIELD, "").count, 0);
    EXPECT_STREQ(label, "OLD");
    // A field the user empties empties the label.
    EditorFieldChanged(ed, DialogId::Config, IDC_LABEL_FIELD, "x");
    EditorFieldChanged(ed, DialogId::Config, IDC_LABEL_FIELD, "");
    EditorFocusLost(ed, DialogId::Config, IDC_LABEL_FIELD, "");
    EXPECT_STREQ(label, "");
    // DETAILCFG2_ITA has no label field.
    Open(DialogId::Settings);
    EXPECT_EQ(EditorFocusLost(ed, DialogId::Settings, IDC_LABEL_FIELD, "x").count, 0);
}

// ---- Radio buttons ------------------------------------------------------------------------------

TEST_F(EditorTest, FillAndResolutionButtons) {
    struct Case { const char* name; std::vector<std::string> steps; uint16_t device; uint16_t res; };
    const Case cases[] = {
        {"solid fill", {"click 1018"}, 0, JOB_RES_600},
        {"solid then halftone", {"click 1018", "click 1019"}, DEV_HALFTONE_FILL, JOB_RES_600},
        {"400", {"click 1031"}, DEV_HALFTONE_FILL, JOB_RES_400},
        {"300", {"click 1032"}, DEV_HALFTONE_FILL, JOB_RES_300},
        {"200 then 600", {"click 1033", "click 1030"}, DEV_HALFTONE_FILL, JOB_RES_600},
        {"200", {"click 1033"}, DEV_HALFTONE_FILL, JOB_RES_200},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        stored = DefaultRecord();
        // A device bit that no button of the dialog controls is set beforehand, so that a fill
        // button which wrote the whole word, and not just its own bit, would be caught.
        stored.deviceFlags |= DEV_PE_EIGHT_BIT;
        std::vector<std::string> steps = c.steps;
        steps.push_back("ok");
        EXPECT_EQ(Play(DialogId::Settings, steps).error, "");
        EXPECT_EQ(stored.deviceFlags, c.device | DEV_PE_EIGHT_BIT) << "other bits stay";
        EXPECT_EQ(stored.jobFlags, c.res | JOB_LONG_SHEET);
        EXPECT_EQ(copiesShown, 1) << "OK sets CopiesShown";
    }
}

TEST_F(EditorTest, RedPrintButtonsOnARowThatOffersThem) {
    model = EVERYTHING;
    stored.redPen = 17;
    Open(DialogId::Config);
    EXPECT_TRUE(C(Main(), IDC_RED_NO).checked);
    EXPECT_FALSE(C(Main(), IDC_RED_PEN_FIELD).enabled);
    EditorClicked(ed, DialogId::Config, IDC_RED_YES);
    EXPECT_TRUE(ed.edit.jobFlags & JOB_RED_PRINT);
    EXPECT_TRUE(C(Main(), IDC_RED_YES).checked);
    EXPECT_FALSE(C(Main(), IDC_RED_NO).checked);
    EXPECT_TRUE(C(Main(), IDC_RED_PEN_FIELD).enabled);
    EXPECT_TRUE(C(Main(), IDC_RED_PEN_TEXT).enabled);
    EXPECT_EQ(C(Main(), IDC_RED_PEN_FIELD).limit, 3);
    EXPECT_STREQ(C(Main(), IDC_RED_PEN_FIELD).text, "17");
    EditorClicked(ed, DialogId::Config, IDC_RED_NO);
    EXPECT_FALSE(ed.edit.jobFlags & JOB_RED_PRINT);
    EXPECT_FALSE(C(Main(), IDC_RED_PEN_FIELD).enabled);
    EXPECT_FALSE(C(Main(), IDC_RED_PEN_TEXT).enabled);
    // A stored red print opens with the field enabled.
    stored.jobFlags |= JOB_RED_PRINT;
    Open(DialogId::Config);
    EXPECT_TRUE(C(Main(), IDC_RED_YES).checked);
    EXPECT_TRUE(C(Main(), IDC_RED_PEN_FIELD).enabled);
    // Model 0: the group is disabled and clicks do nothing.
    model = ModelTable[0];
    // The red print bit is cleared before the last opening. Left set from the part above, it would
    // make the final expectation fail although the click itself had done nothing.
    stored.jobFlags = static_cast<uint16_t>(stored.jobFlags & ~JOB_RED_PRINT);
    Open(DialogId::Config);
    EXPECT_EQ(EditorClicked(ed, DialogId::Config, IDC_RED_YES).count, 0);
    EXPECT_FALSE(ed.edit.jobFlags & JOB_RED_PRINT);
}

TEST_F(EditorTest, OutputLanguageButtonsOnARowThatOffersNtrx) {
    struct Case { const char* name; const ModelInfo* m; uint16_t res; uint16_t ntrxRes; bool enables600; };
    // NTRX+MMR is expected to leave only 400 and 200, so 600 and 300 turn into 400 while the other
    // two stay. Going back to RTL/GL2 does not bring the old value back: after 600, NTRX and RTL
    // the resolution is still 400.
    const Case cases[] = {
        {"600 becomes 400", &EVERYTHING, JOB_RES_600, JOB_RES_400, true},
        {"300 becomes 400", &EVERYTHING, JOB_RES_300, JOB_RES_400, true},
        {"200 stays", &EVERYTHING, JOB_RES_200, JOB_RES_200, true},
        {"400 stays", &EVERYTHING, JOB_RES_400, JOB_RES_400, true},
        {"no 600 offered: RTL/GL2 leaves 600 disabled", &NO_600, JOB_RES_300, JOB_RES_400, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        model = *c.m;
        stored = DefaultRecord();
        stored.jobFlags = c.res;
        stored.paperType = 2;
        Open(DialogId::Settings);
        EditorClicked(ed, DialogId::Settings, IDC_LANGUAGE_NTRX);
        // This is a reference into the editor, so the expectations after each later click see the
        // new state. A copy would keep showing the state after the NTRX click.
        const DialogState& d = Main();
        EXPECT_TRUE(ed.edit.jobFlags & JOB_NTRX);
        EXPECT_EQ(ed.edit.jobFlags & JOB_RES_MASK, c.ntrxRes);
        EXPECT_TRUE(C(d, IDC_LANGUAGE_NTRX).checked);
        EXPECT_FALSE(C(d, IDC_LANGUAGE_RTL).checked);
        EXPECT_FALSE(C(d, IDC_RES_600).enabled);
        EXPECT_FALSE(C(d, IDC_RES_300).enabled);
        EXPECT_EQ(C(d, IDC_RES_400).checked, c.ntrxRes == JOB_RES_400);
        EXPECT_EQ(DialogListOf(d, IDC_PAPER_TYPE_LIST)->count, 0) << "no paper type has a NTRX+MMR text";
        EXPECT_EQ(DialogListOf(d, IDC_PAPER_TYPE_LIST)->selected, -1);
        EXPECT_EQ(EditorClicked(ed, DialogId::Settings, IDC_RES_600).count, 0) << "600 is disabled";

        EditorClicked(ed, DialogId::Settings, IDC_LANGUAGE_RTL);
        EXPECT_FALSE(ed.edit.jobFlags & JOB_NTRX);
        EXPECT_EQ(C(d, IDC_RES_600).enabled, c.enables600);
        EXPECT_TRUE(C(d, IDC_RES_300).enabled);
        EXPECT_EQ(ed.edit.jobFlags & JOB_RES_MASK, c.ntrxRes) << "the resolution stays";
        // The empty NTRX list selected nothing, yet paper type 2 is selected again once the list
        // is filled, so the choice lives in the edited record and does not depend on what the list
        // shows.
        EXPECT_EQ(DialogListOf(d, IDC_PAPER_TYPE_LIST)->count, 4);
        EXPECT_EQ(DialogListOf(d, IDC_PAPER_TYPE_LIST)->selected, 2);
    }
}

TEST_F(EditorTest, Model0OkClearsAStoredNtrxAndAnnullaKeepsIt) {
    struct Case { const char* name; const char* step; uint16_t jobFlags; int end; };
    const Case cases[] = {
        {"OK", "ok", JOB_RES_400 | JOB_LONG_SHEET, DIALOG_END_OK},
        {"Annulla", "cancel", JOB_NTRX | JOB_RES_600 | JOB_LONG_SHEET, DIALOG_END_CANCEL},
    };
    for (DialogId dialog : {DialogId::Settings, DialogId::Config}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(DialogResourceName(dialog)) + " " + c.name);
            stored = DefaultRecord();
            stored.jobFlags = JOB_NTRX | JOB_RES_600 | JOB_LONG_SHEET;
            // The fixture sets this only once per test. Without the reset, the 1 written by an OK
            // case would still be there when an Annulla case looks for -1.
            copiesShown = -1;
            const DialogRun run = Play(dialog, {c.step});
            EXPECT_EQ(run.endCode, c.end);
            EXPECT_EQ(stored.jobFlags, c.jobFlags);
            EXPECT_EQ(copiesShown, c.end == DIALOG_END_OK ? 1 : -1);
        }
    }
}

// The paper-type list is filled before model 0 drops a stored JOB_NTRX:
// it shows the NTRX+MMR texts, of which there are none, and OK keeps the
// stored paper type.
TEST_F(EditorTest, StoredNtrxOnModel0FillsThePaperTypesBeforeTheLanguageIsDropped) {
    stored.jobFlags = JOB_NTRX | JOB_RES_400;
    stored.paperType = 3;
    Open(DialogId::Settings);
    EXPECT_FALSE(ed.edit.jobFlags & JOB_NTRX);
    EXPECT_EQ(DialogListOf(Main(), IDC_PAPER_TYPE_LIST)->count, 0);
    EditorClicked(ed, DialogId::Settings, IDC_OK);
    EXPECT_EQ(stored.paperType, 3);
    EXPECT_EQ(stored.jobFlags, JOB_RES_400);
    // The next opening, from the RTL/GL2 record, lists the four paper types.
    Open(DialogId::Settings);
    EXPECT_EQ(DialogListOf(Main(), IDC_PAPER_TYPE_LIST)->count, 4);
    EXPECT_EQ(DialogListOf(Main(), IDC_PAPER_TYPE_LIST)->selected, 3);
}

TEST_F(EditorTest, AnnullaLeavesTheStoredRecordAlone) {
    // No control shows this byte. With a value other than 0 in it, the comparisons below also
    // prove that OK carries over the parts of the record the dialog knows nothing about.
    stored.reservedByte = 0xA5;
    const DriverSettings before = stored;
    const DialogRun run = Play(DialogId::Config, {"type 114 7", "click 1018", "select 105 32", "type 1012 3000",
                                                  "click 1033", "type 1009 4", "cancel"});
    EXPECT_EQ(run.endCode, DIALOG_END_CANCEL);
    EXPECT_TRUE(SameRecord(stored, before));
    // Annulla protects the stored record only: the editor's working copy keeps its changes until
    // the next Init. A caller must therefore not take ed.edit for the settings in use after a
    // cancelled dialog.
    EXPECT_EQ(ed.edit.copies, 7) << "the edits were made, then dropped";
    // The same edits confirmed: every byte but those fields stays.
    const DialogRun ok = Play(DialogId::Config, {"type 114 7", "click 1018", "select 105 32", "type 1012 3000",
                                                 "click 1033", "type 1009 4", "ok"});
    EXPECT_EQ(ok.endCode, DIALOG_END_OK);
    // Starting from the stored record and changing just the edited fields means that any other
    // difference fails. Device flags become 0 since the halftone bit was the only one set, and the
    // length is 3000, not the 1189 written by the choice of row 33, because it was typed
    // afterwards.
    DriverSettings expected = before;
    expected.copies = 7;
    expected.deviceFlags = 0;
    expected.paperSize = 33;
    expected.customLength = 3000;
    expected.jobFlags = JOB_RES_200 | JOB_LONG_SHEET;
    expected.margin = 4;
    EXPECT_TRUE(SameRecord(stored, expected));
}

// ---- The finisher dialog ------------------------------------------------------------------------

TEST_F(EditorTest, FinisherDialogBypassRuleAndItsOk) {
    // The choices pass through three levels. The finisher dialog keeps them to itself until its OK
    // copies them to ed.edit, and the main dialog's OK copies ed.edit to `stored`. The
    // expectations below stop at each level in turn: program 1 is chosen while ed.edit still holds
    // 0, then ed.edit has 1 while `stored` still holds 0.
    stored.finisherProgram = 0;  // "Bypass piegat. "
    Open(DialogId::Settings);
    const EditorReply r = EditorClicked(ed, DialogId::Settings, IDC_OPTIONS);
    ASSERT_EQ(r.count, 1);
    EXPECT_EQ(r.effects[0].kind, EffectKind::OpenDialog);
    EXPECT_EQ(r.effects[0].dialog, DialogId::SettingsOptions);
    EXPECT_TRUE(EditorOpen(ed, DialogId::SettingsOptions).handled);
    EXPECT_EQ(EditorTopDialog(ed), DialogId::SettingsOptions);
    const DialogState& f = Nested();
    EXPECT_EQ(DialogListOf(f, IDC_FINISHER_PROGRAM_LIST)->count, 21);
    EXPECT_STREQ(DialogListOf(f, IDC_FINISHER_PROGRAM_LIST)->rows[0], "Bypass piegat. ");
    EXPECT_EQ(DialogListOf(f, IDC_FINISHER_MARGIN_LIST)->count, 2);
    EXPECT_EQ(DialogListOf(f, IDC_OUTPUT_BIN_LIST)->count, 15);
    EXPECT_STREQ(DialogListOf(f, IDC_OUTPUT_BIN_LIST)->rows[14], "Scomparto 13 ");
    for (int id : {IDC_FINISHER_MARGIN_TEXT, IDC_FINISHER_MARGIN_LIST, IDC_OUTPUT_BIN_TEXT, IDC_OUTPUT_BIN_LIST})
        EXPECT_FALSE(C(f, id).enabled) << "bypass disables " << id;
    EXPECT_TRUE(C(f, IDC_MANUAL_NO).checked);

    EditorListSelected(ed, DialogId::SettingsOptions, IDC_FINISHER_PROGRAM_LIST, 1);  // "Programma 1    "
    for (int id : {IDC_FINISHER_MARGIN_TEXT, IDC_FINISHER_MARGIN_LIST, IDC_OUTPUT_BIN_TEXT, IDC_OUTPUT_BIN_LIST})
        EXPECT_TRUE(C(f, id).enabled) << "a program enables " << id;
    EditorListSelected(ed, DialogId::SettingsOptions, IDC_FINISHER_MARGIN_LIST, 1);
    EditorListSelected(ed, DialogId::SettingsOptions, IDC_OUTPUT_BIN_LIST, 5);
    EditorClicked(ed, DialogId::SettingsOptions, IDC_MANUAL_YES);
    EXPECT_EQ(ed.edit.finisherProgram, 0) << "EditSettings changes only on the finisher dialog's OK";
    EditorClicked(ed, DialogId::SettingsOptions, IDC_OK);
    EXPECT_EQ(EditorTopDialog(ed), DialogId::Settings);
    EXPECT_EQ(ed.edit.finisherProgram, 1);
    EXPECT_EQ(ed.edit.finisherMargin, 1);
    EXPECT_EQ(ed.edit.outputBin, 5);
    EXPECT_TRUE(ed.edit.jobFlags & JOB_MANUAL_OUTPUT);
    EXPECT_EQ(stored.finisherProgram, 0) << "DriverSettings changes only on the main dialog's OK";
}

TEST_F(EditorTest, FinisherChoicesReachTheRecordOnlyThroughBothOks) {
    struct Case { const char* name; const char* finisherEnd; const char* mainEnd; bool changed; };
    const Case cases[] = {
        {"finisher OK, main OK", "ok", "ok", true},
        {"finisher OK, main Annulla", "ok", "cancel", false},
        {"finisher Annulla, main OK", "cancel", "ok", false},
    };
    for (DialogId dialog : {DialogId::Settings, DialogId::Config}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(DialogResourceName(dialog)) + ": " + c.name);
            stored = DefaultRecord();
            const DriverSettings before = stored;
            // The three lists and the manual button are all set away from their defaults before
            // the two dialogs end, so a single field that slipped past either OK would show in the
            // comparison of the records.
            const DialogRun run = Play(dialog, {"open 1076", "select 1096 7", "select 1094 1", "select 1095 14",
                                                "click 1114", c.finisherEnd, c.mainEnd});
            EXPECT_EQ(run.error, "");
            DriverSettings expected = before;
            if (c.changed) {
                expected.finisherProgram = 7;
                expected.finisherMargin = 1;
                expected.outputBin = 14;
                expected.jobFlags |= JOB_MANUAL_OUTPUT;
            }
            EXPECT_TRUE(SameRecord(stored, expected));
            EXPECT_EQ(Nested().dialog,
                      dialog == DialogId::Settings ? DialogId::SettingsOptions : DialogId::ConfigOptions);
        }
    }
}

// The session the Show functions start works on the driver's own state.
TEST_F(EditorTest, DriverSessionEditsTheModuleWideSettings) {
    DriverSettings record = DefaultRecord();
    record.copies = 5;
    UseSettings(record);
    std::strcpy(gJobLabel, "Foglio");
    gPlot.copiesShown = 1;
    // Used in place of Init: the session is bound to gSettings, gJobLabel and gPlot.copiesShown,
    // not to the fixture's members, so these must be filled before it begins and `stored` plays no
    // part here.
    BeginDriverDialogSession(ed);
    EditorOpen(ed, DialogId::Config);
    EXPECT_STREQ(C(Main(), IDC_COPIES_FIELD).text, "5");
    EXPECT_STREQ(C(Main(), IDC_LABEL_FIELD).text, "Foglio");
    EditorClicked(ed, DialogId::Config, IDC_VERSION);
    const EditorReply version = EditorOpen(ed, DialogId::Version);
    ASSERT_EQ(version.count, 1);
    EXPECT_STREQ(version.effects[0].text, "Tarvo 9150/9130 Wide Format [Ver. 3.0.0] ADI 4.3 ");
    EditorClicked(ed, DialogId::Version, IDC_OK);
    EditorFieldChanged(ed, DialogId::Config, IDC_COPIES_FIELD, "8");
    EditorFieldChanged(ed, DialogId::Config, IDC_LABEL_FIELD, "Foglio 2");
    EditorFocusLost(ed, DialogId::Config, IDC_LABEL_FIELD, "Foglio 2");
    // The new label is in place before OK, when the field loses the focus, while the copies typed
    // before it still wait: gSettings keeps 5 until the click on OK turns both it and the shown
    // copies to 8.
    EXPECT_STREQ(gJobLabel, "Foglio 2");
    EXPECT_EQ(gSettings.copies, 5);
    EditorClicked(ed, DialogId::Config, IDC_OK);
    EXPECT_EQ(gSettings.copies, 8);
    EXPECT_EQ(gPlot.copiesShown, 8);
}

// ---- The version box ------------------------------------------------------------------------------

TEST_F(EditorTest, VersionBoxShowsTheNameLine) {
    Open(DialogId::Config);
    EditorClicked(ed, DialogId::Config, IDC_VERSION);
    const EditorReply r = EditorOpen(ed, DialogId::Version);
    ASSERT_EQ(r.count, 1);
    EXPECT_EQ(r.effects[0].kind, EffectKind::SetText);
    EXPECT_EQ(r.effects[0].id, IDC_VERSION_NAME);
    EXPECT_STREQ(r.effects[0].text, NAME_LINE);
    const EditorReply end = EditorClicked(ed, DialogId::Version, IDC_CANCEL);  // Esc
    ASSERT_EQ(end.count, 1);
    EXPECT_EQ(end.effects[0].kind, EffectKind::EndDialog);
    // The box has nothing to cancel, so Esc ends it with the same code as OK and the editor
    // returns to the dialog underneath.
    EXPECT_EQ(end.effects[0].value, DIALOG_END_OK);
    EXPECT_EQ(EditorTopDialog(ed), DialogId::Config);
}

// ---- The image correction dialog -------------------------------------------------------------------

TEST_F(EditorTest, BrightnessStepsFromTheDefaultCurve) {
    struct Case { const char* name; std::vector<std::string> steps; std::vector<int> tone; };
    const std::vector<int> def = {0, 123, 187, 228, 255};
    // A Gamma step adds 4, 5 and 4 to the three inner levels: six steps make 123, 187, 228 into
    // 147, 217, 252, and a seventh would need 256, so it is dropped whole and no level is clipped.
    // Saturazione down adds 2, 1, 0, -1, -2, and Tinta moves all five by 1. A step that would take
    // an end level out of 0..255 likewise changes nothing.
    const Case cases[] = {
        {"Tinta up: T4 is 255", {"scroll 3019 up"}, def},
        {"Tinta down: T0 is 0", {"scroll 3019 down"}, def},
        {"Saturazione up: T4 is 255", {"scroll 3017 up"}, def},
        {"Saturazione down", {"scroll 3017 down"}, {2, 124, 187, 227, 253}},
        {"Gamma up", {"scroll 3021 up"}, {0, 127, 192, 232, 255}},
        {"Gamma down", {"scroll 3021 down"}, {0, 119, 182, 224, 255}},
        {"Saturazione down, Tinta up", {"scroll 3017 down", "scroll 3019 up"}, {3, 125, 188, 228, 254}},
        {"Saturazione down, up", {"scroll 3017 down", "scroll 3017 up"}, def},
        {"seven Gamma up: the seventh would make T3 256",
         {"scroll 3021 up", "scroll 3021 up", "scroll 3021 up", "scroll 3021 up", "scroll 3021 up", "scroll 3021 up",
          "scroll 3021 up"},
         {0, 147, 217, 252, 255}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> steps = {"open 3030"};
        steps.insert(steps.end(), c.steps.begin(), c.steps.end());
        steps.push_back("ok");
        // Two confirmations are needed: the first ends the image correction dialog and the second
        // the main one. Only after the second does the curve appear in `stored`.
        steps.push_back("ok");
        stored = DefaultRecord();
        const DialogRun run = Play(DialogId::Settings, steps);
        EXPECT_EQ(run.error, "");
        EXPECT_EQ(Tone(ed), c.tone);
        EXPECT_EQ(std::vector<int>(stored.toneCurve.begin(), stored.toneCurve.end()), c.tone);
    }
}

TEST_F(EditorTest, GammaDownStopsBeforeALevelTurnsNegative) {
    std::vector<std::string> steps = {"open 3030"};
    // Forty steps run past the thirty that still act, so the last ten also show that a refused
    // step changes nothing. The other levels agree with thirty steps: 187 - 30 x 5 = 37 and 228 -
    // 30 x 4 = 108.
    for (int i = 0; i < 40; ++i) steps.push_back("scroll 3021 down");
    const DialogRun run = Play(DialogId::Settings, steps);
    EXPECT_EQ(run.error, "");
    // 30 steps bring T1 to 3; the 31st (condition T0 < T1 still holds) would make it -1.
    EXPECT_EQ(Tone(ed), (std::vector<int>{0, 3, 37, 108, 255}));
}

TEST_F(EditorTest, ImageCorrectionOkRebuildsTheToneLutAtOnce) {
    const DialogRun run = Play(DialogId::Config, {"open 3030", "scroll 3021 up", "ok", "cancel"});
    EXPECT_EQ(run.endCode, DIALOG_END_CANCEL);
    EXPECT_EQ(std::vector<int>(stored.toneCurve.begin(), stored.toneCurve.end()),
              (std::vector<int>{0, 123, 187, 228, 255}))
        << "Annulla drops the edited curve from the record";
    const int edited[5] = {0, 127, 192, 232, 255};
    // The table must be copied first, since RebuildToneLut writes the expected values into the
    // same global. Comparing the two shows that the dialog's OK had already built the table of the
    // edited curve, and that Annulla on the main dialog did not put the former table back.
    const std::array<uint8_t, TONE_LUT_SIZE> seen = gToneLut;
    RebuildToneLut(edited);
    EXPECT_EQ(seen, gToneLut) << "but the ToneLut shows it";
    EXPECT_EQ(ed.edit.toneCurve, (std::array<uint8_t, 5>{0, 127, 192, 232, 255}));
}

TEST_F(EditorTest, ImageCorrectionOpeningRebuildsTheToneLutAndIgnoresEsc) {
    // These levels give a table in which each entry equals its own index, so the result can be
    // checked without building a second table. They also differ from the default curve, so a table
    // that was not rebuilt at the opening would fail.
    stored.toneCurve = {0, 64, 128, 192, 255};
    Open(DialogId::Settings);
    EditorClicked(ed, DialogId::Settings, IDC_IMAGE_CORRECTION);
    EditorOpen(ed, DialogId::ImageCorrection);
    for (int i = 0; i < TONE_LUT_SIZE; ++i) ASSERT_EQ(gToneLut[i], i) << "the identity curve, entry " << i;
    EXPECT_EQ(EditorClicked(ed, DialogId::ImageCorrection, IDC_CANCEL).count, 0) << "Esc does nothing";
    EXPECT_EQ(EditorTopDialog(ed), DialogId::ImageCorrection);
}

TEST_F(EditorTest, PresetValueYesAndNo) {
    struct Case { const char* name; const char* answer; std::vector<int> tone; };
    const Case cases[] = {
        {"Yes", "answer yes", {0, 123, 187, 228, 255}},
        {"No", "answer no", {10, 60, 120, 180, 240}},
        {"not answered: No", "scroll 3019 down", {9, 59, 119, 179, 239}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ResetAllModuleState();
        stored = DefaultRecord();
        stored.toneCurve = {10, 60, 120, 180, 240};
        const DialogRun run = Play(DialogId::Settings, {"open 3030", "click 3010", c.answer});
        EXPECT_EQ(run.error, "");
        ASSERT_EQ(run.boxes.size(), 1u);
        EXPECT_EQ(run.boxes[0].text, "Ripristinare il valore iniziale?");
        EXPECT_EQ(run.boxes[0].caption, "Correzione immagine");
        EXPECT_EQ(run.boxes[0].flags, BOX_QUESTION);
        // The flags are compared with the number as well as with the constant, so an unintended
        // change to BOX_QUESTION itself does not pass unnoticed.
        EXPECT_EQ(run.boxes[0].flags, 0x10024u);
        EXPECT_EQ(run.boxes[0].dialog, DialogId::ImageCorrection);
        EXPECT_EQ(Tone(ed), c.tone);
    }
    // Yes writes the levels into EditSettings at once, while the dialog is open.
    stored.toneCurve = {10, 60, 120, 180, 240};
    Open(DialogId::Settings);
    EditorClicked(ed, DialogId::Settings, IDC_IMAGE_CORRECTION);
    EditorOpen(ed, DialogId::ImageCorrection);
    EditorClicked(ed, DialogId::ImageCorrection, IDC_CURVE_DEFAULT);
    // While the question waits for its answer the dialog's own buttons must do nothing; otherwise
    // OK could end the dialog and the answer would arrive for a dialog that is gone.
    EXPECT_EQ(EditorClicked(ed, DialogId::ImageCorrection, IDC_CURVE_OK).count, 0) << "the question is open";
    EditorAnswer(ed, DialogId::ImageCorrection, true);
    EXPECT_EQ(ed.edit.toneCurve, (std::array<uint8_t, 5>{0, 123, 187, 228, 255}));
    const std::array<uint8_t, TONE_LUT_SIZE> seen = gToneLut;
    const int def[5] = {0, 123, 187, 228, 255};
    RebuildToneLut(def);
    EXPECT_EQ(seen, gToneLut);
    EXPECT_EQ(EditorAnswer(ed, DialogId::ImageCorrection, true).count, 0) << "no question open";
}

// ---- The curve control ---------------------------------------------------------------------------

class CurveTest : public EditorTest {
protected:
    // The image correction dialog open on `tone`, painted at 100 x 100.
    void OpenCurve(std::array<uint8_t, 5> tone, bool paint = true) {
        stored.toneCurve = tone;
        Open(DialogId::Settings);
        EditorClicked(ed, DialogId::Settings, IDC_IMAGE_CORRECTION);
        EditorOpen(ed, DialogId::ImageCorrection);
        // Painting is what gives the curve its size and the points their pixel positions. A test
        // that leaves it out finds height 0 and all points at 0,0.
        if (paint) EditorCurvePainted(ed, 100, 100);
    }
    // Grabs point k, moves to `row`, lets go; the dialog handles WM_USER and repaints.
    void Drag(int k, int row) {
        const CurvePoint p = ed.curve.points[k];
        const EditorReply down = EditorCurveButtonDown(ed, static_cast<uint16_t>(p.x), static_cast<uint16_t>(p.y));
        ASSERT_TRUE(ed.curve.dragging);
        ASSERT_EQ(ed.curve.selectedPoint, k);
        ASSERT_EQ(down.count, 2);
        EXPECT_EQ(down.effects[0].kind, EffectKind::CaptureMouse);
        const EditorReply move = EditorCurveMouseMove(ed, static_cast<uint16_t>(row), 100);
        EXPECT_TRUE(move.handled);
        ASSERT_GE(move.count, 1);
        EXPECT_EQ(move.effects[move.count - 1].kind, EffectKind::NotifyDialog);
        // Moving the mouse shifts only the point. The level changes when the dialog handles the
        // notification, and the repaint after it places the points from the levels again, so a
        // drag driven by hand has to keep this order.
        EditorCurveUser(ed);
        EditorCurvePainted(ed, 100, 100);
        EXPECT_TRUE(EditorCurveButtonUp(ed).handled);
        EXPECT_FALSE(ed.curve.dragging);
    }
};

TEST_F(CurveTest, PaintPlacesThePointsByTheirLevels) {
    OpenCurve({0, 123, 187, 228, 255});
    // Points are spread evenly across the width, and y runs downwards from level 0 at the bottom.
    // At height 100, level 123 stands 123 x 100 / 255 = 48 pixels up, cut to a whole number, which
    // gives y 52; 187 gives 73 and y 27.
    const int xs[5] = {0, 25, 50, 75, 100}, ys[5] = {100, 52, 27, 11, 0};
    for (int k = 0; k < 5; ++k) {
        EXPECT_EQ(ed.curve.points[k].x, xs[k]) << "point " << k;
        EXPECT_EQ(ed.curve.points[k].y, ys[k]) << "point " << k;
    }
    CurvePoint line[CURVE_SAMPLES];
    EditorCurvePolyline(ed, line);
    EXPECT_EQ(line[0].x, 0);
    EXPECT_EQ(line[0].y, 100);
    EXPECT_EQ(line[255].x, 100);
    EXPECT_EQ(line[255].y, 0);
    for (int i = 1; i < CURVE_SAMPLES; ++i) EXPECT_GE(line[i].x, line[i - 1].x) << "sample " << i;
}

TEST_F(CurveTest, DragsAreClampedByTheNeighboursAndTheEdges) {
    struct Case { const char* name; int point, row; int y; int level; };
    // Default curve at 100 x 100: points at y 100, 52, 27, 11, 0.
    const Case cases[] = {
        {"point 2 to the top stops 4 below point 3", 2, 0, 15, 216},
        {"point 2 to the bottom stops 4 above point 1", 2, 99, 48, 132},
        {"point 2 free", 2, 40, 40, 153},
        {"point 0 below the control: the bottom edge", 0, 200, 100, 0},
        {"point 0 up to point 1 stops 4 below it", 0, 10, 56, 112},
        {"point 4 above the control: the top edge", 4, -5, 0, 255},
        {"point 4 down to point 3 stops 4 above it", 4, 50, 7, 237},
        {"point 1 free", 1, 90, 90, 25},
        {"point 1 down to point 0 stops 4 above it", 1, 99, 96, 10},
        {"point 3 above the control stops 4 below point 4", 3, -1, 4, 244},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The curve is opened again for each case, because a drag moves a neighbour of the next
        // case's point and would shift the limits listed above.
        OpenCurve({0, 123, 187, 228, 255});
        const CurvePoint p = ed.curve.points[c.point];
        EditorCurveButtonDown(ed, static_cast<uint16_t>(p.x), static_cast<uint16_t>(p.y));
        // Rows arrive as unsigned 16-bit values, so -5 is passed as 65531. The expected stop at
        // the top edge requires the editor to read the row as signed; taken as it stands it would
        // be far below the control.
        EditorCurveMouseMove(ed, static_cast<uint16_t>(c.row), 100);
        EXPECT_EQ(ed.curve.points[c.point].y, c.y);
        EXPECT_EQ(ed.curve.points[c.point].x, p.x) << "x never changes";
        EditorCurveUser(ed);
        EXPECT_EQ(ed.toneValues[c.point], c.level);
        EditorCurveButtonUp(ed);
    }
}

TEST_F(CurveTest, DraggedLevelsStayInsideTheByteRange) {
    // Point 1 on the bottom edge: point 0 is held 4 pixels below it, under the control.
    OpenCurve({0, 1, 128, 254, 255});
    // Level 1 lies on y 100 together with level 0, so the 4-pixel distance pushes point 0 to y
    // 104, which works out to about -10. The level must be held at 0. In the same way point 4 ends
    // at y -3, which works out to about 262 and must be held at 255.
    Drag(0, 0);
    EXPECT_EQ(ed.toneValues[0], 0);
    // Point 3 one pixel from the top: point 4 is held 4 pixels above it, over the control.
    Drag(4, 0);
    EXPECT_EQ(ed.toneValues[4], 255);
    EditorClicked(ed, DialogId::ImageCorrection, IDC_CURVE_OK);
    // The curve is stored as bytes, where -10 would wrap round to 246. Level 1 also has to come
    // back as 1 although its pixel at y 100 reads as 0, which shows that only the dragged point is
    // converted from its pixel.
    EXPECT_EQ(ed.edit.toneCurve, (std::array<uint8_t, 5>{0, 1, 128, 254, 255}));
}

TEST_F(CurveTest, ADragBeforeAnyPaintChangesNoLevel) {
    OpenCurve({0, 123, 187, 228, 255}, false);
    ASSERT_EQ(ed.curve.height, 0);
    // Every point sits at 0,0 before the first paint.
    EditorCurveButtonDown(ed, 0, 0);
    ASSERT_TRUE(ed.curve.dragging);
    EditorCurveMouseMove(ed, 50, 100);
    // With height 0 there is no scale by which a pixel could become a level, so the notification
    // is taken as handled but leaves the levels and produces no effects.
    const EditorReply r = EditorCurveUser(ed);
    EXPECT_TRUE(r.handled);
    EXPECT_EQ(r.count, 0);
    EXPECT_EQ(Tone(ed), (std::vector<int>{0, 123, 187, 228, 255}));
}

TEST_F(CurveTest, AClickAwayFromThePointsEndsTheDrag) {
    OpenCurve({0, 123, 187, 228, 255});
    EXPECT_TRUE(EditorCurveButtonDown(ed, 50, 90).handled) << "the button's own click never runs";
    EXPECT_FALSE(ed.curve.dragging);
    EXPECT_EQ(ed.curve.selectedPoint, -1);
    EXPECT_FALSE(EditorCurveMouseMove(ed, 10, 100).handled) << "a move without a drag goes to the button";
    EXPECT_FALSE(EditorCurveButtonUp(ed).handled);

    // Point 2 stands at 50,27, so this click misses it by a pixel each way and still grabs it. The
    // next click lands far from all five points and has to undo the grab, giving back the mouse
    // and the arrow cursor.
    EditorCurveButtonDown(ed, 51, 28);  // point 2, one pixel off
    ASSERT_TRUE(ed.curve.dragging);
    const EditorReply away = EditorCurveButtonDown(ed, 10, 10);
    EXPECT_FALSE(ed.curve.dragging);
    ASSERT_EQ(away.count, 2);
    EXPECT_EQ(away.effects[0].kind, EffectKind::CaptureMouse);
    EXPECT_EQ(away.effects[0].value, 0);
    EXPECT_EQ(away.effects[1].value, CURSOR_ARROW);
    // Nothing was moved, so nothing may be converted. A trip through the pixels is not exact:
    // level 123 stands at y 52, which reads back as 48 x 255 / 100 = 122.
    EditorCurveUser(ed);
    EXPECT_EQ(Tone(ed), (std::vector<int>{0, 123, 187, 228, 255}));
}

TEST_F(CurveTest, ReopeningClearsTheEditedMark) {
    OpenCurve({0, 123, 187, 228, 255});
    Drag(2, 40);
    EditorClicked(ed, DialogId::ImageCorrection, IDC_CURVE_OK);
    // Row 40 gives (100 - 40) x 255 / 100 = 153, the level that the reopened dialog has to start
    // from.
    EXPECT_EQ(ed.edit.toneCurve[2], 153);
    EditorClicked(ed, DialogId::Settings, IDC_IMAGE_CORRECTION);
    EditorOpen(ed, DialogId::ImageCorrection);
    EXPECT_FALSE(ed.curve.curveEdited);
    EXPECT_EQ(EditorCurveUser(ed).count, 0) << "WM_USER without a drag changes nothing";
    EXPECT_EQ(ed.toneValues[2], 153);
}

// ---- Any order of events ---------------------------------------------------------------

// Seeded random events of every kind, to every dialog, from a valid record:
// no reply overflows, and whatever happens the edited record stays inside
// the ranges the dialogs give and the levels inside 0..255.
TEST_F(EditorTest, RandomEventsKeepTheRecordInItsRanges) {
    const int fields[] = {IDC_COPIES_FIELD, IDC_MARGIN_FIELD, IDC_LENGTH_FIELD, IDC_RED_PEN_FIELD, IDC_LABEL_FIELD};
    const int lists[] = {IDC_PAPER_SIZE_LIST, IDC_PAPER_TYPE_LIST, IDC_FINISHER_PROGRAM_LIST, IDC_FINISHER_MARGIN_LIST,
                         IDC_OUTPUT_BIN_LIST};
    const int buttons[] = {IDC_FILL_SOLID, IDC_FILL_HALFTONE, IDC_RES_600, IDC_RES_400, IDC_RES_300, IDC_RES_200,
                           IDC_RED_YES, IDC_RED_NO, IDC_LANGUAGE_RTL, IDC_LANGUAGE_NTRX, IDC_VERSION, IDC_OPTIONS,
                           IDC_IMAGE_CORRECTION, IDC_MANUAL_YES, IDC_MANUAL_NO, IDC_CURVE_DEFAULT, IDC_CURVE_OK,
                           IDC_OK, IDC_CANCEL};
    const int scrolls[] = {IDC_SATURATION_SCROLL, IDC_TINT_SCROLL, IDC_GAMMA_SCROLL};
    const char* texts[] = {"", "0", "1", "7", "10", "11", "99", "100", "255", "256", "15000", "15001", "x", "1a",
                           "4294967296", "a\"b", "\x80", "Tavola 1"};
    // The fixed seed makes each run produce the same events, so a failure can be repeated. The
    // generator relies on unsigned wrap-around, and the shift drops its lowest bits, which repeat
    // after short periods. next(n) answers 0 to n - 1.
    uint32_t seed = 12345;
    auto next = [&seed](uint32_t n) {
        seed = seed * 1103515245u + 12345u;
        return (seed >> 8) % n;
    };
    for (const ModelInfo* m : {&ModelTable[0], &EVERYTHING, &NO_600}) {
        model = *m;
        for (int session = 0; session < 200; ++session) {
            stored = DefaultRecord();
            Open(session % 2 ? DialogId::Config : DialogId::Settings);
            int largest = 0;
            // An OK or Cancel drawn at random may end the main dialog, which brings the depth to 0
            // and the session to its end. Without that condition the remaining events would go to
            // no dialog.
            for (int step = 0; step < 60 && ed.depth > 0; ++step) {
                const DialogId top = EditorTopDialog(ed);
                EditorReply r;
                switch (next(9)) {
                    // The numbers given to next repeat the lengths of the arrays above: 5 fields,
                    // 18 texts, 5 lists, 19 buttons, 3 scrolls. They must change with the arrays,
                    // as a smaller one leaves entries untried and a larger one reads past the end.
                    case 0: r = EditorFieldChanged(ed, top, fields[next(5)], texts[next(18)]); break;
                    case 1: r = EditorFocusLost(ed, top, IDC_LABEL_FIELD, texts[next(18)]); break;
                    // The row runs from -2 to 42, past both ends of the longest list, whose rows
                    // are 0 to 40. The conversion to int has to come before the subtraction, since
                    // an unsigned 0 - 2 would wrap to a huge number.
                    case 2: r = EditorListSelected(ed, top, lists[next(5)], static_cast<int>(next(45)) - 2); break;
                    case 3: r = EditorClicked(ed, top, buttons[next(19)]); break;
                    case 4: {
                        const int id = next(2) ? IDC_COPIES_UPDOWN : IDC_MARGIN_UPDOWN;
                        r = EditorUpDownScrolled(ed, top, id, EditorUpDownStep(ed, top, id, next(2) != 0));
                        break;
                    }
                    case 5: r = EditorScrollArrow(ed, top, scrolls[next(3)], next(2) != 0); break;
                    case 6: r = EditorAnswer(ed, top, next(2) != 0); break;
                    case 7: r = EditorCurvePainted(ed, 100, 100); break;
                    default: {
                        const CurvePoint p = ed.curve.points[next(5)];
                        EditorCurveButtonDown(ed, static_cast<uint16_t>(p.x), static_cast<uint16_t>(p.y));
                        // Rows from -50 to 149 go beyond both edges of the 100-pixel control. The
                        // whole drag is played in one step, including the button's release, so no
                        // later event in the session meets a drag still under way.
                        EditorCurveMouseMove(ed, static_cast<uint16_t>(static_cast<int>(next(200)) - 50), 100);
                        r = EditorCurveUser(ed);
                        EditorCurveButtonUp(ed);
                        break;
                    }
                }
                for (int i = 0; i < r.count; ++i)
                    if (r.effects[i].kind == EffectKind::OpenDialog) EditorOpen(ed, r.effects[i].dialog);
                largest = std::max(largest, r.count);
                const DriverSettings& e = ed.edit;
                // The count must stay below the limit, not merely reach it: a reply that fills the
                // array exactly could not be told from one that was cut off there.
                ASSERT_LT(largest, EDITOR_MAX_EFFECTS);
                ASSERT_TRUE(e.copies >= 1 && e.copies <= 99) << e.copies;
                ASSERT_TRUE(e.margin >= 0 && e.margin <= 10) << e.margin;
                ASSERT_TRUE(e.customLength >= 1 && e.customLength <= 15000) << e.customLength;
                ASSERT_TRUE(e.redPen >= 1 && e.redPen <= 255) << e.redPen;
                ASSERT_TRUE(e.paperSize >= 1 && e.paperSize <= 41) << e.paperSize;
                ASSERT_TRUE(e.paperType >= 0 && e.paperType <= 3) << e.paperType;
                ASSERT_TRUE(e.finisherProgram >= 0 && e.finisherProgram <= 20);
                ASSERT_TRUE(e.finisherMargin >= 0 && e.finisherMargin <= 1);
                ASSERT_TRUE(e.outputBin >= 0 && e.outputBin <= 14);
                const uint16_t res = e.jobFlags & JOB_RES_MASK;
                ASSERT_TRUE(res == JOB_RES_600 || res == JOB_RES_400 || res == JOB_RES_300 || res == JOB_RES_200);
                // The pairing of language and resolution has to hold after each single event, not
                // just when a dialog ends, so the working copy is checked here and not `stored`.
                if (e.jobFlags & JOB_NTRX) {
                    ASSERT_TRUE(res == JOB_RES_400 || res == JOB_RES_200);
                }
                for (int k = 0; k < TONE_POINTS; ++k) ASSERT_TRUE(ed.toneValues[k] >= 0 && ed.toneValues[k] <= 255);
                ASSERT_TRUE(IsValidJobLabel(label)) << label;
            }
        }
    }
    // The widest reply: the opening of a main dialog of a row with every feature.
    model = EVERYTHING;
    stored.jobFlags |= JOB_RED_PRINT;
    stored.paperSize = 33;
    EXPECT_LT(Open(DialogId::Config).count, EDITOR_MAX_EFFECTS);
}

// ---- Fillers and numbers -----------------------------------------------------------------------------

TEST(ListFillers, RowsInOrderUpToTheEndRowThenTheSelection) {
    DialogList list = {};
    FillPaperSizeList(list, 0, 40);
    EXPECT_EQ(list.count, 41);
    EXPECT_EQ(list.selected, 40);
    EXPECT_STREQ(list.rows[40], "Formato pers. largh. Sp. A2 435mm ");
    // The last argument is the row to select, counted from 0: 40 is the last of the 41 rows, and
    // 41 selects nothing while the rows are still filled in. Each call fills the same list afresh,
    // so the count does not add up over the calls.
    FillPaperSizeList(list, 0, 41);
    EXPECT_EQ(list.selected, -1) << "past the last row: nothing selected";
    FillPaperTypeList(list, 0, false, 3);
    EXPECT_EQ(list.count, 4);
    EXPECT_STREQ(list.rows[0], "Carta di qualit\xE0         ");
    FillPaperTypeList(list, 0, true, 0);
    EXPECT_EQ(list.count, 0);
    EXPECT_EQ(list.selected, -1);
    FillFinisherProgramList(list, 0, 20);
    EXPECT_EQ(list.count, 21);
    EXPECT_STREQ(list.rows[20], "Programma 20   ");
    FillFinisherMarginList(list, 0, -1);
    EXPECT_EQ(list.count, 2);
    EXPECT_EQ(list.selected, -1);
    EXPECT_STREQ(list.rows[1], "Sempre disattiv.        ");
    FillOutputBinList(list, 0, 1);
    EXPECT_EQ(list.count, 15);
    EXPECT_STREQ(list.rows[1], "Tabulato     ");
}

TEST(FieldNumbers, UnsignedDecimalTextOnly) {
    struct Case { const char* text; bool number; uint32_t value; };
    // Blanks around a number are allowed, but blanks inside it and signs are not. A number too
    // large for 32 bits becomes UINT32_MAX and does not wrap, so it stays above the range of any
    // field; wrapped, 4294967296 would read as 0.
    const Case cases[] = {
        {"0", true, 0},          {"42", true, 42},        {" 7 ", true, 7},        {"007", true, 7},
        {"", false, 0},          {" ", false, 0},         {"-1", false, 0},        {"+1", false, 0},
        {"1a", false, 0},        {"a1", false, 0},        {"1 2", false, 0},       {"99999999999", true, UINT32_MAX},
    };
    for (const Case& c : cases) {
        // The start value is none of the expected ones, so even the case 0 passes only if the
        // function really wrote its result. After a refusal the value is not looked at.
        uint32_t v = 12345;
        EXPECT_EQ(ReadFieldNumber(c.text, v), c.number) << "\"" << c.text << "\"";
        if (c.number) {
            EXPECT_EQ(v, c.value) << "\"" << c.text << "\"";
        }
    }
    uint32_t v = 0;
    EXPECT_FALSE(ReadFieldNumber(nullptr, v));
}

}  // namespace
