// T.6 two-dimensional coder. See t6_encoder.h for the block parameters.
//
// A line is first turned into its changing elements (the run list: the
// start and end of every black run), then coded against the reference
// line's list. With the elements in one array, the colour of an element is
// the parity of its index: even elements start a black run, odd ones start
// a white run.
#include "raster/t6_encoder.h"

#include <bit>
#include <cstring>

#include "base/alloc.h"
#include "base/module_reset.h"

namespace {

// A code from the bits as the standard writes them ("0011 0101").
constexpr T4Code Bits(const char* text) {
    uint32_t code = 0;
    int32_t length = 0;
    for (const char* p = text; *p != '\0'; ++p) {
        if (*p == ' ') continue;
        code = (code << 1) | (*p == '1' ? 1u : 0u);
        ++length;
    }
    return T4Code{code << (32 - length), length};
}

}  // namespace

namespace {

// The extended make-up codes 1792..2560, common to white and black runs.
constexpr std::array<T4Code, RUN_TABLE_SIZE - RUN_OWN_CODES> ExtendedMakeUpCodes = {{
    Bits("0000 0001 000"),    // 1792
    Bits("0000 0001 100"),    // 1856
    Bits("0000 0001 101"),    // 1920
    Bits("0000 0001 0010"),   // 1984
    Bits("0000 0001 0011"),   // 2048
    Bits("0000 0001 0100"),   // 2112
    Bits("0000 0001 0101"),   // 2176
    Bits("0000 0001 0110"),   // 2240
    Bits("0000 0001 0111"),   // 2304
    Bits("0000 0001 1100"),   // 2368
    Bits("0000 0001 1101"),   // 2432
    Bits("0000 0001 1110"),   // 2496
    Bits("0000 0001 1111"),   // 2560
}};

// A colour's own codes followed by the extended make-up codes.
constexpr RunCodeTable WithExtendedMakeUp(const std::array<T4Code, RUN_OWN_CODES>& own) {
    RunCodeTable table{};
    for (int i = 0; i < RUN_OWN_CODES; ++i) table[i] = own[i];
    for (int i = RUN_OWN_CODES; i < RUN_TABLE_SIZE; ++i) table[i] = ExtendedMakeUpCodes[i - RUN_OWN_CODES];
    return table;
}

}  // namespace

// T.4 table 2 (terminating codes) and table 3 (make-up codes), each colour's
// own, then the extended make-up codes.
constexpr RunCodeTable WhiteRunCodes = WithExtendedMakeUp({{
    // Terminating codes, white run length 0..63.
    Bits("0011 0101"),        // 0
    Bits("0001 11"),          // 1
    Bits("0111"),             // 2
    Bits("1000"),             // 3
    Bits("1011"),             // 4
    Bits("1100"),             // 5
    Bits("1110"),             // 6
    Bits("1111"),             // 7
    Bits("1001 1"),           // 8
    Bits("1010 0"),           // 9
    Bits("0011 1"),           // 10
    Bits("0100 0"),           // 11
    Bits("0010 00"),          // 12
    Bits("0000 11"),          // 13
    Bits("1101 00"),          // 14
    Bits("1101 01"),          // 15
    Bits("1010 10"),          // 16
    Bits("1010 11"),          // 17
    Bits("0100 111"),         // 18
    Bits("0001 100"),         // 19
    Bits("0001 000"),         // 20
    Bits("0010 111"),         // 21
    Bits("0000 011"),         // 22
    Bits("0000 100"),         // 23
    Bits("0101 000"),         // 24
    Bits("0101 011"),         // 25
    Bits("0010 011"),         // 26
    Bits("0100 100"),         // 27
    Bits("0011 000"),         // 28
    Bits("0000 0010"),        // 29
    Bits("0000 0011"),        // 30
    Bits("0001 1010"),        // 31
    Bits("0001 1011"),        // 32
    Bits("0001 0010"),        // 33
    Bits("0001 0011"),        // 34
    Bits("0001 0100"),        // 35
    Bits("0001 0101"),        // 36
    Bits("0001 0110"),        // 37
    Bits("0001 0111"),        // 38
    Bits("0010 1000"),        // 39
    Bits("0010 1001"),        // 40
    Bits("0010 1010"),        // 41
    Bits("0010 1011"),        // 42
    Bits("0010 1100"),        // 43
    Bits("0010 1101"),        // 44
    Bits("0000 0100"),        // 45
    Bits("0000 0101"),        // 46
    Bits("0000 1010"),        // 47
    Bits("0000 1011"),        // 48
    Bits("0101 0010"),        // 49
    Bits("0101 0011"),        // 50
    Bits("0101 0100"),        // 51
    Bits("0101 0101"),        // 52
    Bits("0010 0100"),        // 53
    Bits("0010 0101"),        // 54
    Bits("0101 1000"),        // 55
    Bits("0101 1001"),        // 56
    Bits("0101 1010"),        // 57
    Bits("0101 1011"),        // 58
    Bits("0100 1010"),        // 59
    Bits("0100 1011"),        // 60
    Bits("0011 0010"),        // 61
    Bits("0011 0011"),        // 62
    Bits("0011 0100"),        // 63
    // Make-up codes 64..1728.
    Bits("1101 1"),           // 64
    Bits("1001 0"),           // 128
    Bits("0101 11"),          // 192
    Bits("0110 111"),         // 256
    Bits("0011 0110"),        // 320
    Bits("0011 0111"),        // 384
    Bits("0110 0100"),        // 448
    Bits("0110 0101"),        // 512
    Bits("0110 1000"),        // 576
    Bits("0110 0111"),        // 640
    Bits("0110 0110 0"),      // 704
    Bits("0110 0110 1"),      // 768
    Bits("0110 1001 0"),      // 832
    Bits("0110 1001 1"),      // 896
    Bits("0110 1010 0"),      // 960
    Bits("0110 1010 1"),      // 1024
    Bits("0110 1011 0"),      // 1088
    Bits("0110 1011 1"),      // 1152
    Bits("0110 1100 0"),      // 1216
    Bits("0110 1100 1"),      // 1280
    Bits("0110 1101 0"),      // 1344
    Bits("0110 1101 1"),      // 1408
    Bits("0100 1100 0"),      // 1472
    Bits("0100 1100 1"),      // 1536
    Bits("0100 1101 0"),      // 1600
    Bits("0110 00"),          // 1664
    Bits("0100 1101 1"),      // 1728
}});

constexpr RunCodeTable BlackRunCodes = WithExtendedMakeUp({{
    // Terminating codes, black run length 0..63.
    Bits("0000 1101 11"),     // 0
    Bits("010"),              // 1
    Bits("11"),               // 2
    Bits("10"),               // 3
    Bits("011"),              // 4
    Bits("0011"),             // 5
    Bits("0010"),             // 6
    Bits("0001 1"),           // 7
    Bits("0001 01"),          // 8
    Bits("0001 00"),          // 9
    Bits("0000 100"),         // 10
    Bits("0000 101"),         // 11
    Bits("0000 111"),         // 12
    Bits("0000 0100"),        // 13
    Bits("0000 0111"),        // 14
    Bits("0000 1100 0"),      // 15
    Bits("0000 0101 11"),     // 16
    Bits("0000 0110 00"),     // 17
    Bits("0000 0010 00"),     // 18
    Bits("0000 1100 111"),    // 19
    Bits("0000 1101 000"),    // 20
    Bits("0000 1101 100"),    // 21
    Bits("0000 0110 111"),    // 22
    Bits("0000 0101 000"),    // 23
    Bits("0000 0010 111"),    // 24
    Bits("0000 0011 000"),    // 25
    Bits("0000 1100 1010"),   // 26
    Bits("0000 1100 1011"),   // 27
    Bits("0000 1100 1100"),   // 28
    Bits("0000 1100 1101"),   // 29
    Bits("0000 0110 1000"),   // 30
    Bits("0000 0110 1001"),   // 31
    Bits("0000 0110 1010"),   // 32
    Bits("0000 0110 1011"),   // 33
    Bits("0000 1101 0010"),   // 34
    Bits("0000 1101 0011"),   // 35
    Bits("0000 1101 0100"),   // 36
    Bits("0000 1101 0101"),   // 37
    Bits("0000 1101 0110"),   // 38
    Bits("0000 1101 0111"),   // 39
    Bits("0000 0110 1100"),   // 40
    Bits("0000 0110 1101"),   // 41
    Bits("0000 1101 1010"),   // 42
    Bits("0000 1101 1011"),   // 43
    Bits("0000 0101 0100"),   // 44
    Bits("0000 0101 0101"),   // 45
    Bits("0000 0101 0110"),   // 46
    Bits("0000 0101 0111"),   // 47
    Bits("0000 0110 0100"),   // 48
    Bits("0000 0110 0101"),   // 49
    Bits("0000 0101 0010"),   // 50
    Bits("0000 0101 0011"),   // 51
    Bits("0000 0010 0100"),   // 52
    Bits("0000 0011 0111"),   // 53
    Bits("0000 0011 1000"),   // 54
    Bits("0000 0010 0111"),   // 55
    Bits("0000 0010 1000"),   // 56
    Bits("0000 0101 1000"),   // 57
    Bits("0000 0101 1001"),   // 58
    Bits("0000 0010 1011"),   // 59
    Bits("0000 0010 1100"),   // 60
    Bits("0000 0101 1010"),   // 61
    Bits("0000 0110 0110"),   // 62
    Bits("0000 0110 0111"),   // 63
    // Make-up codes 64..1728.
    Bits("0000 0011 11"),     // 64
    Bits("0000 1100 1000"),   // 128
    Bits("0000 1100 1001"),   // 192
    Bits("0000 0101 1011"),   // 256
    Bits("0000 0011 0011"),   // 320
    Bits("0000 0011 0100"),   // 384
    Bits("0000 0011 0101"),   // 448
    Bits("0000 0011 0110 0"), // 512
    Bits("0000 0011 0110 1"), // 576
    Bits("0000 0010 0101 0"), // 640
    Bits("0000 0010 0101 1"), // 704
    Bits("0000 0010 0110 0"), // 768
    Bits("0000 0010 0110 1"), // 832
    Bits("0000 0011 1001 0"), // 896
    Bits("0000 0011 1001 1"), // 960
    Bits("0000 0011 1010 0"), // 1024
    Bits("0000 0011 1010 1"), // 1088
    Bits("0000 0011 1011 0"), // 1152
    Bits("0000 0011 1011 1"), // 1216
    Bits("0000 0010 1001 0"), // 1280
    Bits("0000 0010 1001 1"), // 1344
    Bits("0000 0010 1010 0"), // 1408
    Bits("0000 0010 1010 1"), // 1472
    Bits("0000 0010 1101 0"), // 1536
    Bits("0000 0010 1101 1"), // 1600
    Bits("0000 0011 0010 0"), // 1664
    Bits("0000 0011 0010 1"), // 1728
}});

// T.4 table 4: pass, horizontal and vertical mode codes.
constexpr T4Code PassCode = Bits("0001");
constexpr T4Code HorizontalCode = Bits("001");
constexpr T4Code EolCode = Bits("0000 0000 0001");
constexpr std::array<T4Code, 7> VerticalCodes = {
    Bits("1"),         // V0:  a1 just under b1
    Bits("011"),       // VR1: a1 one to the right of b1
    Bits("0000 11"),   // VR2
    Bits("0000 011"),  // VR3
    Bits("010"),       // VL1: a1 one to the left of b1
    Bits("0000 10"),   // VL2
    Bits("0000 010"),  // VL3
};

T6EncoderState gT6 = {};
const ModuleReset RESET_T6_ENCODER(ResetT6EncoderState, __FILE__);

void ResetT6EncoderState() { gT6 = T6EncoderState{}; }

namespace {

static_assert(std::endian::native == std::endian::little,
              "words are stored in machine order and reversed once per block");

// A code packed in one word for the inner loop: the code bits left-aligned,
// the length in the low five bits (every mode code is at most 7 bits long).
constexpr uint32_t Packed(const T4Code& t) { return t.code | static_cast<uint32_t>(t.length); }

// The vertical codes indexed by a1 - b1 + 3: VL3, VL2, VL1, V0, VR1, VR2, VR3.
constexpr std::array<uint32_t, 7> PackedVertical = {
    Packed(VerticalCodes[6]), Packed(VerticalCodes[5]), Packed(VerticalCodes[4]), Packed(VerticalCodes[0]),
    Packed(VerticalCodes[1]), Packed(VerticalCodes[2]), Packed(VerticalCodes[3]),
};
constexpr uint32_t PACKED_PASS = Packed(PassCode);
constexpr uint32_t PACKED_HORIZONTAL = Packed(HorizontalCode);
static_assert(PackedVertical[3] == (0x80000000u | 1u), "V0 is the one-bit code 1");

// A line never needs more than this many bytes of output: each mode moves
// a0 at least one pixel for at most 7 bits, except the last of a line,
// which may take 19 (horizontal, a one-pixel run and a zero run), so a line
// of P pixels takes less than 8 * P + 64 bits.
constexpr int32_t LineBound(int32_t width) { return width + 16; }

// Two ways of appending code bits while a line is coded, chosen per line:
//
// LineBits, when the area has room for the longest possible line: no end
// test at all.
// CheckedBits, when it may not: every completed word is checked against the
// end of the area.
struct LineBits {
    uint32_t accumulator;  // bits not yet stored, first bit in bit 31
    uint32_t used;         // bits in the accumulator, 0..31
    uint8_t* position;     // next word of the output area
};

struct CheckedBits {
    uint32_t accumulator;  // bits not yet stored, first bit in bit 31
    uint32_t used;         // bits in the accumulator, 0..31
    uint8_t* position;     // next word of the output area
    uint8_t* end;          // end of the whole words of the output area
};

// Appends the n (1..31) leading bits of `code` (its other bits zero).
inline bool Put(LineBits& c, uint32_t code, uint32_t n) {
    const uint32_t total = c.used + n;
    if (total < 32) {
        c.accumulator |= code >> c.used;
        c.used = total;
        return true;
    }
    const uint32_t word = c.accumulator | (code >> c.used);
    std::memcpy(c.position, &word, 4);
    c.position += 4;
    c.used = total - 32;
    // The bits of the code that did not fit: a shift by 32 - (old used),
    // 1..31; none are left when the code ended with the word, as the code
    // has no bits after its length.
    c.accumulator = code << (n - c.used);
    return true;
}
// The same; fails, storing nothing, when a completed word has no room.
inline bool Put(CheckedBits& c, uint32_t code, uint32_t n) {
    const uint32_t total = c.used + n;
    if (total < 32) {
        c.accumulator |= code >> c.used;
        c.used = total;
        return true;
    }
    if (c.end - c.position < 4) return false;
    const uint32_t word = c.accumulator | (code >> c.used);
    std::memcpy(c.position, &word, 4);
    c.position += 4;
    c.used = total - 32;
    // The bits of the code that did not fit: a shift by 32 - (old used),
    // 1..31; none are left when the code ended with the word, as the code
    // has no bits after its length.
    c.accumulator = code << (n - c.used);
    return true;
}

CheckedBits LoadChecked(const BitWriter& w) {
    return CheckedBits{w.accumulator, static_cast<uint32_t>(w.used), w.position,
                       w.base + (w.capacity & ~3u)};
}

void StoreChecked(BitWriter& w, const CheckedBits& c) {
    w.accumulator = c.accumulator;
    w.used = static_cast<int32_t>(c.used);
    w.position = c.position;
    w.count = static_cast<int32_t>(c.position - w.base);
}

// The accumulator goes to the output area as the partial word.
LineBits LoadLine(const BitWriter& w) {
    return LineBits{w.accumulator, static_cast<uint32_t>(w.used), w.position};
}

void StoreLine(BitWriter& w, const LineBits& c) {
    w.accumulator = c.accumulator;
    w.used = static_cast<int32_t>(c.used);
    w.position = c.position;
    w.count = static_cast<int32_t>(c.position - w.base);
}

// Bits held before the next complete word (for naming a failed write).
inline uint32_t CheckedUsed(const CheckedBits& c) { return c.used; }
inline uint32_t CheckedUsed(const LineBits& c) { return c.used; }

template <typename Bits>
inline bool PutPacked(Bits& c, uint32_t packed) {
    return Put(c, packed & ~31u, packed & 31u);
}

// Make-up codes while the run is 64 or more (at most 2560 at a time), then
// the terminating code of the rest.
template <typename Bits>
inline bool PutRun(Bits& c, const RunCodeTable& table, int32_t run) {
    while (run >= 64) {
        int32_t k = run >> 6;
        if (k > RUN_MAKEUP_MAX) k = RUN_MAKEUP_MAX;
        const T4Code& t = table[RUN_TERMINATING_COUNT - 1 + k];
        if (!Put(c, t.code, static_cast<uint32_t>(t.length))) return false;
        run -= k << 6;
    }
    return Put(c, table[run].code, static_cast<uint32_t>(table[run].length));
}

// Codes one line (the coding line's elements against the reference line's)
// by T.6 2.2: a0 starts before the first pixel, white; b1 is the first
// reference element right of a0 whose colour is opposite to a0's, b2 the
// next; pass mode when b2 lies left of a1, vertical mode when |a1 - b1| <= 3,
// else horizontal mode. Returns 0 or the error code of the failed write.
//
// a1 and b1 are kept as pointers into the two lists. An element's index
// parity is its colour, and b1's parity always equals a1's, so the colour
// of a0 is the parity of a1's index, and the search for b1 steps over
// elements of one colour and starts where the last one ended.
template <typename Bits>
int CodeLine(Bits& cursor, const int32_t* coding, const int32_t* reference, int32_t width) {
    Bits c = cursor;
    // A copy of the vertical codes next to the other locals.
    const std::array<uint32_t, 7> vertical = PackedVertical;
    const int32_t* pa = coding;     // a1: the first coding element right of a0
    const int32_t* pb = reference;  // b1
    int32_t a0 = -1;
    for (;;) {
        // Vertical mode, the common case of halftones: a0 moves to a1 and
        // takes its colour.
        const int32_t* const runStart = pa;
        for (;;) {
            const int32_t a1 = pa[0];
            const int32_t b2 = pb[1];
            const int32_t d = a1 - pb[0];
            if (!((b2 >= a1) & (static_cast<uint32_t>(d + 3) <= 6u))) break;
            if (!PutPacked(c, vertical[d + 3])) {
                cursor = c;
                return ((pa - coding) & 1) ? MMR_ERR_VERTICAL_BLACK : MMR_ERR_VERTICAL_WHITE;
            }
            if (a1 >= width) {
                cursor = c;
                return 0;
            }
            // The new b1 has the other colour: the first of the elements
            // before b1, after b1 and after b2 that lies right of a1 (the
            // elements increase, and the word before the first element
            // reads as -1 while a line is coded).
            pb += -1 + 2 * ((pb[-1] <= a1) + (b2 <= a1));
            ++pa;
        }
        if (pa != runStart) a0 = pa[-1];
        const int32_t a1 = pa[0];
        const int32_t b2 = pb[1];
        if (b2 < a1) {
            // Pass mode: a0 moves under b2, its colour unchanged; b1 is the
            // next element of the same colour, right of b2.
            if (!PutPacked(c, PACKED_PASS)) {
                cursor = c;
                return ((pa - coding) & 1) ? MMR_ERR_PASS_BLACK : MMR_ERR_PASS_WHITE;
            }
            a0 = b2;
            pb += 2;
            continue;
        }
        // Horizontal mode: 001, then a0a1 in a0's colour and a1a2 in the
        // other; at the start of a line a0a1 is a1 itself.
        const bool black = ((pa - coding) & 1) != 0;
        const int errorBase = black ? MMR_ERR_HORIZONTAL_BLACK : MMR_ERR_HORIZONTAL_WHITE;
        const int32_t a2 = pa[1];
        const int32_t run1 = a1 - (a0 < 0 ? 0 : a0);
        const int32_t run2 = a2 - a1;
        int result = 0;
        if ((run1 | run2) < 64) {
            // Both runs terminating codes: 001 and the two codes as one
            // word of at most 3 + 12 + 12 bits.
            const T4Code& first = (black ? BlackRunCodes : WhiteRunCodes)[run1];
            const T4Code& second = (black ? WhiteRunCodes : BlackRunCodes)[run2];
            const uint32_t length = 3 + static_cast<uint32_t>(first.length + second.length);
            const uint32_t code = (PACKED_HORIZONTAL & ~31u) | (first.code >> 3) | (second.code >> (3 + first.length));
            if (!Put(c, code, length)) {
                // Checked writes fail only at a word boundary: name the code
                // that crossed it.
                const uint32_t room = 32 - CheckedUsed(c);
                result = room <= 3 ? errorBase : room <= 3u + first.length ? errorBase - 1 : errorBase - 2;
            }
        } else if (!PutPacked(c, PACKED_HORIZONTAL)) {
            result = errorBase;
        } else if (!PutRun(c, black ? BlackRunCodes : WhiteRunCodes, run1)) {
            result = errorBase - 1;
        } else if (!PutRun(c, black ? WhiteRunCodes : BlackRunCodes, run2)) {
            result = errorBase - 2;
        }
        if (result != 0 || a2 >= width) {
            cursor = c;
            return result;
        }
        a0 = a2;
        pa += 2;
        while (pb[0] <= a2) pb += 2;
    }
}

// Replaces a growable output area by one that holds at least `need` more
// bytes after the stored words. False when it cannot grow.
bool GrowOutput(BitWriter& w, uint32_t need) {
    if (!w.growable) return false;
    const uint32_t stored = static_cast<uint32_t>(w.position - w.base);
    uint64_t size = static_cast<uint64_t>(w.capacity) * 2;
    if (size < static_cast<uint64_t>(stored) + need) size = static_cast<uint64_t>(stored) + need;
    size = (size + 3) & ~static_cast<uint64_t>(3);
    if (size > static_cast<uint64_t>(DRIVER_ALLOC_MAX)) return false;
    auto* bigger = static_cast<uint8_t*>(DriverAlloc(static_cast<size_t>(size)));
    if (bigger == nullptr) return false;
    std::memcpy(bigger, w.base, stored);
    DriverFree(w.base);
    w.base = bigger;
    w.position = bigger + stored;
    w.capacity = static_cast<uint32_t>(size);
    ++w.growths;
    return true;
}

// Room for `need` bytes, growing the area if it can.
bool EnsureRoom(BitWriter& w, uint32_t need) {
    const uint32_t stored = static_cast<uint32_t>(w.position - w.base);
    const uint32_t whole = w.capacity & ~3u;
    if (whole >= stored && whole - stored >= need) return true;
    return GrowOutput(w, need);
}

uint32_t LoadWord(const uint8_t* line, int32_t k) {
    uint32_t w;
    std::memcpy(&w, line + 4 * k, 4);
    return w;
}

}  // namespace

void BeginBlock(uint8_t* area, uint32_t capacity, int32_t width, bool growable) {
    BeginBlock(gT6.writer, area, capacity, width, growable);
}

void BeginBlock(BitWriter& w, uint8_t* area, uint32_t capacity, int32_t width, bool growable) {
    w.growths = 0;
    w.base = area;
    w.capacity = area != nullptr ? capacity : 0;
    w.position = area;
    w.count = 0;
    w.accumulator = 0;
    w.used = 0;
    w.width = width;
    w.growable = growable;
}

void SetWhiteRunList(int32_t* list, int32_t width) { ClipRuns(list, 0, width); }

int32_t FindRuns(const uint8_t* line, int32_t width, int32_t* list) {
    // The changing elements are the pixels whose colour differs from the
    // pixel before (white before the first): the set bits of w ^ (w >> 1),
    // with the last pixel of the previous word shifted in. Their leading-
    // zero counts give the elements in order, starts and ends alternating.
    const int32_t words = width / 32;
    int32_t* out = list + 1;
    uint32_t previous = 0;  // the last pixel of the previous word, in bit 31
    for (int32_t k = 0; k < words; ++k) {
        // White areas: four words at a time.
        while (previous == 0 && k + 4 <= words &&
               (LoadWord(line, k) | LoadWord(line, k + 1) | LoadWord(line, k + 2) |
                LoadWord(line, k + 3)) == 0) {
            k += 4;
        }
        if (k == words) break;
        const uint32_t w = LoadWord(line, k);
        uint32_t changes = w ^ ((w >> 1) | previous);
        previous = w << 31;
        const int32_t base = 32 * k;
        while (changes != 0) {
            const int z = std::countl_zero(changes);
            *out++ = base + z;
            changes ^= 0x80000000u >> z;
        }
    }
    // A run that reaches the end of the line ends at P.
    if (((out - (list + 1)) & 1) != 0) *out++ = width;
    return static_cast<int32_t>(out - (list + 1)) / 2;
}

int32_t ClipRuns(int32_t* list, int32_t pairs, int32_t width) {
    // The runs are in increasing order, so only the last ones can reach the
    // end of the line: drop those that start at the width or later, clamp
    // the end of the last one kept, and drop it if that leaves it empty.
    int32_t* runs = list + 1;
    int32_t kept = pairs > 0 ? pairs : 0;
    while (kept > 0) {
        int32_t& start = runs[2 * kept - 2];
        int32_t& end = runs[2 * kept - 1];
        if (end > width) end = width;
        if (start < end) break;
        --kept;
    }
    runs[2 * kept] = width;
    runs[2 * kept + 1] = width;
    runs[2 * kept + 2] = width;  // sentinels: a search past the last run reads P
    runs[2 * kept + 3] = width;
    list[0] = kept + 1;
    return kept + 1;
}

namespace {
int PutBitsTo(BitWriter& w, uint32_t code, int32_t n) {
    if (n <= 0 || n > 31) return -1;
    CheckedBits c = LoadChecked(w);
    const bool ok = Put(c, code & ~(0xFFFFFFFFu >> n), static_cast<uint32_t>(n));
    StoreChecked(w, c);
    return ok ? 0 : -1;
}
}  // namespace

int PutBits(uint32_t code, int32_t n) { return PutBitsTo(gT6.writer, code, n); }

int PutRunLength(const RunCodeTable& table, int32_t run) {
    BitWriter& w = gT6.writer;
    if (run < 0) return -1;
    CheckedBits c = LoadChecked(w);
    const bool ok = PutRun(c, table, run);
    StoreChecked(w, c);
    return ok ? 0 : -1;
}

int EncodeBand(const uint8_t* firstLine, int32_t lineCount, int32_t bytesPerLine,
               int32_t* workArea, int32_t* reference) {
    const int32_t before = gT6.writer.growths;
    const int result = EncodeBand(gT6.writer, firstLine, lineCount, bytesPerLine, workArea, reference);
    gT6.growths += gT6.writer.growths - before;
    return result;
}

int EncodeBand(BitWriter& w, const uint8_t* firstLine, int32_t lineCount, int32_t bytesPerLine,
               int32_t* workArea, int32_t* reference) {
    const int32_t width = w.width;
    if (width <= 0 || width % 32 != 0 || bytesPerLine < width / 8 || lineCount < 0 ||
        w.base == nullptr) {
        return -1;
    }
    int32_t* coding = workArea;
    for (int32_t y = 0; y < lineCount; ++y) {
        const uint8_t* line = firstLine + static_cast<size_t>(y) * static_cast<size_t>(bytesPerLine);
        // A line equal to the one before has every a1 right under its b1:
        // one V0 for each changing element, and one for the end of the line
        // unless its last run ends there; it stays the reference.
        if (y > 0 && std::memcmp(line, line - bytesPerLine, static_cast<size_t>(width / 8)) == 0 &&
            EnsureRoom(w, static_cast<uint32_t>(LineBound(width)))) {
            const int32_t runs = reference[0] - 1;
            const int32_t endsBlack = runs > 0 && reference[2 * runs] == width ? 1 : 0;
            LineBits c = LoadLine(w);
            for (int32_t ones = 2 * runs + 1 - endsBlack; ones > 0; ones -= 31) {
                const uint32_t n = ones < 31 ? static_cast<uint32_t>(ones) : 31u;
                Put(c, ~(0xFFFFFFFFu >> n), n);  // V0 is the code 1
            }
            StoreLine(w, c);
            continue;
        }
        ClipRuns(coding, FindRuns(line, width, coding), width);
        // The reference list's count word reads as -1 while the line is
        // coded (see CodeLine).
        const int32_t referenceCount = reference[0];
        reference[0] = -1;
        int result;
        if (EnsureRoom(w, static_cast<uint32_t>(LineBound(width)))) {
            LineBits c = LoadLine(w);
            result = CodeLine(c, coding + 1, reference + 1, width);
            StoreLine(w, c);
        } else {
            CheckedBits c = LoadChecked(w);
            result = CodeLine(c, coding + 1, reference + 1, width);
            StoreChecked(w, c);
        }
        reference[0] = referenceCount;
        if (result < 0) return result;
        // The coding line becomes the reference of the next.
        int32_t* swap = coding;
        coding = reference;
        reference = swap;
    }
    return 0;
}

int FinishBlock() {
    const int32_t before = gT6.writer.growths;
    const int result = FinishBlock(gT6.writer);
    gT6.growths += gT6.writer.growths - before;
    return result;
}

int FinishBlock(BitWriter& w) {
    if (w.base == nullptr) return MMR_ERR_LAST_WORD;
    EnsureRoom(w, 12);
    // EOFB: EOL twice.
    for (int i = 0; i < 2; ++i) {
        if (PutBitsTo(w, EolCode.code, EolCode.length) < 0) return MMR_ERR_LAST_WORD;
    }
    if (w.used > 0) {
        const uint32_t stored = static_cast<uint32_t>(w.position - w.base);
        if ((w.capacity & ~3u) < stored + 4) return MMR_ERR_LAST_WORD;
        std::memcpy(w.position, &w.accumulator, 4);
        w.position += 4;
        // The fill: up to 16 bits when fewer than 16 are used, else 32.
        w.count = static_cast<int32_t>(stored) + (w.used >= 16 ? 4 : 2);
        w.accumulator = 0;
        w.used = 0;
    }
    return 0;
}

void SwapWordBytes(uint8_t* area, int32_t count) {
    if (area == nullptr || count <= 0) return;
    const int32_t words = (count + 3) / 4;
    for (int32_t i = 0; i < words; ++i) {
        uint32_t v;
        std::memcpy(&v, area + 4 * i, 4);
        v = (v >> 24) | ((v >> 8) & 0x0000FF00u) | ((v << 8) & 0x00FF0000u) | (v << 24);
        std::memcpy(area + 4 * i, &v, 4);
    }
}

CodedT6Block CodeStoredLines(const uint8_t* firstLine, int32_t lineCount, int32_t bytesPerLine, int32_t width,
                             uint8_t* area, uint32_t capacity, bool growable, int32_t* workArea,
                             int32_t* reference) {
    const CodedT6Block block = CodeStoredLines(gT6.writer, firstLine, lineCount, bytesPerLine, width, area, capacity,
                                               growable, workArea, reference);
    gT6.growths += block.growths;
    return block;
}

CodedT6Block CodeStoredLines(BitWriter& w, const uint8_t* firstLine, int32_t lineCount, int32_t bytesPerLine,
                             int32_t width, uint8_t* area, uint32_t capacity, bool growable, int32_t* workArea,
                             int32_t* reference) {
    BeginBlock(w, area, capacity, width, growable);
    SetWhiteRunList(reference, width);
    CodedT6Block block = {};
    block.encodeResult = EncodeBand(w, firstLine, lineCount, bytesPerLine, workArea, reference);
    if (block.encodeResult == 0) block.finishResult = FinishBlock(w);
    block.area = w.base;
    block.capacity = w.capacity;
    block.count = w.count;
    block.growths = w.growths;
    if (block.encodeResult == 0 && block.finishResult == 0) SwapWordBytes(block.area, block.count);
    BeginBlock(w, nullptr, 0, 0, false);
    return block;
}
