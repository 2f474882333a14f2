// wfplot: runs the plotter driver as the CAD host does, to configure it, to
// plot a drawing script into a job file, or to send calls written by hand.
//
// The saved-settings file (--store) is read once at the start; the session
// works on it in memory and it is written back, atomically, at the end when
// the session changed it. A usage or script error therefore leaves it as it
// was, like every other file.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "base/bytes.h"
#include "host/driver_binding.h"
#include "host/host_emulator.h"
#include "host/host_files.h"
#include "host/image_source.h"
#include "settings/driver_settings.h"
#include "apps/wfplot/dialog_answers.h"
#include "apps/wfplot/drawing.h"
#include "apps/wfplot/options.h"
#include "apps/wfplot/plot_run.h"
#include "apps/wfplot/preview.h"
#include "apps/wfplot/raw.h"
#include "apps/common/text_scan.h"
#include "host/dialog_script.h"

namespace {

// Runs one driver session per invocation and turns its outcome into the exit code. Each mode reads
// its scripts before touching the driver, loads the settings into the HostEmulator, starts the
// driver, installs the dialog answers and then configures, plots or replays calls. The
// HostEmulator carries the state shared by these steps: the settings in memory, the job file and
// the device strings. Results are put in place at the end, after the dialog script has been
// checked, and a job is first written to a temporary file.
constexpr int EXIT_DONE = 0;
constexpr int EXIT_REFUSED = 1;  // the driver answered -1, or a file could not be written
constexpr int EXIT_USAGE = 2;    // nothing was written

// Request 21 reply offsets.
constexpr int R21_AREA_X = 8, R21_AREA_Y = 16, R21_STEPS_PER_INCH = 24;
// These five are 16-bit words, two bytes apart, while the three values above are 8-byte doubles;
// the Get function must match the width.
constexpr int R21_HANDSHAKE = 48, R21_SPEED = 50, R21_PARITY = 52, R21_DATA_BITS = 54, R21_STOP_BITS = 56;

// Prints and returns the code together, so a caller can end with one return statement. Refused
// does the same with the other code.
int Usage(const std::string& what) {
    std::fprintf(stderr, "wfplot: %s\n", what.c_str());
    return EXIT_USAGE;
}

int Refused(const std::string& what) {
    std::fprintf(stderr, "wfplot: %s\n", what.c_str());
    return EXIT_REFUSED;
}

// ---- The dialog script --------------------------------------------------------

// The answers of the run: the --dialog script, the one --label stands for,
// or none (every dialog answered Annulla). False with a usage error.
bool LoadDialogAnswers(const Options& o, DialogScript& script, const DialogScript*& answers, std::string& error) {
    // On success this is null or points to the caller's script object, which must therefore stay
    // alive until the answers are finished.
    answers = nullptr;
    // The flag decides, not the text, so an empty label still goes through the check. With a label
    // given, the dialog path is not read.
    if (o.haveLabel) {
#ifdef _WIN32
        error = "--label: with the driver library, type the label into its dialog";
        return false;
#else
        if (!IsValidJobLabel(o.label.c_str())) {
            error = "--label: at most 64 characters below 0x80, no control character and no double quote";
            return false;
        }
        script = LabelScript(o.label);
        answers = &script;
        return true;
#endif
    }
    if (o.dialogPath.empty()) return true;
    if (!CanAnswerFromScript(error)) return false;
    std::vector<std::string> lines;
    if (!ReadLines(o.dialogPath, lines)) {
        error = o.dialogPath + ": cannot read the dialog script";
        return false;
    }
    if (!ParseDialogScript(o.dialogPath, lines, script, error)) return false;
    answers = &script;
    return true;
}

// Starts answering the dialogs of the session proper (not those of the
// session for the defaults). False with the message printed.
bool StartAnswers(const DialogScript* answers) {
    // Called after EditStore. StartDialogAnswers first prints the boxes still waiting and then
    // installs the script, so a session for the defaults uses up none of its sections.
    std::string error;
    if (StartDialogAnswers(answers, error)) return true;
    std::fprintf(stderr, "wfplot: %s\n", error.c_str());
    return false;
}

// After the run: true when the script was played out; else the error is
// printed and nothing may be written.
bool AnswersPlayedOut() {
    // Belongs after the last driver call, since finishing also ends the answering; boxes not yet
    // printed come out before any error.
    const std::string error = FinishDialogAnswers();
    if (error.empty()) return true;
    std::fprintf(stderr, "wfplot: %s\n", error.c_str());
    return false;
}

// ---- The store file --------------------------------------------------------

struct StoreFile {
    std::string path;                // empty: memory only
    std::vector<uint8_t> original;   // the 40 bytes read at the start, or empty
};

// A file that is absent, unreadable or of another size counts as an empty store, without a
// message. The path is kept here and cleared in the host, leaving the write to CommitStore.
StoreFile LoadStore(const Options& o, HostEmulator& host) {
    StoreFile store{o.storePath, {}};
    host.storePath.clear();
    host.storeMemory.clear();
    std::vector<uint8_t> bytes;
    if (!o.storePath.empty() && ReadWholeFile(o.storePath, bytes) && bytes.size() == SETTINGS_SIZE) {
        host.storeMemory = bytes;
        store.original = bytes;
    }
    return store;
}

// Writes the store back when the session changed it. Returns 0 or -1.
int CommitStore(const StoreFile& store, const HostEmulator& host) {
    // Three cases count as success with nothing to do: no path, no complete record, and a record
    // equal to the one read. If nothing valid was read, the original is empty and any complete
    // record is written.
    if (store.path.empty() || host.storeMemory.size() != SETTINGS_SIZE || host.storeMemory == store.original)
        return 0;
    if (WriteFileAtomically(store.path, host.storeMemory.data(), host.storeMemory.size()) == 0) return 0;
    std::fprintf(stderr, "wfplot: %s: cannot write the settings\n", store.path.c_str());
    return -1;
}

// ---- The driver ------------------------------------------------------------

bool StartDriver(const Options& o, HostEmulator& host) {
    // Echo and log are set after the initialisation and before the driver is loaded, so they are
    // in place for its first call.
    HostInit(host);
    host.messageEcho = stderr;
    host.log = o.log ? stderr : nullptr;
    PladiFn pladi = LoadDriverEntry(o.driverPath.empty() ? nullptr : o.driverPath.c_str());
    if (pladi == nullptr) {
        std::fprintf(stderr, "wfplot: the driver library cannot be loaded\n");
        return false;
    }
    const bool ok = HostLoadDriver(host, pladi);
    if (o.log) {
        std::fprintf(stderr, "PLADI -> %s\n",
                     host.descriptor ? reinterpret_cast<const char*>(host.descriptor) : "(no descriptor)");
    }
    if (!ok) std::fprintf(stderr, "wfplot: the driver gave no descriptor\n");
    return ok;
}

// The stored record, with the edits applied; an empty store first receives
// the driver's own defaults from a session of its own.
bool EditStore(const Options& o, HostEmulator& host) {
    // Without edits neither the store nor the driver session is touched.
    if (o.edits.empty()) return true;
    if (host.storeMemory.size() != SETTINGS_SIZE) {
        if (o.log) std::fprintf(stderr, "# the store is empty: a session for the driver's defaults\n");
        if (HostConfigure(host, true).empty()) {
            std::fprintf(stderr, "wfplot: the driver refused the session for its defaults\n");
            return false;
        }
        // A reply does not prove that a record was stored. This second check keeps ApplyEdits from
        // writing into a buffer that is too short.
        if (host.storeMemory.size() != SETTINGS_SIZE) {
            std::fprintf(stderr, "wfplot: the driver stored no defaults\n");
            return false;
        }
    }
    // Changes only the copy in memory; the file follows in CommitStore. The driver is then loaded
    // again so that a fresh session starts from the edited record.
    ApplyEdits(o.edits, host.storeMemory.data());
    if (o.log) std::fprintf(stderr, "# settings edited in the store\n");
    // A new session, as the CAD host starts one.
    return HostLoadDriver(host, host.pladi);
}

// ---- --configure -----------------------------------------------------------

std::string Number(double v) {
    // Six significant digits without trailing zeros: 1016.0 prints as "1016" and 393.700787 as
    // "393.701".
    char text[32];
    std::snprintf(text, sizeof text, "%.6g", v);
    return text;
}

void PrintSettings(std::FILE* out, const uint8_t* s) {
    for (const SettingsField& f : SettingsFields) {
        // A width of five marks a list of single bytes, not a number, so it is printed before the
        // integer reads below.
        if (f.width == 5) {
            std::fprintf(out, "  %s=%u,%u,%u,%u,%u\n", f.name, s[f.offset], s[f.offset + 1], s[f.offset + 2],
                         s[f.offset + 3], s[f.offset + 4]);
            continue;
        }
        uint32_t u = f.width == 1 ? GetU8(s, f.offset) : f.width == 2 ? GetU16(s, f.offset) : GetU32(s, f.offset);
        if (f.hex) {
            std::fprintf(out, "  %s=0x%04X\n", f.name, u);
        } else if (f.isSigned) {
            // Read again as signed, since the value above was taken unsigned: a two-byte 0xFFFF is
            // 65535 there and -1 here.
            long v = f.width == 2 ? GetI16(s, f.offset) : GetI32(s, f.offset);
            std::fprintf(out, "  %s=%ld\n", f.name, v);
        } else {
            std::fprintf(out, "  %s=%u\n", f.name, u);
        }
    }
}

// Needs a non-empty reply, because it reads at fixed offsets without a length check; RunConfigure
// tests that first. The settings come from the host's store and so show what the session left
// there.
void PrintConfiguration(std::FILE* out, const std::vector<uint8_t>& reply, const HostEmulator& host) {
    const uint8_t* r = reply.data();
    const double x = GetF64(r, R21_AREA_X), y = GetF64(r, R21_AREA_Y);
    std::fprintf(out, "plot area: %.6f x %.6f in (%.3f x %.3f mm)\n", x, y, x * 25.4, y * 25.4);
    std::fprintf(out, "steps per inch: %s\n", Number(GetF64(r, R21_STEPS_PER_INCH)).c_str());
    std::fprintf(out, "serial line: handshake %d, speed %d, parity %d, data bits %d, stop bits %d\n",
                 GetI16(r, R21_HANDSHAKE), GetI16(r, R21_SPEED), GetI16(r, R21_PARITY), GetI16(r, R21_DATA_BITS),
                 GetI16(r, R21_STOP_BITS));
    uint8_t stored[SETTINGS_SIZE];
    if (HostStoreRead(host, stored)) {
        std::fprintf(out, "stored settings:\n");
        PrintSettings(out, stored);
    } else {
        std::fprintf(out, "stored settings: none\n");
    }
}

int RunConfigure(const Options& o) {
    DialogScript script;
    const DialogScript* answers = nullptr;
    std::string error;
    if (!LoadDialogAnswers(o, script, answers, error)) return Usage(error);
    HostEmulator host;
    const StoreFile store = LoadStore(o, host);
    if (!StartDriver(o, host)) return EXIT_REFUSED;
    if (!EditStore(o, host)) {
        // The store may already hold the driver's defaults, or even the edits if only the reload
        // failed; that state is kept although the run ends here.
        CommitStore(store, host);
        return EXIT_REFUSED;
    }
    if (!StartAnswers(answers)) return EXIT_USAGE;
    const std::vector<uint8_t> reply = HostConfigure(host, o.defaults);
    // Comes before the commit, so a dialog script error leaves the settings file as it was.
    if (!AnswersPlayedOut()) return EXIT_USAGE;
    // The settings are written before the reply is judged: whatever the driver stored is kept even
    // when it refused the configuration.
    if (CommitStore(store, host) != 0) return EXIT_REFUSED;
    if (reply.empty()) return Refused("the driver refused the configuration");
    PrintConfiguration(stdout, reply, host);
    return EXIT_DONE;
}

// ---- Plotting a drawing ----------------------------------------------------

int WriteDeviceStrings(const std::string& path, const HostEmulator& host) {
    // No path means the strings were not asked for, which is success; otherwise they are written
    // one per line.
    if (path.empty()) return 0;
    std::string text;
    for (const std::string& s : host.deviceStrings) text += s + "\n";
    if (WriteFileAtomically(path, reinterpret_cast<const uint8_t*>(text.data()), text.size()) == 0) return 0;
    std::fprintf(stderr, "wfplot: %s: cannot write\n", path.c_str());
    return -1;
}

int RunPlot(const Options& o) {
    std::vector<std::string> lines;
    if (!ReadLines(o.drawing, lines)) return Usage(o.drawing + ": cannot read the drawing");
    Drawing drawing;
    std::string error;
    // Syntax is checked before the driver starts, but positions in mm or inches have to wait for
    // its steps per inch.
    if (!ParseDrawing(o.drawing, lines, drawing, error)) return Usage(error);
    DialogScript script;
    const DialogScript* answers = nullptr;
    if (!LoadDialogAnswers(o, script, answers, error)) return Usage(error);
    // Tested early, so that a build without previews refuses before anything is plotted.
    if (!o.previewPath.empty() && !JobPreviewAvailable())
        return Usage("--preview: this build has no preview; run wfview --png on the job");

    HostEmulator host;
    const StoreFile store = LoadStore(o, host);
    if (!StartDriver(o, host)) return EXIT_REFUSED;
    if (!EditStore(o, host)) {
        CommitStore(store, host);
        return EXIT_REFUSED;
    }
    if (!StartAnswers(answers)) return EXIT_USAGE;
    const std::vector<uint8_t> reply = HostConfigure(host, o.defaults);
    // Shows the boxes of the configuration now, ahead of those that plotting may bring up.
    PrintDialogBoxes();
    // Both outcomes of the script check end as refused; the check only decides whether the
    // settings are kept.
    if (reply.empty()) {
        if (AnswersPlayedOut()) CommitStore(store, host);
        return Refused("the driver refused the configuration");
    }
    const double stepsPerInch = GetF64(reply.data(), R21_STEPS_PER_INCH);
    // A point outside the plot is a usage error and returns before any commit, so neither settings
    // nor job are written.
    if (!ResolveDrawing(drawing, stepsPerInch, error)) return Usage(error);

    const std::string temp = TempPathBeside(o.output, "part");
    // A leftover must go, because the existence of this file later tells whether the session wrote
    // anything; an old one would be taken for the new job.
    if (RemoveFileIfPresent(temp) != 0) return Refused(temp + ": cannot remove the old temporary file");
    host.jobFile = temp;
    PlotRun run{host, drawing, std::string()};
    const bool plotted = PlotDrawing(run, o.maxLineType, stepsPerInch);
    // Closed even after a failed plot, and before the file is tested, moved or removed. A failed
    // close counts as a failed write.
    bool written = HostCloseJobFile(host) == 0;
    if (!AnswersPlayedOut()) {
        RemoveFileIfPresent(temp);
        return EXIT_USAGE;
    }
    if (written && !FileExists(temp)) {  // nothing drawn: an empty job
        std::FILE* f = std::fopen(temp.c_str(), "wb");
        written = f != nullptr && std::fclose(f) == 0;
    }
    // Reached after a failed plot as well, so settings changed by the session are kept while the
    // job is dropped.
    const int storeResult = CommitStore(store, host);
    // The plot failure is reported ahead of a write failure. A store failure needs no message here
    // because CommitStore has printed it.
    if (!plotted || !written || storeResult != 0) {
        RemoveFileIfPresent(temp);
        if (!plotted) return Refused(run.failure);
        if (!written) return Refused(o.output + ": cannot write the job");
        return EXIT_REFUSED;
    }
    // Until this move the output file keeps its former content, so the failures above leave an
    // earlier job intact.
    if (MoveFileOver(temp, o.output) != 0) {
        RemoveFileIfPresent(temp);
        return Refused(o.output + ": cannot write the job");
    }
    // The job is already in place, so a failure here or in the preview changes the exit code but
    // does not take the job back.
    if (WriteDeviceStrings(o.deviceStringsPath, host) != 0) return EXIT_REFUSED;
    std::printf("%s: %zu bytes\n", o.output.c_str(), host.job.size());
    if (!o.previewPath.empty()) {
        std::string previewError;
        if (WriteJobPreview(o.output, o.previewPath, o.previewDpi, previewError) != 0)
            return Refused("--preview: " + previewError);
        std::printf("%s: preview at %d dpi\n", o.previewPath.c_str(), o.previewDpi);
    }
    return EXIT_DONE;
}

// ---- --raw -------------------------------------------------------------------

int RunRaw(const Options& o) {
    std::vector<std::string> lines;
    if (!ReadLines(o.rawFile, lines)) return Usage(o.rawFile + ": cannot read");
    std::vector<RawCall> calls;
    std::string error;
    if (!ParseRawCalls(o.rawFile, lines, calls, error)) return Usage(error);
    DialogScript script;
    const DialogScript* answers = nullptr;
    if (!LoadDialogAnswers(o, script, answers, error)) return Usage(error);

    HostEmulator host;
    // Neither EditStore nor a configuration follows: after loading, the session consists of the
    // calls in the file.
    const StoreFile store = LoadStore(o, host);
    if (!StartDriver(o, host)) return EXIT_REFUSED;
    if (!StartAnswers(answers)) return EXIT_USAGE;
    // Stays empty when no output was named, and the steps below use that to skip the job file.
    std::string temp;
    if (!o.output.empty()) {
        temp = TempPathBeside(o.output, "part");
        if (RemoveFileIfPresent(temp) != 0) return Refused(temp + ": cannot remove the old temporary file");
        host.jobFile = temp;
    }
    // The number of refused calls affects only the message and exit code; the job and settings are
    // still written.
    const int refused = RunRawCalls(host, calls, stdout);
    // Pushes the results out before messages on stderr, keeping their order when both go to the
    // same place.
    std::fflush(stdout);
    bool written = HostCloseJobFile(host) == 0;
    if (!AnswersPlayedOut()) {
        if (!temp.empty()) RemoveFileIfPresent(temp);
        return EXIT_USAGE;
    }
    if (!temp.empty()) {
        if (written && !FileExists(temp)) {
            std::FILE* f = std::fopen(temp.c_str(), "wb");
            written = f != nullptr && std::fclose(f) == 0;
        }
        // The move is tried only if closing, or creating the empty job, succeeded; any failure
        // removes the temporary file.
        written = written && MoveFileOver(temp, o.output) == 0;
        if (!written) {
            RemoveFileIfPresent(temp);
            std::fprintf(stderr, "wfplot: %s: cannot write the job\n", o.output.c_str());
        }
    }
    // Held in separate variables so that each file is attempted even if an earlier one failed; the
    // exit code then combines all the results.
    const bool stored = CommitStore(store, host) == 0;
    const bool strings = WriteDeviceStrings(o.deviceStringsPath, host) == 0;
    if (refused > 0) std::fprintf(stderr, "wfplot: %d call(s) answered -1\n", refused);
    return (refused > 0 || !written || !stored || !strings) ? EXIT_REFUSED : EXIT_DONE;
}

}  // namespace

int main(int argc, char** argv) {
    Options options;
    std::string error;
    if (!ParseOptions(argc, argv, options, error)) return Usage(error);
    switch (options.mode) {
        case RunMode::Help: std::fputs(UsageText(), stdout); return EXIT_DONE;
        case RunMode::Configure: return RunConfigure(options);
        case RunMode::Raw: return RunRaw(options);
        case RunMode::Plot: return RunPlot(options);
    }
    // Reached only if the mode matches none of the cases above.
    return EXIT_USAGE;
}
