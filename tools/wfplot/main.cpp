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
#include "tools/wfplot/drawing.h"
#include "tools/wfplot/options.h"
#include "tools/wfplot/preview.h"
#include "tools/wfplot/raw.h"
#include "tools/common/text_scan.h"
#ifndef _WIN32
#include "ui/dialogs.h"
#endif

namespace {

// Runs a plotter driver through an emulated host in one of three ways: configuring it, plotting a
// drawing script, or sending a list of raw calls. Each way loads the settings into the
// HostEmulator's memory, starts the driver, makes its calls and then commits the settings. A plot
// also takes the steps per inch from the configuration reply, uses it to resolve the drawing, and
// sends the commands as byte records. Job output goes to a temporary file that is moved over the
// real one at the end.
constexpr int EXIT_DONE = 0;
constexpr int EXIT_REFUSED = 1;  // the driver answered -1, or a file could not be written
constexpr int EXIT_USAGE = 2;    // nothing was written

// Request 21 reply offsets.
constexpr int R21_AREA_X = 8, R21_AREA_Y = 16, R21_STEPS_PER_INCH = 24;
constexpr int R21_HANDSHAKE = 48, R21_SPEED = 50, R21_PARITY = 52, R21_DATA_BITS = 54, R21_STOP_BITS = 56;

// Plot command fields.
constexpr int P_VALUE = 4;           // pen, line type, limit: a word
// These share offset 4 with P_VALUE; the command code decides how the bytes there are read.
constexpr int P_X = 4, P_Y = 6;       // moves and draws
constexpr int P29_HOST_VERSION = 4;
constexpr int P49_CALLER = 4, P49_VERSION = 7, P49_RESULT = 10;
constexpr int P29_HOST_WINDOW = 11;
constexpr int P46_FLAGS = 5;
// The fields are packed without alignment: four bytes of flags at 5 end just where the double at 9
// begins. They have to be written with the Put helpers, not through a struct or a cast pointer.
constexpr int P48_FLAGS = 5, P48_WANT_X = 9, P48_WANT_Y = 17, P48_STEPS_X = 41, P48_STEPS_Y = 49;
constexpr int P41_WIDTH = 4;
constexpr int P33_PEN = 6, P33_COUNT = 10, P33_PAIRS = 12;
constexpr int P54_PEN = 4, P54_COUNT = 6, P54_LIST = 8;

constexpr uint32_t HOST_WINDOW = 0x00010001;  // the handle we pretend our window has
constexpr double LARGEST_AREA = 1.0e9;        // inches: more than any sheet, so the driver answers "MAX"

// Returns the exit code so that a caller can report and leave in one statement. Use it only while
// no file has been written, since that is what the code promises.
int Usage(const std::string& what) {
    std::fprintf(stderr, "wfplot: %s\n", what.c_str());
    return EXIT_USAGE;
}

int Refused(const std::string& what) {
    std::fprintf(stderr, "wfplot: %s\n", what.c_str());
    return EXIT_REFUSED;
}

// ---- The store file --------------------------------------------------------

struct StoreFile {
    std::string path;                // empty: memory only
    std::vector<uint8_t> original;   // the 40 bytes read at the start, or empty
};

// A file that is missing, unreadable or of the wrong size counts as an empty store, without a
// message. original then stays empty too, so a full record made later differs from it and is
// written.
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
    // Nothing is written without a path, without a complete record in memory, or when the record
    // equals what was read. The size test keeps an empty or partial store from replacing a good
    // file.
    if (store.path.empty() || host.storeMemory.size() != SETTINGS_SIZE || host.storeMemory == store.original)
        return 0;
    if (WriteFileAtomically(store.path, host.storeMemory.data(), host.storeMemory.size()) == 0) return 0;
    std::fprintf(stderr, "wfplot: %s: cannot write the settings\n", store.path.c_str());
    return -1;
}

// ---- The driver ------------------------------------------------------------

bool StartDriver(const Options& o, HostEmulator& host) {
    HostInit(host);
    host.messageEcho = stderr;
    host.log = o.log ? stderr : nullptr;
    PladiFn pladi = LoadDriverEntry(o.driverPath.empty() ? nullptr : o.driverPath.c_str());
    if (pladi == nullptr) {
        std::fprintf(stderr, "wfplot: the driver library cannot be loaded\n");
        return false;
    }
    const bool ok = HostLoadDriver(host, pladi);
    // Logged before the result is judged, so that a failed load also shows what the driver
    // returned.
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
    // Without edits the session already started is kept as it is, and an empty store stays empty.
    if (o.edits.empty()) return true;
    if (host.storeMemory.size() != SETTINGS_SIZE) {
        if (o.log) std::fprintf(stderr, "# the store is empty: a session for the driver's defaults\n");
        if (HostConfigure(host, true).empty()) {
            std::fprintf(stderr, "wfplot: the driver refused the session for its defaults\n");
            return false;
        }
        // A successful reply does not prove that a record was stored. ApplyEdits gets a bare
        // pointer into this memory, so the full size must be certain before it runs.
        if (host.storeMemory.size() != SETTINGS_SIZE) {
            std::fprintf(stderr, "wfplot: the driver stored no defaults\n");
            return false;
        }
    }
    ApplyEdits(o.edits, host.storeMemory.data());
    if (o.log) std::fprintf(stderr, "# settings edited in the store\n");
    // A new session, as the CAD host starts one.
    return HostLoadDriver(host, host.pladi);
}

// ---- --configure -----------------------------------------------------------

std::string Number(double v) {
    // Six significant digits without trailing zeros: 1016.0 prints as 1016. Even a long exponent
    // form fits well within the 32 characters.
    char text[32];
    std::snprintf(text, sizeof text, "%.6g", v);
    return text;
}

// Walks the settings table, so a field added there is printed without a change here. A width of 5
// stands for five separate bytes, printed with commas between them, not for one number.
void PrintSettings(std::FILE* out, const uint8_t* s) {
    for (const SettingsField& f : SettingsFields) {
        if (f.width == 5) {
            std::fprintf(out, "  %s=%u,%u,%u,%u,%u\n", f.name, s[f.offset], s[f.offset + 1], s[f.offset + 2],
                         s[f.offset + 3], s[f.offset + 4]);
            continue;
        }
        uint32_t u = f.width == 1 ? GetU8(s, f.offset) : f.width == 2 ? GetU16(s, f.offset) : GetU32(s, f.offset);
        if (f.hex) {
            std::fprintf(out, "  %s=0x%04X\n", f.name, u);
        } else if (f.isSigned) {
            // Read again because u holds the value without its sign: a word of 0xFFFF is 65535 in
            // u but -1 here.
            long v = f.width == 2 ? GetI16(s, f.offset) : GetI32(s, f.offset);
            std::fprintf(out, "  %s=%ld\n", f.name, v);
        } else {
            std::fprintf(out, "  %s=%u\n", f.name, u);
        }
    }
}

// The reply must not be empty, as the fields are read at fixed offsets; RunConfigure checks this
// first. The settings come from the host's store and not from the reply, so they show the state
// after the session.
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
    HostEmulator host;
    const StoreFile store = LoadStore(o, host);
    if (!StartDriver(o, host)) return EXIT_REFUSED;
    if (!EditStore(o, host)) {
        // Whatever the driver stored before the failure is still kept. The result is not needed,
        // as the exit code is already a refusal and CommitStore prints its own message.
        CommitStore(store, host);
        return EXIT_REFUSED;
    }
    const std::vector<uint8_t> reply = HostConfigure(host, o.defaults);
    // Committed before the reply is looked at, so settings the driver changed are saved even when
    // it then refuses the configuration.
    if (CommitStore(store, host) != 0) return EXIT_REFUSED;
    if (reply.empty()) return Refused("the driver refused the configuration");
    PrintConfiguration(stdout, reply, host);
    return EXIT_DONE;
}

// ---- Plotting a drawing ----------------------------------------------------

struct PlotRun {
    // Both are references, so the host and the drawing must outlive the run.
    HostEmulator& host;
    const Drawing& drawing;
    std::string failure;  // what went wrong, for the message
    int boxesShown = 0;   // message boxes printed so far
};

// One plot command; false (with the failure noted) when it answered -1.
// The driver's message boxes: on Linux the platform layer records them, and
// wfplot prints each on stderr once, as a user would read it off the screen.
void PrintWarningBoxes(PlotRun& run) {
#ifndef _WIN32
    // boxesShown lives in the run and carries on from the previous command, which is what keeps a
    // box from being printed twice. A missing record is skipped but still counted, so it cannot
    // hold up the ones after it.
    for (; run.boxesShown < WarningBoxCount(); ++run.boxesShown) {
        const WarningBoxRecord* box = WarningBoxAt(run.boxesShown);
        if (box == nullptr) continue;
        std::fprintf(stderr, "message box \"%s\": %s\n", Cp1252ToUtf8(box->caption).c_str(),
                     Cp1252ToUtf8(box->text).c_str());
    }
#else
    (void)run;
#endif
}

bool Send(PlotRun& run, std::vector<uint8_t>& rec, int line = 0) {
    // Read before the call, so the message names the command that was sent whatever the driver
    // leaves in the record.
    const int code = GetI16(rec.data(), REC_CODE);
    const int16_t result = CallPlot(run.host, rec);
    PrintWarningBoxes(run);  // an image is drawn at the start of the command after it
    if (result != RESULT_FAIL) return true;
    run.failure = (line > 0 ? run.drawing.name + ":" + std::to_string(line) + ": " : std::string()) +
                  "plot command " + std::to_string(code) + " answered -1";
    return false;
}

bool SendSimple(PlotRun& run, int code, int line) {
    std::vector<uint8_t> rec = MakePlotCommand(code);
    return Send(run, rec, line);
}

bool SendWord(PlotRun& run, int code, int word, int line) {
    std::vector<uint8_t> rec = MakePlotCommand(code);
    PutI16(rec.data(), P_VALUE, word);
    return Send(run, rec, line);
}

// Coordinates are unsigned 16-bit steps, 0 to 65535, with y directly after x.
bool SendPoint(PlotRun& run, int code, uint16_t x, uint16_t y, int line) {
    std::vector<uint8_t> rec = MakePlotCommand(code);
    PutU16(rec.data(), P_X, x);
    PutU16(rec.data(), P_Y, y);
    return Send(run, rec, line);
}

// Vertices in the record (plot command 33) while they fit, else by address
// (plot command 54).
bool SendPolygon(PlotRun& run, const DrawingCommand& cmd) {
    // Each vertex is two entries in steps, x then y, so six entries make three vertices.
    const int count = static_cast<int>(cmd.steps.size() / 2);
    std::vector<uint8_t> rec = MakePlotCommand(33);
    // Each vertex takes 4 bytes from offset 12 on, so ten vertices need a record of at least 52
    // bytes. The record itself sets the limit, and exactly full still fits.
    if (P33_PAIRS + 4 * count <= static_cast<int>(rec.size())) {
        PutI16(rec.data(), P33_PEN, cmd.number);
        PutI16(rec.data(), P33_COUNT, count);
        for (int i = 0; i < count; ++i) {
            PutU16(rec.data(), P33_PAIRS + 4 * i, cmd.steps[2 * i]);
            PutU16(rec.data(), P33_PAIRS + 4 * i + 2, cmd.steps[2 * i + 1]);
        }
        return Send(run, rec, cmd.line);
    }
    // The record carries only the address of this list, so the list must stay alive and must not
    // be resized until Send returns.
    std::vector<uint8_t> list(static_cast<size_t>(4 * count));
    for (int i = 0; i < count; ++i) {
        PutU16(list.data(), 4 * i, cmd.steps[2 * i]);
        PutU16(list.data(), 4 * i + 2, cmd.steps[2 * i + 1]);
    }
    // Replaces the record begun for command 33, which is dropped unsent.
    rec = MakePlotCommand(54);
    PutI16(rec.data(), P54_PEN, cmd.number);
    PutI16(rec.data(), P54_COUNT, count);
    PutPtr(rec.data(), P54_LIST, list.data());
    return Send(run, rec, cmd.line);
}

bool SendDrawingCommand(PlotRun& run, const DrawingCommand& cmd) {
    switch (cmd.op) {
        case DrawOp::Move: return SendPoint(run, 3, cmd.steps[0], cmd.steps[1], cmd.line);
        case DrawOp::Draw:
            // One command 4 goes out for each pair: steps 10, 20, 30, 40 draw to (10, 20) and then
            // to (30, 40). The first refusal stops the rest.
            for (size_t i = 0; i + 1 < cmd.steps.size(); i += 2)
                if (!SendPoint(run, 4, cmd.steps[i], cmd.steps[i + 1], cmd.line)) return false;
            return true;
        case DrawOp::PenUp: return SendSimple(run, 8, cmd.line);
        case DrawOp::Pen: return SendWord(run, 5, cmd.number, cmd.line);
        case DrawOp::LineType: return SendWord(run, 7, cmd.number, cmd.line);
        case DrawOp::Width: {
            std::vector<uint8_t> rec = MakePlotCommand(41);
            PutF64(rec.data(), P41_WIDTH, cmd.widthInches);
            return Send(run, rec, cmd.line);
        }
        case DrawOp::Polygon: return SendPolygon(run, cmd);
        case DrawOp::Legend: return SendSimple(run, 15, cmd.line);
        case DrawOp::Summary: return SendSimple(run, 31, cmd.line);
        case DrawOp::Abort: return SendSimple(run, 9, cmd.line);
        // Images go through HostPlaceImage and not through Send, so the failure text is made up
        // here. Message boxes an image causes appear with the next command; for an image at the
        // end of the script that is the closing command 2.
        case DrawOp::Image: {
            PlacedImage spec;
            spec.path = cmd.file;
            spec.x0 = cmd.steps[0];
            spec.y0 = cmd.steps[1];
            spec.x1 = cmd.steps[2];
            spec.y1 = cmd.steps[3];
            spec.transparent = cmd.transparent;
            spec.colour = cmd.number;
            spec.endAfterLines = cmd.endAfterLines;
            spec.failLine = cmd.failLine;
            if (HostPlaceImage(run.host, spec)) return true;
            run.failure = run.drawing.name + ":" + std::to_string(cmd.line) + ": image " + cmd.file +
                          " could not be placed";
            return false;
        }
    }
    return true;
}

// The host's side of a plot, from the job reset to the end of the plot.
// False with run.failure set at the first refusal; once the job is open,
// the plot is ended all the same.
bool PlotDrawing(PlotRun& run, const Options& o, double stepsPerInch) {
    std::vector<uint8_t> rec = MakePlotCommand(49);
    PutI16(rec.data(), P49_CALLER, 1);
    PutU8(rec.data(), P49_VERSION, 2);
    if (!Send(run, rec)) return false;
    // The driver can accept the call and still turn the host down through this field, so Send's
    // result alone is not enough.
    if (GetI16(rec.data(), P49_RESULT) < 0) {
        run.failure = "plot command 49: the driver refused this host";
        return false;
    }
    if (!SendWord(run, 36, o.maxLineType, 0)) return false;

    rec = MakePlotCommand(29);
    PutI16(rec.data(), P29_HOST_VERSION, 3);
    PutU32(rec.data(), P29_HOST_WINDOW, HOST_WINDOW);
    if (!Send(run, rec)) return false;

    rec = MakePlotCommand(46);
    PutU32(rec.data(), P46_FLAGS, 0);
    if (!Send(run, rec)) return false;

    rec = MakePlotCommand(48);
    PutU32(rec.data(), P48_FLAGS, 0);
    PutF64(rec.data(), P48_WANT_X, LARGEST_AREA);
    PutF64(rec.data(), P48_WANT_Y, LARGEST_AREA);
    // The same steps per inch that resolved the drawing, so the driver's scale and the coordinates
    // sent later agree.
    PutF64(rec.data(), P48_STEPS_X, stepsPerInch);
    PutF64(rec.data(), P48_STEPS_Y, stepsPerInch);
    if (!Send(run, rec)) return false;

    // From here on the job counts as open. A refusal up to this point returns at once; after it,
    // control always reaches command 2 below.
    if (!SendSimple(run, 30, 0)) return false;
    bool ok = true;
    for (const DrawingCommand& cmd : run.drawing.commands)
        if (!(ok = SendDrawingCommand(run, cmd))) break;
    // Sent before ok is tested, so a refused drawing command still lets the driver finish its
    // plot.
    const bool ended = SendSimple(run, 2, 0);
    return ok && ended;
}

// An empty path means the list was not asked for and counts as success. With a path but no
// strings, an empty file is written.
int WriteDeviceStrings(const std::string& path, const HostEmulator& host) {
    if (path.empty()) return 0;
    std::string text;
    for (const std::string& s : host.deviceStrings) text += s + "\n";
    if (WriteFileAtomically(path, reinterpret_cast<const uint8_t*>(text.data()), text.size()) == 0) return 0;
    std::fprintf(stderr, "wfplot: %s: cannot write\n", path.c_str());
    return -1;
}

// Checks that need no driver come first, so a bad script or option ends before a session starts.
// After that the order is fixed: the configuration reply gives the scale, the scale resolves the
// drawing, and only then is a job file named and plotted.
int RunPlot(const Options& o) {
    std::vector<std::string> lines;
    if (!ReadLines(o.drawing, lines)) return Usage(o.drawing + ": cannot read the drawing");
    Drawing drawing;
    std::string error;
    if (!ParseDrawing(o.drawing, lines, drawing, error)) return Usage(error);
    // Asked now so that a build without a preview refuses before plotting, not after the job has
    // been written.
    if (!o.previewPath.empty() && !JobPreviewAvailable())
        return Usage("--preview: this build has no preview; run wfview --png on the job");
    if (o.haveLabel) {
#ifdef _WIN32
        return Usage("--label: with the driver library, type the label into its dialog");
#else
        if (!ScriptDialogLabel(o.label.c_str()))
            return Usage("--label: at most 64 characters below 0x80, no control character and no double quote");
#endif
    }

    HostEmulator host;
    const StoreFile store = LoadStore(o, host);
    if (!StartDriver(o, host)) return EXIT_REFUSED;
    if (!EditStore(o, host)) {
        CommitStore(store, host);
        return EXIT_REFUSED;
    }
    const std::vector<uint8_t> reply = HostConfigure(host, o.defaults);
    if (reply.empty()) {
        CommitStore(store, host);
        return Refused("the driver refused the configuration");
    }
    const double stepsPerInch = GetF64(reply.data(), R21_STEPS_PER_INCH);
    // Returns without committing the store, so even settings the session changed in memory are
    // dropped and no file is touched.
    if (!ResolveDrawing(drawing, stepsPerInch, error)) return Usage(error);

    const std::string temp = TempPathBeside(o.output, "part");
    // A leftover from an earlier run must go, because the existence of this file is taken below as
    // the sign that the driver wrote something.
    if (RemoveFileIfPresent(temp) != 0) return Refused(temp + ": cannot remove the old temporary file");
    host.jobFile = temp;
    PlotRun run{host, drawing, std::string()};
    const bool plotted = PlotDrawing(run, o, stepsPerInch);
    // Done even when the plot failed, since the file has to be closed before it is moved or
    // removed.
    bool written = HostCloseJobFile(host) == 0;
    if (written && !FileExists(temp)) {  // nothing drawn: an empty job
        std::FILE* f = std::fopen(temp.c_str(), "wb");
        written = f != nullptr && std::fclose(f) == 0;
    }
    // The settings are committed whether or not the plot succeeded. If only this write fails, the
    // new job is dropped too, and no further message is printed because CommitStore has given one.
    const int storeResult = CommitStore(store, host);
    if (!plotted || !written || storeResult != 0) {
        RemoveFileIfPresent(temp);
        if (!plotted) return Refused(run.failure);
        if (!written) return Refused(o.output + ": cannot write the job");
        return EXIT_REFUSED;
    }
    // Until this move an earlier job under the same name stays untouched, so a failed plot never
    // leaves half a job there.
    if (MoveFileOver(temp, o.output) != 0) {
        RemoveFileIfPresent(temp);
        return Refused(o.output + ": cannot write the job");
    }
    // The job is already in place, so a failure here or in the preview changes the exit code but
    // does not take the job away.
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

    HostEmulator host;
    const StoreFile store = LoadStore(o, host);
    if (!StartDriver(o, host)) return EXIT_REFUSED;
    std::string temp;
    if (!o.output.empty()) {
        temp = TempPathBeside(o.output, "part");
        if (RemoveFileIfPresent(temp) != 0) return Refused(temp + ": cannot remove the old temporary file");
        host.jobFile = temp;
    }
    const int refused = RunRawCalls(host, calls, stdout);
    // Flushed so that the results already printed come out ahead of the error messages that follow
    // on stderr.
    std::fflush(stdout);
    bool written = HostCloseJobFile(host) == 0;
    if (!temp.empty()) {
        if (written && !FileExists(temp)) {
            std::FILE* f = std::fopen(temp.c_str(), "wb");
            written = f != nullptr && std::fclose(f) == 0;
        }
        // The move is tried only when the file was closed and exists; a failure at any of these
        // steps ends in the same clean-up and message.
        written = written && MoveFileOver(temp, o.output) == 0;
        if (!written) {
            RemoveFileIfPresent(temp);
            std::fprintf(stderr, "wfplot: %s: cannot write the job\n", o.output.c_str());
        }
    }
    // Each result goes into its own variable so that both files are attempted, even when the job
    // or the settings could not be written.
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
    // Reached only if the mode is none of the four above.
    return EXIT_USAGE;
}
