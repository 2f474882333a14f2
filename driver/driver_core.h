// The driver's front door and the state every part of it shares: the error
// latch, the message table, the host window and the current model row.
#pragma once

#include <cstdint>

#include "driver/host_contract.h"

// ---- Error latch -----------------------------------------------------------
constexpr uint8_t LATCH_CONFIG = 0x89;  // configuration or host-check failure
constexpr uint8_t LATCH_OUTPUT = 0xFF;  // output, allocation failure or abort

// ---- Messages --------------------------------------------------------------
constexpr int MESSAGE_SLOTS = 86;
constexpr int MESSAGE_SLOT_SIZE = 85;
constexpr int SHOW_MESSAGE_SIZE = 1024;  // ShowMessage's formatted text, terminator included

// Slots named by the code.
enum class Msg : int {
    NotAutocad = 0,
    BadVersion = 1,
    NoJobMemory = 2,
    LegendSolid = 8,       // 9..15: the seven dash patterns
    LegendFirstPattern = 9,
    SummaryPlotter = 25,
    SummaryPaperSize = 26,
    SummaryCopies = 27,
    SummaryPort = 28,
    SummaryParallel = 29,
    SummaryNtrx = 33,
    SummaryRtl = 34,
    SummaryHalftoneFill = 35,
    SummarySolidFill = 36,
    SummaryResolution = 49,
    SummaryRes600 = 50,
    SummaryRes400 = 51,
    SummaryRes300 = 52,
    SummaryRes200 = 53,
    SummaryProgram = 55,
    SummaryMargin = 56,
    SummaryBin = 57,
    SummaryPaperType = 58,
    SummaryManualOutput = 70,
    SummaryNoManualOutput = 71,
    SummaryRedPrint = 72,
    SummaryNoRedPrint = 73,
    SettingsNotStored = 75,
    SettingsNotFound = 76,
    OutputError = 77,
};

// The constant Italian texts (Windows-1252), slot by slot.
extern const char MessageTable[MESSAGE_SLOTS][MESSAGE_SLOT_SIZE];

// The working copy of a slot's text: empty until LoadMessages ran. A slot
// number outside the table yields an empty text.
const char* MessageText(int slot);
inline const char* MessageText(Msg slot) { return MessageText(static_cast<int>(slot)); }
void LoadMessages();

// printf-style into a bounded 1024-byte text, then to the host. A longer
// text is cut.
void ShowMessage(const char* format, ...) __attribute__((format(printf, 1, 2)));
// "\n%s\n" around a slot, the form of every error message.
void ShowErrorMessage(Msg slot);

// ---- Driver state ------------------------------------------------------------
struct DriverCoreState {
    uint8_t errorLatch;       // 0 = clear, else LATCH_CONFIG or LATCH_OUTPUT
    uint32_t hostWindow;      // host window handle from request 11 / plot command 29
    int16_t currentModel;     // the current row of the one-row model table
    uint8_t* requestInProgress;  // the record of the call in progress, or nullptr
};
extern DriverCoreState gCore;

inline bool LatchSet() { return gCore.errorLatch != 0; }

// ---- Entry points and requests -----------------------------------------------
constexpr int DESCRIPTOR_SIZE = 504;
const uint8_t* DriverDescriptorBytes();  // the constant 504-byte record

extern "C" void* WF_CDECL PLADI(void* services, void* unused);
void WF_CDECL HandleRequest(uint8_t* record);
void WF_CDECL HandlePlotCommand(uint8_t* record);  // plot/dispatcher.cpp

// On the record in progress (gCore.requestInProgress, which HandleRequest
// and HandlePlotCommand set for the length of their call): words 10 and 12,
// the driver name at 86, and the host check of word 4 and byte 7.
void CheckHost();

// Brings every module of the driver back to its load-time state (tests only).
void ResetAllModuleState();
void ResetCoreState();
void ResetMessageState();
