// Our stand-in for the CAD host: the six services the driver calls, a
// recorder for every other slot of the table, the saved-settings store, the
// job sink and the record builders.
#include "host/host_emulator.h"

#include <array>
#include <cstdio>
#include <cstring>
#include <utility>

#include "base/bytes.h"
#include "host/host_files.h"

// Runs a plot driver without the real host: it hands the driver a table of callbacks, then sends
// it request and plot records and keeps what comes back. HostInit must come first, because it
// fills the table that HostLoadDriver passes to the driver and sets the active emulator that the
// callbacks look up. From then on control goes out through CallRequest or CallPlot and comes back
// in through the Service functions, which store messages, job bytes and anomalies in the
// HostEmulator. The open job stream is shared module state, not part of an instance, so it stays
// open across write calls until HostCloseJobFile, a reset, a changed path or another emulator's
// HostInit closes it.
HostEmulatorState gHostEmulator = {nullptr, nullptr, std::string()};

namespace {

// Request 49 / CheckHost fields the host fills: word 4 = 1 (the expected
// caller), byte 7 = 2 (a usable version); the driver answers in word 10.
constexpr int CHECK_CALLER_WORD = 4;
constexpr int CHECK_VERSION_BYTE = 7;
// The numbers in these names are byte offsets into the record, as GetI16 and PutI16 take them, not
// word indexes: word 10 is the 16-bit value at bytes 10 and 11.
constexpr int CHECK_RESULT_WORD = 10;
constexpr int REQ21_DEFAULTS_WORD = 6;

// Null before the first HostInit and after ResetHostEmulatorState. Each service therefore checks
// it and answers as a failure, or does nothing, instead of touching an emulator that is gone.
HostEmulator* Active() { return gHostEmulator.active; }

void Anomaly(HostEmulator& host, std::string what) { host.anomalies.push_back(std::move(what)); }

// ---- The six services ------------------------------------------------------

void WF_CDECL ServiceShowMessage(const char* text) {
    HostEmulator* host = Active();
    if (host == nullptr) return;
    if (text == nullptr) {
        Anomaly(*host, "HostShowMessage: null text");
        return;
    }
    // Stores a copy, so the entry stays valid when the driver reuses its text buffer.
    host->messages.emplace_back(text);
    if (host->messageEcho != nullptr) {
        std::fputs(Cp1252ToUtf8(text).c_str(), host->messageEcho);
        // Without the flush the text could sit in the stream's buffer and show up late, or be lost
        // if the driver crashes.
        std::fflush(host->messageEcho);
    }
}

void WF_CDECL ServiceSendString(const char* text) {
    HostEmulator* host = Active();
    if (host == nullptr) return;
    if (text == nullptr) {
        Anomaly(*host, "HostSendString: null text");
        return;
    }
    host->deviceStrings.emplace_back(text);
}

// Appends to the job file; false when the file cannot be opened or written.
bool AppendToJobFile(HostEmulator& host, const uint8_t* bytes, int count) {
    // The stream belongs to the module, so a jobFile changed between two writes is noticed here by
    // its path and the old file is closed before the new one is opened.
    if (gHostEmulator.jobStream != nullptr && gHostEmulator.jobStreamPath != host.jobFile) {
        std::fclose(gHostEmulator.jobStream);
        gHostEmulator.jobStream = nullptr;
    }
    if (gHostEmulator.jobStream == nullptr) {
        // Append mode keeps what the file already holds, so a second run on the same path adds to
        // the first job. When opening fails the stream stays null, and the next write tries again.
        gHostEmulator.jobStream = std::fopen(host.jobFile.c_str(), "ab");
        gHostEmulator.jobStreamPath = host.jobFile;
        if (gHostEmulator.jobStream == nullptr) return false;
    }
    // An empty write still creates the file, because this test comes after the open.
    if (count == 0) return true;
    return std::fwrite(bytes, 1, static_cast<size_t>(count), gHostEmulator.jobStream) ==
           static_cast<size_t>(count);
}

// Answers 1 for success and 0 for failure, the reverse of the two settings services. Wrong fixed
// arguments are only recorded and the write goes on; a bad buffer ends the call.
int WF_CDECL ServiceWriteBytes(int one, int zero, const void* bytes, int count, int zero2) {
    HostEmulator* host = Active();
    if (host == nullptr) return 0;
    // Counted before any check, so failed calls also use up a number and failWriteAt is compared
    // with a 1-based count. With failWriteAt = 3 only the third call fails; with failWritesFrom =
    // 3 the third and every later one do. The default 0 never matches, since the count is at least
    // 1 here.
    ++host->writeCalls;
    host->writeSizes.push_back(count);
    if (one != 1 || zero != 0 || zero2 != 0)
        Anomaly(*host, "HostWriteBytes: fixed arguments " + std::to_string(one) + ", " +
                           std::to_string(zero) + ", " + std::to_string(zero2) +
                           " instead of 1, 0, 0 (call " + std::to_string(host->writeCalls) + ")");
    if (count < 0 || (bytes == nullptr && count > 0)) {
        Anomaly(*host, "HostWriteBytes: bad buffer (count " + std::to_string(count) + ", call " +
                           std::to_string(host->writeCalls) + ")");
        return 0;
    }
    if (host->writeCalls == host->failWriteAt) return 0;
    if (host->failWritesFrom > 0 && host->writeCalls >= host->failWritesFrom) return 0;
    const uint8_t* p = static_cast<const uint8_t*>(bytes);
    // The file comes before the sink: a sink that refuses the bytes fails the call although the
    // file has already received them. Calls failed on purpose above reach neither.
    if (!host->jobFile.empty() && !AppendToJobFile(*host, p, count)) return 0;
    if (host->jobSink) return host->jobSink(p, count) ? 1 : 0;
    if (count > 0) host->job.insert(host->job.end(), p, p + count);
    return 1;
}

// Answers 0 for success and 1 for failure. The driver's record is written only after the store has
// been read in full, so a failed read leaves its contents as they were.
int WF_CDECL ServiceReadSettings(int size, void* settings) {
    HostEmulator* host = Active();
    if (host == nullptr) return 1;
    ++host->readCalls;
    if (size != SETTINGS_SIZE || settings == nullptr) {
        Anomaly(*host, "HostReadSettings: size " + std::to_string(size) +
                           (settings == nullptr ? ", null record" : ""));
        return 1;
    }
    if (host->failRead) return 1;
    uint8_t stored[SETTINGS_SIZE];
    if (!HostStoreRead(*host, stored)) return 1;
    std::memcpy(settings, stored, SETTINGS_SIZE);
    return 0;
}

int WF_CDECL ServiceWriteSettings(int size, void* settings) {
    HostEmulator* host = Active();
    if (host == nullptr) return 1;
    ++host->writeCallsSettings;
    if (size != SETTINGS_SIZE || settings == nullptr) {
        Anomaly(*host, "HostWriteSettings: size " + std::to_string(size) +
                           (settings == nullptr ? ", null record" : ""));
        return 1;
    }
    if (host->failWrite) return 1;
    return HostStoreWrite(*host, static_cast<const uint8_t*>(settings)) ? 0 : 1;
}

int WF_CDECL ServiceJobNotify(int what, int one) {
    HostEmulator* host = Active();
    if (host == nullptr) return 0;
    host->notifyCalls.emplace_back(what, one);
    return (what == 30 && one == 1) ? host->jobToken : 0;
}

// ---- Every other slot ------------------------------------------------------
// The driver calls with cdecl, so the caller removes whatever it pushed and
// a recorder without parameters is safe to call with any arguments. Each
// slot gets its own function so that the call names its slot.

constexpr int SLOT_COUNT = HOST_SERVICES_SIZE / 4;

// The slot number is a template argument because the function receives nothing that tells which
// slot was called. It records the byte offset: slot 5 is logged as 20.
template <int Slot>
int WF_CDECL UnexpectedService() {
    if (HostEmulator* host = Active()) host->unexpectedCalls.push_back(Slot * 4);
    return 0;
}

using UnexpectedFn = int(WF_CDECL*)();

// Expands the sequence 0, 1, 2 ... into one instantiation per slot, so that element n of the array
// is UnexpectedService<n>.
template <int... Slots>
constexpr std::array<UnexpectedFn, sizeof...(Slots)> MakeUnexpectedTable(
    std::integer_sequence<int, Slots...>) {
    return {&UnexpectedService<Slots>...};
}

constexpr std::array<UnexpectedFn, SLOT_COUNT> UnexpectedServices =
    MakeUnexpectedTable(std::make_integer_sequence<int, SLOT_COUNT>());

// A HostSlot value is already a byte offset into the table, so it is not multiplied by 4 as the
// slot index in HostInit is.
void PutService(std::vector<uint8_t>& table, HostSlot slot, const void* fn) {
    PutPtr(table.data(), static_cast<int>(slot), fn);
}

std::string Hex2(uint8_t b) {
    char text[4];
    std::snprintf(text, sizeof text, "%02X", b);
    return text;
}

// Makes two comparisons: the untouched builder record against the one sent gives the fields the
// host set, and the one sent against the one returned gives what the driver changed. Both start at
// offset 2 to leave out the code word, which is printed separately on each side of the arrow.
void LogCall(std::FILE* log, const char* entry, const std::vector<uint8_t>& sent,
             const std::vector<uint8_t>& before, const std::vector<uint8_t>& after) {
    const int code = GetI16(before.data(), REC_CODE);
    std::string set = DescribeRecordChange(sent, before, 2);
    std::string reply = DescribeRecordChange(before, after, 2);
    std::fprintf(log, "%s %d%s%s -> %d%s%s\n", entry, code, set.empty() ? "" : " set ",
                 set.c_str(), GetI16(after.data(), REC_CODE), reply.empty() ? "" : " changed ",
                 reply.c_str());
}

// The driver answers in the code word itself, overwriting the code. The result is read from there,
// and a record must get its code back before it can be sent again.
int16_t Call(HostEmulator& host, DriverEntryFn entry, bool plot, std::vector<uint8_t>& rec) {
    // Read before the call, since the log still needs the code after the driver has replaced it. A
    // record too short to hold a code counts as code 0.
    const int code = rec.size() >= 2 ? GetI16(rec.data(), REC_CODE) : 0;
    if (rec.size() < static_cast<size_t>(RecordSize(plot, code)))
        rec.resize(static_cast<size_t>(RecordSize(plot, code)), 0);
    if (entry == nullptr) {
        Anomaly(host, std::string(plot ? "plot" : "request") + " " + std::to_string(code) +
                          ": no driver entry");
        return RESULT_FAIL;
    }
    std::vector<uint8_t> before;
    if (host.log != nullptr) before = rec;
    entry(rec.data());
    if (host.log != nullptr) {
        std::vector<uint8_t> sent = plot ? MakePlotCommand(code) : MakeRequest(code);
        // DescribeRecordChange stops at the end of the shorter record, so the baseline is brought
        // to the same length to have every byte compared.
        sent.resize(rec.size(), 0);
        LogCall(host.log, plot ? "plot" : "request", sent, before, rec);
    }
    return GetI16(rec.data(), REC_CODE);
}

}  // namespace

void ResetHostEmulatorState() {
    if (gHostEmulator.jobStream != nullptr) std::fclose(gHostEmulator.jobStream);
    gHostEmulator.jobStream = nullptr;
    gHostEmulator.jobStreamPath.clear();
    gHostEmulator.active = nullptr;
}

void HostInit(HostEmulator& host) {
    // A stream left by another emulator is closed so that its file does not stay open under the
    // new one. Calling HostInit again for the same emulator keeps its stream.
    if (gHostEmulator.active != &host && gHostEmulator.jobStream != nullptr) {
        std::fclose(gHostEmulator.jobStream);
        gHostEmulator.jobStream = nullptr;
        gHostEmulator.jobStreamPath.clear();
    }
    gHostEmulator.active = &host;
    host.services.assign(HOST_SERVICES_SIZE, 0);
    // Every slot gets its recorder first and the six real services then overwrite theirs; in the
    // reverse order the recorders would replace the services.
    for (int slot = 0; slot < SLOT_COUNT; ++slot)
        PutPtr(host.services.data(), slot * 4, reinterpret_cast<const void*>(UnexpectedServices[slot]));
    PutService(host.services, HostSlot::ShowMessage, reinterpret_cast<const void*>(&ServiceShowMessage));
    PutService(host.services, HostSlot::SendString, reinterpret_cast<const void*>(&ServiceSendString));
    PutService(host.services, HostSlot::WriteBytes, reinterpret_cast<const void*>(&ServiceWriteBytes));
    PutService(host.services, HostSlot::ReadSettings, reinterpret_cast<const void*>(&ServiceReadSettings));
    PutService(host.services, HostSlot::WriteSettings, reinterpret_cast<const void*>(&ServiceWriteSettings));
    PutService(host.services, HostSlot::JobNotify, reinterpret_cast<const void*>(&ServiceJobNotify));
}

int HostCloseJobFile(HostEmulator& host) {
    if (gHostEmulator.jobStream == nullptr) return 0;
    int result = 0;
    // The stream's error flag is sticky, so a write that failed earlier in the job is still seen
    // here. Buffered bytes may fail only at the flush or the close, so all three results count,
    // and the stream is closed even after an error.
    if (std::ferror(gHostEmulator.jobStream) != 0) result = -1;
    if (FlushToDisk(gHostEmulator.jobStream) != 0) result = -1;
    if (std::fclose(gHostEmulator.jobStream) != 0) result = -1;
    gHostEmulator.jobStream = nullptr;
    gHostEmulator.jobStreamPath.clear();
    (void)host;
    return result;
}

// Clears the old pointers first, so a failed load leaves no entry points of an earlier driver
// behind. Also returns false when the descriptor lacks either entry point.
bool HostLoadDriver(HostEmulator& host, PladiFn pladi) {
    host.pladi = pladi;
    host.descriptor = nullptr;
    host.handleRequest = nullptr;
    host.handlePlotCommand = nullptr;
    if (pladi == nullptr) return false;
    host.descriptor = static_cast<uint8_t*>(pladi(host.services.data(), nullptr));
    if (host.descriptor == nullptr) return false;
    host.handleRequest = reinterpret_cast<DriverEntryFn>(GetPtr(host.descriptor, DESC_HANDLE_REQUEST));
    host.handlePlotCommand = reinterpret_cast<DriverEntryFn>(GetPtr(host.descriptor, DESC_HANDLE_PLOT));
    return host.handleRequest != nullptr && host.handlePlotCommand != nullptr;
}

// ---- The store ---------------------------------------------------------------

bool HostStoreRead(const HostEmulator& host, uint8_t out[SETTINGS_SIZE]) {
    // An empty path selects the memory store. In both stores a wrong size counts as nothing
    // stored, and `out` is left untouched on failure.
    if (host.storePath.empty()) {
        if (host.storeMemory.size() != SETTINGS_SIZE) return false;
        std::memcpy(out, host.storeMemory.data(), SETTINGS_SIZE);
        return true;
    }
    std::vector<uint8_t> bytes;
    if (!ReadWholeFile(host.storePath, bytes) || bytes.size() != SETTINGS_SIZE) return false;
    std::memcpy(out, bytes.data(), SETTINGS_SIZE);
    return true;
}

bool HostStoreWrite(HostEmulator& host, const uint8_t in[SETTINGS_SIZE]) {
    if (host.storePath.empty()) {
        host.storeMemory.assign(in, in + SETTINGS_SIZE);
        return true;
    }
    return WriteFileAtomically(host.storePath, in, SETTINGS_SIZE) == 0;
}

// ---- Records -----------------------------------------------------------------

int RecordSize(bool plotCommand, int code) {
    (void)plotCommand;
    (void)code;
    return HOST_RECORD_SIZE;
}

std::vector<uint8_t> MakeRequest(int code) {
    std::vector<uint8_t> rec(static_cast<size_t>(RecordSize(false, code)), 0);
    PutI16(rec.data(), REC_CODE, code);
    return rec;
}

std::vector<uint8_t> MakePlotCommand(int code) {
    std::vector<uint8_t> rec(static_cast<size_t>(RecordSize(true, code)), 0);
    PutI16(rec.data(), REC_CODE, code);
    return rec;
}

int16_t CallRequest(HostEmulator& host, std::vector<uint8_t>& rec) {
    return Call(host, host.handleRequest, false, rec);
}

int16_t CallPlot(HostEmulator& host, std::vector<uint8_t>& rec) {
    return Call(host, host.handlePlotCommand, true, rec);
}

std::vector<uint8_t> MakeAcceptedInitialise(bool plotCommand) {
    std::vector<uint8_t> rec = plotCommand ? MakePlotCommand(49) : MakeRequest(49);
    PutI16(rec.data(), CHECK_CALLER_WORD, 1);
    PutU8(rec.data(), CHECK_VERSION_BYTE, 2);
    return rec;
}

bool HostBeginPlot(HostEmulator& host) {
    if (HostConfigure(host, true).empty()) return false;
    // The return value of the plot call is not used; the host check is judged by word 10 of the
    // record alone.
    std::vector<uint8_t> rec = MakeAcceptedInitialise(true);
    CallPlot(host, rec);
    return GetI16(rec.data(), CHECK_RESULT_WORD) >= 0;
}

// The requests are sent in this fixed order, and a failure at 49, 20, 21 or 47 ends the opening at
// once, so later requests are not sent.
std::vector<uint8_t> HostConfigure(HostEmulator& host, bool defaults) {
    std::vector<uint8_t> rec = MakeRequest(50);
    CallRequest(host, rec);

    rec = MakeAcceptedInitialise(false);
    CallRequest(host, rec);
    // Code 49 can refuse in two ways: a failing code word, or a negative value in word 10.
    if (GetI16(rec.data(), REC_CODE) == RESULT_FAIL || GetI16(rec.data(), CHECK_RESULT_WORD) < 0)
        return {};

    rec = MakeRequest(20);
    if (CallRequest(host, rec) == RESULT_FAIL) return {};

    // Kept apart from `rec`, which is reused for request 47, because this record with the driver's
    // reply in it is the return value.
    std::vector<uint8_t> configure = MakeRequest(21);
    PutI16(configure.data(), REQ21_DEFAULTS_WORD, defaults ? 1 : 0);
    if (CallRequest(host, configure) == RESULT_FAIL) return {};

    rec = MakeRequest(47);
    if (CallRequest(host, rec) == RESULT_FAIL) return {};
    return configure;
}

// ---- Text --------------------------------------------------------------------

namespace {

// Windows-1252 bytes 0x80..0x9F; 0xFFFD where the code page defines nothing.
constexpr std::array<char32_t, 32> Cp1252High = {
    0x20AC, 0xFFFD, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,  // 80..87
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0xFFFD, 0x017D, 0xFFFD,  // 88..8F
    0xFFFD, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,  // 90..97
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0xFFFD, 0x017E, 0x0178,  // 98..9F
};

// Three bytes are enough, as no code point passed in is above 0xFFFD. For example 0xE9 becomes C3
// A9, and 0x20AC becomes E2 82 AC.
void AppendUtf8(std::string& out, char32_t c) {
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

}  // namespace

std::string Cp1252ToUtf8(const std::string& text) {
    std::string out;
    out.reserve(text.size() * 3 / 2);
    for (char ch : text) {
        // A plain char may be signed; without the cast, bytes from 0x80 up would be negative and
        // miss the table range.
        const uint8_t b = static_cast<uint8_t>(ch);
        if (b >= 0x80 && b <= 0x9F)
            AppendUtf8(out, Cp1252High[b - 0x80]);
        else
            AppendUtf8(out, b);  // ASCII and Latin-1 0xA0..0xFF are the same code points
    }
    return out;
}

// Runs longer than LONG_RUN bytes show only their first LONG_RUN_SHOWN.
constexpr size_t LONG_RUN = 24;
// Being well below LONG_RUN, this makes a shortened run leave out at least 9 bytes: 24 bytes are
// shown in full, 25 are cut to 16.
constexpr size_t LONG_RUN_SHOWN = 16;

// Scans for a differing byte, extends the run to the next equal byte, prints it and goes on from
// there. If 41 42 43 replaces three zero bytes at offset 10, the result is +10: 41 42 43 "ABC".
// The values shown are those of `after`.
std::string DescribeRecordChange(const std::vector<uint8_t>& before,
                                 const std::vector<uint8_t>& after, int from) {
    std::string out;
    const size_t end = before.size() < after.size() ? before.size() : after.size();
    size_t i = from > 0 ? static_cast<size_t>(from) : 0;
    while (i < end) {
        if (before[i] == after[i]) {
            ++i;
            continue;
        }
        size_t j = i;
        while (j < end && before[j] != after[j]) ++j;
        if (!out.empty()) out += "; ";
        out += "+" + std::to_string(i) + ":";
        const size_t shown = (j - i > LONG_RUN) ? LONG_RUN_SHOWN : j - i;
        for (size_t k = i; k < i + shown; ++k) out += " " + Hex2(after[k]);
        if (shown < j - i) out += " ... (" + std::to_string(j - i) + " bytes)";
        bool printable = j - i >= 3;
        // Tests the whole run, including bytes a shortened hex listing leaves out, so a long
        // printable run still appears complete as text.
        for (size_t k = i; k < j && printable; ++k) printable = after[k] >= 0x20 && after[k] < 0x7F;
        if (printable)
            out += " \"" + std::string(after.begin() + static_cast<long>(i), after.begin() + static_cast<long>(j)) + "\"";
        else if (j - i == 2)
            out += " (" + std::to_string(GetI16(after.data(), static_cast<int>(i))) + ")";
        else if (j - i == 1)
            out += " (" + std::to_string(after[i]) + ")";
        i = j;
    }
    return out;
}
