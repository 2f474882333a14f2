// The request handler and the host check.

#include "plot/request_handler.h"

#include <cstring>

#include "base/bytes.h"
#include "base/driver_core.h"
#include "plot/plot_geometry.h"
#include "settings/driver_settings.h"
#include "settings/media_tables.h"

namespace {


// CheckHost's copy of the driver name: its first 81 bytes, zero-padded.
constexpr int CHECK_HOST_NAME_BYTES = 81;
// The 49 characters and their terminator take 50 bytes, so at least one zero always follows the
// name in the 81-byte field.
static_assert(sizeof DRIVER_NAME <= CHECK_HOST_NAME_BYTES);

// Reply tables of requests 22, 23 and 25: 256 bytes from offset 6.
constexpr int TABLE_REPLY_OFFSET = 6;
constexpr int TABLE_REPLY_BYTES = 256;
constexpr int TABLE_REPLY_LENGTH = TABLE_REPLY_OFFSET + TABLE_REPLY_BYTES;  // 262

// Request 44: 255 doubles from offset 16.
constexpr int REQ44_FIRST_DOUBLE = 16;
constexpr int REQ44_DOUBLES = 255;
constexpr double REQ44_VALUE = 0.00278;

// A failed read is not an error here: the settings in memory stay as they are and the reply is
// still RESULT_OK. Row 0 becomes the current model whatever was adopted.
void RequestLoadSettings(uint8_t* rec) {  // request 20
    uint8_t block[SETTINGS_SIZE];
    if (HostReadSettings(block) == 0) AdoptStoredSettings(block);
    SetCurrentModel(0);
    PutI16(rec, 6, 0);
    PutI16(rec, 4, 1);
    // Clearing the field first pads the name with zeros, since the copy leaves out the terminator.
    // Nothing cuts the name, so row 0's must fit in MODEL_NAME_FIELD bytes.
    std::memset(rec + 8, 0, MODEL_NAME_FIELD);
    const char* name = ModelRow(0).name;
    std::memcpy(rec + 8, name, std::strlen(name));
    PutI16(rec, REC_CODE, RESULT_OK);
    PutI16(rec, REC_WORD2, 8 + MODEL_NAME_FIELD);
}

void RequestHostVersion(uint8_t* rec) {  // request 11
    PutI16(rec, REC_CODE, RESULT_OK);
    // Word 4 brings the host's version in and takes the reply 3 out, so it has to be tested before
    // it is overwritten.
    if (GetI16(rec, 4) < 3) {
        ShowErrorMessage(Msg::BadVersion);
        SetLatch(LATCH_CONFIG);
        PutI16(rec, REC_CODE, RESULT_FAIL);
        return;
    }
    PutI16(rec, 4, 3);
    PutI16(rec, 6, 0);
    SetHostWindow(GetU32(rec, 11));
}

// The fill goes into single bytes, so request 23 returns 256 bytes of 1, not 16-bit ones.
void RequestTable(uint8_t* rec, int word4, int fill) {  // requests 22 and 23
    PutI16(rec, REC_CODE, RESULT_OK);
    PutI16(rec, REC_WORD2, TABLE_REPLY_LENGTH);
    PutI16(rec, 4, word4);
    std::memset(rec + TABLE_REPLY_OFFSET, fill, TABLE_REPLY_BYTES);
}

void RequestIdentityTable(uint8_t* rec) {  // request 25
    PutI16(rec, REC_CODE, RESULT_OK);
    PutI16(rec, REC_WORD2, TABLE_REPLY_LENGTH);
    PutI16(rec, 4, 255);
    // Entry 0 is 1 instead of 0 and the others hold their own index: 1, 1, 2, 3 up to 255.
    rec[TABLE_REPLY_OFFSET] = 1;
    for (int i = 1; i < TABLE_REPLY_BYTES; ++i) rec[TABLE_REPLY_OFFSET + i] = static_cast<uint8_t>(i);
}

void RequestDeviceOptions(uint8_t* rec) {  // request 40
    PutI16(rec, REC_CODE, RESULT_OK);
    rec[4] = 1;
    PutU8(rec, REC_REPLY_MARK, REPLY_MARK);
    PutU8(rec, REC_REPLY_MARK_HIGH, 0);
    // Sets bit 19 and keeps the host's other bits of the 32-bit value in bytes 5 to 8.
    PutU32(rec, 5, GetU32(rec, 5) | 0x80000u);
}

void RequestPenTable(uint8_t* rec) {  // request 44
    PutI16(rec, REC_CODE, RESULT_OK);
    // The reply length is the sum of two words the host supplies, not the size of the table
    // written below.
    PutI16(rec, REC_WORD2, static_cast<int16_t>(GetI16(rec, 8) + GetI16(rec, 12)));
    PutU32(rec, 4, 255);
    // The last double starts at 16 + 8 * 254 = 2048, so the record must have room for 2056 bytes.
    for (int i = 0; i < REQ44_DOUBLES; ++i) PutF64(rec, REQ44_FIRST_DOUBLE + 8 * i, REQ44_VALUE);
}

void RequestStoreSettings(uint8_t* rec) {  // request 47
    PutI16(rec, REC_CODE, RESULT_OK);
    SetSettingsModel(0);  // the model row request 20 chose
    uint8_t block[SETTINGS_SIZE];
    PackSettings(gSettings, block);
    // After a failed write the latch stays set, and the AnswersFail requests are refused until
    // request 49 clears it.
    if (HostWriteSettings(block) != 0) {
        ShowErrorMessage(Msg::SettingsNotStored);
        SetLatch(LATCH_CONFIG);
        PutI16(rec, REC_CODE, RESULT_FAIL);
    }
}

void RequestConfigure(uint8_t* rec) { PutI16(rec, REC_CODE, static_cast<int16_t>(ConfigurePlot(rec))); }  // request 21
void RequestZeroTable(uint8_t* rec) { RequestTable(rec, 7, 0); }   // request 22
void RequestOnesTable(uint8_t* rec) { RequestTable(rec, 255, 1); }  // request 23

// The latch is cleared before the check; the other way round, a failed check would lose the latch
// it had just set.
void RequestInitialise(uint8_t* rec) {  // request 49
    ClearLatch();
    CheckHost(rec);
}

void RequestLoadMessages(uint8_t*) { LoadMessages(); }  // request 50
void RequestEnd(uint8_t*) {}                            // request 2

struct Request {
    int16_t code;
    LatchPolicy whileLatched;
    void (*handle)(uint8_t* record);
};

// Every request: its code, what it does while the error latch is set, and
// its handler. Any other code is answered by nothing.
constexpr Request Requests[] = {
    {2, LatchPolicy::Runs, RequestEnd},
    {11, LatchPolicy::AnswersFail, RequestHostVersion},
    {20, LatchPolicy::Runs, RequestLoadSettings},
    {21, LatchPolicy::AnswersFail, RequestConfigure},
    {22, LatchPolicy::Runs, RequestZeroTable},
    {23, LatchPolicy::Runs, RequestOnesTable},
    {25, LatchPolicy::Runs, RequestIdentityTable},
    {40, LatchPolicy::AnswersFail, RequestDeviceOptions},
    {44, LatchPolicy::Runs, RequestPenTable},
    {47, LatchPolicy::AnswersFail, RequestStoreSettings},
    {49, LatchPolicy::Runs, RequestInitialise},
    {50, LatchPolicy::Runs, RequestLoadMessages},
};

const Request* FindRequest(int16_t code) {
    for (const Request& r : Requests) {
        if (r.code == code) return &r;
    }
    return nullptr;
}

}  // namespace

void CheckHost(uint8_t* rec) {
    PutI16(rec, 10, 0);
    PutI16(rec, 12, 0);
    std::memset(rec + 86, 0, CHECK_HOST_NAME_BYTES);
    std::memcpy(rec + 86, DRIVER_NAME, sizeof DRIVER_NAME - 1);
    // The first failure returns at once, so a wrong caller keeps -3 even when byte 7 would also
    // fail.
    if (GetI16(rec, 4) != 1) {
        ShowErrorMessage(Msg::NotAutocad);
        PutI16(rec, 10, -3);
        SetLatch(LATCH_CONFIG);
        return;
    }
    if (rec[7] < 2) {
        ShowErrorMessage(Msg::BadVersion);
        PutI16(rec, 10, -5);
        SetLatch(LATCH_CONFIG);
    }
}

void WF_CDECL HandleRequest(uint8_t* rec) {
    if (rec == nullptr) return;
    gCore.requestInProgress = rec;
    // The code is read before the handler runs, because many handlers put their result in the same
    // word.
    const Request* request = FindRequest(GetI16(rec, REC_CODE));
    if (request != nullptr && PassesLatch(request->whileLatched, rec)) request->handle(rec);
    gCore.requestInProgress = nullptr;
}
