// The descriptor, the request handler, the error latch and the host check.

#include <cstring>
#include <functional>

#include "base/bytes.h"
#include "entry/entry.h"
#include "settings/driver_settings.h"
#include "tests/driver_fixture.h"
#include "tests/settings_edit.h"

namespace {

// Copies len bytes, zeros included, so comparing the result checks a field's padding as well as
// its text. There is no bounds check: off + len must lie inside the record.
std::string Field(const uint8_t* p, int off, int len) { return std::string(reinterpret_cast<const char*>(p + off), len); }

TEST_F(DriverTest, DescriptorBytes) {
    const uint8_t* d = host.descriptor;
    ASSERT_NE(d, nullptr);
    // 49 characters with the trailing space, which is part of the name.
    std::string name = "Tarvo 9150/9130 Wide Format [Ver. 3.0.0] ADI 4.3 ";
    EXPECT_EQ(Field(d, 0, 49), name);
    for (int i = 49; i < 410; ++i) ASSERT_EQ(d[i], 0) << "name field byte " << i;
    // The two entry points lie four bytes apart, which leaves room only for 32-bit pointers.
    EXPECT_EQ(GetPtr(d, 410), reinterpret_cast<void*>(&HandleRequest));
    EXPECT_EQ(GetPtr(d, 414), reinterpret_cast<void*>(&HandlePlotCommand));
    EXPECT_EQ(GetI16(d, 418), 4);
    for (int i = 420; i < 432; ++i) EXPECT_EQ(d[i], 0) << "byte " << i;
    EXPECT_EQ(GetI16(d, 432), 3);
    // The explicit length 15 keeps the three trailing zeros, since a plain literal would end at
    // the first one. The field runs from 434 to 448 and the next starts at 449, an odd offset with
    // no alignment gap.
    EXPECT_EQ(Field(d, 434, 15), std::string("$ACADPLNAME$\0\0\0", 15));
    EXPECT_EQ(Field(d, 449, 32), std::string("Microsoft Windows Win32") + std::string(9, '\0'));
    EXPECT_EQ(GetI16(d, 481), 6);
    EXPECT_EQ(Field(d, 483, 21), std::string("14.0-1") + std::string(15, '\0'));
}

// One request: fields set before the call, then what the reply must hold.
struct RequestCase {
    const char* name;
    int code;
    // May be null; the record then goes to the driver just as MakeRequest built it.
    std::function<void(uint8_t*)> setup;
    // Called without a null test, so each case must supply one.
    std::function<void(const uint8_t*)> check;
};

TEST_F(DriverTest, RequestReplies) {
    // Each case gets its own record, but all of them share one driver state, so what a case leaves
    // in gCore is still there for the next.
    const std::vector<RequestCase> cases = {
        {"2 does nothing", 2, nullptr, [](const uint8_t* r) { EXPECT_EQ(GetI16(r, 0), 2); }},
        {"11 accepts version 5", 11,
         [](uint8_t* r) { PutI16(r, 4, 5); PutI16(r, 6, 9); PutU32(r, 11, 0x1234ABCD); },
         [](const uint8_t* r) {
             // Word 6 goes in as 9, so the 0 must come from the handler. Word 4 carries version 5
             // in and a different value, 3, out.
             EXPECT_EQ(GetI16(r, 0), 0); EXPECT_EQ(GetI16(r, 4), 3); EXPECT_EQ(GetI16(r, 6), 0);
             EXPECT_EQ(gCore.hostWindow, 0x1234ABCDu);
         }},
        {"20 model name", 20, nullptr,
         [](const uint8_t* r) {
             // Word 2 matches the end of the reply: the name starts at offset 8 and fills 32
             // bytes, 8 + 32 = 40. For the 256-byte tables below it is 6 + 256 = 262.
             EXPECT_EQ(GetI16(r, 0), 0); EXPECT_EQ(GetI16(r, 2), 40); EXPECT_EQ(GetI16(r, 4), 1);
             EXPECT_EQ(GetI16(r, 6), 0);
             EXPECT_EQ(Field(r, 8, 32), std::string("9150/9130 Wide Format") + std::string(11, '\0'));
         }},
        {"22 zero table", 22, [](uint8_t* r) { std::memset(r + 6, 0x55, 256); },
         [](const uint8_t* r) {
             EXPECT_EQ(GetI16(r, 0), 0); EXPECT_EQ(GetI16(r, 2), 262); EXPECT_EQ(GetI16(r, 4), 7);
             // The setup filled these bytes with 0x55, so the zeros prove that the handler writes
             // the table.
             for (int i = 6; i < 262; ++i) ASSERT_EQ(r[i], 0) << i;
             EXPECT_EQ(r[262], 0);
         }},
        {"23 ones table", 23, nullptr,
         [](const uint8_t* r) {
             EXPECT_EQ(GetI16(r, 2), 262); EXPECT_EQ(GetI16(r, 4), 255);
             for (int i = 6; i < 262; ++i) ASSERT_EQ(r[i], 1) << i;
             // The first byte after the table: a 257th entry would put a 1 here.
             EXPECT_EQ(r[262], 0);
         }},
        {"25 identity table", 25, nullptr,
         [](const uint8_t* r) {
             // Entry 0 is the exception to the identity: it holds 1, and entries 1 to 255 hold
             // their own index.
             EXPECT_EQ(GetI16(r, 2), 262); EXPECT_EQ(GetI16(r, 4), 255); EXPECT_EQ(r[6], 1);
             for (int i = 1; i < 256; ++i) ASSERT_EQ(r[6 + i], i) << i;
         }},
        {"40 device options", 40, [](uint8_t* r) { PutU32(r, 5, 0x00000101); },
         [](const uint8_t* r) {
             // The bits the host set, 0x101, survive, and the handler adds 0x00080000 to them.
             EXPECT_EQ(GetI16(r, 0), 0); EXPECT_EQ(r[4], 1); EXPECT_EQ(GetU32(r, 5), 0x00080101u);
             EXPECT_EQ(r[139], 2); EXPECT_EQ(r[140], 0);
         }},
        {"44 pen table", 44, [](uint8_t* r) { PutI16(r, 8, 30000); PutI16(r, 12, 10000); },
         [](const uint8_t* r) {
             EXPECT_EQ(GetI16(r, 0), 0);
             // 30000 + 10000 does not fit a signed word, so it reads back as -25536.
             EXPECT_EQ(GetI16(r, 2), static_cast<int16_t>(40000));  // a 16-bit sum
             EXPECT_EQ(GetI16(r, 4), 255); EXPECT_EQ(GetI16(r, 6), 0);
             for (int i = 0; i < 255; ++i) ASSERT_EQ(GetF64(r, 16 + 8 * i), 0.00278) << i;
         }},
        {"50 loads messages, code untouched", 50, nullptr,
         [](const uint8_t* r) { EXPECT_EQ(GetI16(r, 0), 50); EXPECT_STRNE(MessageText(77), ""); }},
        {"unknown 3", 3, nullptr, [](const uint8_t* r) { EXPECT_EQ(GetI16(r, 0), 3); }},
        {"unknown 51", 51, nullptr, [](const uint8_t* r) { EXPECT_EQ(GetI16(r, 0), 51); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto rec = MakeRequest(c.code);
        if (c.setup) c.setup(rec.data());
        Request(rec);
        c.check(rec.data());
    }
}

TEST_F(DriverTest, UnknownCodesChangeNothing) {
    for (int code : {3, 51, 100, -1}) {
        SCOPED_TRACE(code);
        auto rec = MakeRequest(code);
        // Starts at 2 to keep the code word. The varied pattern makes a stray write of a constant
        // show up.
        for (size_t i = 2; i < rec.size(); ++i) rec[i] = static_cast<uint8_t>(i * 7);
        auto before = rec;
        Request(rec);
        EXPECT_EQ(rec, before);
    }
}

TEST_F(DriverTest, NullRecordsAreIgnored) {
    HandleRequest(nullptr);
    HandlePlotCommand(nullptr);
    EXPECT_EQ(gCore.requestInProgress, nullptr);
    EXPECT_TRUE(host.messages.empty());
}

TEST_F(DriverTest, Request44StopsAtOffset2055) {
    // Longer than the reply, to leave guard bytes behind it. The last of the 255 doubles starts at
    // 16 + 8 * 254 = 2048 and ends at 2055.
    std::vector<uint8_t> rec(2100, 0xAA);
    PutI16(rec.data(), 0, 44);
    PutI16(rec.data(), 8, 1);
    PutI16(rec.data(), 12, 2);
    HandleRequest(rec.data());
    EXPECT_EQ(GetF64(rec.data(), 2048), 0.00278);
    for (size_t i = 2056; i < rec.size(); ++i) ASSERT_EQ(rec[i], 0xAA) << i;
}

TEST_F(DriverTest, LatchBlocksGuardedRequestsUntil49) {
    // Without the messages loaded, MessageText(1) would be empty and the text comparison below
    // would prove little.
    auto load = MakeRequest(50);
    Request(load);
    auto bad = MakeRequest(11);
    PutI16(bad.data(), 4, 2);
    EXPECT_EQ(Request(bad), -1);
    ASSERT_EQ(host.messages.size(), 1u);
    EXPECT_EQ(host.messages[0], std::string("\n") + MessageText(1) + "\n");
    EXPECT_EQ(gCore.errorLatch, LATCH_CONFIG);

    for (int code : {11, 21, 40, 47}) {
        auto rec = MakeRequest(code);
        // Request 11 accepts version 5 when the latch is clear, so its -1 here comes from the
        // latch and not from the version.
        PutI16(rec.data(), 4, 5);
        EXPECT_EQ(Request(rec), -1) << "guarded request " << code;
    }
    for (int code : {20, 22, 23, 25, 44}) {
        auto rec = MakeRequest(code);
        EXPECT_EQ(Request(rec), 0) << "unguarded request " << code;
    }
    EXPECT_TRUE(host.unexpectedCalls.empty());
    Initialise();
    EXPECT_EQ(gCore.errorLatch, 0);
    auto rec = MakeRequest(40);
    EXPECT_EQ(Request(rec), 0);
}

struct CheckHostCase {
    int word4, byte7;
    int word10;
    int slot;  // message slot shown, -1 none
};

TEST_F(DriverTest, CheckHost) {
    auto load = MakeRequest(50);
    Request(load);
    // Word 4 decides first: other than 1 gives -3 and slot 0, whatever byte 7 holds. With word 4
    // at 1, a byte 7 below 2 gives -5 and slot 1. The 200 case shows that the byte is read
    // unsigned, as a signed read would make it -56.
    const CheckHostCase cases[] = {
        {1, 2, 0, -1}, {1, 200, 0, -1}, {1, 1, -5, 1}, {1, 0, -5, 1}, {0, 1, -3, 0}, {0, 5, -3, 0}, {2, 2, -3, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << "word4=" << c.word4 << " byte7=" << c.byte7);
        host.messages.clear();
        auto rec = MakeRequest(49);
        PutI16(rec.data(), 4, c.word4);
        rec[7] = static_cast<uint8_t>(c.byte7);
        // Both reply words start at 77, so an expected 0 must have been written by the handler.
        PutI16(rec.data(), 10, 77);
        PutI16(rec.data(), 12, 77);
        Request(rec);
        // Request 49 leaves its code in word 0; the verdict is in word 10.
        EXPECT_EQ(GetI16(rec.data(), 0), 49);
        EXPECT_EQ(GetI16(rec.data(), 10), c.word10);
        EXPECT_EQ(GetI16(rec.data(), 12), 0);
        // The first 81 descriptor bytes land at 86 to 166, and a zero follows at 167.
        EXPECT_EQ(std::memcmp(rec.data() + 86, host.descriptor, 81), 0);
        EXPECT_EQ(rec[167], 0);
        if (c.slot < 0) {
            EXPECT_TRUE(host.messages.empty());
            EXPECT_EQ(gCore.errorLatch, 0);
        } else {
            ASSERT_EQ(host.messages.size(), 1u);
            EXPECT_EQ(host.messages[0], std::string("\n") + MessageText(c.slot) + "\n");
            EXPECT_EQ(gCore.errorLatch, LATCH_CONFIG);
        }
    }
}

TEST_F(DriverTest, MessagesAreEmptyBeforeCode50AndWindows1252After) {
    auto bad = MakeRequest(11);
    PutI16(bad.data(), 4, 1);
    Request(bad);
    ASSERT_EQ(host.messages.size(), 1u);
    EXPECT_EQ(host.messages[0], "\n\n");

    auto load = MakeRequest(50);
    Request(load);
    EXPECT_STREQ(MessageText(77), "Si \xE8 verificato un errore durante l'uscita dal plotter. ");
    EXPECT_STREQ(MessageText(0), "Si \xE8 cercato di richiamare un disegno da un'applicazione diversa da AutoCAD.");
    // Slots -1 and 86 give an empty string, not null.
    EXPECT_STREQ(MessageText(-1), "");
    EXPECT_STREQ(MessageText(86), "");
}

TEST_F(DriverTest, ShowMessageCutsLongTexts) {
    std::string longText(5000, 'x');
    ShowMessage("%s", longText.c_str());
    ASSERT_EQ(host.messages.size(), 1u);
    // One byte of the buffer goes to the terminating zero, and the excess text is dropped.
    EXPECT_EQ(host.messages[0], std::string(SHOW_MESSAGE_SIZE - 1, 'x'));
}

TEST_F(DriverTest, Request47StoresWithModelZero) {
    // Request 47 is guarded, so the latch must be clear before it.
    Initialise();
    SetSettingsModel(3);
    EditSettings([](DriverSettings& s) { s.copies = 4; });
    auto rec = MakeRequest(47);
    EXPECT_EQ(Request(rec), 0);
    uint8_t stored[SETTINGS_SIZE];
    ASSERT_TRUE(HostStoreRead(host, stored));
    // The model was set to 3 above, yet the stored block holds 0, while the edited copies value is
    // kept.
    EXPECT_EQ(GetI16(stored, 32), 0);
    EXPECT_EQ(GetI32(stored, 0), 4);

    host.failWrite = true;
    auto load = MakeRequest(50);
    Request(load);
    auto again = MakeRequest(47);
    EXPECT_EQ(Request(again), -1);
    // A failed store write answers -1, shows slot 75 and sets the latch, so guarded requests stay
    // blocked until code 49.
    EXPECT_EQ(host.messages.back(), std::string("\n") + MessageText(75) + "\n");
    EXPECT_EQ(gCore.errorLatch, LATCH_CONFIG);
}

TEST_F(DriverTest, Request20IgnoresAFailedRead) {
    EditSettings([](DriverSettings& s) { s.copies = 9; });
    host.failRead = true;
    auto rec = MakeRequest(20);
    // The failed read does not show in the answer: the request still returns 0.
    EXPECT_EQ(Request(rec), 0);
    EXPECT_EQ(gSettings.copies, 9);  // nothing half-read replaces the settings
}

}  // namespace
