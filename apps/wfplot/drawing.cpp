// Drawing scripts.
#include "apps/wfplot/drawing.h"

#include <cmath>
#include <cstdio>

#include "apps/common/text_scan.h"

namespace {

// Parses a drawing script into a list of commands and later turns their coordinates into host
// steps. ParseDrawing walks the lines once, carrying the unit set by the latest "units" line and
// storing it with each coordinate and width, so a change affects only the lines after it.
// ResolveDrawing then runs over the same list, because lengths in mm and inches need the driver's
// steps per inch, known only after its configuration. Errors in both passes go through LineScan,
// and the first one ends the pass with false.
constexpr double MM_PER_INCH = 25.4;
// The largest value a uint16_t holds; the range checks against it keep the cast in ResolveDrawing
// from wrapping.
constexpr int MAX_STEP = 65535;
constexpr int MAX_POLYGON_VERTICES = 32767;  // the count is a signed 16-bit word

const char* UnitName(Unit unit) {
    switch (unit) {
        case Unit::Mm: return "mm";
        case Unit::In: return "in";
        case Unit::Steps: break;
    }
    return "steps";
}

// The search for a point refuses "12.0" although its value is whole, so a count or number must be
// written without decimals. Callers use the value only after a true result.
bool ParseWhole(const std::string& text, int64_t& value) {
    double d = 0;
    if (!ParseDecimal(text, d) || text.find('.') != std::string::npos) return false;
    return ParseInteger(text, value);
}

// A negative coordinate is refused in each unit, but the upper bound is checked here for steps
// alone. 70000 in steps fails at once, while 70000 mm passes and is judged by ResolveDrawing after
// conversion.
bool ParseCoordinate(LineScan& scan, const Word& word, Unit unit, Coordinate& out) {
    double value = 0;
    if (!ParseDecimal(word.text, value)) return scan.Fail(word.column, "'" + word.text + "' is not a number");
    if (unit == Unit::Steps && word.text.find('.') != std::string::npos)
        return scan.Fail(word.column, "'" + word.text + "': a coordinate in steps is a whole number");
    if (value < 0 || (unit == Unit::Steps && value > MAX_STEP))
        return scan.Fail(word.column, "'" + word.text + "' " + UnitName(unit) + " is outside the plot (0..65535 steps)");
    out = Coordinate{value, unit, word.column};
    return true;
}

// Reads words[from, to) as coordinate pairs.
bool ParsePairs(LineScan& scan, const std::vector<Word>& words, size_t from, Unit unit,
                std::vector<Coordinate>& out) {
    // Evenness is not checked here: the callers count the words first, so that a missing y gets
    // its own message.
    for (size_t i = from; i < words.size(); ++i) {
        Coordinate c{};
        if (!ParseCoordinate(scan, words[i], unit, c)) return false;
        out.push_back(c);
    }
    return true;
}

// Leaves the output untouched on failure; the message names the value by the caller's word for it,
// such as "pen" or "line type".
bool ParseWord16(LineScan& scan, const Word& word, const char* what, int& out) {
    int64_t value = 0;
    if (!ParseWhole(word.text, value)) return scan.Fail(word.column, std::string(what) + " '" + word.text + "' is not a whole number");
    if (value < 0 || value > 65535) return scan.Fail(word.column, std::string(what) + " " + word.text + " is outside 0..65535");
    out = static_cast<int>(value);
    return true;
}

// The count includes the command word. A missing argument is reported at the command, a surplus
// one at the first extra word. The line must have at least one word, which ParseDrawing ensures by
// skipping empty ones.
bool ExpectCount(LineScan& scan, const std::vector<Word>& words, size_t count, const char* usage) {
    if (words.size() < count) return scan.Fail(words[0].column, std::string("expected: ") + usage);
    if (words.size() > count) return scan.Fail(words[count].column, std::string("unexpected '") + words[count].text + "' (expected: " + usage + ")");
    return true;
}

// Keeps the final separator so that a file name can be appended directly: "plots/a.txt" gives
// "plots/", and "a.txt" gives "", which leaves pictures relative to the current directory.
std::string FolderOf(const std::string& path) {
    const size_t slash = path.find_last_of("/\\");
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

// Both kinds of slash and a colon in second place count on every platform, so "C:pic.bmp" is used
// as written and gets no folder in front.
bool IsAbsolute(const std::string& path) {
    return !path.empty() && (path[0] == '/' || path[0] == '\\' || (path.size() > 1 && path[1] == ':'));
}

// Reads the file and two corners by position, then the options in any order. Each option's
// condition also tests that it has not been set yet, so a repeated one falls through to the
// "unexpected" error.
bool ParseImage(LineScan& scan, const std::vector<Word>& words, Unit unit, const std::string& folder,
                DrawingCommand& cmd) {
    const char* usage = "image FILE X0 Y0 X1 Y1 [transparent] [colour N] [end-after N] [fail-line N]";
    if (words.size() < 6) return scan.Fail(words[0].column, std::string("expected: ") + usage);
    cmd.file = IsAbsolute(words[1].text) ? words[1].text : folder + words[1].text;
    for (size_t i = 2; i < 6; ++i) {
        Coordinate c{};
        if (!ParseCoordinate(scan, words[i], unit, c)) return false;
        cmd.xy.push_back(c);
    }
    // The number used when no colour is written; colourGiven lets later code tell a written
    // "colour 7" from this default.
    cmd.number = 7;
    for (size_t i = 6; i < words.size(); ++i) {
        if (words[i].text == "transparent" && !cmd.transparent) {
            cmd.transparent = true;
        } else if (words[i].text == "colour" && !cmd.colourGiven) {
            if (i + 1 >= words.size()) return scan.Fail(words[i].column, "colour needs a number");
            int64_t value = 0;
            if (!ParseWhole(words[i + 1].text, value) || value < 0 || value > 32767)
                return scan.Fail(words[i + 1].column, "colour '" + words[i + 1].text + "' is not a number in 0..32767");
            cmd.number = static_cast<int>(value);
            cmd.colourGiven = true;
            // Steps over the number just read, which the loop would otherwise refuse as an unknown
            // option.
            ++i;
        } else if ((words[i].text == "end-after" && cmd.endAfterLines < 0) ||
                   (words[i].text == "fail-line" && cmd.failLine < 0)) {
            // Host behaviour for testing: end the image early, or fail one line.
            if (i + 1 >= words.size()) return scan.Fail(words[i].column, words[i].text + " needs a number");
            int64_t value = 0;
            // Zero is a valid count, and negatives are refused because -1 marks an option that was
            // not given. The upper bound is the largest 32-bit int, so the cast below keeps the
            // value.
            if (!ParseWhole(words[i + 1].text, value) || value < 0 || value > 0x7FFFFFFF)
                return scan.Fail(words[i + 1].column, words[i].text + " '" + words[i + 1].text + "' is not a line count");
            (words[i].text == "end-after" ? cmd.endAfterLines : cmd.failLine) = static_cast<int>(value);
            ++i;
        } else {
            return scan.Fail(words[i].column, "unexpected '" + words[i].text + "' (expected: " + usage + ")");
        }
    }
    return true;
}

// Ties a script word to its operation. "units" has no row because it changes the parser's state
// and yields no command.
struct CommandName {
    const char* word;
    DrawOp op;
};
constexpr CommandName CommandNames[] = {
    {"move", DrawOp::Move},         {"draw", DrawOp::Draw},       {"penup", DrawOp::PenUp},
    {"pen", DrawOp::Pen},           {"linetype", DrawOp::LineType}, {"width", DrawOp::Width},
    {"polygon", DrawOp::Polygon},   {"legend", DrawOp::Legend},   {"summary", DrawOp::Summary},
    {"abort", DrawOp::Abort},       {"image", DrawOp::Image},
};

}  // namespace

// Starts by emptying the list, and on failure leaves the commands read before the bad line in it,
// so the drawing is usable only after a true result.
bool ParseDrawing(const std::string& name, const std::vector<std::string>& lines, Drawing& drawing,
                  std::string& error) {
    drawing.name = name;
    drawing.commands.clear();
    const std::string folder = FolderOf(name);
    Unit unit = Unit::Steps;
    for (size_t n = 0; n < lines.size(); ++n) {
        // Empty lines are counted too, so messages give the line number seen in an editor.
        LineScan scan{name, static_cast<int>(n + 1), error};
        const std::vector<Word> words = SplitLine(lines[n]);
        if (words.empty()) continue;
        const Word& head = words[0];

        if (head.text == "units") {
            if (!ExpectCount(scan, words, 2, "units steps|mm|in")) return false;
            if (words[1].text == "steps") unit = Unit::Steps;
            else if (words[1].text == "mm") unit = Unit::Mm;
            else if (words[1].text == "in") unit = Unit::In;
            else return scan.Fail(words[1].column, "unknown unit '" + words[1].text + "' (steps, mm or in)");
            continue;
        }

        const CommandName* found = nullptr;
        for (const CommandName& c : CommandNames)
            if (head.text == c.word) found = &c;
        if (found == nullptr) return scan.Fail(head.column, "unknown command '" + head.text + "'");

        DrawingCommand cmd;
        cmd.op = found->op;
        // The position stays with the command because ResolveDrawing reports its errors long after
        // the text is gone.
        cmd.line = scan.line;
        cmd.column = head.column;
        switch (cmd.op) {
            case DrawOp::Move:
                if (!ExpectCount(scan, words, 3, "move X Y") || !ParsePairs(scan, words, 1, unit, cmd.xy)) return false;
                break;
            case DrawOp::Draw:
                if (words.size() < 3) return scan.Fail(head.column, "expected: draw X Y [X Y ...]");
                // With the command word counted, complete pairs make an odd total: "draw 1 2 3 4"
                // is five words, while "draw 1 2 3" is four and is reported at the 3.
                if (words.size() % 2 == 0) return scan.Fail(words.back().column, "draw: an x without its y");
                if (!ParsePairs(scan, words, 1, unit, cmd.xy)) return false;
                break;
            case DrawOp::Polygon: {
                if (words.size() < 6) return scan.Fail(head.column, "expected: polygon PEN X1 Y1 X2 Y2 [...]");
                if (!ParseWord16(scan, words[1], "pen", cmd.number)) return false;
                // Command and pen come before the pairs, so here a complete list is even: two
                // vertices make six words.
                if (words.size() % 2 != 0) return scan.Fail(words.back().column, "polygon: an x without its y");
                if ((words.size() - 2) / 2 > MAX_POLYGON_VERTICES)
                    return scan.Fail(words[2].column, "polygon: more than 32767 vertices");
                if (!ParsePairs(scan, words, 2, unit, cmd.xy)) return false;
                break;
            }
            case DrawOp::Pen:
                if (!ExpectCount(scan, words, 2, "pen N") || !ParseWord16(scan, words[1], "pen", cmd.number)) return false;
                break;
            case DrawOp::LineType:
                if (!ExpectCount(scan, words, 2, "linetype N") || !ParseWord16(scan, words[1], "line type", cmd.number))
                    return false;
                break;
            case DrawOp::Width: {
                if (!ExpectCount(scan, words, 2, "width W")) return false;
                // Unlike a coordinate, a width in steps may have a fraction, and no upper limit
                // applies.
                if (!ParseDecimal(words[1].text, cmd.width) || cmd.width < 0)
                    return scan.Fail(words[1].column, "width '" + words[1].text + "' is not a number of 0 or more");
                cmd.widthUnit = unit;
                break;
            }
            case DrawOp::PenUp:
            case DrawOp::Legend:
            case DrawOp::Summary:
            case DrawOp::Abort:
                if (!ExpectCount(scan, words, 1, found->word)) return false;
                break;
            case DrawOp::Image:
                if (!ParseImage(scan, words, unit, folder, cmd)) return false;
                break;
        }
        drawing.commands.push_back(std::move(cmd));
    }
    return true;
}

// Clears the earlier steps first, so it can run again with another resolution. The steps match xy
// index by index; after a failure only the commands before the bad one are complete.
bool ResolveDrawing(Drawing& drawing, double stepsPerInch, std::string& error) {
    for (DrawingCommand& cmd : drawing.commands) {
        LineScan scan{drawing.name, cmd.line, error};
        cmd.steps.clear();
        for (const Coordinate& c : cmd.xy) {
            double steps = c.value;
            if (c.unit == Unit::Mm) steps = c.value / MM_PER_INCH * stepsPerInch;
            if (c.unit == Unit::In) steps = c.value * stepsPerInch;
            // Halves round up: 10 mm at 1000 steps per inch is 393.70, plus 0.5 is 394.20, giving
            // 394. Whole step values stay as they are.
            steps = std::floor(steps + 0.5);
            // Tested after rounding, so 65535.4 still fits and 65535.5 does not. The negated form
            // also catches NaN, which fails every comparison and must not reach the cast.
            if (!(steps >= 0 && steps <= MAX_STEP)) {
                char text[64];
                std::snprintf(text, sizeof text, "%g %s is %.0f steps, outside the plot (0..65535)", c.value,
                              UnitName(c.unit), steps);
                return scan.Fail(c.column, text);
            }
            cmd.steps.push_back(static_cast<uint16_t>(steps));
        }
        switch (cmd.widthUnit) {
            // Without a positive resolution the width becomes 0 instead of being divided by it; 10
            // steps at 1000 per inch give 0.01.
            case Unit::Steps: cmd.widthInches = stepsPerInch > 0 ? cmd.width / stepsPerInch : 0; break;
            case Unit::Mm: cmd.widthInches = cmd.width / MM_PER_INCH; break;
            case Unit::In: cmd.widthInches = cmd.width; break;
        }
    }
    return true;
}
