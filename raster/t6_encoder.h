// Two-dimensional coding of bi-level lines by ITU-T T.6 (MMR), with the
// run-length code tables of ITU-T T.4.
//
// One call of EncodeBand codes a band of stored lines into one block that
// starts against an imaginary all-white reference line; FinishBlock ends the
// block with EOFB and the fill, and SwapWordBytes turns the words built in
// machine order into stream order.
//
// Block parameters: columns = the padded line width P (a multiple of 32);
// no EOL between lines; EOFB = 000000000001 000000000001; first code bit in
// the most significant bit of the first byte; fill = zero bits up to the
// next multiple of 16 bits when fewer than 16 bits of the last 32-bit word
// are used, else up to the next multiple of 32 bits.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

// ---- Results -----------------------------------------------------------------
// EncodeBand returns 0 or the first failed write, by the colour of a0.
constexpr int MMR_ERR_PASS_WHITE = -100;        // pass code, a0 white
constexpr int MMR_ERR_VERTICAL_WHITE = -101;    // vertical code, a0 white
constexpr int MMR_ERR_HORIZONTAL_WHITE = -102;  // horizontal code 001, a0 white
constexpr int MMR_ERR_RUN1_WHITE = -103;        // first run (white a0a1) of a horizontal code
constexpr int MMR_ERR_RUN2_WHITE = -104;        // second run (black a1a2)
constexpr int MMR_ERR_PASS_BLACK = -105;        // pass code, a0 black
constexpr int MMR_ERR_VERTICAL_BLACK = -106;    // vertical code, a0 black
constexpr int MMR_ERR_HORIZONTAL_BLACK = -107;  // horizontal code 001, a0 black
constexpr int MMR_ERR_RUN1_BLACK = -108;        // first run (black a0a1)
constexpr int MMR_ERR_RUN2_BLACK = -109;        // second run (white a1a2)
constexpr int MMR_ERR_LAST_WORD = -2;           // FinishBlock: EOFB or the last word did not fit
constexpr int MMR_ERR_FINISH = -300;            // the band transfer's code for a failed FinishBlock

// ---- Code tables ---------------------------------------------------------------
// A code word left-aligned in 32 bits (first code bit in bit 31) and its
// length in bits.
struct T4Code {
    uint32_t code;
    int32_t length;
};

// Run-length tables: entries 0..63 are the terminating codes of runs 0..63,
// entries 64..103 the make-up codes of runs 64, 128, ..., 2560 (T.4's
// make-up codes up to 1728, then the extended make-up codes 1792..2560 that
// both colours share).
constexpr int RUN_TABLE_SIZE = 104;
constexpr int RUN_TERMINATING_COUNT = 64;
constexpr int RUN_MAKEUP_MAX = 40;  // make-up entry k (1..40) codes 64 * k
constexpr int RUN_OWN_CODES = 91;   // entries 0..90 (up to 1728) differ between the colours
using RunCodeTable = std::array<T4Code, RUN_TABLE_SIZE>;
extern const RunCodeTable WhiteRunCodes;
extern const RunCodeTable BlackRunCodes;

// Mode codes of T.4 table 4 as used by T.6.
extern const T4Code PassCode;        // 0001
extern const T4Code HorizontalCode;  // 001
extern const T4Code EolCode;         // 0000 0000 0001
// Vertical codes in the order V0, VR1, VR2, VR3, VL1, VL2, VL3: entry d for
// a1 - b1 = d >= 0, entry 3 + d for b1 - a1 = d > 0.
extern const std::array<T4Code, 7> VerticalCodes;

// ---- Coder state -------------------------------------------------------------------
// The output of one block. Words are completed in the accumulator and
// stored in machine byte order; the area may grow (see EncodeBand).
struct BitWriter {
    uint8_t* base;         // start of the output area
    uint32_t capacity;     // bytes of the output area
    uint8_t* position;     // where the next complete word goes
    int32_t count;         // bytes of output stored so far
    uint32_t accumulator;  // bits not yet stored, first bit in bit 31
    int32_t used;          // bits held in the accumulator, 0..31
    int32_t width;         // line width P in pixels
    bool growable;         // the area came from DriverAlloc and may be replaced by a larger one
};

struct T6EncoderState {
    BitWriter writer;  // the block being coded
    int32_t growths;   // times the output area was enlarged since load
};
extern T6EncoderState gT6;

// Brings the coder back to its load-time state (tests only).
void ResetT6EncoderState();

// A run list: a 32-bit count, then (start, end) pairs of one line's black
// runs in increasing order, end exclusive, no empty run, closed by (P, P);
// the count includes the closing pair. The coder writes two more P words
// after the closing pair (not counted), so a search past the last run reads
// P; a list needs room for 2 * (P / 2 + 1) + 3 words.
constexpr int32_t RunListWords(int32_t width) { return width + 5; }

// Starts a block: the writer at the start of `area` (capacity bytes), count
// 0, accumulator empty, line width P. A growable area must come from
// DriverAlloc; after the block its current address is gT6.writer.base.
void BeginBlock(uint8_t* area, uint32_t capacity, int32_t width, bool growable);
// The all-white line's list: count 1 and the pair (P, P).
void SetWhiteRunList(int32_t* list, int32_t width);

// Codes `lineCount` stored lines of `bytesPerLine` bytes each (P / 8; 32-bit
// words in machine order, pixel 32w in bit 31 of word w, a set bit black)
// into the block begun by BeginBlock. `workArea` holds the coding line's run
// list; `reference` the reference line's, which must be the all-white list:
// one call codes one whole block. When the rest of the output area might
// not hold the next line, a growable area is enlarged; if it cannot be, the
// line is coded with checked writes and the first one that does not fit is
// reported by its error code.
int EncodeBand(const uint8_t* firstLine, int32_t lineCount, int32_t bytesPerLine,
               int32_t* workArea, int32_t* reference);

// Writes EOFB and the fill; 0, or MMR_ERR_LAST_WORD when it does not fit.
// The count is then even, and after SwapWordBytes the first count bytes of
// the area are the block.
int FinishBlock();

// Reverses the four bytes of each of the ceil(count / 4) words of `area`.
void SwapWordBytes(uint8_t* area, int32_t count);

// ---- One block of stored lines -----------------------------------------------------
struct CodedT6Block {
    uint8_t* area;      // the block's area: the one given, or the larger one it grew into
    uint32_t capacity;  // bytes of that area
    int32_t count;      // bytes of the block
    int encodeResult;   // EncodeBand's result
    int finishResult;   // FinishBlock's result; 0 when EncodeBand failed (not called)
};

// Codes `lineCount` stored lines (`bytesPerLine` = width / 8 bytes each) as
// one T.6 block, in stream order, at the start of `area` (`capacity`
// bytes): BeginBlock, the all-white reference list, EncodeBand, FinishBlock
// and, when both succeeded, SwapWordBytes. `workArea` and `reference` hold
// a run list of RunListWords(width) words each; `reference` is set all
// white here. A growable area (from DriverAlloc) may be replaced by a
// larger one, which the caller then owns through the result's `area`. The
// coder is idle afterwards (BeginBlock(nullptr, 0, 0, false)).
CodedT6Block CodeStoredLines(const uint8_t* firstLine, int32_t lineCount, int32_t bytesPerLine, int32_t width,
                             uint8_t* area, uint32_t capacity, bool growable, int32_t* workArea,
                             int32_t* reference);

// ---- Internal steps, exposed for tests ------------------------------------------
// The black runs of one line of `width` pixels into list + 1 as (start, end)
// pairs, in increasing order; returns the number of pairs. Scans word by
// word with leading-bit counts; a run reaching the end of the line ends at
// `width`.
int32_t FindRuns(const uint8_t* line, int32_t width, int32_t* list);
// For runs in increasing order, as FindRuns gives them: drops the last runs
// that start at width or later, clamps the end of the last one kept to
// width, closes the list with (width, width) and the two sentinel words and
// stores the count. Returns the count, closing pair included.
int32_t ClipRuns(int32_t* list, int32_t pairs, int32_t width);
// Appends the n leading bits of a left-aligned code (n 1..31) through the
// checked path; 0, or -1 when the output area is full.
int PutBits(uint32_t code, int32_t n);
// Make-up codes for 64 * k (k at most 40) while run >= 64, then the
// terminating code of the rest; 0, or -1 when a write does not fit.
int PutRunLength(const RunCodeTable& table, int32_t run);
