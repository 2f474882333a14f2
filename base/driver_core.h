// The state every part of the driver shares: the error latch, the message
// table, the host window, the current model row and the record in progress.
#pragma once

#include <cstdint>

#include "base/host_contract.h"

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

// The core state changes only through these.
inline bool LatchSet() { return gCore.errorLatch != 0; }
inline void SetLatch(uint8_t value) { gCore.errorLatch = value; }  // LATCH_CONFIG or LATCH_OUTPUT
inline void ClearLatch() { gCore.errorLatch = 0; }
inline void SetHostWindow(uint32_t window) { gCore.hostWindow = window; }
inline void SetCurrentModel(int16_t model) { gCore.currentModel = model; }

// What a request or plot command does while the latch is set.
enum class LatchPolicy : uint8_t {
    Runs,         // runs as usual
    AnswersFail,  // answers RESULT_FAIL in the code word and does nothing else
    AnswersOk,    // answers RESULT_OK and does nothing else
};
// True when the command is to run: the latch is clear or the policy is
// Runs. Otherwise writes the policy's answer into the record's code word.
inline bool PassesLatch(LatchPolicy policy, uint8_t* record) {
    if (!LatchSet() || policy == LatchPolicy::Runs) return true;
    PutI16(record, REC_CODE, policy == LatchPolicy::AnswersFail ? RESULT_FAIL : RESULT_OK);
    return false;
}

// Back to the load-time state (tests only, through ResetAllModuleState):
// the core state, and the messages.
void ResetCoreState();
void ResetMessageState();
