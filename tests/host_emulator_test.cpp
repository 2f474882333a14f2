// The host stand-in itself: its services are called here through the table
// exactly as the driver calls them, so a fault in the emulator cannot hide a
// fault of the driver (or pass one off as the driver's).
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "base/bytes.h"
#include "base/driver_core.h"
#include "entry/entry.h"
#include "host/host_emulator.h"
#include "host/host_files.h"

namespace fs = std::filesystem;

namespace {

// Calls the services of the emulated host through the function pointers in its table and compares
// replies, buffers, files and the emulator's own records with what a driver should meet. The
// services take no host argument, so they work on the instance that HostInit set up, and HostInit
// must run before any of them. Each test has its own host and its own temporary folder for store
// and job files. The last tests need no instance: they check the text conversion and the record
// builders alone.
class HostEmulatorTest : public ::testing::Test {
protected:
    // The resets come before HostInit, so that nothing of an earlier test reaches the new
    // instance. The folder carries the test's name, and it is emptied first because a run that was
    // cut short may have left files there.
    void SetUp() override {
        ResetAllModuleState();
        ResetHostEmulatorState();
        HostInit(host);
        dir = fs::temp_directory_path() /
              ("wf_host_test_" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
        fs::remove_all(dir);
        fs::create_directories(dir);
    }
    void TearDown() override {
        ResetHostEmulatorState();
        fs::remove_all(dir);
    }

    // Fetches the pointer stored at a byte offset of the table and casts it to Fn. Nothing checks
    // the type, so the caller must name the signature that belongs to the slot.
    template <typename Fn>
    Fn Service(int offset) {
        return reinterpret_cast<Fn>(GetPtr(host.services.data(), offset));
    }
    int Read(int size, uint8_t* p) {
        return Service<HostReadSettingsFn>(static_cast<int>(HostSlot::ReadSettings))(size, p);
    }
    int Write(int size, uint8_t* p) {
        return Service<HostWriteSettingsFn>(static_cast<int>(HostSlot::WriteSettings))(size, p);
    }
    int WriteBytes(int one, int zero, const void* p, int n, int zero2) {
        return Service<HostWriteBytesFn>(static_cast<int>(HostSlot::WriteBytes))(one, zero, p, n, zero2);
    }
    // The stream is a temporary, so the file is flushed and closed when the statement ends and can
    // be read at once. A size of 0 still creates the file.
    static void WriteFile(const fs::path& p, size_t n, uint8_t fill) {
        std::ofstream(p, std::ios::binary) << std::string(n, static_cast<char>(fill));
    }
    // Uses EXPECT because an ASSERT returns without a value and cannot stand in a function that
    // returns one.
    static std::vector<uint8_t> FileBytes(const fs::path& p) {
        std::vector<uint8_t> bytes;
        EXPECT_TRUE(ReadWholeFile(p.string(), bytes)) << p;
        return bytes;
    }

    HostEmulator host;
    fs::path dir;
};

// A read fills the record only from a stored block of exactly 40 bytes; in
// every other case it fails and the driver's record keeps its bytes.
TEST_F(HostEmulatorTest, ReadSettingsFillsOnlyFromAFortyByteStore) {
    struct Case {
        const char* name;
        int fileSize;  // -1: no file
        int sizeArg;
        bool failRead;
        bool filled;
    };
    const Case cases[] = {
        {"missing file", -1, 40, false, false},
        {"empty file", 0, 40, false, false},
        {"39-byte file", 39, 40, false, false},
        {"41-byte file", 41, 40, false, false},
        {"40-byte file", 40, 40, false, true},
        {"size argument 39", 40, 39, false, false},
        {"size argument 41", 40, 41, false, false},
        {"read made to fail", 40, 40, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path store = dir / "store.bin";
        // Removes the file of the case before, or the missing-file case would find one.
        fs::remove(store);
        if (c.fileSize >= 0) WriteFile(store, static_cast<size_t>(c.fileSize), 0x5C);
        host.storePath = store.string();
        host.failRead = c.failRead;
        host.anomalies.clear();

        // Eight bytes more than a settings record, so a write past byte 40 shows. The filler 0xA5
        // differs from the file's 0x5C, so each byte tells where it came from.
        uint8_t record[48];
        std::memset(record, 0xA5, sizeof record);
        const int result = Read(c.sizeArg, record);
        EXPECT_EQ(result == 0, c.filled) << "result " << result;
        for (int i = 0; i < 48; ++i) {
            const uint8_t want = (c.filled && i < 40) ? 0x5C : 0xA5;
            ASSERT_EQ(record[i], want) << "byte " << i;
        }
        // Only a wrong size argument is the caller's mistake and is recorded; a bad file or a read
        // made to fail is not.
        EXPECT_EQ(host.anomalies.size(), c.sizeArg != 40 ? 1u : 0u);
    }
}

TEST_F(HostEmulatorTest, MemoryStoreStartsEmptyAndKeepsAWrite) {
    uint8_t record[40];
    std::memset(record, 0xA5, sizeof record);
    EXPECT_NE(Read(40, record), 0) << "an empty store must not answer 'filled'";
    EXPECT_EQ(record[0], 0xA5);

    for (int i = 0; i < 40; ++i) record[i] = static_cast<uint8_t>(i);
    EXPECT_EQ(Write(40, record), 0);
    ASSERT_EQ(host.storeMemory.size(), 40u);
    uint8_t back[40] = {};
    EXPECT_EQ(Read(40, back), 0);
    EXPECT_EQ(std::memcmp(back, record, 40), 0);
    // The refused read of the empty store counts as a call too.
    EXPECT_EQ(host.readCalls, 2);
    EXPECT_EQ(host.writeCallsSettings, 1);
}

// A write replaces the file whole, leaves no temporary behind, and a failed
// write (refused, wrong size, unwritable folder) leaves the old file as it was.
TEST_F(HostEmulatorTest, WriteSettingsReplacesTheStoreAtomically) {
    const fs::path store = dir / "store.bin";
    WriteFile(store, 7, 0x11);  // a damaged store is replaced, not patched
    host.storePath = store.string();
    uint8_t record[40];
    for (int i = 0; i < 40; ++i) record[i] = static_cast<uint8_t>(0xC0 + i);

    EXPECT_EQ(Write(40, record), 0);
    std::vector<uint8_t> bytes = FileBytes(store);
    ASSERT_EQ(bytes.size(), 40u);
    EXPECT_EQ(std::memcmp(bytes.data(), record, 40), 0);
    int entries = 0;
    for (const auto& entry : fs::directory_iterator(dir)) {
        ++entries;
        EXPECT_EQ(entry.path().filename(), "store.bin") << "left behind: " << entry.path();
    }
    EXPECT_EQ(entries, 1);

    uint8_t other[40];
    std::memset(other, 0x33, sizeof other);
    host.failWrite = true;
    EXPECT_NE(Write(40, other), 0) << "refused write";
    // Cleared before the next call, so that its refusal can only come from the size 39 and not
    // from the forced failure.
    host.failWrite = false;
    EXPECT_NE(Write(39, other), 0) << "size argument 39";
    EXPECT_EQ(FileBytes(store), bytes) << "a failed write changed the store";

    host.storePath = (dir / "no such folder" / "store.bin").string();
    EXPECT_NE(Write(40, other), 0) << "unwritable folder";
}

// Call number failWriteAt fails and stores nothing; every call's size is
// recorded; the job file receives exactly what the job holds.
TEST_F(HostEmulatorTest, WriteBytesFailsAtTheChosenCall) {
    // Calls are counted from 1, so the third chunk fails. Here 1 means success and 0 failure, the
    // reverse of the settings services. The size 4 of the failed call is still recorded, and an
    // empty write succeeds.
    host.failWriteAt = 3;
    host.jobFile = (dir / "job.prn").string();
    const std::string chunks[] = {"ab", "cde", "FAIL", "", "fgh"};
    const int want[] = {1, 1, 0, 1, 1};
    for (int i = 0; i < 5; ++i) {
        SCOPED_TRACE("call " + std::to_string(i + 1));
        EXPECT_EQ(WriteBytes(1, 0, chunks[i].data(), static_cast<int>(chunks[i].size()), 0), want[i]);
    }
    EXPECT_EQ(std::string(host.job.begin(), host.job.end()), "abcdefgh");
    EXPECT_EQ(host.writeSizes, (std::vector<int>{2, 3, 4, 0, 3}));
    EXPECT_EQ(host.writeCalls, 5);
    EXPECT_TRUE(host.anomalies.empty());
    // The file is closed before it is read back, as bytes may still be buffered until then.
    EXPECT_EQ(HostCloseJobFile(host), 0);
    EXPECT_EQ(FileBytes(dir / "job.prn"), host.job);
}

TEST_F(HostEmulatorTest, WriteBytesRecordsWrongFixedArgumentsAndBadBuffers) {
    struct Case {
        const char* name;
        int one, zero, zero2, count;
        bool nullBytes;
        int result;
    };
    // Wrong fixed arguments are recorded but the byte is still stored and the answer is 1. A
    // negative count or null bytes are recorded and refused with 0, as there is nothing valid to
    // copy.
    const Case cases[] = {
        {"first argument 0", 0, 0, 0, 1, false, 1},
        {"second argument 1", 1, 1, 0, 1, false, 1},
        {"last argument 5", 1, 0, 5, 1, false, 1},
        {"negative count", 1, 0, 0, -1, false, 0},
        {"null bytes", 1, 0, 0, 4, true, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        host.anomalies.clear();
        host.job.clear();
        const char x = 'x';
        EXPECT_EQ(WriteBytes(c.one, c.zero, c.nullBytes ? nullptr : &x, c.count, c.zero2), c.result);
        EXPECT_EQ(host.anomalies.size(), 1u);
        EXPECT_EQ(host.job.size(), c.result ? 1u : 0u);
    }
}

// Each slot outside the six records its own offset; the six do not.
TEST_F(HostEmulatorTest, UnusedSlotsRecordTheirOffset) {
    for (int off : {0, 4, 116, 164, 252}) {
        SCOPED_TRACE("slot " + std::to_string(off));
        host.unexpectedCalls.clear();
        using AnyFn = int(WF_CDECL*)(int, int, int);
        // One signature serves for any slot because under cdecl the caller removes the arguments,
        // so a function that takes fewer leaves the stack balanced.
        int result = Service<AnyFn>(off)(1, 2, 3);
        EXPECT_EQ(result, 0);
        EXPECT_EQ(host.unexpectedCalls, std::vector<int>{off});
    }
    host.unexpectedCalls.clear();
    Service<HostShowMessageFn>(static_cast<int>(HostSlot::ShowMessage))("ciao \xE8");
    Service<HostSendStringFn>(static_cast<int>(HostSlot::SendString))("\x1b.R");
    EXPECT_EQ(Service<HostJobNotifyFn>(static_cast<int>(HostSlot::JobNotify))(30, 1), host.jobToken);
    EXPECT_EQ(Service<HostJobNotifyFn>(static_cast<int>(HostSlot::JobNotify))(7, 1), 0);
    EXPECT_TRUE(host.unexpectedCalls.empty());
    EXPECT_EQ(host.messages, std::vector<std::string>{"ciao \xE8"});
    EXPECT_EQ(host.deviceStrings, std::vector<std::string>{"\x1b.R"});
    EXPECT_EQ(host.notifyCalls, (std::vector<std::pair<int, int>>{{30, 1}, {7, 1}}));
}

// The usual opening through the driver: the request-21 record comes back
// and request 47 filled the store; a refused step gives an empty record.
TEST_F(HostEmulatorTest, ConfigureRunsTheOpeningThroughTheDriver) {
    ASSERT_TRUE(HostLoadDriver(host, &PLADI));
    // Needs the driver loaded first, since the requests go through its entry function. An empty
    // reply means that a step was refused, so it is ruled out before fields are read at offsets up
    // to 24.
    std::vector<uint8_t> reply = HostConfigure(host, true);
    ASSERT_FALSE(reply.empty());
    EXPECT_EQ(GetI16(reply.data(), 0), 0);
    EXPECT_EQ(GetI16(reply.data(), 2), 59);
    EXPECT_EQ(GetF64(reply.data(), 24), 1016.0);
    EXPECT_EQ(host.storeMemory.size(), 40u) << "request 47 stored nothing";
    EXPECT_TRUE(host.anomalies.empty());
    EXPECT_TRUE(host.unexpectedCalls.empty());

    // Stays set for the whole second opening, so the refusal happens at the settings write, and
    // the driver must also show a message.
    host.failWrite = true;  // request 47 answers -1
    EXPECT_TRUE(HostConfigure(host, false).empty());
    EXPECT_FALSE(host.messages.empty());
}

// Pure functions of the emulator, with no host instance.
class HostHelpersTest : public ::testing::Test {
protected:
    void SetUp() override {
        ResetAllModuleState();
        ResetHostEmulatorState();
    }
};

TEST_F(HostHelpersTest, Cp1252ToUtf8MapsEveryRange) {
    struct Case {
        const char* name;
        std::string in, out;
    };
    // Bytes from A0 up keep their number as code point: E8 becomes C3 A8, from C0 + (E8 >> 6) and
    // 80 + (E8 & 3F). Bytes 80 to 9F need a table and can take three bytes, as the euro does.
    // Undefined ones become U+FFFD, which is EF BF BD.
    const Case cases[] = {
        {"ASCII", "Plotter: ", "Plotter: "},
        {"e grave", "\xE8", "\xC3\xA8"},
        {"no-break space", "\xA0", "\xC2\xA0"},
        {"y diaeresis", "\xFF", "\xC3\xBF"},
        {"euro", "\x80", "\xE2\x82\xAC"},
        {"right single quote", "\x92", "\xE2\x80\x99"},
        {"Y diaeresis 9F", "\x9F", "\xC5\xB8"},
        {"undefined 81", "\x81", "\xEF\xBF\xBD"},
        {"undefined 9D", "\x9D", "\xEF\xBF\xBD"},
        {"mixed", "Si \xE8 verificato", "Si \xC3\xA8 verificato"},
    };
    for (const Case& c : cases) EXPECT_EQ(Cp1252ToUtf8(c.in), c.out) << c.name;
}

TEST_F(HostHelpersTest, EveryRecordCoversTheFarthestField) {
    for (int code : {2, 20, 21, 44, 49}) {
        // A record has the full size whatever its code, so a field at a far offset can be read or
        // written without leaving the vector. The code stands in the first two bytes.
        std::vector<uint8_t> rec = MakeRequest(code);
        EXPECT_GE(rec.size(), 2056u) << "request " << code;
        EXPECT_EQ(GetI16(rec.data(), 0), code) << "request " << code;
    }
    for (int code : {33, 46, 48, 52, 54}) {
        std::vector<uint8_t> rec = MakePlotCommand(code);
        EXPECT_GE(rec.size(), 2056u) << "plot command " << code;
        EXPECT_EQ(GetI16(rec.data(), 0), code) << "plot command " << code;
    }
}

}  // namespace
