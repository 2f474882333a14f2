// The settings editor: what every control event of the configuration
// dialogs, their finisher dialogs, the version box and the image correction
// dialog does, as plain code without any window system.
//
// One SettingsEditor serves one main dialog session (DETAILCFG2_ITA or
// DRIVERCFG2_ITA) with the nested dialogs it opens. A dialog procedure turns
// its messages into the Editor* events below and carries out the effects of
// each reply, in order; the headless runner (host/dialog_runner.h) does the
// same from a dialog script. Every event names the dialog it comes from;
// an event for a dialog that is not open, for a control the dialog does not
// drive, or for a disabled control changes nothing and has no effect.
//
// State that acts at once lives outside the editor and is written by it
// directly: the job label (the label field writes it when it loses the
// focus), the ToneLut (rebuilt when the image correction dialog opens, on
// "Valore preimpostato" Yes and on its OK) and, on OK of the main dialog,
// the stored DriverSettings and CopiesShown. Everything else (EditSettings,
// FinisherEditSettings, ToneValues) is the editor's own.
//
// The texts an effect points to live in the editor and stay valid until the
// next event given to it (the echo of a text the reply writes changes none).
//
// Which message is which event: EN_CHANGE of an edit field is
// EditorFieldChanged with the field's text, EN_KILLFOCUS EditorFocusLost,
// CBN_SELCHANGE EditorListSelected with the list's selection, BN_CLICKED and
// IDOK / IDCANCEL EditorClicked, WM_VSCROLL from an up-down with
// SB_THUMBPOSITION EditorUpDownScrolled, WM_VSCROLL from a scroll bar with
// SB_LINEUP / SB_LINEDOWN EditorScrollArrow, WM_DRAWITEM of the curve control
// EditorCurvePainted, WM_USER EditorCurveUser; the curve control's own
// WM_LBUTTONDOWN, WM_MOUSEMOVE and WM_LBUTTONUP are the EditorCurveButton*
// and EditorCurveMouseMove events. Once a dialog has ended, its events
// (a field losing the focus as the dialog goes) change nothing.
#pragma once

#include <cstdint>

#include "settings/driver_settings.h"
#include "settings/media_tables.h"
#include "ui/dialog_ids.h"
#include "ui/dialog_kinds.h"

// ---- Message boxes -------------------------------------------------------------

// Flags of the boxes the dialogs show, as MessageBoxA takes them.
constexpr uint32_t BOX_WARNING = 0x00000030;   // MB_OK | MB_ICONEXCLAMATION
constexpr uint32_t BOX_QUESTION = 0x00010024;  // MB_YESNO | MB_ICONQUESTION | MB_SETFOREGROUND

// ---- Effects -----------------------------------------------------------------

enum class EffectKind : uint8_t {
    SetText,       // control `id` shows `text` (an edit field, or static 501)
    SetLimit,      // edit field `id` accepts at most `value` characters (existing text is not cut)
    Enable,        // control `id` is enabled (value 1) or disabled (value 0)
    Check,         // radio button `id` is checked (value 1) or not (value 0)
    FillList,      // list `id`: emptied, filled with list->rows in order, row list->selected selected (-1: none)
    SelectRow,     // list `id`: row `value` selected (-1: none)
    SetUpDown,     // up-down `id`: range `low`..`high`, position `value`
    SelectText,    // edit field `id`: its whole text selected
    Focus,         // control `id` gets the focus
    MessageBox,    // a message box owned by the dialog: `text` under `caption`, flags `value`
                   // (BOX_WARNING or BOX_QUESTION); a question's answer comes back through EditorAnswer
    OpenDialog,    // open dialog `dialog` now, modally, owned by this one (its procedure calls EditorOpen)
    EndDialog,     // end this dialog with `value` (DIALOG_END_OK or DIALOG_END_CANCEL)
    RepaintCurve,  // repaint the curve control now (before the next event), without erasing
    CaptureMouse,  // curve control: capture the mouse (value 1) or release it (value 0)
    SetCursor,     // curve control: show CURSOR_CROSS or CURSOR_ARROW (`value`)
    NotifyDialog,  // curve control: send WM_USER to the dialog and wait until it is handled
};
constexpr int CURSOR_ARROW = 0;
constexpr int CURSOR_CROSS = 1;

constexpr int MAX_LIST_ROWS = 41;  // the paper-size list is the longest
struct DialogList {
    int16_t id;        // the list control
    int16_t count;     // rows filled
    int16_t selected;  // selected row, -1 for none
    const char* rows[MAX_LIST_ROWS];  // the texts, pointing into the media tables
};

struct Effect {
    EffectKind kind;
    int16_t id;               // the control (0 for the dialog itself)
    int32_t value;            // as the kind says
    int32_t low, high;        // SetUpDown: the range
    const char* text;         // SetText, MessageBox
    const char* caption;      // MessageBox
    const DialogList* list;   // FillList
    DialogId dialog;          // OpenDialog; EndDialog: the dialog that ends
};

constexpr int EDITOR_MAX_EFFECTS = 96;
struct EditorReply {
    bool handled;  // curve control messages: false = pass the message to the control's previous
                   // procedure; every other event: true when it was for an open dialog
    int count;
    Effect effects[EDITOR_MAX_EFFECTS];
};

// ---- The state a dialog shows ------------------------------------------------------

constexpr int EDITOR_TEXT_SIZE = 81;  // the longest text a control of ours holds (static 501: 80)
struct ControlState {
    int16_t id;
    bool enabled;
    bool checked;                  // radio buttons
    int16_t limit;                 // edit fields: characters accepted; 0 = none set
    char text[EDITOR_TEXT_SIZE];   // edit fields and static 501: the text shown
};

struct UpDownState {
    int16_t id;
    int32_t low, high;  // range
    int32_t position;   // kept inside the range
};

constexpr int MAX_DIALOG_CONTROLS = 48;
constexpr int MAX_DIALOG_LISTS = 3;
constexpr int MAX_DIALOG_UPDOWNS = 2;
struct DialogState {
    DialogId dialog;
    int controlCount;
    ControlState controls[MAX_DIALOG_CONTROLS];  // every control with an id, in template order
    int listCount;
    DialogList lists[MAX_DIALOG_LISTS];
    int upDownCount;
    UpDownState upDowns[MAX_DIALOG_UPDOWNS];
    bool questionPending;  // a BOX_QUESTION was shown and awaits EditorAnswer
};

// The curve control of the image correction dialog.
constexpr int CURVE_POINTS = TONE_POINTS;
constexpr int CURVE_SAMPLES = 256;
struct CurvePoint {
    int32_t x, y;
};
struct CurveState {
    CurvePoint points[CURVE_POINTS];  // on-screen places of the five points, from the last paint
    int32_t width, height;            // item rectangle recorded at the last paint; 0 before any
    int selectedPoint;                // point last grabbed, -1 for none
    bool dragging;                    // between grabbing a point and releasing the button
    bool curveEdited;                 // cleared at opening, set by the first drag step
};

// Where the editor reads and writes the state outside it.
struct EditorTargets {
    DriverSettings* stored;  // DriverSettings: copied in at the opening, written back whole on OK
    char* jobLabel;          // JobLabel (JOB_LABEL_MAX + 1 bytes), written by the label field
    int32_t* copiesShown;    // CopiesShown, set to copies on OK; nullptr = none
    const char* nameLine;    // the driver's name line, shown by the version box
};

constexpr int EDITOR_MAX_DEPTH = 2;  // a main dialog and one nested dialog
struct SettingsEditor {
    const ModelInfo* model;        // capabilities
    int modelIndex;                // the row the media tables are looked up by
    EditorTargets targets;
    DriverSettings edit;           // EditSettings
    DriverSettings finisherEdit;   // FinisherEditSettings
    int32_t toneValues[TONE_POINTS];  // ToneValues
    CurveState curve;
    int depth;                     // dialogs open: dialogs[0] is the main one
    DialogState dialogs[EDITOR_MAX_DEPTH];
    char boxText[128];             // the composed text of the last message box
    bool labelEmptiedByRule;       // the label field was emptied by a rejection and not edited since
};

// ---- Starting and opening ------------------------------------------------------

// Prepares `editor` for one main dialog session: no dialog is open yet.
// `model` must outlive the editor; `modelIndex` selects the media tables.
void EditorInit(SettingsEditor& editor, const ModelInfo& model, int modelIndex, const EditorTargets& targets);

// The dialog's opening (WM_INITDIALOG). A main dialog opens when none is
// open; a nested one (as an OpenDialog effect asks) when its main dialog is
// open and no other nested one.
// The reply sets every control the opening touches; the template's own
// state (enabled, unchecked, empty) holds for the rest. handled = false when
// the dialog cannot open now.
EditorReply EditorOpen(SettingsEditor& editor, DialogId dialog);

// ---- Control events -------------------------------------------------------------

// Edit field `id` now holds `text` (any change notification of the field).
// A text equal to what the editor last put into or read from the field is
// no change: the echo of a value written back does nothing, so a rule that
// puts a value back acts and warns once.
EditorReply EditorFieldChanged(SettingsEditor& editor, DialogId dialog, int id, const char* text);

// Control `id` lost the focus, holding `text` (edit fields; nullptr for others).
EditorReply EditorFocusLost(SettingsEditor& editor, DialogId dialog, int id, const char* text);

// Row `row` (from 0) of list `id` was selected by the user.
EditorReply EditorListSelected(SettingsEditor& editor, DialogId dialog, int id, int row);

// Button or radio button `id` was clicked; IDC_OK and IDC_CANCEL also stand
// for Enter and Esc or the close box.
EditorReply EditorClicked(SettingsEditor& editor, DialogId dialog, int id);

// Up-down `id` scrolled to `position` (the position it reports with
// SB_THUMBPOSITION).
EditorReply EditorUpDownScrolled(SettingsEditor& editor, DialogId dialog, int id, int position);
// The position one arrow step of up-down `id` gives: one up or down, kept
// inside the range (no wrapping). The current position when `id` is none.
int EditorUpDownStep(const SettingsEditor& editor, DialogId dialog, int id, bool up);

// One arrow step (SB_LINEUP when `up`, else SB_LINEDOWN) of scroll bar
// IDC_SATURATION_SCROLL, IDC_TINT_SCROLL or IDC_GAMMA_SCROLL. A step whose
// condition fails, or that would carry a level outside 0..255, changes
// nothing.
EditorReply EditorScrollArrow(SettingsEditor& editor, DialogId dialog, int id, bool up);

// The answer to the BOX_QUESTION the dialog showed (true = Yes).
EditorReply EditorAnswer(SettingsEditor& editor, DialogId dialog, bool yes);

// ---- The curve control (ImageCorrection only) ---------------------------------------

// The control was painted into a `width` x `height` item rectangle: records
// the size and recomputes the five points from ToneValues. The painter then
// draws editor.curve.points and the polyline of EditorCurvePolyline.
EditorReply EditorCurvePainted(SettingsEditor& editor, int width, int height);
// The 256 points of the curve through the five points of the last paint.
void EditorCurvePolyline(const SettingsEditor& editor, CurvePoint out[CURVE_SAMPLES]);

// Mouse messages in the control's client coordinates, as unsigned 16-bit
// numbers (a y from 0x8000 up is above the control). Button down is always
// handled; a move or button up only during a drag.
EditorReply EditorCurveButtonDown(SettingsEditor& editor, uint16_t x, uint16_t y);
EditorReply EditorCurveMouseMove(SettingsEditor& editor, uint16_t y, int clientHeight);
EditorReply EditorCurveButtonUp(SettingsEditor& editor);

// WM_USER in the dialog: the selected point's level from its drag, then a
// repaint. Ignored before any paint recorded a height; the level is kept
// inside 0..255.
EditorReply EditorCurveUser(SettingsEditor& editor);

// ---- Reading the state -----------------------------------------------------------

// The open dialog of that kind, or nullptr.
const DialogState* EditorDialog(const SettingsEditor& editor, DialogId dialog);
// The dialog events go to: the nested one when open, else the main one; None when none is open.
DialogId EditorTopDialog(const SettingsEditor& editor);
// A control, list or up-down of an open dialog, or nullptr.
const ControlState* DialogControl(const DialogState& dialog, int id);
const DialogList* DialogListOf(const DialogState& dialog, int id);
const UpDownState* DialogUpDown(const DialogState& dialog, int id);

// ---- List fillers --------------------------------------------------------------

// Each empties `list`, puts in the rows' texts in row order from the first
// row up to the table's end row, then selects `index` (none when outside the
// rows filled).
void FillPaperSizeList(DialogList& list, int modelIndex, int index);            // 105: PaperSizeTable names
void FillPaperTypeList(DialogList& list, int modelIndex, bool ntrx, int index); // 1007: ntrxLabel or label
void FillFinisherProgramList(DialogList& list, int modelIndex, int index);      // 1096
void FillFinisherMarginList(DialogList& list, int modelIndex, int index);       // 1094
void FillOutputBinList(DialogList& list, int modelIndex, int index);            // 1095

// ---- Field numbers ------------------------------------------------------------

// Reads a field's text as an unsigned decimal number: blanks around it are
// ignored, anything else but digits makes it not a number (false). A value
// above UINT32_MAX reads as UINT32_MAX.
bool ReadFieldNumber(const char* text, uint32_t& value);
