// wfplot's command line.
#include "apps/wfplot/options.h"

#include <cstring>

#include "apps/common/text_scan.h"

namespace {

// Turns the argument vector into an Options record in two stages. One pass over the arguments
// fills the record, queues the settings edits and collects the words that belong to no option.
// Checks that need the whole command line then reject combinations that do not go together and
// settle on one run mode, with the output name derived last. The first problem found stops the
// parse with a single message, so the order of the checks decides which message the user sees. The
// help text is a separate constant that has to be kept in step with the parser by hand.
bool IsOption(const char* arg, const char* name) { return std::strcmp(arg, name) == 0; }

}  // namespace

// Fields are set or appended to but never reset, so the caller should pass a freshly constructed
// Options; its member initialisers supply the defaults. After a false return the record may be
// partly filled, and after a true return error has not been assigned here.
bool ParseOptions(int argc, char** argv, Options& o, std::string& error) {
    // The mode words are only noted during the scan and judged after it, so their position among
    // the arguments does not matter.
    bool configure = false, raw = false, help = false;
    std::vector<std::string> positional;
    // Options that only mean something when a drawing is plotted (-o also
    // with --raw).
    std::string plotOnly, outputOption;
    // Needed because previewDpi already holds 50 by default, so its value alone cannot show
    // whether --dpi was typed.
    bool dpiGiven = false;

    for (int i = 1; i < argc; ++i) {
        const char* arg = argv[i];
        // The option's argument, or a usage error naming the option.
        auto value = [&](std::string& out) {
            // The following argument is taken whatever it looks like. That lets --max-linetype -1
            // work, and it also means -o --log names a file called --log.
            if (i + 1 >= argc) {
                error = std::string(arg) + ": missing argument";
                return false;
            }
            // Advancing i here keeps the loop from reading the argument again as an option or a
            // drawing. The pointer arg was fetched before the step, so later messages still name
            // the option itself.
            out = argv[++i];
            return true;
        };
        // Builds on value, which has already set the error when the argument is missing; only text
        // that ParseInteger rejects gets a message here.
        auto number = [&](int64_t& out) {
            std::string text;
            if (!value(text)) return false;
            if (!ParseInteger(text, out)) {
                error = std::string(arg) + ": '" + text + "' is not a number";
                return false;
            }
            return true;
        };
        std::string text;
        int64_t n = 0;
        if (IsOption(arg, "--help") || IsOption(arg, "-h")) {
            help = true;
        } else if (IsOption(arg, "--configure")) {
            configure = true;
        } else if (IsOption(arg, "--raw")) {
            // The file name is stored during the scan, but a repeated --raw simply overwrites it,
            // so the last one counts.
            if (!value(o.rawFile)) return false;
            raw = true;
        } else if (IsOption(arg, "--store")) {
            if (!value(o.storePath)) return false;
        } else if (IsOption(arg, "--defaults")) {
            o.defaults = true;
        } else if (IsOption(arg, "--log")) {
            o.log = true;
        } else if (IsOption(arg, "--dialog")) {
            if (!value(o.dialogPath)) return false;
        } else if (IsOption(arg, "--driver")) {
            if (!value(o.driverPath)) return false;
        } else if (IsOption(arg, "--set")) {
            // The short circuit matters: with no argument, value has already written the message
            // and the assignment parser is not called.
            if (!value(text) || !ParseSettingAssignment(text, o.edits, error)) return false;
        } else if (IsOption(arg, "--copies")) {
            if (!number(n)) return false;
            // Shorthands go into the same list as --set, so the edits keep the order in which they
            // were typed.
            o.edits.push_back(CopiesEdit(n));
        } else if (IsOption(arg, "--ntrx")) {
            o.edits.push_back(LanguageEdit(true));
        } else if (IsOption(arg, "--rtl")) {
            o.edits.push_back(LanguageEdit(false));
        } else if (IsOption(arg, "--resolution")) {
            if (!number(n)) return false;
            SettingsEdit edit{};
            // The helper decides which resolutions exist; the message repeats that list and has to
            // change along with it.
            if (!ResolutionEdit(n, edit)) {
                error = "--resolution: " + std::to_string(n) + " is not 600, 400, 300 or 200";
                return false;
            }
            o.edits.push_back(edit);
        } else if (IsOption(arg, "--solid-fill")) {
            o.edits.push_back(FillEdit(false));
        } else if (IsOption(arg, "--halftone-fill")) {
            o.edits.push_back(FillEdit(true));
        } else if (IsOption(arg, "--pe8")) {
            o.edits.push_back(EightBitEdit());
        } else if (IsOption(arg, "-o")) {
            if (!value(o.output)) return false;
            // Remembered apart from plotOnly because -o is also accepted with --raw and refused
            // only with --configure.
            outputOption = arg;
        } else if (IsOption(arg, "--device-strings")) {
            if (!value(o.deviceStringsPath)) return false;
        } else if (IsOption(arg, "--label")) {
            if (!value(o.label)) return false;
            o.haveLabel = true;
            // Holds only the latest plotting option, which is enough for a message: --label A
            // --dpi 100 --raw F complains about --dpi.
            plotOnly = arg;
        } else if (IsOption(arg, "--preview")) {
            if (!value(o.previewPath)) return false;
            plotOnly = arg;
        } else if (IsOption(arg, "--dpi")) {
            if (!number(n)) return false;
            // Checked while the number is still 64 bits wide, so the narrowing to int below cannot
            // change it.
            if (n < 1 || n > 1200) {
                error = "--dpi: " + std::to_string(n) + " is not from 1 to 1200";
                return false;
            }
            o.previewDpi = static_cast<int>(n);
            plotOnly = arg;
            dpiGiven = true;
        } else if (IsOption(arg, "--max-linetype")) {
            if (!number(n)) return false;
            // The value ends up in a signed 16-bit field of plot command 36, so 32767 passes and
            // 32768 is refused here instead of being cut when the record is written.
            if (n < -32768 || n > 32767) {
                error = "--max-linetype: " + std::to_string(n) + " does not fit a 16-bit word";
                return false;
            }
            o.maxLineType = static_cast<int>(n);
            plotOnly = arg;
        } else if (arg[0] == '-' && arg[1] != '\0') {
            // Options are matched as whole strings, so --copies=3 lands here, while --copies 3 is
            // accepted.
            error = std::string(arg) + ": unknown option";
            return false;
        } else {
            // A lone "-" also arrives here, since the branch above wants a character after the
            // dash.
            positional.emplace_back(arg);
        }
    }

    // Help overrides the combination checks below, so --configure --raw F --help still succeeds.
    // It does not override scan errors: --help --bogus fails, as the loop returns first.
    if (help) {
        o.mode = RunMode::Help;
        return true;
    }
    // Placed before the split by mode, so the pair is refused whichever mode was asked for.
    if (o.haveLabel && !o.dialogPath.empty()) {
        error = "--label: cannot be combined with --dialog (type the label in the script: type 1041 TEXT)";
        return false;
    }
    if (configure && raw) {
        error = "--raw: cannot be combined with --configure";
        return false;
    }
    // From here exactly one of the two flags is set, which is why testing configure alone is
    // enough to pick the name and the mode.
    if (configure || raw) {
        const char* modeName = configure ? "--configure" : "--raw";
        if (!positional.empty()) {
            error = std::string(modeName) + ": unexpected argument '" + positional[0] + "'";
            return false;
        }
        // When both strings are set under --configure, the plotting option is the one named.
        if (!plotOnly.empty() || (configure && !outputOption.empty())) {
            error = (plotOnly.empty() ? outputOption : plotOnly) + ": only for plotting a drawing";
            return false;
        }
        if (raw && !o.edits.empty()) {
            error = "--raw: the settings edits apply to --configure and to drawings only";
            return false;
        }
        o.mode = configure ? RunMode::Configure : RunMode::Raw;
        return true;
    }
    if (positional.empty()) {
        error = "DRAWING: missing (or use --configure, --raw FILE, --help)";
        return false;
    }
    if (positional.size() > 1) {
        error = "DRAWING: one drawing only, '" + positional[1] + "' is extra";
        return false;
    }
    // Only plots get this far; with --configure or --raw, --dpi was already refused through
    // plotOnly.
    if (o.previewPath.empty() && dpiGiven) {
        error = "--dpi: goes with --preview";
        return false;
    }
    o.mode = RunMode::Plot;
    o.drawing = positional[0];
    if (o.output.empty()) {
        const size_t slash = o.drawing.find_last_of("/\\");
        const size_t dot = o.drawing.find_last_of('.');
        // A dot counts only after the last separator of either kind. For dir.d/plan the slash is
        // at 5 and the dot at 3, so there is no extension and the job becomes dir.d/plan.prn;
        // plans/a.txt gives plans/a.prn.
        const bool hasExtension = dot != std::string::npos && (slash == std::string::npos || dot > slash);
        o.output = (hasExtension ? o.drawing.substr(0, dot) : o.drawing) + ".prn";
        // Keeps the job from overwriting its own script: a drawing named a.prn would map to
        // itself, so the job becomes a.prn.prn.
        if (o.output == o.drawing) o.output += ".prn";
    }
    return true;
}

// Returns one string literal joined from adjacent pieces, so the caller must not free or modify
// it. Backslashes meant for the reader are doubled; a single one before xHH would start a hex
// escape. Defaults and limits quoted here, such as 8, 50 and 1 to 1200, are plain text repeating
// values held in Options and ParseOptions, so change them together.
const char* UsageText() {
    return
        "usage: wfplot --configure [OPTIONS]\n"
        "       wfplot [OPTIONS] DRAWING\n"
        "       wfplot --raw FILE [--store FILE] [--log] [-o FILE] [--device-strings FILE]\n"
        "\n"
        "Runs the plotter driver as the CAD host does. --configure asks for the\n"
        "plotter configuration (requests 50, 49, 20, 21, 47) and prints the reply\n"
        "and the stored settings; DRAWING plots a drawing script into a job file.\n"
        "\n"
        "Options:\n"
        "  --help                  this text\n"
        "  --configure             print the configuration reply and the stored settings\n"
        "  --raw FILE              send the calls of FILE one by one and print every reply\n"
        "  --store FILE            the saved-settings file (default: an empty store in memory)\n"
        "  --defaults              ask the driver for its default settings (request 21 word 6 = 1)\n"
        "  --log                   print every call on stderr: code, fields set, reply\n"
        "  --driver DLL            Windows: the driver library to load (default wfdrv_i.dll)\n"
        "  --set NAME=VALUE        edit a stored settings field (decimal or 0x hex, cut to its width)\n"
        "                          fields: copies paperSize customLength paperType finisherProgram\n"
        "                          finisherMargin outputBin redPen reservedWord margin deviceFlags\n"
        "                          jobFlags model reservedByte; toneCurve=A,B,C,D,E (five levels)\n"
        "  --copies N              same as --set copies=N\n"
        "  --ntrx                  set JOB_NTRX (NTRX+MMR output)\n"
        "  --rtl                   clear JOB_NTRX (RTL/GL2 output)\n"
        "  --resolution DPI        600, 400, 300 or 200: the JOB_RES_* bit\n"
        "  --solid-fill            clear DEV_HALFTONE_FILL\n"
        "  --halftone-fill         set DEV_HALFTONE_FILL\n"
        "  --pe8                   set DEV_PE_EIGHT_BIT (eight-bit polyline encoding)\n"
        "  -o FILE                 the job file (default: DRAWING with .prn)\n"
        "  --device-strings FILE   write the device strings sent outside the job, one a line\n"
        "  --label TEXT            job label typed into the configuration dialog, which is then\n"
        "                          answered Annulla (at most 64 characters below 0x80, no control\n"
        "                          character, no \")\n"
        "  --dialog FILE           answer the dialogs of the run from a dialog script (default:\n"
        "                          every dialog answered Annulla); boxes they show go to stderr\n"
        "  --max-linetype N        plot command 36 word 4 (default 8)\n"
        "  --preview OUT.png       also write a PNG preview of the job (as wfview --png; Linux)\n"
        "  --dpi N                 resolution of the preview, 1 to 1200 (default 50)\n"
        "\n"
        "Settings edits apply to the stored record before the session; an empty\n"
        "store first receives the driver's defaults.\n"
        "\n"
        "Drawing script: UTF-8, one command a line, '#' starts a comment.\n"
        "  units steps|mm|in       unit of what follows (default steps; mm and in are\n"
        "                          measured from the plot area's lower left)\n"
        "  move X Y                pen up to X Y           draw X Y [X Y ...]   pen down\n"
        "  penup                   pen N        linetype N        width W (current unit)\n"
        "  polygon PEN X1 Y1 X2 Y2 [...]   filled polygon\n"
        "  legend   summary   abort\n"
        "  image FILE X0 Y0 X1 Y1 [transparent] [colour N]\n"
        "\n"
        "Dialog script (--dialog): one step a line, '#' starts a comment.\n"
        "  dialog detailcfg2_ita|drivercfg2_ita   the steps below answer that dialog\n"
        "  type ID TEXT   paste ID TEXT   focus ID   select ID ROW   click ID   open ID\n"
        "  scroll ID up|down   drag POINT ROW   answer yes|no|ok   ok   cancel\n"
        "\n"
        "Raw calls (--raw): one call a line, '#' starts a comment.\n"
        "  request CODE [FIELD=VALUE ...]     plot CODE [FIELD=VALUE ...]\n"
        "  FIELD is a type letter and a byte offset: b5=1 byte, w4=100 int16,\n"
        "  l5=0x40 int32, d9=40.0 double, s73=TEXT zero-terminated bytes\n"
        "  (\\xHH in TEXT for any byte, \\\\ for a backslash). Numbers decimal or 0x hex.\n"
        "  Each reply prints the code word and every changed byte range as\n"
        "  +OFFSET: HEX BYTES, with the value of one- and two-byte ranges.\n"
        "\n"
        "Exit status: 0 done, 1 the driver answered -1 or a file could not be\n"
        "written, 2 usage or script error (nothing written).\n";
}
