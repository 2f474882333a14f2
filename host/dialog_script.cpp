// The dialog script parser.

#include "host/dialog_script.h"

#include <cstdlib>

#include "ui/dialog_ids.h"

namespace {

struct StepWordRow {
    const char* word;
    StepKind kind;
};
// Read in both directions: ParseDialogScript looks up the kind by word, and StepWord the word by
// kind for error messages. A new step needs a row here as well as a case in LineParser::Step.
constexpr StepWordRow STEP_WORDS[] = {
    {"type", StepKind::Type},     {"paste", StepKind::Paste},   {"focus", StepKind::Focus},
    {"select", StepKind::Select}, {"click", StepKind::Click},   {"open", StepKind::Open},
    {"scroll", StepKind::Scroll}, {"drag", StepKind::Drag},     {"answer", StepKind::Answer},
    {"ok", StepKind::Ok},         {"cancel", StepKind::Cancel},
};

// The controls each step may name, in any of the dialogs.
constexpr int EDIT_FIELDS[] = {IDC_COPIES_FIELD, IDC_MARGIN_FIELD, IDC_LENGTH_FIELD, IDC_RED_PEN_FIELD,
                               IDC_LABEL_FIELD};
constexpr int LISTS[] = {IDC_PAPER_SIZE_LIST, IDC_PAPER_TYPE_LIST, IDC_FINISHER_PROGRAM_LIST,
                         IDC_FINISHER_MARGIN_LIST, IDC_OUTPUT_BIN_LIST};
constexpr int BUTTONS[] = {IDC_OK, IDC_CANCEL, IDC_FILL_SOLID, IDC_FILL_HALFTONE, IDC_RES_600, IDC_RES_400,
                           IDC_RES_300, IDC_RES_200, IDC_IMAGE_CORRECTION, IDC_RED_YES, IDC_RED_NO,
                           IDC_LANGUAGE_RTL, IDC_LANGUAGE_NTRX, IDC_VERSION, IDC_OPTIONS, IDC_MANUAL_YES,
                           IDC_MANUAL_NO, IDC_CURVE_DEFAULT, IDC_CURVE_OK};
// These are in BUTTONS too, so `click` accepts them as well; `open` also makes the runner check
// that a dialog did open.
constexpr int OPENERS[] = {IDC_VERSION, IDC_OPTIONS, IDC_IMAGE_CORRECTION};
constexpr int SCROLLERS[] = {IDC_SATURATION_SCROLL, IDC_TINT_SCROLL, IDC_GAMMA_SCROLL, IDC_COPIES_UPDOWN,
                             IDC_MARGIN_UPDOWN};

// N is deduced from the array, so a list can grow without a count to keep in step.
template <size_t N>
bool OneOf(const int (&ids)[N], int id) {
    for (int x : ids)
        if (x == id) return true;
    return false;
}

// The scroll bars and up-downs are left out, so `focus` refuses them.
bool Focusable(int id) { return OneOf(EDIT_FIELDS, id) || OneOf(LISTS, id) || OneOf(BUTTONS, id); }

// Walks one line from left to right. Carriage returns count as blanks, so lines ending in CR LF
// parse like those ending in LF.
struct Scanner {
    const std::string& line;
    size_t pos;
    void SkipBlanks() {
        while (pos < line.size() && (line[pos] == ' ' || line[pos] == '\t' || line[pos] == '\r')) ++pos;
    }
    // Skips blanks as a side effect, which leaves pos on the next word when the result is false. A
    // # starts a comment.
    bool AtEnd() {
        SkipBlanks();
        return pos >= line.size() || line[pos] == '#';
    }
    // The next word (up to a blank or the end); empty at the end.
    std::string Word() {
        SkipBlanks();
        const size_t start = pos;
        // A # ends the word even without a blank before it: "ok#done" gives "ok".
        while (pos < line.size() && line[pos] != ' ' && line[pos] != '\t' && line[pos] != '\r' && line[pos] != '#')
            ++pos;
        return line.substr(start, pos - start);
    }
};

// Takes the word only if all of it is a decimal number within the bounds; "12x" fails because
// strtol stops at the x. A number too big for long comes back as the largest or smallest long,
// which the range test refuses. On failure `value` is left alone.
bool ParseInt(const std::string& word, long low, long high, int& value) {
    if (word.empty()) return false;
    char* end = nullptr;
    const long v = std::strtol(word.c_str(), &end, 10);
    if (end == nullptr || *end != '\0' || v < low || v > high) return false;
    value = static_cast<int>(v);
    return true;
}

// -1 marks a character that is no hex digit; ResolveText tests for it before using the value.
int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// The text of type and paste: the rest of the line after one blank, with
// \xHH and \\ resolved. Returns the column (from 0) of a bad escape, or -1.
long ResolveText(const std::string& raw, std::string& text) {
    text.clear();
    for (size_t i = 0; i < raw.size(); ++i) {
        if (raw[i] != '\\') {
            text += raw[i];
            continue;
        }
        if (i + 1 < raw.size() && raw[i + 1] == '\\') {
            text += '\\';
            ++i;
        } else if (i + 3 < raw.size() && raw[i + 1] == 'x' && HexDigit(raw[i + 2]) >= 0 &&
                   HexDigit(raw[i + 3]) >= 0) {
            // \x41 gives 4 * 16 + 1 = 65, the letter A. The cast keeps values above 127 as single
            // bytes.
            text += static_cast<char>(HexDigit(raw[i + 2]) * 16 + HexDigit(raw[i + 3]));
            // With the loop's own step this passes all four characters of the escape.
            i += 3;
        } else {
            // The position of the backslash: "a\q" returns 1. A \x with fewer than two hex digits
            // after it ends here too.
            return static_cast<long>(i);
        }
    }
    return -1;
}

// Made anew for each line. `error` refers to the string of ParseDialogScript's caller, so a
// message written here reaches it directly.
struct LineParser {
    const std::string& name;
    int lineNumber;
    std::string& error;

    // Columns are counted from 0 inside the parser and from 1 in messages. Returns false so that a
    // caller can report and leave in one statement.
    bool Fail(size_t column, const std::string& what) {
        error = name + ":" + std::to_string(lineNumber) + ":" + std::to_string(column + 1) + ": " + what;
        return false;
    }

    bool Id(Scanner& s, int& id, bool (*allowed)(int), const char* what) {
        // Blanks are skipped before the column is noted, so the message points at the word and not
        // at the gap before it.
        const size_t at = (s.SkipBlanks(), s.pos);
        const std::string w = s.Word();
        if (!ParseInt(w, 0, 65535, id)) return Fail(at, std::string("expected ") + what + " id, got \"" + w + "\"");
        // This checks the kind of control only. Whether the dialog on top has it, and has it
        // enabled, is found out when the step is played.
        if (!allowed(id)) return Fail(at, "control " + w + " is not " + what);
        return true;
    }

    // Reads what follows the step word and leaves the scanner just after it; ParseDialogScript
    // then refuses anything more on the line.
    bool Step(Scanner& s, StepKind kind, DialogStep& step) {
        switch (kind) {
            case StepKind::Type:
            case StepKind::Paste: {
                if (!Id(s, step.id, [](int id) { return OneOf(EDIT_FIELDS, id); }, "an edit field")) return false;
                // Exactly one space separates the id from the text, and further ones belong to the
                // text: two spaces before "ab" type " ab". A tab is not accepted here.
                if (s.pos >= s.line.size() || s.line[s.pos] != ' ')
                    return Fail(s.pos, "expected one blank and the text to type");
                const size_t textAt = s.pos + 1;
                // Taken raw and not through Word, so blanks and # are part of the text.
                std::string raw = s.line.substr(textAt);
                // Removes the CR of a CR LF line end before the escapes are resolved, so a CR
                // written as \x0D is still there for the check below.
                if (!raw.empty() && raw.back() == '\r') raw.pop_back();
                const long bad = ResolveText(raw, step.text);
                if (bad >= 0) return Fail(textAt + static_cast<size_t>(bad), "bad escape: use \\xHH or \\\\");
                for (size_t i = 0; i < step.text.size(); ++i) {
                    // Unsigned, so that bytes from 0x80 up do not turn negative and count as
                    // control characters.
                    const unsigned char c = static_cast<unsigned char>(step.text[i]);
                    if (kind == StepKind::Type && (c < 0x20 || c == 0x7F))
                        return Fail(textAt, "a control character cannot be typed: use paste");
                    if (kind == StepKind::Paste && (c == '\r' || c == '\n'))
                        return Fail(textAt, "a field of one line takes no CR or LF");
                }
                if (step.text.empty()) return Fail(textAt, "expected the text to type");
                // Marks the text as read; otherwise the check at the end of the line would report
                // it as unexpected.
                s.pos = s.line.size();
                return true;
            }
            case StepKind::Focus: return Id(s, step.id, Focusable, "a control that takes the focus");
            case StepKind::Select: {
                if (!Id(s, step.id, [](int id) { return OneOf(LISTS, id); }, "a list")) return false;
                const size_t at = (s.SkipBlanks(), s.pos);
                const std::string w = s.Word();
                // MAX_ROW is a rough bound; the runner compares the row with the list's real
                // count.
                if (!ParseInt(w, 0, MAX_ROW, step.number)) return Fail(at, "expected a list row from 0, got \"" + w + "\"");
                return true;
            }
            case StepKind::Click: return Id(s, step.id, [](int id) { return OneOf(BUTTONS, id); }, "a button");
            case StepKind::Open:
                return Id(s, step.id, [](int id) { return OneOf(OPENERS, id); }, "a button that opens a dialog");
            case StepKind::Scroll: {
                if (!Id(s, step.id, [](int id) { return OneOf(SCROLLERS, id); }, "a scroll bar or up-down"))
                    return false;
                const size_t at = (s.SkipBlanks(), s.pos);
                const std::string w = s.Word();
                if (w != "up" && w != "down") return Fail(at, "expected up or down, got \"" + w + "\"");
                // The runner looks at the sign alone: above 0 is up.
                step.number = w == "up" ? 1 : -1;
                return true;
            }
            case StepKind::Drag: {
                size_t at = (s.SkipBlanks(), s.pos);
                std::string w = s.Word();
                if (!ParseInt(w, 0, 4, step.id)) return Fail(at, "expected a curve point 0..4, got \"" + w + "\"");
                at = (s.SkipBlanks(), s.pos);
                w = s.Word();
                // Negative rows are allowed, so a drag can go beyond the top edge of the control.
                if (!ParseInt(w, -32768, 32767, step.number))
                    return Fail(at, "expected a pixel row -32768..32767, got \"" + w + "\"");
                return true;
            }
            // Whether the answer suits the box, yes or no for a question and ok for a warning, is
            // checked when the box appears.
            case StepKind::Answer: {
                const size_t at = (s.SkipBlanks(), s.pos);
                const std::string w = s.Word();
                if (w == "yes") step.answer = BoxAnswer::Yes;
                else if (w == "no") step.answer = BoxAnswer::No;
                else if (w == "ok") step.answer = BoxAnswer::Ok;
                else return Fail(at, "expected yes, no or ok, got \"" + w + "\"");
                return true;
            }
            case StepKind::Ok:
            case StepKind::Cancel: return true;
        }
        return true;
    }

    static constexpr long MAX_ROW = 1000;
};

}  // namespace

// A kind without a row in the table gives "?", so the result can be used in a message without a
// null check.
const char* StepWord(StepKind kind) {
    for (const StepWordRow& row : STEP_WORDS)
        if (row.kind == kind) return row.word;
    return "?";
}

// Stops at the first error and returns false with `error` set; `script` then holds what was read
// up to there. On success `error` is not touched.
bool ParseDialogScript(const std::string& name, const std::vector<std::string>& lines, DialogScript& script,
                       std::string& error) {
    script = DialogScript{name, {}};
    for (size_t n = 0; n < lines.size(); ++n) {
        const std::string& line = lines[n];
        LineParser p{name, static_cast<int>(n + 1), error};
        Scanner s{line, 0};
        if (s.AtEnd()) continue;
        const size_t wordAt = s.pos;
        const std::string word = s.Word();
        if (word == "dialog") {
            const size_t at = (s.SkipBlanks(), s.pos);
            const std::string w = s.Word();
            const DialogId d = DialogByName(w.c_str());
            if (!IsMainDialog(d)) return p.Fail(at, "expected detailcfg2_ita or drivercfg2_ita, got \"" + w + "\"");
            // Each dialog line starts a new section, even for a dialog named before, and the steps
            // that follow go into the last one.
            script.sections.push_back(DialogSection{d, p.lineNumber, {}});
        } else {
            const StepWordRow* row = nullptr;
            for (const StepWordRow& r : STEP_WORDS)
                if (word == r.word) row = &r;
            if (row == nullptr) return p.Fail(wordAt, "unknown step \"" + word + "\"");
            if (script.sections.empty()) return p.Fail(wordAt, "a step before the first dialog line");
            // Line number and neutral values first; LineParser::Step fills in just the fields its
            // kind uses.
            DialogStep step{row->kind, p.lineNumber, 0, 0, std::string(), BoxAnswer::Ok};
            if (!p.Step(s, row->kind, step)) return false;
            script.sections.back().steps.push_back(step);
        }
        if (!s.AtEnd()) {
            const size_t at = s.pos;
            return p.Fail(at, "unexpected \"" + s.Word() + "\" at the end of the line");
        }
    }
    return true;
}

// Without a dialog name the answer is left out too. With dialog "D", caption "C", text "T" and
// answer "yes" the line is: D: message box "C": T -> yes.
std::string MessageBoxLine(const std::string& dialog, const std::string& caption, const std::string& text,
                           const std::string& answer) {
    const std::string box = "message box \"" + caption + "\": " + text;
    return dialog.empty() ? box : dialog + ": " + box + " -> " + answer;
}

// Builds in memory the script that types a label and leaves the Config dialog by cancel. The label
// is used as given, without resolving escapes, and the line numbers are 0 because there is no
// file.
DialogScript LabelScript(const std::string& label) {
    DialogScript script{"--label", {}};
    DialogSection section{DialogId::Config, 0, {}};
    // An empty label adds no type step, so the field keeps its text and the dialog is just
    // cancelled.
    if (!label.empty()) section.steps.push_back(DialogStep{StepKind::Type, 0, IDC_LABEL_FIELD, 0, label, BoxAnswer::Ok});
    section.steps.push_back(DialogStep{StepKind::Cancel, 0, 0, 0, std::string(), BoxAnswer::Ok});
    script.sections.push_back(section);
    return script;
}
