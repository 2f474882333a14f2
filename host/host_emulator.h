// Our stand-in for the CAD host: the service table the driver calls, the
// saved-settings store, the job sink, and builders for request and plot
// command records.
//
// One emulator instance serves the driver at a time (the service entries
// are plain functions and reach the instance through a module pointer).
#pragma once

#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "base/host_contract.h"

struct HostEmulator {
    // Service table handed to PLADI: HOST_SERVICES_SIZE bytes of 32-bit
    // addresses; the six used slots point at the emulator's services, every
    // other slot at a function that records an unexpected call.
    std::vector<uint8_t> services;

    // What the driver showed, in order (Windows-1252 bytes as sent).
    std::vector<std::string> messages;
    // Device strings sent outside the job, in order.
    std::vector<std::string> deviceStrings;
    // The job: every byte written, in order, and the size of each call.
    std::vector<uint8_t> job;
    std::vector<int> writeSizes;
    int failWriteAt = 0;      // 1-based call number of HostWriteBytes to fail; 0 = never
    int failWritesFrom = 0;   // 1-based call number from which every HostWriteBytes fails; 0 = never
    int writeCalls = 0;       // HostWriteBytes calls so far
    std::string jobFile;      // when not empty, bytes are also appended to this file
    // When set, every byte written goes here instead of into `job` (after
    // the failure options and the job file); false makes the write answer
    // 0, a failed write.
    std::function<bool(const uint8_t* bytes, int count)> jobSink;

    // Saved-settings store: a 40-byte file when storePath is set, else memory.
    std::string storePath;
    std::vector<uint8_t> storeMemory;  // empty = nothing stored
    bool failRead = false;             // make HostReadSettings fail
    bool failWrite = false;            // make HostWriteSettings fail
    int readCalls = 0, writeCallsSettings = 0;

    // HostJobNotify: the token returned for (30, 1) and every call made.
    int jobToken = 7;
    std::vector<std::pair<int, int>> notifyCalls;

    // Calls to unused service slots (slot offsets).
    std::vector<int> unexpectedCalls;
    // Service calls with arguments the contract does not allow (a fixed
    // argument other than 1 / 0, a settings size other than 40, a null
    // text), one line each naming the service.
    std::vector<std::string> anomalies;

    // When set, every message is also printed here at once, in UTF-8.
    std::FILE* messageEcho = nullptr;
    // When set, CallRequest and CallPlot print every call on this stream:
    // the code, the fields the host set, and what the driver changed.
    std::FILE* log = nullptr;

    // The driver under test.
    PladiFn pladi = nullptr;
    uint8_t* descriptor = nullptr;       // from PLADI
    DriverEntryFn handleRequest = nullptr;
    DriverEntryFn handlePlotCommand = nullptr;
};

// Module state: the emulator the service entries reach, and the open job file.
struct HostEmulatorState {
    HostEmulator* active;        // the emulator of the latest HostInit, or nullptr
    std::FILE* jobStream;        // open stream of active->jobFile, or nullptr
    std::string jobStreamPath;   // the path jobStream was opened for
};
extern HostEmulatorState gHostEmulator;
// Closes any open job file and forgets the active emulator.
void ResetHostEmulatorState();

// Makes `host` the active emulator and builds its service table.
void HostInit(HostEmulator& host);
// Flushes the job file to the disk and closes it. Returns 0, or -1 when a
// write to it failed or the flush failed (HostWriteBytes then answered 0).
int HostCloseJobFile(HostEmulator& host);
// PLADI through host.pladi; fills descriptor and the two entry points.
// Returns false when the driver gave no descriptor.
bool HostLoadDriver(HostEmulator& host, PladiFn pladi);

// Store access as the host sees it: false when nothing (or not exactly 40
// bytes) is stored. A write replaces the store atomically.
bool HostStoreRead(const HostEmulator& host, uint8_t out[SETTINGS_SIZE]);
bool HostStoreWrite(HostEmulator& host, const uint8_t in[SETTINGS_SIZE]);

// Records. Every record is allocated at the size its code needs (request 44
// reaches offset 2055; the largest plot-command record is 2056 bytes too),
// zero-filled, with the code word set.
std::vector<uint8_t> MakeRequest(int code);
std::vector<uint8_t> MakePlotCommand(int code);
int RecordSize(bool plotCommand, int code);

// One call of each entry, on a record made by the builders (a shorter
// record is first zero-extended to RecordSize, so the driver never reaches
// past its end). The active emulator must be `host` (HostInit).
int16_t CallRequest(HostEmulator& host, std::vector<uint8_t>& rec);
int16_t CallPlot(HostEmulator& host, std::vector<uint8_t>& rec);

// Code 49 as an accepted host sends it, as a request or a plot command:
// word 4 = 1 (the expected caller), byte 7 = 2 (a usable version).
std::vector<uint8_t> MakeAcceptedInitialise(bool plotCommand);

// The host's usual opening: code 50, 49 (an accepted host: word 4 = 1,
// byte 7 = 2), 20, 21 (word 6 = defaults ? 1 : 0) and 47. Returns the
// request-21 record, or an empty vector when a request answered -1.
std::vector<uint8_t> HostConfigure(HostEmulator& host, bool defaults);

// As a plot begins: HostConfigure with the defaults, then plot command 49
// from an accepted host. False when the opening failed or the host check
// of plot command 49 did (a negative word 10).
bool HostBeginPlot(HostEmulator& host);

// Windows-1252 text to UTF-8, for printing the driver's messages. The five
// bytes the code page leaves undefined (81, 8D, 8F, 90, 9D) become U+FFFD.
std::string Cp1252ToUtf8(const std::string& text);

// The bytes that differ between two records of the same size, as runs
// "+OFF: HH HH" (printable runs of 3 bytes or more also as "text", other
// two-byte runs as int16, one-byte runs as a number; a run longer than 24
// bytes shows its first 16 and its length), separated by "; ", from offset
// `from` on. Empty when nothing changed.
std::string DescribeRecordChange(const std::vector<uint8_t>& before,
                                 const std::vector<uint8_t>& after, int from = 0);
