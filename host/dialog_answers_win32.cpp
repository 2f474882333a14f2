// Dialog answers on Windows: the dialog robot drives the real dialogs of
// wfdrv_i.dll through their windows, from the same script the Linux
// headless dialogs run, and reads the message boxes off the screen.

#include "host/dialog_answers.h"

#include "host/dialog_robot.h"

namespace {

// The watchdog counts from RobotStart, so the two minutes cover the whole scripted run, not each
// dialog.
constexpr DWORD SCRIPT_TIME_LIMIT_MS = 120000;  // a scripted run that takes longer hangs: end it

// An index into the log's boxes: it must return to 0 whenever RobotStart clears the log, or new
// boxes would be skipped.
size_t gBoxesTaken = 0;  // boxes of the robot's log handed out by TakeShownBoxes

const char* AnswerWord(BoxAnswer answer)
{
    return answer == BoxAnswer::Yes ? "yes" : answer == BoxAnswer::No ? "no" : "ok";
}

RobotStep ToRobotStep(const std::string& scriptName, const DialogStep& step)
{
    // Ok only fills the field until the switch sets the action; the number becomes the row,
    // direction or pixel row that Select, Scroll or Drag reads.
    RobotStep r{RobotAction::Ok, step.id, step.text, step.number};
    r.where = scriptName + ":" + std::to_string(step.line);
    switch (step.kind) {
    case StepKind::Type: r.action = RobotAction::Type; break;
    case StepKind::Paste: r.action = RobotAction::Paste; break;
    case StepKind::Focus: r.action = RobotAction::Focus; break;
    case StepKind::Select: r.action = RobotAction::Select; break;
    case StepKind::Click: r.action = RobotAction::Click; break;
    case StepKind::Open: r.action = RobotAction::Open; break;
    case StepKind::Scroll: r.action = RobotAction::Scroll; break;
    case StepKind::Drag: r.action = RobotAction::Drag; break;
    case StepKind::Answer:
        r.action = RobotAction::Answer;
        // AnswerBox picks the button by this word, so it replaces the step's own text.
        r.text = AnswerWord(step.answer);
        break;
    case StepKind::Ok: r.action = RobotAction::Ok; break;
    case StepKind::Cancel: r.action = RobotAction::Cancel; break;
    }
    return r;
}

std::vector<RobotSection> ToRobotSections(const DialogScript& script)
{
    std::vector<RobotSection> sections;
    for (const DialogSection& section : script.sections) {
        // The robot compares this name exactly with RobotDialogName's; a section that does not
        // match stays in front and holds back those after it.
        RobotSection r{DialogResourceName(section.dialog), {}};
        for (const DialogStep& step : section.steps)
            r.steps.push_back(ToRobotStep(script.name, step));
        sections.push_back(std::move(r));
    }
    return sections;
}

}  // namespace

void AnswerDialogsFrom(const DialogScript* script)
{
    gBoxesTaken = 0;
    // Without sections each dialog ends by default, and no watchdog limits how long the host runs.
    if (script == nullptr)
        RobotStart({}, INFINITE);
    else
        RobotStart(ToRobotSections(*script), SCRIPT_TIME_LIMIT_MS);
}

std::vector<ShownBox> TakeShownBoxes()
{
    std::vector<ShownBox> boxes;
    const RobotLog& log = RobotCurrentLog();
    // With 3 boxes logged and 2 taken, this call returns the third alone.
    for (; gBoxesTaken < log.boxes.size(); ++gBoxesTaken) {
        const RobotBox& box = log.boxes[gBoxesTaken];
        boxes.push_back(ShownBox{box.ownerDialog, box.caption, box.text, box.answer});
    }
    return boxes;
}

std::string EndDialogAnswers()
{
    // The log is taken before the restart below, which clears it.
    const RobotLog log = RobotStop();
    gBoxesTaken = 0;
    RobotStart({}, INFINITE);
    // Steps never run are errors too, so they come before the note on sections left.
    if (!log.errors.empty())
        return log.errors.front();
    if (log.sectionsLeft > 0)
        return "dialog script: " + std::to_string(log.sectionsLeft) +
               " dialog section(s) left: no dialog of that name opened";
    return std::string();
}
