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
static_assert(sizeof DRIVER_NAME <= CHECK_HOST_NAME_BYTES);

// Reply tables of requests 22, 23 and 25: 256 bytes from offset 6.
constexpr int TABLE_REPLY_OFFSET = 6;
constexpr int TABLE_REPLY_BYTES = 256;
constexpr int TABLE_REPLY_LENGTH = TABLE_REPLY_OFFSET + TABLE_REPLY_BYTES;  // 262

// Request 44: 255 doubles from offset 16.
constexpr int REQ44_FIRST_DOUBLE = 16;
constexpr int REQ44_DOUBLES = 255;
constexpr double REQ44_VALUE = 0.00278;

void RequestLoadSettings(uint8_t* rec) {  // request 20
    uint8_t block[SETTINGS_SIZE];
    if (HostReadSettings(block) == 0) gSettings = UnpackSettings(block);
    gCore.currentModel = 0;
    PutI16(rec, 6, 0);
    PutI16(rec, 4, 1);
    std::memset(rec + 8, 0, MODEL_NAME_FIELD);
    const char* name = ModelRow(0).name;
    std::memcpy(rec + 8, name, std::strlen(name));
    PutI16(rec, REC_CODE, RESULT_OK);
    PutI16(rec, REC_WORD2, 8 + MODEL_NAME_FIELD);
}

void RequestHostVersion(uint8_t* rec) {  // request 11
    PutI16(rec, REC_CODE, RESULT_OK);
    if (GetI16(rec, 4) < 3) {
        ShowErrorMessage(Msg::BadVersion);
        gCore.errorLatch = LATCH_CONFIG;
        PutI16(rec, REC_CODE, RESULT_FAIL);
        return;
    }
    PutI16(rec, 4, 3);
    PutI16(rec, 6, 0);
    gCore.hostWindow = GetU32(rec, 11);
}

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
    rec[TABLE_REPLY_OFFSET] = 1;
    for (int i = 1; i < TABLE_REPLY_BYTES; ++i) rec[TABLE_REPLY_OFFSET + i] = static_cast<uint8_t>(i);
}

void RequestDeviceOptions(uint8_t* rec) {  // request 40
    PutI16(rec, REC_CODE, RESULT_OK);
    rec[4] = 1;
    PutU8(rec, REC_REPLY_MARK, REPLY_MARK);
    PutU8(rec, REC_REPLY_MARK_HIGH, 0);
    PutU32(rec, 5, GetU32(rec, 5) | 0x80000u);
}

void RequestPenTable(uint8_t* rec) {  // request 44
    PutI16(rec, REC_CODE, RESULT_OK);
    PutI16(rec, REC_WORD2, static_cast<int16_t>(GetI16(rec, 8) + GetI16(rec, 12)));
    PutU32(rec, 4, 255);
    for (int i = 0; i < REQ44_DOUBLES; ++i) PutF64(rec, REQ44_FIRST_DOUBLE + 8 * i, REQ44_VALUE);
}

void RequestStoreSettings(uint8_t* rec) {  // request 47
    PutI16(rec, REC_CODE, RESULT_OK);
    gSettings.model = 0;  // the model row request 20 chose
    uint8_t block[SETTINGS_SIZE];
    PackSettings(gSettings, block);
    if (HostWriteSettings(block) != 0) {
        ShowErrorMessage(Msg::SettingsNotStored);
        gCore.errorLatch = LATCH_CONFIG;
        PutI16(rec, REC_CODE, RESULT_FAIL);
    }
}

bool LatchGuard(uint8_t* rec) {
    if (!LatchSet()) return false;
    PutI16(rec, REC_CODE, RESULT_FAIL);
    return true;
}

}  // namespace

void CheckHost() {
    uint8_t* rec = gCore.requestInProgress;
    if (rec == nullptr) return;
    PutI16(rec, 10, 0);
    PutI16(rec, 12, 0);
    std::memset(rec + 86, 0, CHECK_HOST_NAME_BYTES);
    std::memcpy(rec + 86, DRIVER_NAME, sizeof DRIVER_NAME - 1);
    if (GetI16(rec, 4) != 1) {
        ShowErrorMessage(Msg::NotAutocad);
        PutI16(rec, 10, -3);
        gCore.errorLatch = LATCH_CONFIG;
        return;
    }
    if (rec[7] < 2) {
        ShowErrorMessage(Msg::BadVersion);
        PutI16(rec, 10, -5);
        gCore.errorLatch = LATCH_CONFIG;
    }
}

void WF_CDECL HandleRequest(uint8_t* rec) {
    if (rec == nullptr) return;
    gCore.requestInProgress = rec;
    switch (GetI16(rec, REC_CODE)) {
        case 2: break;
        case 11: if (!LatchGuard(rec)) RequestHostVersion(rec); break;
        case 20: RequestLoadSettings(rec); break;
        case 21: if (!LatchGuard(rec)) PutI16(rec, REC_CODE, static_cast<int16_t>(ConfigurePlot())); break;
        case 22: RequestTable(rec, 7, 0); break;
        case 23: RequestTable(rec, 255, 1); break;
        case 25: RequestIdentityTable(rec); break;
        case 40: if (!LatchGuard(rec)) RequestDeviceOptions(rec); break;
        case 44: RequestPenTable(rec); break;
        case 47: if (!LatchGuard(rec)) RequestStoreSettings(rec); break;
        case 49: gCore.errorLatch = 0; CheckHost(); break;
        case 50: LoadMessages(); break;
        default: break;
    }
    gCore.requestInProgress = nullptr;
}
