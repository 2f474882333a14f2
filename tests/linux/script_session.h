// A drawing script plotted in this process, as wfplot plots it: a host
// emulator of its own, the linked-in driver (whose module state carries
// over from one plot to the next, as when the host keeps the library
// loaded), the driver's default settings, and the script's commands.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "base/bytes.h"
#include "base/driver_core.h"
#include "entry/entry.h"
#include "host/host_emulator.h"
#include "host/host_files.h"
#include "host/image_source.h"
#include "settings/driver_settings.h"
#include "apps/wfplot/drawing.h"
#include "apps/wfplot/plot_run.h"
#include "apps/common/text_scan.h"

namespace scriptsession {

// What one plot gave.
struct ScriptJob {
    bool configured = false;        // the configuration was accepted and the script resolved
    bool plotted = false;           // no command answered -1
    std::string failure;            // the first refusal
    std::vector<uint8_t> job;       // every byte the host received
    std::vector<int> writeSizes;    // the size of every HostWriteBytes call
    int writeCalls = 0;             // HostWriteBytes calls made by the plot
    std::vector<std::string> messages;     // what the driver showed during the plot
    std::vector<std::string> anomalies;    // contract violations the emulator saw
    int outstandingReplies = 0;     // image replies not handed back
};

// Reads and parses a script; false when it cannot be read or parsed.
inline bool LoadScript(const std::string& path, Drawing& drawing, std::string& error) {
    std::vector<std::string> lines;
    if (!ReadLines(path, lines)) {
        error = path + ": cannot read";
        return false;
    }
    return ParseDrawing(path, lines, drawing, error);
}

// Configures the driver (its defaults, NTRX+MMR when `ntrx`), then plots
// `drawing` (parsed, not yet resolved). `beforePlot` runs on the emulator
// after the configuration, just before the plot's first command: it arms
// the failures of the run.
inline ScriptJob PlotScript(const Drawing& parsed, bool ntrx,
                            const std::function<void(HostEmulator&)>& beforePlot = nullptr) {
    ScriptJob out;
    HostEmulator host;
    HostInit(host);
    if (!HostLoadDriver(host, &PLADI)) return out;
    if (HostConfigure(host, true).empty() || host.storeMemory.size() != SETTINGS_SIZE) return out;
    if (ntrx) {
        PutU16(host.storeMemory.data(), SettingsOffset::jobFlags,
               static_cast<uint16_t>(GetU16(host.storeMemory.data(), SettingsOffset::jobFlags) | JOB_NTRX));
    }
    if (!HostLoadDriver(host, &PLADI)) return out;
    const std::vector<uint8_t> reply = HostConfigure(host, false);
    if (reply.empty()) return out;
    const double stepsPerInch = GetF64(reply.data(), 24);
    Drawing drawing = parsed;
    std::string error;
    if (!ResolveDrawing(drawing, stepsPerInch, error)) return out;
    out.configured = true;
    host.messages.clear();
    const int writesBefore = host.writeCalls;
    if (beforePlot) beforePlot(host);
    PlotRun run{host, drawing, std::string()};
    run.printBoxes = false;
    out.plotted = PlotDrawing(run, 8, stepsPerInch);
    out.failure = run.failure;
    out.job = host.job;
    out.writeSizes = host.writeSizes;
    out.writeCalls = host.writeCalls - writesBefore;
    out.messages = host.messages;
    out.anomalies = host.anomalies;
    out.outstandingReplies = ImageSourceOutstandingReplies();
    ResetImageSourceState();
    return out;
}

inline std::string ExamplePath(const std::string& name) { return std::string(WF_SOURCE_DIR) + "/examples/" + name; }

// The output error as the driver shows it.
inline const char* OutputErrorMessage() { return "\nSi \xE8 verificato un errore durante l'uscita dal plotter. \n"; }

}  // namespace scriptsession
