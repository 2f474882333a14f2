// The host's side of the plotter-driver interface: the service table the
// host hands to PLADI, the calling convention, and the record codes.
//
// Every host entry and both driver entry points use the cdecl convention.
// The service table is an array of 32-bit function addresses; the driver
// only calls the six entries below.
#pragma once

#include <cstdint>

#include "base/bytes.h"

// Spelled __cdecl__: <windows.h> defines `cdecl` as an empty macro.
#define WF_CDECL __attribute__((__cdecl__))

// Signatures of the host services, in the order the host passes arguments.
using HostShowMessageFn = void(WF_CDECL*)(const char* text);
using HostSendStringFn = void(WF_CDECL*)(const char* text);
using HostWriteBytesFn = int(WF_CDECL*)(int one, int zero, const void* bytes, int count, int zero2);
using HostReadSettingsFn = int(WF_CDECL*)(int size, void* settings);
using HostWriteSettingsFn = int(WF_CDECL*)(int size, void* settings);
using HostJobNotifyFn = int(WF_CDECL*)(int what, int one);

// Image-line services, whose addresses come with plot command 52.
using HostGetImageRowFn = void*(WF_CDECL*)(void* rowRequest);
using HostReleaseImageRowFn = void(WF_CDECL*)(void* rowReply);

// The two driver entry points carried by the descriptor.
using DriverEntryFn = void(WF_CDECL*)(uint8_t* record);
using PladiFn = void*(WF_CDECL*)(void* services, void* unused);

// Byte offsets of the entries in the host service table.
enum class HostSlot : int {
    ShowMessage = 112,
    SendString = 140,
    WriteBytes = 160,
    ReadSettings = 176,
    WriteSettings = 180,
    JobNotify = 192,
};
constexpr int HOST_SERVICES_SIZE = 256;  // bytes the emulator allocates; the driver reads only the six slots

constexpr int SETTINGS_SIZE = 40;  // bytes of the stored DriverSettings block

// Every record the host passes, request or plot command, is 2056 bytes
// long: request 44 writes up to offset 2055.
constexpr int HOST_RECORD_SIZE = 2056;

// Record offsets shared by every request and plot command.
constexpr int REC_CODE = 0;     // int16: code in, result out
constexpr int REC_WORD2 = 2;    // int16: reply length and similar
// The reply mark of request 40 and plot commands 46, 47 and 48: byte 139
// := REPLY_MARK, and (except for plot command 47) byte 140 := 0.
constexpr int REC_REPLY_MARK = 139;
constexpr int REC_REPLY_MARK_HIGH = 140;
constexpr uint8_t REPLY_MARK = 2;

// The descriptor PLADI returns: its size and the offsets of the two entry
// addresses (HandleRequest, HandlePlotCommand) the host calls.
constexpr int DESCRIPTOR_SIZE = 504;
constexpr int DESC_HANDLE_REQUEST = 410;
constexpr int DESC_HANDLE_PLOT = 414;

// Results written into the code word.
constexpr int16_t RESULT_OK = 0;
constexpr int16_t RESULT_FAIL = -1;
constexpr int16_t RESULT_AREA = 19;  // plot commands 46 and 48 after computing an area

// Calls into the host service table kept by PLADI. A table with a null slot
// is treated as a failing service rather than called.
void SetHostServices(void* table);
void* GetHostServices();

void HostShowMessage(const char* text);
void HostSendString(const char* text);
int HostWriteBytes(const void* bytes, int count);       // nonzero = success
// A text, or a printf-style text of at most HOST_FORMAT_SIZE - 1 bytes
// (longer ones are cut), straight to the host; the result is not looked at.
constexpr int HOST_FORMAT_SIZE = 128;
void HostWriteText(const char* text);
void HostWriteFormat(const char* format, ...) __attribute__((format(printf, 1, 2)));
int HostReadSettings(uint8_t settings[SETTINGS_SIZE]);  // 0 = filled
int HostWriteSettings(uint8_t settings[SETTINGS_SIZE]); // 0 = stored
int HostJobNotify(int what, int one);
