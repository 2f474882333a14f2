// The headless dialogs: a dialog script section played on the settings
// editor, with the notifications the controls would send.

#include "host/dialog_runner.h"

#include <cstring>

namespace {

constexpr int MAX_NESTED_NOTIFICATIONS = 8;  // a dialog that needs more never settles

// These ids are the controls whose text changes and focus losses are reported to the editor. A
// button or list that loses the focus, or gets a new text, causes no notification here.
bool IsEditField(int id) {
    return id == IDC_COPIES_FIELD || id == IDC_MARGIN_FIELD || id == IDC_LENGTH_FIELD || id == IDC_RED_PEN_FIELD ||
           id == IDC_LABEL_FIELD;
}

// The offsets are a half-open range of bytes, and start == end is a bare caret. They can lie past
// the end of a text that has since become shorter, so TypeCharacter clamps them before use.
struct Selection {
    DialogId dialog;
    int id;
    size_t start, end;
};

// Plays the section by sending events to the editor. Each event returns a reply, Handle walks its
// effects, and Effect1 may send further events whose replies go through Handle again. The texts
// and control states stay in the editor and are read back through TextOf, LimitOf and Usable,
// while the focus and the selections are kept here.
struct Runner {
    SettingsEditor& ed;
    const DialogSection* section;
    const std::string& scriptName;
    DialogRun run;
    // Shared by Run, which takes ordinary steps, and TakeAnswer, which takes an answer step while
    // another step is still being handled.
    size_t next = 0;                         // the next step of the section
    // Indexed like ed.dialogs, with 0 for no focus yet.
    int focus[EDITOR_MAX_DEPTH] = {0, 0};    // the control with the focus in each open dialog
    // Entries are made on first use and may move when the vector grows. A reference from
    // SelectionOf must therefore not be used after a call to Handle, which can add entries.
    std::vector<Selection> selections;       // the edit fields' selections
    int nesting = 0;                         // notifications being handled inside one another

    // ---- Errors and steps --------------------------------------------------------

    bool Failed() const { return !run.error.empty(); }

    void Fail(int line, const std::string& what) {
        // The first error is the one reported; later ones are dropped, as they may just follow
        // from it.
        if (Failed()) return;
        run.error = scriptName + ":" + std::to_string(line) + ": " + what;
    }

    // Looks without advancing. A null section behaves like one whose steps have run out.
    const DialogStep* PeekStep() const {
        return section != nullptr && next < section->steps.size() ? &section->steps[next] : nullptr;
    }

    // ---- The fields --------------------------------------------------------------

    Selection& SelectionOf(DialogId dialog, int id) {
        for (Selection& s : selections)
            if (s.dialog == dialog && s.id == id) return s;
        // A field not seen before starts with its caret at 0 and nothing selected.
        selections.push_back(Selection{dialog, id, 0, 0});
        return selections.back();
    }

    // Gives an empty string when the dialog or the control is not found, so callers need no check
    // of their own.
    std::string TextOf(DialogId dialog, int id) const {
        const DialogState* d = EditorDialog(ed, dialog);
        const ControlState* c = d ? DialogControl(*d, id) : nullptr;
        return c ? std::string(c->text) : std::string();
    }

    // 0 means no limit to the callers, and is also the result for a control that is not found.
    int LimitOf(DialogId dialog, int id) const {
        const DialogState* d = EditorDialog(ed, dialog);
        const ControlState* c = d ? DialogControl(*d, id) : nullptr;
        return c ? c->limit : 0;
    }

    int& FocusOf(DialogId dialog) {
        for (int i = 0; i < ed.depth; ++i)
            if (ed.dialogs[i].dialog == dialog) return focus[i];
        // A dialog that is not open gets a scratch slot, cleared at each call. Its old focus then
        // reads as 0, so MoveFocus reports no loss, and what is written there is forgotten.
        static int none;
        none = 0;
        return none;
    }

    // The focus moves to `id`; the edit field that had it reports the loss.
    void MoveFocus(DialogId dialog, int id) {
        int& current = FocusOf(dialog);
        const int old = current;
        if (old == id) return;
        // Stored before the loss is reported, because the reply may itself move the focus. If
        // field A loses it to B and the editor sends it back to A, the nested call must find B as
        // the current control, or it would return at once and leave B focused.
        current = id;
        if (old != 0 && IsEditField(old)) Handle(EditorFocusLost(ed, dialog, old, TextOf(dialog, old).c_str()), dialog);
    }

    // ---- The effects -----------------------------------------------------------------

    BoxAnswer TakeAnswer(uint32_t flags) {
        const bool question = flags == BOX_QUESTION;
        const DialogStep* step = PeekStep();
        // Without an answer step next, a question gets No and a warning Ok. The waiting step is
        // not consumed and stays for Run.
        if (step == nullptr || step->kind != StepKind::Answer) return question ? BoxAnswer::No : BoxAnswer::Ok;
        ++next;
        if (question && step->answer == BoxAnswer::Ok) Fail(step->line, "answer: the question takes yes or no");
        if (!question && step->answer != BoxAnswer::Ok) Fail(step->line, "answer: the warning takes ok");
        // After an error the box still needs an answer for the editor to go on, so the default is
        // given in place of the script's.
        if (Failed()) return question ? BoxAnswer::No : BoxAnswer::Ok;
        return step->answer;
    }

    void Effect1(const Effect& e, DialogId dialog) {
        switch (e.kind) {
            case EffectKind::SetText:
                // For other controls the new text sends no change notification.
                if (!IsEditField(e.id)) break;
                {
                    Selection& s = SelectionOf(dialog, e.id);
                    s.start = s.end = 0;  // a written text leaves the caret at its start
                }
                Handle(EditorFieldChanged(ed, dialog, e.id, e.text), dialog);
                break;
            // Selects the whole text, so the next typed character replaces it.
            case EffectKind::SelectText: {
                Selection& s = SelectionOf(dialog, e.id);
                s.start = 0;
                s.end = TextOf(dialog, e.id).size();
                break;
            }
            case EffectKind::Focus: MoveFocus(dialog, e.id); break;
            case EffectKind::MessageBox: {
                const uint32_t flags = static_cast<uint32_t>(e.value);
                const BoxAnswer answer = TakeAnswer(flags);
                // Recorded before the answer goes to the editor, so a box raised by that answer
                // comes later in the list.
                run.boxes.push_back(DialogBoxShown{dialog, e.caption ? e.caption : "", e.text ? e.text : "", flags,
                                                   answer});
                // A warning has one possible answer, so the editor is told the outcome of
                // questions only.
                if (flags == BOX_QUESTION) Handle(EditorAnswer(ed, dialog, answer == BoxAnswer::Yes), dialog);
                break;
            }
            case EffectKind::OpenDialog:
                // Runs before EditorOpen, while ed.depth is still the index after the last open
                // dialog. With one dialog open, focus[1] is cleared, so the new dialog does not
                // inherit the focus of an earlier one at that level. The test keeps the index
                // inside the array.
                focus[ed.depth < EDITOR_MAX_DEPTH ? ed.depth : 0] = 0;
                Handle(EditorOpen(ed, e.dialog), e.dialog);
                break;
            case EffectKind::EndDialog:
                // The end code of a dialog opened from the main one is dropped.
                if (IsMainDialog(e.dialog)) run.endCode = e.value;
                break;
            case EffectKind::RepaintCurve:
                // There is no window to wait for, so the paint is reported at once, with the fixed
                // headless size.
                Handle(EditorCurvePainted(ed, HEADLESS_CURVE_WIDTH, HEADLESS_CURVE_HEIGHT), dialog);
                break;
            case EffectKind::NotifyDialog: Handle(EditorCurveUser(ed), DialogId::ImageCorrection); break;
            default: break;  // the state is in the editor
        }
    }

    void Handle(const EditorReply& reply, DialogId dialog) {
        // With a limit of 8, the ninth Handle inside the others records the error and skips its
        // effects, which stops the recursion. The line is 0 because no step is known here.
        if (++nesting > MAX_NESTED_NOTIFICATIONS) {
            Fail(0, std::string(DialogResourceName(dialog)) + ": the dialog answers its own notifications forever");
        } else {
            for (int i = 0; i < reply.count; ++i) Effect1(reply.effects[i], dialog);
        }
        // Undone on both paths, so the count is back at 0 once the outermost reply is finished.
        --nesting;
    }

    // ---- The steps ---------------------------------------------------------------------

    // The control a step names, in the dialog on top; false (with the error)
    // when that dialog has none, or it is disabled.
    bool Usable(const DialogStep& step, DialogId dialog, int id) {
        const DialogState* d = EditorDialog(ed, dialog);
        const ControlState* c = d ? DialogControl(*d, id) : nullptr;
        if (c == nullptr) {
            Fail(step.line, std::string(StepWord(step.kind)) + ": " + DialogResourceName(dialog) +
                                " has no control " + std::to_string(id));
            return false;
        }
        if (!c->enabled) {
            Fail(step.line, std::string(StepWord(step.kind)) + ": control " + std::to_string(id) + " of " +
                                DialogResourceName(dialog) + " is disabled");
            return false;
        }
        return true;
    }

    // Builds the text as the field would hold it after one keystroke and reports it to the editor.
    // The next keystroke starts from what TextOf then returns, so a correction made by the editor
    // is taken into account.
    void TypeCharacter(DialogId dialog, int id, char c) {
        Selection& s = SelectionOf(dialog, id);
        std::string text = TextOf(dialog, id);
        const size_t start = s.start < text.size() ? s.start : text.size();
        // Clamped to the text and to at least start, so end - start cannot wrap around.
        const size_t end = s.end < text.size() ? (s.end > start ? s.end : start) : text.size();
        const int limit = LimitOf(dialog, id);
        // The selected characters do not count, since they are replaced. With limit 2 and "12"
        // fully selected, "5" gives 2 - 2 + 1 = 1 and is taken; "0" then gives "50", and a third
        // character would make 3 and is dropped without a notification.
        if (limit > 0 && text.size() - (end - start) + 1 > static_cast<size_t>(limit)) return;  // refused
        text.replace(start, end - start, 1, c);
        // Set before the change is reported: a SetText in the reply puts the caret back to 0, and
        // that must be the last word.
        s.start = s.end = start + 1;
        Handle(EditorFieldChanged(ed, dialog, id, text.c_str()), dialog);
    }

    // Replaces the whole field whatever the selection is, and sends one change where typing sends
    // one per character. A text over the limit is cut: "12345" with limit 3 becomes "123".
    void Paste(DialogId dialog, int id, const std::string& pasted) {
        Selection& s = SelectionOf(dialog, id);
        std::string text = pasted;
        const int limit = LimitOf(dialog, id);
        if (limit > 0 && text.size() > static_cast<size_t>(limit)) text.resize(static_cast<size_t>(limit));
        s.start = s.end = text.size();
        Handle(EditorFieldChanged(ed, dialog, id, text.c_str()), dialog);
    }

    void SelectWhole(DialogId dialog, int id) {
        Selection& s = SelectionOf(dialog, id);
        s.start = 0;
        s.end = TextOf(dialog, id).size();
    }

    // The focus moves first, so the field being left reports its loss before the click is handled.
    // With moveFocus false that report is left out.
    void Click(DialogId dialog, int id, bool moveFocus) {
        if (moveFocus) MoveFocus(dialog, id);
        Handle(EditorClicked(ed, dialog, id), dialog);
    }

    void Drag(const DialogStep& step) {
        // A copy, so the press uses the position the point had before the editor handled anything.
        // step.id is used as an index unchecked; the parser accepts 0 to 4.
        const CurvePoint p = ed.curve.points[step.id];
        Handle(EditorCurveButtonDown(ed, static_cast<uint16_t>(p.x), static_cast<uint16_t>(p.y)),
               DialogId::ImageCorrection);
        // The press can take hold of no point, or of another one, so both conditions are needed
        // before moving.
        if (!ed.curve.dragging || ed.curve.selectedPoint != step.id) {
            Fail(step.line, "drag: curve point " + std::to_string(step.id) + " cannot be grabbed");
            return;
        }
        const EditorReply moved =
            EditorCurveMouseMove(ed, static_cast<uint16_t>(step.number), HEADLESS_CURVE_HEIGHT);
        Handle(moved, DialogId::ImageCorrection);
        Handle(EditorCurveButtonUp(ed), DialogId::ImageCorrection);
    }

    // Acts on the dialog that is on top when the step starts. Effects may open or close dialogs
    // meanwhile, so `dialog` need not be the top one afterwards.
    void Step(const DialogStep& step) {
        const DialogId dialog = EditorTopDialog(ed);
        switch (step.kind) {
            case StepKind::Type:
            case StepKind::Paste:
                if (!Usable(step, dialog, step.id)) return;
                MoveFocus(dialog, step.id);
                // Done after the focus has moved, so the first character replaces the old text and
                // the others follow it.
                SelectWhole(dialog, step.id);
                if (step.kind == StepKind::Paste) {
                    Paste(dialog, step.id, step.text);
                } else {
                    for (char c : step.text) {
                        // A keystroke can cause an error or change the dialog on top; the
                        // remaining characters then have no field to go to.
                        if (Failed() || EditorTopDialog(ed) != dialog) break;
                        TypeCharacter(dialog, step.id, c);
                    }
                }
                return;
            case StepKind::Focus:
                if (Usable(step, dialog, step.id)) MoveFocus(dialog, step.id);
                return;
            case StepKind::Select: {
                if (!Usable(step, dialog, step.id)) return;
                const DialogList* list = DialogListOf(*EditorDialog(ed, dialog), step.id);
                // The parser does not know how many rows a list has at this moment, so the upper
                // bound is tested here.
                if (list == nullptr || step.number >= list->count) {
                    Fail(step.line, "select: list " + std::to_string(step.id) + " has " +
                                        std::to_string(list ? list->count : 0) + " rows");
                    return;
                }
                MoveFocus(dialog, step.id);
                Handle(EditorListSelected(ed, dialog, step.id, step.number), dialog);
                return;
            }
            case StepKind::Click:
            case StepKind::Open:
                if (!Usable(step, dialog, step.id)) return;
                Click(dialog, step.id, true);
                // The main dialog alone is depth 1, so less than 2 after the click means that no
                // second dialog is open.
                if (step.kind == StepKind::Open && !Failed() && ed.depth < 2)
                    Fail(step.line, "open: control " + std::to_string(step.id) + " opened no dialog");
                return;
            case StepKind::Scroll:
                if (!Usable(step, dialog, step.id)) return;
                // An up-down takes two calls: the editor works out the new position, then is told
                // of it as a scroll. A scroll bar takes one.
                if (step.id == IDC_COPIES_UPDOWN || step.id == IDC_MARGIN_UPDOWN) {
                    const int position = EditorUpDownStep(ed, dialog, step.id, step.number > 0);
                    Handle(EditorUpDownScrolled(ed, dialog, step.id, position), dialog);
                } else {
                    Handle(EditorScrollArrow(ed, dialog, step.id, step.number > 0), dialog);
                }
                return;
            case StepKind::Drag:
                if (dialog != DialogId::ImageCorrection) {
                    Fail(step.line, std::string("drag: ") + DialogResourceName(dialog) + " has no curve control");
                    return;
                }
                Drag(step);
                return;
            // TakeAnswer consumes the answers that belong to a box, so one arriving here had no
            // box before it.
            case StepKind::Answer: Fail(step.line, "answer: no message box is open"); return;
            case StepKind::Ok: {
                const int id = dialog == DialogId::ImageCorrection ? IDC_CURVE_OK : IDC_OK;
                if (Usable(step, dialog, id)) Click(dialog, id, true);
                return;
            }
            case StepKind::Cancel:
                // Esc in the image correction dialog, which has no Annulla button.
                Click(dialog, IDC_CANCEL, dialog != DialogId::ImageCorrection);
                return;
        }
    }

    // Ends whatever is still open: Annulla, or OK where that is the only way out.
    void CloseAll(bool moveFocus) {
        // The bound ends the loop even if a dialog stays open after its closing click.
        for (int guard = 0; ed.depth > 0 && guard < 2 * EDITOR_MAX_DEPTH; ++guard) {
            const DialogId top = EditorTopDialog(ed);
            if (top == DialogId::ImageCorrection) Click(top, IDC_CURVE_OK, false);
            else if (top == DialogId::Version) Click(top, IDC_OK, false);
            else Click(top, IDC_CANCEL, moveFocus);
        }
    }

    // Opening may already raise message boxes, which take answer steps from the start of the
    // section. The loop advances `next` before it calls Step, so a box raised by a step finds the
    // step after it.
    void Run(DialogId mainDialog) {
        Handle(EditorOpen(ed, mainDialog), mainDialog);
        while (!Failed() && ed.depth > 0 && PeekStep() != nullptr) Step(section->steps[next++]);
        // Steps left over once the main dialog has closed are an error, reported at the first of
        // them.
        if (!Failed() && ed.depth == 0 && PeekStep() != nullptr)
            Fail(PeekStep()->line, std::string("steps after ") + DialogResourceName(mainDialog) + " ended");
        // After an error the focus stays put, so a half-edited field does not report its loss and
        // raise more boxes on the way out.
        CloseAll(!Failed());
    }
};

}  // namespace

DialogRun RunDialogHeadless(SettingsEditor& editor, DialogId mainDialog, const DialogSection* section,
                            const std::string& scriptName) {
    // The end code starts as a cancel and stays so unless an EndDialog effect of the main dialog
    // replaces it.
    Runner runner{editor, section, scriptName, DialogRun{DIALOG_END_CANCEL, {}, std::string()}};
    runner.Run(mainDialog);
    return runner.run;
}
