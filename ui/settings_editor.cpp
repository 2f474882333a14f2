// The settings editor: the behaviour of every dialog control, as plain code.

#include "ui/settings_editor.h"

#include <cstdio>
#include <cstring>

#include "settings/tone_lut.h"

namespace {

// ---- The controls of each template, in template order ---------------------------

constexpr int16_t CONFIG_CONTROLS[] = {
    IDC_PAPER_GROUP, IDC_PAPER_TYPE_TEXT, IDC_PAPER_TYPE_LIST, IDC_PAPER_SIZE_TEXT, IDC_PAPER_SIZE_LIST,
    IDC_MARGIN_TEXT, IDC_MARGIN_FIELD, IDC_MARGIN_UPDOWN, IDC_LENGTH_TEXT, IDC_LENGTH_FIELD, IDC_PRINT_GROUP,
    IDC_FILL_GROUP, IDC_FILL_SOLID, IDC_FILL_HALFTONE, IDC_IMAGE_GROUP, IDC_RESOLUTION_GROUP, IDC_RES_600,
    IDC_RES_400, IDC_RES_300, IDC_RES_200, IDC_IMAGE_CORRECTION, IDC_LABEL_TEXT, IDC_LABEL_HINT,
    IDC_LABEL_FIELD, IDC_COLOUR_GROUP, IDC_RED_GROUP, IDC_RED_YES, IDC_RED_NO, IDC_RED_PEN_TEXT,
    IDC_RED_PEN_FIELD, IDC_COPIES_TEXT, IDC_COPIES_FIELD, IDC_COPIES_UPDOWN, IDC_LANGUAGE_GROUP,
    IDC_LANGUAGE_RTL, IDC_LANGUAGE_NTRX, IDC_VERSION, IDC_OPTIONS, IDC_OK, IDC_CANCEL,
};
constexpr int16_t FINISHER_CONTROLS[] = {
    IDC_FINISHER_GROUP, IDC_FINISHER_PROGRAM_TEXT, IDC_FINISHER_PROGRAM_LIST, IDC_FINISHER_MARGIN_TEXT,
    IDC_FINISHER_MARGIN_LIST, IDC_OUTPUT_BIN_TEXT, IDC_OUTPUT_BIN_LIST, IDC_MANUAL_GROUP, IDC_MANUAL_YES,
    IDC_MANUAL_NO, IDC_OK, IDC_CANCEL,
};
constexpr int16_t VERSION_CONTROLS[] = {IDC_OK, IDC_VERSION_NAME};
constexpr int16_t IMAGE_CONTROLS[] = {
    IDC_CURVE, IDC_INPUT_TEXT, IDC_OUTPUT_TEXT, IDC_INPUT_0_TEXT, IDC_INPUT_100_TEXT, IDC_OUTPUT_0_TEXT,
    IDC_OUTPUT_100_TEXT, IDC_BRIGHTNESS_GROUP, IDC_SATURATION_TEXT, IDC_SATURATION_SCROLL, IDC_TINT_TEXT,
    IDC_TINT_SCROLL, IDC_GAMMA_TEXT, IDC_GAMMA_SCROLL, IDC_CURVE_DEFAULT, IDC_CURVE_OK,
};

// EditorOpen drops these three from the Settings dialog. Lookups of their ids then give nullptr
// there, so Enabled is false and label events have no effect.
constexpr bool IsLabelControl(int id) {
    return id == IDC_LABEL_TEXT || id == IDC_LABEL_HINT || id == IDC_LABEL_FIELD;
}

// ---- Texts ------------------------------------------------------------------------

constexpr const char* COPIES_TEXT = "Impostare un numero di copie compreso fra 1 e 99.";
constexpr const char* COPIES_CAPTION = "Numero di copie";
constexpr const char* MARGIN_TEXT = "Impostare un margine compreso fra 0 e 10.";
constexpr const char* MARGIN_CAPTION = "Impostare il margine";
constexpr const char* LENGTH_FORMAT = "Impostare una lunghezza pari o inferiore a %d.";
constexpr const char* LENGTH_CAPTION = "Lunghezza del formato personalizzato";
constexpr const char* LABEL_TEXT = "Immettere un messaggio utilizzando solo caratteri alfanumerici ASCII.";
constexpr const char* LABEL_CAPTION = "Etichetta";
constexpr const char* RED_PEN_TEXT = "Impostare un numero di penna uguale o inferiore a 255.";
constexpr const char* RED_PEN_CAPTION = "Numero penna specificato in rosso";
constexpr const char* RESET_CURVE_TEXT = "Ripristinare il valore iniziale?";
constexpr const char* RESET_CURVE_CAPTION = "Correzione immagine";

// Limits in characters, matched to the ranges below: 99 and 10 need two digits, 255 needs three. A
// wider range needs a wider limit as well.
constexpr int COPIES_LIMIT = 2, MARGIN_LIMIT = 2, RED_PEN_LIMIT = 3;
constexpr int COPIES_MIN = 1, COPIES_MAX = 99, MARGIN_MIN = 0, MARGIN_MAX = 10, RED_PEN_MIN = 1,
              RED_PEN_MAX = 255;
constexpr int VERSION_TEXT_MAX = 80;
// The tone table inputs at which ResetCurve reads the five curve levels back, spread evenly over
// 0..255.
constexpr int CURVE_INPUTS[TONE_POINTS] = {0, 64, 128, 192, 255};

// ---- Replies ------------------------------------------------------------------------

EditorReply Unhandled() {
    EditorReply r;
    r.handled = false;
    r.count = 0;
    return r;
}

EditorReply Handled() {
    EditorReply r = Unhandled();
    r.handled = true;
    return r;
}

// Returns the new effect so that the caller can add text, list, dialog or range to it. The whole
// slot is overwritten first, so an effect carries nothing over from earlier use. When the reply is
// full the count stays put and the write lands in the shared spare slot.
Effect& Push(EditorReply& r, EffectKind kind, int id, int32_t value = 0) {
    static Effect overflow;  // never reached: no event makes more than EDITOR_MAX_EFFECTS effects
    Effect& e = r.count < EDITOR_MAX_EFFECTS ? r.effects[r.count++] : overflow;
    e = Effect{kind, static_cast<int16_t>(id), value, 0, 0, nullptr, nullptr, nullptr, DialogId::None};
    return e;
}

// ---- Dialog state ---------------------------------------------------------------------

DialogState* Find(SettingsEditor& ed, DialogId dialog) {
    for (int i = 0; i < ed.depth; ++i)
        if (ed.dialogs[i].dialog == dialog) return &ed.dialogs[i];
    return nullptr;
}

ControlState* Control(DialogState& d, int id) {
    for (int i = 0; i < d.controlCount; ++i)
        if (d.controls[i].id == id) return &d.controls[i];
    return nullptr;
}

DialogList* List(DialogState& d, int id) {
    for (int i = 0; i < d.listCount; ++i)
        if (d.lists[i].id == id) return &d.lists[i];
    return nullptr;
}

UpDownState* UpDown(DialogState& d, int id) {
    for (int i = 0; i < d.upDownCount; ++i)
        if (d.upDowns[i].id == id) return &d.upDowns[i];
    return nullptr;
}

// A control the dialog does not have counts as disabled, so the event functions need this one test
// before they use Control without a null check.
bool Enabled(DialogState& d, int id) {
    const ControlState* c = Control(d, id);
    return c != nullptr && c->enabled;
}

// Copies at most size - 1 bytes of `from` (nullptr: empty) and terminates.
void CopyText(char* to, const char* from, int size) {
    int n = 0;
    if (from != nullptr)
        for (; n < size - 1 && from[n] != '\0'; ++n) to[n] = from[n];
    to[n] = '\0';
}

// Changes the editor's own state and queues the matching effect, so that both stay in step. The
// effect is queued even for an id the dialog lacks, unlike in SetText.
void SetEnabled(EditorReply& r, DialogState& d, int id, bool on) {
    if (ControlState* c = Control(d, id)) c->enabled = on;
    Push(r, EffectKind::Enable, id, on ? 1 : 0);
}

void SetChecked(EditorReply& r, DialogState& d, int id, bool on) {
    if (ControlState* c = Control(d, id)) c->checked = on;
    Push(r, EffectKind::Check, id, on ? 1 : 0);
}

// Checks `id` and clears the other buttons of its group.
void CheckInGroup(EditorReply& r, DialogState& d, const int* group, int count, int id) {
    // Queues one effect per button, so a resolution change costs four. An id outside the group,
    // such as the 0 from ButtonOfResolution, clears all of them.
    for (int i = 0; i < count; ++i) SetChecked(r, d, group[i], group[i] == id);
}

// Runs parallel to RESOLUTION_BITS: the same index means the same resolution. MainClicked also
// indexes the bits by id - IDC_RES_600, so the four control ids must be consecutive and in this
// order.
constexpr int RESOLUTION_BUTTONS[] = {IDC_RES_600, IDC_RES_400, IDC_RES_300, IDC_RES_200};
constexpr uint16_t RESOLUTION_BITS[] = {JOB_RES_600, JOB_RES_400, JOB_RES_300, JOB_RES_200};
constexpr int FILL_BUTTONS[] = {IDC_FILL_SOLID, IDC_FILL_HALFTONE};
constexpr int RED_BUTTONS[] = {IDC_RED_YES, IDC_RED_NO};
constexpr int LANGUAGE_BUTTONS[] = {IDC_LANGUAGE_RTL, IDC_LANGUAGE_NTRX};
constexpr int MANUAL_BUTTONS[] = {IDC_MANUAL_YES, IDC_MANUAL_NO};

void CheckResolution(EditorReply& r, DialogState& d, int id) { CheckInGroup(r, d, RESOLUTION_BUTTONS, 4, id); }

void SetLimit(EditorReply& r, DialogState& d, int id, int limit) {
    if (ControlState* c = Control(d, id)) c->limit = static_cast<int16_t>(limit);
    Push(r, EffectKind::SetLimit, id, limit);
}

// The effect points at the control's own buffer, not at the caller's text, so callers may pass a
// local array. A second SetText on the same control within one reply also changes what the first
// effect shows. Text beyond EDITOR_TEXT_SIZE - 1 characters is cut.
void SetText(EditorReply& r, DialogState& d, int id, const char* text) {
    ControlState* c = Control(d, id);
    if (c == nullptr) return;
    CopyText(c->text, text, EDITOR_TEXT_SIZE);
    Push(r, EffectKind::SetText, id).text = c->text;
}

void SetNumber(EditorReply& r, DialogState& d, int id, int32_t value) {
    // Room for the longest 32-bit value, -2147483648, which takes 11 characters and the
    // terminator.
    char text[16];
    std::snprintf(text, sizeof text, "%d", static_cast<int>(value));
    SetText(r, d, id, text);
}

void SetUpDownPosition(EditorReply& r, DialogState& d, int id, int32_t position) {
    UpDownState* u = UpDown(d, id);
    if (u == nullptr) return;
    // Clamped to the range given to AddUpDown: for copies, 0 becomes 1 and 120 becomes 99. The
    // effect carries the clamped position, not the requested one.
    u->position = position < u->low ? u->low : position > u->high ? u->high : position;
    Effect& e = Push(r, EffectKind::SetUpDown, id, u->position);
    e.low = u->low;
    e.high = u->high;
}

void Fill(EditorReply& r, DialogState& d, int id) {
    DialogList* list = List(d, id);
    // The effect refers to the list inside the dialog state, so the rows must be filled and the
    // selection made before this call.
    if (list != nullptr) Push(r, EffectKind::FillList, id, list->selected).list = list;
}

// The text is copied into the editor because it may be a local buffer of the caller, as with the
// length warning. The caption is kept as a pointer and must outlive the reply. There is one
// boxText, so a reply can carry only one box text.
void Warn(EditorReply& r, SettingsEditor& ed, const char* text, const char* caption) {
    CopyText(ed.boxText, text, sizeof ed.boxText);
    Effect& e = Push(r, EffectKind::MessageBox, 0, static_cast<int32_t>(BOX_WARNING));
    e.text = ed.boxText;
    e.caption = caption;
}

// d must be an element of ed.dialogs, since its index comes from the pointer difference. Closing a
// nested dialog at index 1 leaves depth 1, the main dialog; closing the main dialog at index 0
// leaves depth 0.
void End(EditorReply& r, SettingsEditor& ed, DialogState& d, int code) {
    Effect& e = Push(r, EffectKind::EndDialog, 0, code);
    e.dialog = d.dialog;
    ed.depth = static_cast<int>(&d - ed.dialogs);  // this dialog and any above it close
}

// Must run before AddList, AddUpDown and the Open functions: it zeroes the whole state, including
// their counters and questionPending. Controls start enabled, so opening code only has to disable
// what the model or the settings rule out.
void StartDialog(DialogState& d, DialogId dialog, const int16_t* ids, int count) {
    std::memset(&d, 0, sizeof d);
    d.dialog = dialog;
    for (int i = 0; i < count && d.controlCount < MAX_DIALOG_CONTROLS; ++i) {
        ControlState& c = d.controls[d.controlCount++];
        c.id = ids[i];
        c.enabled = true;
    }
}

// The lists array needs room for three entries, the number OpenFinisher adds. Until a fill
// function has run, the list has no rows and row selections are refused.
void AddList(DialogState& d, int id) {
    DialogList& list = d.lists[d.listCount++];
    list.id = static_cast<int16_t>(id);
    list.count = 0;
    list.selected = -1;
}

void AddUpDown(DialogState& d, int id, int low, int high) {
    d.upDowns[d.upDownCount++] = UpDownState{static_cast<int16_t>(id), low, high, low};
}

// ---- Lists -------------------------------------------------------------------------

void Select(DialogList& list, int index) {
    list.selected = static_cast<int16_t>(index >= 0 && index < list.count ? index : -1);
}

// Keeps the pointer, not a copy, so the text must live as long as the list. Rows beyond
// MAX_LIST_ROWS are dropped.
void Append(DialogList& list, const char* text) {
    if (list.count < MAX_LIST_ROWS) list.rows[list.count++] = text;
}

// ---- Main dialogs ----------------------------------------------------------------------

uint16_t ResolutionBits(const DriverSettings& s) { return s.jobFlags & JOB_RES_MASK; }

// Clears the old resolution before setting the new one, so two never stand together. bits must lie
// within JOB_RES_MASK, or other job flags would be switched on.
void SetResolutionBits(DriverSettings& s, uint16_t bits) {
    s.jobFlags = static_cast<uint16_t>((s.jobFlags & ~JOB_RES_MASK) | bits);
}

// Compares for equality, so no resolution, or several bits at once, gives 0. OpenResolution relies
// on that to recognise a value without a button.
int ButtonOfResolution(uint16_t bits) {
    for (int i = 0; i < 4; ++i)
        if (bits == RESOLUTION_BITS[i]) return RESOLUTION_BUTTONS[i];
    return 0;
}

// paperSize counts from 1, as the rows of PaperSizeRow do. The result can be null, and callers
// test it before they read isCustom.
const PaperSize* SelectedPaper(const SettingsEditor& ed) { return PaperSizeRow(ed.modelIndex, ed.edit.paperSize); }

// The paper list's row of a paper size row (the list starts at row 1); -1,
// no row, for a stored row below 1 (INT32_MIN included).
int PaperListRow(int32_t paperSize) { return paperSize >= 1 ? paperSize - 1 : -1; }

// Compares only the beginning of the model name, so names with a suffix match too. Those models
// take lengths of five digits, the rest, and a model without a name, four.
int LengthDigits(const ModelInfo& model) {
    const char* name = model.name ? model.name : "";
    return std::strncmp(name, "Broadjet9150", 12) == 0 || std::strncmp(name, "9150/9130 Wide", 14) == 0 ? 5 : 4;
}

void ShowLengthField(EditorReply& r, SettingsEditor& ed, DialogState& d) {
    SetLimit(r, d, IDC_LENGTH_FIELD, LengthDigits(*ed.model));
    SetNumber(r, d, IDC_LENGTH_FIELD, ed.edit.customLength);
}

// Which labels are listed depends on JOB_NTRX in the working copy, so a change of language must
// set the flag first and then call this. The stored row number is kept; if the new list is shorter
// than that, no row is selected.
void RefillPaperTypes(EditorReply& r, SettingsEditor& ed, DialogState& d) {
    FillPaperTypeList(*List(d, IDC_PAPER_TYPE_LIST), ed.modelIndex, (ed.edit.jobFlags & JOB_NTRX) != 0,
                      ed.edit.paperType);
    Fill(r, d, IDC_PAPER_TYPE_LIST);
}

// Brings the resolution in line with what can be chosen. With NTRX only 400 and 200 remain, so a
// stored 600 or 300 becomes 400. Without NTRX, a model lacking 600 also falls back to 400. The
// changes go to the working copy and reach the stored settings only through OK.
void OpenResolution(EditorReply& r, SettingsEditor& ed, DialogState& d) {
    DriverSettings& s = ed.edit;
    const uint16_t bits = ResolutionBits(s);
    if (s.jobFlags & JOB_NTRX) {
        if (bits != JOB_RES_400 && bits != JOB_RES_200) SetResolutionBits(s, JOB_RES_400);
        CheckResolution(r, d, ButtonOfResolution(ResolutionBits(s)));
        SetEnabled(r, d, IDC_RES_600, false);
        SetEnabled(r, d, IDC_RES_300, false);
    } else if (ed.model->has600Dpi == 1) {
        const int button = ButtonOfResolution(bits);
        // A value without a button is shown as 200 while the working copy keeps it, so pressing OK
        // without touching the group stores the old bits again.
        CheckResolution(r, d, button != 0 ? button : IDC_RES_200);  // the bits stay as they are
    } else {
        if (bits != JOB_RES_400 && bits != JOB_RES_300 && bits != JOB_RES_200) SetResolutionBits(s, JOB_RES_400);
        CheckResolution(r, d, ButtonOfResolution(ResolutionBits(s)));
        SetEnabled(r, d, IDC_RES_600, false);
    }
}

void OpenMain(EditorReply& r, SettingsEditor& ed, DialogState& d) {
    const ModelInfo& m = *ed.model;
    DriverSettings& s = ed.edit;
    // Controls work on this copy. Cancel therefore needs no undo: the stored settings are
    // untouched until OK writes the copy back.
    s = *ed.targets.stored;
    // The lists and up-downs must exist before the steps below: RefillPaperTypes dereferences List
    // without a check, and SetUpDownPosition does nothing for an unknown id.
    AddList(d, IDC_PAPER_TYPE_LIST);
    AddList(d, IDC_PAPER_SIZE_LIST);
    AddUpDown(d, IDC_COPIES_UPDOWN, COPIES_MIN, COPIES_MAX);
    AddUpDown(d, IDC_MARGIN_UPDOWN, MARGIN_MIN, MARGIN_MAX);

    // The setting counts from 1 and the list from 0, so a stored paperSize of 3 selects list row
    // 2.
    FillPaperSizeList(*List(d, IDC_PAPER_SIZE_LIST), ed.modelIndex, PaperListRow(s.paperSize));
    Fill(r, d, IDC_PAPER_SIZE_LIST);
    // Without paper types the list stays empty and disabled. ChooseRtl and ChooseNtrx repeat this
    // test so that they do not fill it later.
    if (m.hasPaperType == 1) {
        RefillPaperTypes(r, ed, d);
    } else {
        SetEnabled(r, d, IDC_PAPER_TYPE_TEXT, false);
        SetEnabled(r, d, IDC_PAPER_TYPE_LIST, false);
    }
    CheckInGroup(r, d, FILL_BUTTONS, 2, (s.deviceFlags & DEV_HALFTONE_FILL) ? IDC_FILL_HALFTONE : IDC_FILL_SOLID);
    OpenResolution(r, ed, d);
    if (m.hasRedPrint == 1) {
        CheckInGroup(r, d, RED_BUTTONS, 2, (s.jobFlags & JOB_RED_PRINT) ? IDC_RED_YES : IDC_RED_NO);
    } else {
        for (int id : {IDC_COLOUR_GROUP, IDC_RED_GROUP, IDC_RED_YES, IDC_RED_NO}) SetEnabled(r, d, id, false);
    }
    if (m.hasNtrx == 1) {
        CheckInGroup(r, d, LANGUAGE_BUTTONS, 2, (s.jobFlags & JOB_NTRX) ? IDC_LANGUAGE_NTRX : IDC_LANGUAGE_RTL);
    } else {
        // Cleared in the working copy, so OK stores the settings without the flag even if the user
        // changed nothing.
        s.jobFlags = static_cast<uint16_t>(s.jobFlags & ~JOB_NTRX);
        CheckInGroup(r, d, LANGUAGE_BUTTONS, 2, IDC_LANGUAGE_RTL);
        for (int id : {IDC_LANGUAGE_GROUP, IDC_LANGUAGE_RTL, IDC_LANGUAGE_NTRX}) SetEnabled(r, d, id, false);
    }
    SetLimit(r, d, IDC_COPIES_FIELD, COPIES_LIMIT);
    SetUpDownPosition(r, d, IDC_COPIES_UPDOWN, s.copies);
    SetNumber(r, d, IDC_COPIES_FIELD, s.copies);
    SetLimit(r, d, IDC_MARGIN_FIELD, MARGIN_LIMIT);
    SetUpDownPosition(r, d, IDC_MARGIN_UPDOWN, s.margin);
    SetNumber(r, d, IDC_MARGIN_FIELD, s.margin);
    // The pen number is filled in only while red printing is on. Otherwise the field stays empty
    // and disabled, and a click on IDC_RED_YES sets its limit and number.
    if (m.hasRedPrint == 1 && (s.jobFlags & JOB_RED_PRINT)) {
        SetLimit(r, d, IDC_RED_PEN_FIELD, RED_PEN_LIMIT);
        SetNumber(r, d, IDC_RED_PEN_FIELD, s.redPen);
    } else {
        SetEnabled(r, d, IDC_RED_PEN_TEXT, false);
        SetEnabled(r, d, IDC_RED_PEN_FIELD, false);
    }
    const PaperSize* paper = SelectedPaper(ed);
    // The length applies only to a custom paper size. With another size the field is left empty,
    // and MainListSelected fills it when a custom size is chosen.
    if (paper != nullptr && paper->isCustom == 1) {
        ShowLengthField(r, ed, d);
    } else {
        SetEnabled(r, d, IDC_LENGTH_TEXT, false);
        SetEnabled(r, d, IDC_LENGTH_FIELD, false);
    }
    // Only the Config dialog has the label controls. The label comes from the targets, not from
    // the working copy of the settings.
    if (d.dialog == DialogId::Config) {
        if (m.hasLabel == 1) {
            SetLimit(r, d, IDC_LABEL_FIELD, JOB_LABEL_MAX);
            SetText(r, d, IDC_LABEL_FIELD, ed.targets.jobLabel);
        } else {
            for (int id : {IDC_LABEL_TEXT, IDC_LABEL_HINT, IDC_LABEL_FIELD}) SetEnabled(r, d, id, false);
        }
    }
}

// A number field's rule: a number in low..high becomes the setting; a number
// outside (above high when zeroIgnored) puts the setting back and warns;
// not a number (or 0 when zeroIgnored) changes nothing.
template <typename T>
void NumberField(EditorReply& r, SettingsEditor& ed, DialogState& d, int id, T& setting, uint32_t low,
                 uint32_t high, bool zeroIgnored, const char* warning, const char* caption) {
    uint32_t n = 0;
    // The caller has already made sure that the control exists. Leaving on an empty field matters
    // because the user passes through that state when replacing a number: the old setting stays in
    // force without a warning.
    if (!ReadFieldNumber(Control(d, id)->text, n)) return;
    if (zeroIgnored && n == 0) return;
    // With copies at 5, typing 12 stores 12, while 100 writes 5 back into the field and warns.
    // Digits too many for 32 bits arrive here as the largest value and so count as above high.
    if (n >= low && n <= high) {
        setting = static_cast<T>(n);
        return;
    }
    // The old number is queued ahead of the box, and the control's own text is already restored
    // when the reply is returned.
    SetNumber(r, d, id, setting);
    Warn(r, ed, warning, caption);
}

void MainFieldChanged(EditorReply& r, SettingsEditor& ed, DialogState& d, int id) {
    DriverSettings& s = ed.edit;
    switch (id) {
        case IDC_COPIES_FIELD:
            NumberField(r, ed, d, id, s.copies, COPIES_MIN, COPIES_MAX, false, COPIES_TEXT, COPIES_CAPTION);
            // Run after accepted, refused and unreadable input alike. It follows the setting, not
            // the text, so the arrows continue from the last valid number.
            SetUpDownPosition(r, d, IDC_COPIES_UPDOWN, s.copies);
            break;
        case IDC_MARGIN_FIELD:
            // Zero is a valid margin, so it is not ignored here as it is for the length and the
            // pen number.
            NumberField(r, ed, d, id, s.margin, MARGIN_MIN, MARGIN_MAX, false, MARGIN_TEXT, MARGIN_CAPTION);
            SetUpDownPosition(r, d, IDC_MARGIN_UPDOWN, s.margin);
            break;
        case IDC_LENGTH_FIELD: {
            const PaperSize* paper = SelectedPaper(ed);
            // The upper bound comes from the paper row, so without a custom row there is nothing
            // to check against and the text has no effect on the settings.
            if (paper == nullptr || paper->isCustom != 1) break;
            char text[sizeof ed.boxText];
            std::snprintf(text, sizeof text, LENGTH_FORMAT, static_cast<int>(paper->maxLength));
            // The lower bound of 1 never leads to a warning, because 0 is ignored before the range
            // test. Only a length above maxLength warns and puts the old one back.
            NumberField(r, ed, d, id, s.customLength, 1, static_cast<uint32_t>(paper->maxLength), true, text,
                        LENGTH_CAPTION);
            break;
        }
        case IDC_RED_PEN_FIELD:
            NumberField(r, ed, d, id, s.redPen, RED_PEN_MIN, RED_PEN_MAX, true, RED_PEN_TEXT, RED_PEN_CAPTION);
            break;
        default: break;
    }
}

// Checks the label as a whole when the user leaves the field, not at each keystroke. A rejected
// text is cleared and the focus sent back; the label in force is not changed by it.
void LabelLostFocus(EditorReply& r, SettingsEditor& ed, DialogState& d) {
    // The field a rejection emptied holds no text of the user's: the label
    // in force stays until the user edits the field again.
    if (ed.labelEmptiedByRule && Control(d, IDC_LABEL_FIELD)->text[0] == '\0') return;
    ed.labelEmptiedByRule = false;
    char text[JOB_LABEL_MAX + 1];
    CopyText(text, Control(d, IDC_LABEL_FIELD)->text, sizeof text);  // up to 64 characters
    if (IsValidJobLabel(text)) {
        // Written straight to the target and not to the working copy, so a label accepted here
        // stays even if the dialog is then cancelled.
        CopyText(ed.targets.jobLabel, text, JOB_LABEL_MAX + 1);
        return;
    }
    // The warning comes before the focus goes back: the box takes the focus
    // away, and the field must not lose it again once emptied.
    SetText(r, d, IDC_LABEL_FIELD, "");
    // Tells the next focus loss that the field is empty because of this rule. Without it, leaving
    // the emptied field would put the empty text through the check as if the user had entered it.
    ed.labelEmptiedByRule = true;
    Warn(r, ed, LABEL_TEXT, LABEL_CAPTION);
    Push(r, EffectKind::Focus, IDC_LABEL_FIELD);
}

// A row outside the list is refused before anything is stored, which includes the -1 of an empty
// selection. Of the two lists, paper type stores the row as it is and paper size stores row + 1.
void MainListSelected(EditorReply& r, SettingsEditor& ed, DialogState& d, int id, int row) {
    DialogList* list = List(d, id);
    if (list == nullptr || row < 0 || row >= list->count) return;
    list->selected = static_cast<int16_t>(row);
    if (id == IDC_PAPER_TYPE_LIST) {
        ed.edit.paperType = static_cast<int16_t>(row);
        return;
    }
    ed.edit.paperSize = row + 1;
    const PaperSize* paper = SelectedPaper(ed);
    if (paper != nullptr && paper->isCustom == 1) {
        // Choosing a custom size, even the one already selected, replaces the length typed before
        // with the default for that row. It must be set before ShowLengthField, which displays it.
        ed.edit.customLength = DefaultCustomLength(ed.modelIndex, ed.edit.paperSize);
        ShowLengthField(r, ed, d);
        SetEnabled(r, d, IDC_LENGTH_TEXT, true);
        SetEnabled(r, d, IDC_LENGTH_FIELD, true);
    } else {
        SetEnabled(r, d, IDC_LENGTH_TEXT, false);
        SetEnabled(r, d, IDC_LENGTH_FIELD, false);
    }
}

// The current resolution stays: 400 and 200 are valid in both languages. 600 comes back only on
// models that have it, 300 on all.
void ChooseRtl(EditorReply& r, SettingsEditor& ed, DialogState& d) {
    CheckInGroup(r, d, LANGUAGE_BUTTONS, 2, IDC_LANGUAGE_RTL);
    ed.edit.jobFlags = static_cast<uint16_t>(ed.edit.jobFlags & ~JOB_NTRX);
    if (ed.model->has600Dpi == 1) SetEnabled(r, d, IDC_RES_600, true);
    SetEnabled(r, d, IDC_RES_300, true);
    if (ed.model->hasPaperType == 1) RefillPaperTypes(r, ed, d);
}

void ChooseNtrx(EditorReply& r, SettingsEditor& ed, DialogState& d) {
    CheckInGroup(r, d, LANGUAGE_BUTTONS, 2, IDC_LANGUAGE_NTRX);
    // The flag has to be set before RefillPaperTypes below, which reads it to pick the labels.
    ed.edit.jobFlags |= JOB_NTRX;
    const uint16_t bits = ResolutionBits(ed.edit);
    // Moves the selection off the two buttons that are about to be disabled. 400 and 200 are kept
    // as chosen; going back to RTL later does not restore the former 600 or 300.
    if (bits == JOB_RES_600 || bits == JOB_RES_300) {
        SetResolutionBits(ed.edit, JOB_RES_400);
        CheckResolution(r, d, IDC_RES_400);
    }
    SetEnabled(r, d, IDC_RES_600, false);
    SetEnabled(r, d, IDC_RES_300, false);
    if (ed.model->hasPaperType == 1) RefillPaperTypes(r, ed, d);
}

// Only asks for the dialog. Its state comes into being when EditorOpen is called for it, so
// nothing may look for it before that.
void Open(EditorReply& r, DialogId nested) { Push(r, EffectKind::OpenDialog, 0).dialog = nested; }

void MainClicked(EditorReply& r, SettingsEditor& ed, DialogState& d, int id) {
    DriverSettings& s = ed.edit;
    switch (id) {
        case IDC_FILL_SOLID:
        case IDC_FILL_HALFTONE:
            CheckInGroup(r, d, FILL_BUTTONS, 2, id);
            // The fill choice is held in deviceFlags, whereas resolution, red printing and
            // language are in jobFlags.
            if (id == IDC_FILL_HALFTONE) s.deviceFlags |= DEV_HALFTONE_FILL;
            else s.deviceFlags = static_cast<uint16_t>(s.deviceFlags & ~DEV_HALFTONE_FILL);
            break;
        case IDC_RES_600:
        case IDC_RES_400:
        case IDC_RES_300:
        case IDC_RES_200:
            CheckResolution(r, d, id);
            // The position of the button's id gives the bits: IDC_RES_300 is two after IDC_RES_600
            // and so takes entry 2, JOB_RES_300.
            SetResolutionBits(s, RESOLUTION_BITS[id - IDC_RES_600]);
            break;
        case IDC_RED_YES:
            // A click can only arrive on an enabled control, but the model is tested again so that
            // JOB_RED_PRINT is never set here for a model without red printing.
            if (ed.model->hasRedPrint != 1) break;
            CheckInGroup(r, d, RED_BUTTONS, 2, id);
            s.jobFlags |= JOB_RED_PRINT;
            SetEnabled(r, d, IDC_RED_PEN_TEXT, true);
            SetEnabled(r, d, IDC_RED_PEN_FIELD, true);
            SetLimit(r, d, IDC_RED_PEN_FIELD, RED_PEN_LIMIT);
            SetNumber(r, d, IDC_RED_PEN_FIELD, s.redPen);
            break;
        case IDC_RED_NO:
            if (ed.model->hasRedPrint != 1) break;
            CheckInGroup(r, d, RED_BUTTONS, 2, id);
            s.jobFlags = static_cast<uint16_t>(s.jobFlags & ~JOB_RED_PRINT);
            SetEnabled(r, d, IDC_RED_PEN_TEXT, false);
            SetEnabled(r, d, IDC_RED_PEN_FIELD, false);
            break;
        case IDC_LANGUAGE_RTL: ChooseRtl(r, ed, d); break;
        case IDC_LANGUAGE_NTRX: ChooseNtrx(r, ed, d); break;
        case IDC_VERSION: Open(r, DialogId::Version); break;
        case IDC_OPTIONS:
            Open(r, d.dialog == DialogId::Settings ? DialogId::SettingsOptions : DialogId::ConfigOptions);
            break;
        case IDC_IMAGE_CORRECTION: Open(r, DialogId::ImageCorrection); break;
        case IDC_OK:
            *ed.targets.stored = s;
            // The target for the copies is optional. It is written only on OK, together with the
            // stored settings, so after Cancel both still hold the old values.
            if (ed.targets.copiesShown != nullptr) *ed.targets.copiesShown = s.copies;
            End(r, ed, d, DIALOG_END_OK);
            break;
        // Drops the whole working copy, including finisher and tone changes that were confirmed
        // with OK in a nested dialog.
        case IDC_CANCEL: End(r, ed, d, DIALOG_END_CANCEL); break;
        default: break;
    }
}

// ---- Finisher dialog ------------------------------------------------------------------

void ApplyBypassRule(EditorReply& r, SettingsEditor& ed, DialogState& d) {
    // Taken from the program just chosen, so it must run after finisherProgram is set. The
    // disabled lists keep their selection, and finisherEdit keeps the margin and bin, ready for a
    // change back to another program.
    const bool bypass = IsBypassLine(FinisherProgramRow(ed.modelIndex, ed.finisherEdit.finisherProgram).pjlLine);
    for (int id : {IDC_FINISHER_MARGIN_TEXT, IDC_FINISHER_MARGIN_LIST, IDC_OUTPUT_BIN_TEXT, IDC_OUTPUT_BIN_LIST})
        SetEnabled(r, d, id, !bypass);
}

void OpenFinisher(EditorReply& r, SettingsEditor& ed, DialogState& d) {
    DriverSettings& f = ed.finisherEdit;
    // A second working copy on top of the main one. Cancel here leaves ed.edit alone; OK hands the
    // copy to the main dialog, whose own OK is still needed to store it.
    f = ed.edit;
    AddList(d, IDC_FINISHER_PROGRAM_LIST);
    AddList(d, IDC_FINISHER_MARGIN_LIST);
    AddList(d, IDC_OUTPUT_BIN_LIST);
    // Without a finisher the three lists keep zero rows, so FinisherListSelected refuses any row
    // and the finisher settings pass through unchanged.
    if (ed.model->hasFinisher == 1) {
        FillFinisherProgramList(*List(d, IDC_FINISHER_PROGRAM_LIST), ed.modelIndex, f.finisherProgram);
        Fill(r, d, IDC_FINISHER_PROGRAM_LIST);
        FillFinisherMarginList(*List(d, IDC_FINISHER_MARGIN_LIST), ed.modelIndex, f.finisherMargin);
        Fill(r, d, IDC_FINISHER_MARGIN_LIST);
        FillOutputBinList(*List(d, IDC_OUTPUT_BIN_LIST), ed.modelIndex, f.outputBin);
        Fill(r, d, IDC_OUTPUT_BIN_LIST);
        // Comes after the fills and works from the stored program, so the dialog opens with the
        // same controls disabled as after choosing that program by hand.
        ApplyBypassRule(r, ed, d);
    }
    if (ed.model->hasManualOutput == 1) {
        CheckInGroup(r, d, MANUAL_BUTTONS, 2, (f.jobFlags & JOB_MANUAL_OUTPUT) ? IDC_MANUAL_YES : IDC_MANUAL_NO);
    } else {
        for (int id : {IDC_MANUAL_GROUP, IDC_MANUAL_YES, IDC_MANUAL_NO}) SetEnabled(r, d, id, false);
    }
}

void FinisherListSelected(EditorReply& r, SettingsEditor& ed, DialogState& d, int id, int row) {
    DialogList* list = List(d, id);
    if (list == nullptr || row < 0 || row >= list->count) return;
    list->selected = static_cast<int16_t>(row);
    DriverSettings& f = ed.finisherEdit;
    if (id == IDC_FINISHER_PROGRAM_LIST) {
        // All three lists store the row number itself, counted from 0. Only the program has an
        // effect on other controls.
        f.finisherProgram = static_cast<int16_t>(row);
        ApplyBypassRule(r, ed, d);
    } else if (id == IDC_FINISHER_MARGIN_LIST) {
        f.finisherMargin = static_cast<int16_t>(row);
    } else {
        f.outputBin = static_cast<int16_t>(row);
    }
}

void FinisherClicked(EditorReply& r, SettingsEditor& ed, DialogState& d, int id) {
    DriverSettings& f = ed.finisherEdit;
    switch (id) {
        case IDC_MANUAL_YES:
        case IDC_MANUAL_NO:
            if (ed.model->hasManualOutput != 1) break;
            CheckInGroup(r, d, MANUAL_BUTTONS, 2, id);
            if (id == IDC_MANUAL_YES) f.jobFlags |= JOB_MANUAL_OUTPUT;
            else f.jobFlags = static_cast<uint16_t>(f.jobFlags & ~JOB_MANUAL_OUTPUT);
            break;
        case IDC_OK:
            // Copies the whole structure, not just the finisher members. Anything changed in
            // ed.edit while this dialog is open would be overwritten with the values from its
            // opening.
            ed.edit = f;
            End(r, ed, d, DIALOG_END_OK);
            break;
        case IDC_CANCEL: End(r, ed, d, DIALOG_END_CANCEL); break;
        default: break;
    }
}

// ---- Image correction dialog ------------------------------------------------------------

void OpenImageCorrection(EditorReply& r, SettingsEditor& ed) {
    // The levels are edited in toneValues as 32-bit numbers, so a step can be tested for leaving
    // 0..255 before it is narrowed to a byte.
    for (int k = 0; k < TONE_POINTS; ++k) ed.toneValues[k] = ed.edit.toneCurve[k];
    RebuildToneLut(ed.toneValues);
    // Keeps EditorCurveUser from changing a level until a point has been dragged in this dialog.
    // selectedPoint is not reset here and may still name a point from an earlier opening.
    ed.curve.curveEdited = false;
    ed.curve.dragging = false;
    Push(r, EffectKind::RepaintCurve, IDC_CURVE);
}

void ImageClicked(EditorReply& r, SettingsEditor& ed, DialogState& d, int id) {
    if (id == IDC_CURVE_DEFAULT) {
        CopyText(ed.boxText, RESET_CURVE_TEXT, sizeof ed.boxText);
        Effect& e = Push(r, EffectKind::MessageBox, 0, static_cast<int32_t>(BOX_QUESTION));
        e.text = ed.boxText;
        e.caption = RESET_CURVE_CAPTION;
        // The answer comes later through EditorAnswer. Until then EditorClicked and
        // EditorScrollArrow ignore input, so the curve cannot change or the dialog close under the
        // open question.
        d.questionPending = true;
    } else if (id == IDC_CURVE_OK) {
        RebuildToneLut(ed.toneValues);
        // Goes into the main dialog's working copy; the main OK is what stores it.
        for (int k = 0; k < TONE_POINTS; ++k) ed.edit.toneCurve[k] = static_cast<uint8_t>(ed.toneValues[k] & 0xFF);
        End(r, ed, d, DIALOG_END_OK);
    }
    // IDC_CANCEL (Esc) does nothing: OK is the only way out.
}

// Takes the default levels from the freshly reset tone table, then builds the table again from
// those five points. The reset must come first, or the old curve would be read back. The working
// copy is changed at once, without waiting for IDC_CURVE_OK.
void ResetCurve(EditorReply& r, SettingsEditor& ed) {
    ToneLutReset();
    for (int k = 0; k < TONE_POINTS; ++k) {
        ed.toneValues[k] = ToneLutGet(CURVE_INPUTS[k]);
        ed.edit.toneCurve[k] = static_cast<uint8_t>(ed.toneValues[k]);
    }
    RebuildToneLut(ed.toneValues);
    Push(r, EffectKind::RepaintCurve, IDC_CURVE);
}

// One slider in one direction: the amounts added to the five levels, from the darkest input to the
// brightest.
struct ScrollRule {
    int id;
    bool up;
    int change[TONE_POINTS];
};
// Gamma bends the middle and leaves both ends, tint shifts the whole curve, and saturation turns
// it about the middle point. From 0, 64, 128, 192, 255 a gamma step up gives 0, 68, 133, 196, 255.
// The two rows of a slider are exact opposites.
constexpr ScrollRule SCROLL_RULES[] = {
    {IDC_GAMMA_SCROLL, true, {0, 4, 5, 4, 0}},
    {IDC_GAMMA_SCROLL, false, {0, -4, -5, -4, 0}},
    {IDC_TINT_SCROLL, true, {1, 1, 1, 1, 1}},
    {IDC_TINT_SCROLL, false, {-1, -1, -1, -1, -1}},
    {IDC_SATURATION_SCROLL, true, {-2, -1, 0, 1, 2}},
    {IDC_SATURATION_SCROLL, false, {2, 1, 0, -1, -2}},
};

// Tested on the levels before the step. Gamma needs rising levels on the side it moves towards.
// Saturation up needs room for its change of 2 at both ends, so 253 may go to 255 and 2 to 0; down
// needs the second and fourth levels more than 10 apart.
bool ScrollCondition(int id, bool up, const int32_t* t) {
    switch (id) {
        case IDC_GAMMA_SCROLL: return up ? (t[3] < t[4] && t[2] < t[3]) : (t[0] < t[1] && t[1] < t[2]);
        case IDC_TINT_SCROLL: return up ? t[4] < 255 : t[0] > 0;
        case IDC_SATURATION_SCROLL:
            return up ? (t[4] < 254 && t[0] > 1) : (t[4] <= 255 && t[0] >= 0 && t[1] < t[3] - 10);
        default: return false;
    }
}

void ImageScroll(EditorReply& r, SettingsEditor& ed, int id, bool up) {
    for (const ScrollRule& rule : SCROLL_RULES) {
        if (rule.id != id || rule.up != up) continue;
        if (!ScrollCondition(id, up, ed.toneValues)) return;
        // The step is worked out in a separate array, so if one level is refused none has moved
        // yet. With the first level at 0, for instance, a saturation step up is rejected before
        // this point.
        int32_t next[TONE_POINTS];
        for (int k = 0; k < TONE_POINTS; ++k) {
            next[k] = ed.toneValues[k] + rule.change[k];
            if (next[k] < 0 || next[k] > 255) return;  // a level would leave 0..255: refused
        }
        std::memcpy(ed.toneValues, next, sizeof next);
        // The repaint is also what moves the drawn points, because EditorCurvePainted computes
        // them from toneValues.
        Push(r, EffectKind::RepaintCurve, IDC_CURVE);
        return;
    }
}

DialogState* ImageDialog(SettingsEditor& ed) { return Find(ed, DialogId::ImageCorrection); }

}  // namespace

// ---- Interface ---------------------------------------------------------------------------

void EditorInit(SettingsEditor& editor, const ModelInfo& model, int modelIndex, const EditorTargets& targets) {
    std::memset(&editor, 0, sizeof editor);
    editor.model = &model;
    editor.modelIndex = modelIndex;
    editor.targets = targets;
    // Must follow the memset: 0 would mean the leftmost point, so -1 marks that none has been
    // selected.
    editor.curve.selectedPoint = -1;
}

// Allows a main dialog only when nothing is open, and a nested one only directly on a main dialog,
// so depth never passes 2. A refused request changes nothing and is reported as unhandled.
EditorReply EditorOpen(SettingsEditor& ed, DialogId dialog) {
    const bool main = IsMainDialog(dialog);
    if (main ? ed.depth != 0 : ed.depth != 1) return Unhandled();
    if (!main) {
        // Version and image correction may open over either main dialog, but each finisher dialog
        // belongs to one owner.
        const DialogId owner = ed.dialogs[0].dialog;
        const bool allowed = dialog == DialogId::Version || dialog == DialogId::ImageCorrection ||
                             (owner == DialogId::Settings && dialog == DialogId::SettingsOptions) ||
                             (owner == DialogId::Config && dialog == DialogId::ConfigOptions);
        if (!allowed) return Unhandled();
    }
    // Counted as open before its contents are set. The entry may still hold an earlier dialog's
    // data, so StartDialog has to come before any lookup in it.
    DialogState& d = ed.dialogs[ed.depth++];
    EditorReply r = Handled();
    switch (dialog) {
        case DialogId::Settings:
        case DialogId::Config: {
            StartDialog(d, dialog, CONFIG_CONTROLS, sizeof CONFIG_CONTROLS / sizeof CONFIG_CONTROLS[0]);
            if (dialog == DialogId::Settings) {  // no label field
                int kept = 0;
                // Closes the gaps in place while keeping the order. kept never runs ahead of i, so
                // no control is overwritten before it has been read.
                for (int i = 0; i < d.controlCount; ++i)
                    if (!IsLabelControl(d.controls[i].id)) d.controls[kept++] = d.controls[i];
                d.controlCount = kept;
            }
            OpenMain(r, ed, d);
            break;
        }
        case DialogId::SettingsOptions:
        case DialogId::ConfigOptions:
            StartDialog(d, dialog, FINISHER_CONTROLS, sizeof FINISHER_CONTROLS / sizeof FINISHER_CONTROLS[0]);
            OpenFinisher(r, ed, d);
            break;
        case DialogId::Version: {
            StartDialog(d, dialog, VERSION_CONTROLS, sizeof VERSION_CONTROLS / sizeof VERSION_CONTROLS[0]);
            // Limits the name line to VERSION_TEXT_MAX characters. The buffer is local, which is
            // fine because SetText copies it into the control.
            char line[VERSION_TEXT_MAX + 1];
            CopyText(line, ed.targets.nameLine, sizeof line);
            SetText(r, d, IDC_VERSION_NAME, line);
            break;
        }
        case DialogId::ImageCorrection:
            StartDialog(d, dialog, IMAGE_CONTROLS, sizeof IMAGE_CONTROLS / sizeof IMAGE_CONTROLS[0]);
            OpenImageCorrection(r, ed);
            break;
        case DialogId::None: break;
    }
    return r;
}

EditorReply EditorFieldChanged(SettingsEditor& ed, DialogId dialog, int id, const char* text) {
    DialogState* d = Find(ed, dialog);
    if (d == nullptr || !IsMainDialog(dialog)) return Unhandled();
    EditorReply r = Handled();
    ControlState* c = Control(*d, id);
    // The id is checked against the five fields here, so other controls never have their text
    // replaced by this event.
    const bool field = id == IDC_COPIES_FIELD || id == IDC_MARGIN_FIELD || id == IDC_LENGTH_FIELD ||
                       id == IDC_RED_PEN_FIELD || id == IDC_LABEL_FIELD;
    if (c == nullptr || !field || !c->enabled) return r;
    // Text the editor set itself is already stored in the control, so a change notice for it stops
    // here instead of being checked again. The comparison ends where CopyText would cut, or an
    // overlong text would look changed each time.
    if (std::strncmp(c->text, text ? text : "", EDITOR_TEXT_SIZE - 1) == 0) return r;  // no change
    CopyText(c->text, text, EDITOR_TEXT_SIZE);
    // The user has now edited the field, so leaving it runs the label check again even if it is
    // empty. The notice for the editor's own clearing is caught by the comparison above and does
    // not get here.
    if (id == IDC_LABEL_FIELD) ed.labelEmptiedByRule = false;
    MainFieldChanged(r, ed, *d, id);
    return r;
}

EditorReply EditorFocusLost(SettingsEditor& ed, DialogId dialog, int id, const char* text) {
    DialogState* d = Find(ed, dialog);
    if (d == nullptr) return Unhandled();
    EditorReply r = Handled();
    if (dialog != DialogId::Config || id != IDC_LABEL_FIELD || !Enabled(*d, id)) return r;
    // A null text means that the text last reported through EditorFieldChanged is used.
    if (text != nullptr) CopyText(Control(*d, id)->text, text, EDITOR_TEXT_SIZE);
    LabelLostFocus(r, ed, *d);
    return r;
}

EditorReply EditorListSelected(SettingsEditor& ed, DialogId dialog, int id, int row) {
    DialogState* d = Find(ed, dialog);
    if (d == nullptr) return Unhandled();
    EditorReply r = Handled();
    // A selection on a disabled list is handled but has no effect, so a margin or bin cannot be
    // changed while the bypass program is chosen.
    if (!Enabled(*d, id)) return r;
    if (IsMainDialog(dialog)) MainListSelected(r, ed, *d, id, row);
    else if (IsFinisherDialog(dialog)) FinisherListSelected(r, ed, *d, id, row);
    return r;
}

EditorReply EditorClicked(SettingsEditor& ed, DialogId dialog, int id) {
    DialogState* d = Find(ed, dialog);
    if (d == nullptr) return Unhandled();
    EditorReply r = Handled();
    // IDC_CANCEL is exempt from the test because the version and image dialogs have no such
    // control, yet Esc can still send it. A pending question blocks it too.
    if ((id != IDC_CANCEL && !Enabled(*d, id)) || d->questionPending) return r;
    if (IsMainDialog(dialog)) MainClicked(r, ed, *d, id);
    else if (IsFinisherDialog(dialog)) FinisherClicked(r, ed, *d, id);
    else if (dialog == DialogId::Version) {
        if (id == IDC_OK || id == IDC_CANCEL) End(r, ed, *d, DIALOG_END_OK);  // OK, Esc and the close box alike
    }
    else ImageClicked(r, ed, *d, id);
    return r;
}

EditorReply EditorUpDownScrolled(SettingsEditor& ed, DialogId dialog, int id, int position) {
    DialogState* d = Find(ed, dialog);
    if (d == nullptr) return Unhandled();
    EditorReply r = Handled();
    if (!IsMainDialog(dialog) || UpDown(*d, id) == nullptr || !Enabled(*d, id)) return r;
    // Read back after clamping, so a position of 150 for the copies is stored as 99 in the
    // setting, the up-down and the field alike.
    SetUpDownPosition(r, *d, id, position);
    const int32_t value = UpDown(*d, id)->position;
    const int field = id == IDC_COPIES_UPDOWN ? IDC_COPIES_FIELD : IDC_MARGIN_FIELD;
    if (id == IDC_COPIES_UPDOWN) ed.edit.copies = value;
    else ed.edit.margin = static_cast<int16_t>(value);
    SetNumber(r, *d, field, value);
    Push(r, EffectKind::SelectText, field);
    return r;
}

// Works out the next position without storing it; the state moves only in EditorUpDownScrolled. At
// 99 copies a step up stays at 99. The result 0 for an unknown up-down is also a valid margin, so
// it does not tell the two apart.
int EditorUpDownStep(const SettingsEditor& ed, DialogId dialog, int id, bool up) {
    DialogState* d = Find(const_cast<SettingsEditor&>(ed), dialog);
    const UpDownState* u = d ? UpDown(*d, id) : nullptr;
    if (u == nullptr) return 0;
    const int32_t next = u->position + (up ? 1 : -1);
    return next < u->low ? u->low : next > u->high ? u->high : next;
}

EditorReply EditorScrollArrow(SettingsEditor& ed, DialogId dialog, int id, bool up) {
    DialogState* d = Find(ed, dialog);
    if (d == nullptr) return Unhandled();
    EditorReply r = Handled();
    if (dialog == DialogId::ImageCorrection && Enabled(*d, id) && !d->questionPending) ImageScroll(r, ed, id, up);
    return r;
}

EditorReply EditorAnswer(SettingsEditor& ed, DialogId dialog, bool yes) {
    DialogState* d = Find(ed, dialog);
    if (d == nullptr) return Unhandled();
    EditorReply r = Handled();
    // An answer nobody asked for is ignored, so the curve cannot be reset without the question.
    if (!d->questionPending) return r;
    // Cleared for yes and no alike, or the dialog would go on ignoring clicks and could not be
    // closed.
    d->questionPending = false;
    if (yes) ResetCurve(r, ed);
    return r;
}

// Must run before the curve can be used with the mouse: it supplies the point positions for hit
// testing and the height that EditorCurveUser divides by.
EditorReply EditorCurvePainted(SettingsEditor& ed, int width, int height) {
    if (ImageDialog(ed) == nullptr) return Unhandled();
    CurveState& c = ed.curve;
    c.width = width;
    c.height = height;
    const int right = width, bottom = height;  // left and top are 0
    const int xs[CURVE_POINTS] = {0, right / 4, right / 2, 3 * right / 4, right};
    for (int k = 0; k < CURVE_POINTS; ++k) {
        c.points[k].x = xs[k];
        // y grows downwards, so level 255 lies at 0 and level 0 at the bottom. In a height of 200,
        // level 128 gives 200 - 25600 / 255 = 100.
        c.points[k].y = bottom - (bottom * ed.toneValues[k]) / 255;
    }
    return Handled();
}

// Splits the points into x and y because ToneCurveSample works on one coordinate at a time. It
// uses the positions of the last paint or drag, so the line follows a dragged point.
void EditorCurvePolyline(const SettingsEditor& ed, CurvePoint out[CURVE_SAMPLES]) {
    int xs[CURVE_POINTS], ys[CURVE_POINTS];
    for (int k = 0; k < CURVE_POINTS; ++k) {
        xs[k] = ed.curve.points[k].x;
        ys[k] = ed.curve.points[k].y;
    }
    for (int i = 0; i < CURVE_SAMPLES; ++i) out[i] = CurvePoint{ToneCurveSample(xs, i), ToneCurveSample(ys, i)};
}

EditorReply EditorCurveButtonDown(SettingsEditor& ed, uint16_t x, uint16_t y) {
    if (ImageDialog(ed) == nullptr) return Unhandled();
    EditorReply r = Handled();
    CurveState& c = ed.curve;
    for (int k = 0; k < CURVE_POINTS; ++k) {
        const CurvePoint p = c.points[k];
        // A square of 5 by 5 pixels around the point: one at x 50 is hit from 48 to 52. If two
        // squares overlap, the left point wins. The unsigned coordinates are compared as int, so
        // p.x - 2 may be negative at the edge.
        if (x >= p.x - 2 && x <= p.x + 2 && y >= p.y - 2 && y <= p.y + 2) {
            c.selectedPoint = k;
            c.dragging = true;
            Push(r, EffectKind::CaptureMouse, IDC_CURVE, 1);
            Push(r, EffectKind::SetCursor, IDC_CURVE, CURSOR_CROSS);
            return r;
        }
    }
    // A press away from the points ends a drag that is still open, which also gives the mouse
    // capture back.
    if (c.dragging) {  // as the button going up
        c.dragging = false;
        Push(r, EffectKind::CaptureMouse, IDC_CURVE, 0);
        Push(r, EffectKind::SetCursor, IDC_CURVE, CURSOR_ARROW);
    }
    return r;
}

EditorReply EditorCurveMouseMove(SettingsEditor& ed, uint16_t mouseY, int bottom) {
    CurveState& c = ed.curve;
    if (ImageDialog(ed) == nullptr || !c.dragging || c.selectedPoint < 0) return Unhandled();
    EditorReply r = Handled();
    Push(r, EffectKind::SetCursor, IDC_CURVE, CURSOR_CROSS);
    // A position above the control is negative and arrives as a large 16-bit value: -3 comes as
    // 65533. Without this test it would be taken for a point far below.
    const bool above = mouseY >= 0x8000;
    const int y = mouseY;
    const int k = c.selectedPoint;
    int32_t& yk = c.points[k].y;
    const int lowest = y < bottom ? y : bottom;
    // Neighbours stay at least 4 pixels apart in height, and a point further right lies higher,
    // that is at a smaller y. The leftmost point is bounded only by its right neighbour and the
    // bottom.
    if (k == 0) {
        const int limit = c.points[1].y + 4;
        yk = (above || y <= limit) ? limit : lowest;
    } else if (k < CURVE_POINTS - 1) {
        // With the right neighbour at 50 and the left one at 150, the point can move between 54
        // and 146. upper is the smaller y.
        const int upper = c.points[k + 1].y + 4, lower = c.points[k - 1].y - 4;
        yk = (above || y <= upper) ? upper : (y >= lower ? lower : lowest);
    } else {
        const int lower = c.points[k - 1].y - 4;
        // The last point has no right neighbour, so it may rise to the top edge at 0.
        yk = above ? 0 : (y > lower ? lower : lowest);
    }
    // Only the drawn position has moved so far. EditorCurveUser turns it into a level and needs
    // this flag to do so.
    c.curveEdited = true;
    Push(r, EffectKind::NotifyDialog, IDC_CURVE);
    return r;
}

EditorReply EditorCurveButtonUp(SettingsEditor& ed) {
    CurveState& c = ed.curve;
    if (ImageDialog(ed) == nullptr || !c.dragging) return Unhandled();
    EditorReply r = Handled();
    // selectedPoint is kept, so a notification handled after the release still finds the point it
    // is about.
    c.dragging = false;
    Push(r, EffectKind::CaptureMouse, IDC_CURVE, 0);
    Push(r, EffectKind::SetCursor, IDC_CURVE, CURSOR_ARROW);
    return r;
}

EditorReply EditorCurveUser(SettingsEditor& ed) {
    if (ImageDialog(ed) == nullptr) return Unhandled();
    EditorReply r = Handled();
    const CurveState& c = ed.curve;
    if (!c.curveEdited || c.height <= 0 || c.selectedPoint < 0) return r;  // no paint yet: no height to divide by
    // The reverse of the calculation in EditorCurvePainted. Both divisions truncate, so in a
    // height of 200 level 128 is drawn at y 100 and read back as 127. Only the dragged point is
    // converted, which spares the others this rounding.
    int32_t level = (c.height - c.points[c.selectedPoint].y) * 255 / c.height;
    level = level < 0 ? 0 : level > 255 ? 255 : level;
    ed.toneValues[c.selectedPoint] = level;
    Push(r, EffectKind::RepaintCurve, IDC_CURVE);
    return r;
}

// The result points into the editor. After the dialog closes, the same entry is reused for the
// next one opened at that depth.
const DialogState* EditorDialog(const SettingsEditor& ed, DialogId dialog) {
    return Find(const_cast<SettingsEditor&>(ed), dialog);
}

DialogId EditorTopDialog(const SettingsEditor& ed) {
    return ed.depth > 0 ? ed.dialogs[ed.depth - 1].dialog : DialogId::None;
}

const ControlState* DialogControl(const DialogState& d, int id) { return Control(const_cast<DialogState&>(d), id); }
const DialogList* DialogListOf(const DialogState& d, int id) { return List(const_cast<DialogState&>(d), id); }
const UpDownState* DialogUpDown(const DialogState& d, int id) { return UpDown(const_cast<DialogState&>(d), id); }

void FillPaperSizeList(DialogList& list, int modelIndex, int index) {
    list.count = 0;
    const int rows = PaperSizeCount(modelIndex);
    // Table rows count from 1 and list rows from 0, while index is already a list row; OpenMain
    // converts it with PaperListRow.
    for (int row = 1; row <= rows; ++row) Append(list, PaperSizeRow(modelIndex, row)->name);
    Select(list, index);
}

void FillPaperTypeList(DialogList& list, int modelIndex, bool ntrx, int index) {
    list.count = 0;
    for (int row = 0; row < PAPER_TYPE_ROWS; ++row) {
        const PaperType& t = PaperTypeRow(modelIndex, row);
        const char* text = ntrx ? t.ntrxLabel : t.label;
        // Stopping, not skipping, keeps list rows and table rows the same, which MainListSelected
        // relies on when it stores the row as paperType.
        if (text == nullptr || *text == '\0') break;  // the end row
        Append(list, text);
    }
    Select(list, index);
}

namespace {
template <size_t N>
void FillFinisherList(DialogList& list, const std::array<FinisherChoice, N>& table, int index) {
    list.count = 0;
    for (const FinisherChoice& row : table) {
        if (row.label == nullptr || *row.label == '\0') break;
        Append(list, row.label);
    }
    // Must follow the loop, because the index is checked against the rows just added.
    Select(list, index);
}
}  // namespace

// The model index is ignored: the finisher tables are the same for all models.
void FillFinisherProgramList(DialogList& list, int, int index) { FillFinisherList(list, FinisherProgramTable, index); }
void FillFinisherMarginList(DialogList& list, int, int index) { FillFinisherList(list, FinisherMarginTable, index); }
void FillOutputBinList(DialogList& list, int, int index) { FillFinisherList(list, OutputBinTable, index); }

// Accepts digits with spaces before or after them. Empty text, signs and anything else give false
// and leave value as it was, so " 12 " reads as 12 while "-1" and "1 2" are refused.
bool ReadFieldNumber(const char* text, uint32_t& value) {
    if (text == nullptr) return false;
    const char* p = text;
    while (*p == ' ') ++p;
    if (*p < '0' || *p > '9') return false;
    uint64_t n = 0;
    for (; *p >= '0' && *p <= '9'; ++p) {
        n = n * 10 + static_cast<uint64_t>(*p - '0');
        // Holding n at the 32-bit maximum keeps the next n * 10 within 64 bits, however many
        // digits follow. 99999999999 reads as 4294967295 instead of wrapping to a small number
        // that could pass a range test.
        if (n > UINT32_MAX) n = UINT32_MAX;
    }
    while (*p == ' ') ++p;
    if (*p != '\0') return false;
    value = static_cast<uint32_t>(n);
    return true;
}
