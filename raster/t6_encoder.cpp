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

#include "driver/alloc.h"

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

// T.4 table 2 (terminating codes), table 3 (make-up codes) and the extended
// make-up codes of table 3 common to white and black runs.
const RunCodeTable WhiteRunCodes = {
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
    // Make-up codes 64..1728, then the extended make-up codes 1792..2560.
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
};

const RunCodeTable BlackRunCodes = {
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
    // Make-up codes 64..1728, then the extended make-up codes 1792..2560.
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
};

// T.4 table 4: pass, horizontal and vertical mode codes.
const T4Code PassCode = Bits("0001");
const T4Code HorizontalCode = Bits("001");
const T4Code EolCode = Bits("0000 0000 0001");
const std::array<T4Code, 7> VerticalCodes = {
    Bits("1"),         // V0:  a1 just under b1
    Bits("011"),       // VR1: a1 one to the right of b1
    Bits("0000 11"),   // VR2
    Bits("0000 011"),  // VR3
    Bits("010"),       // VL1: a1 one to the left of b1
    Bits("0000 10"),   // VL2
    Bits("0000 010"),  // VL3
};

T6EncoderState gT6 = {};

void ResetT6EncoderState() { gT6 = T6EncoderState{}; }

namespace {

static_assert(std::endian::native == std::endian::little,
              "words are stored in machine order and reversed once per block");

// The same vertical codes, indexed by a1 - b1 + 3.
constexpr std::array<T4Code, 7> VerticalByOffset = {
    Bits("0000 010"), Bits("0000 10"), Bits("010"), Bits("1"),
    Bits("011"), Bits("0000 11"), Bits("0000 011"),
};

// A line never needs more than this many bytes of output: each mode moves
// a0 at least one pixel for at most 7 bits, except the last of a line,
// which may take 19 (horizontal, a one-pixel run and a zero run), so a line
// of P pixels takes less than 8 * P + 64 bits.
constexpr int32_t LineBound(int32_t width) { return width + 16; }

// The writer's working copy, kept in registers while a line is coded.
struct BitCursor {
    uint32_t accumulator;  // bits not yet stored, first bit in bit 31
    uint32_t used;         // bits in the accumulator, 0..31
    uint8_t* position;     // next word of the output area
    uint8_t* end;          // end of the whole words of the output area
};

BitCursor LoadCursor(const BitWriter& w) {
    return BitCursor{w.accumulator, static_cast<uint32_t>(w.used), w.position,
                     w.base + (w.capacity & ~3u)};
}

void StoreCursor(BitWriter& w, const BitCursor& c) {
    w.accumulator = c.accumulator;
    w.used = static_cast<int32_t>(c.used);
    w.position = c.position;
    w.count = static_cast<int32_t>(c.position - w.base);
}

// Appends the n (1..31) leading bits of `code`. Checked: fails, storing
// nothing, when a completed word has no room left.
template <bool Checked>
inline bool Put(BitCursor& c, uint32_t code, uint32_t n) {
    const uint32_t total = c.used + n;
    if (total < 32) {
        c.accumulator |= code >> c.used;
        c.used = total;
        return true;
    }
    if constexpr (Checked) {
        if (c.end - c.position < 4) return false;
    }
    const uint32_t word = c.accumulator | (code >> c.used);
    std::memcpy(c.position, &word, 4);
    c.position += 4;
    // The bits of the code that did not fit; a shift of 32 - used done in
    // two steps, so that used = 0 does not shift by the word size.
    c.accumulator = (code << (31 - c.used)) << 1;
    c.used = total - 32;
    return true;
}

template <bool Checked>
inline bool Put(BitCursor& c, const T4Code& t) {
    return Put<Checked>(c, t.code, static_cast<uint32_t>(t.length));
}

// Make-up codes while the run is 64 or more (at most 2560 at a time), then
// the terminating code of the rest.
template <bool Checked>
inline bool PutRun(BitCursor& c, const RunCodeTable& table, int32_t run) {
    while (run >= 64) {
        int32_t k = run >> 6;
        if (k > RUN_MAKEUP_MAX) k = RUN_MAKEUP_MAX;
        if (!Put<Checked>(c, table[RUN_TERMINATING_COUNT - 1 + k])) return false;
        run -= k << 6;
    }
    return Put<Checked>(c, table[run]);
}

// Codes one line (the coding line's elements against the reference line's)
// by T.6 2.2: a0 starts before the first pixel, white; b1 is the first
// reference element right of a0 whose colour is opposite to a0's, b2 the
// next; pass mode when b2 lies left of a1, vertical mode when |a1 - b1| <= 3,
// else horizontal mode. Returns 0 or the error code of the failed write.
template <bool Checked>
int CodeLine(BitCursor& c, const int32_t* coding, const int32_t* reference, int32_t width) {
    int32_t a0 = -1;
    uint32_t colour = 0;  // of a0: 0 white, 1 black
    int32_t ia = 0;       // index of a1: the first coding element right of a0
    int32_t ib = 0;       // where the search for b1 starts; every element before it is <= a0
    for (;;) {
        while (reference[ib] <= a0) ++ib;
        ib += static_cast<int32_t>((static_cast<uint32_t>(ib) & 1u) ^ colour);  // opposite colour
        const int32_t b1 = reference[ib];
        const int32_t b2 = reference[ib + 1];
        const int32_t a1 = coding[ia];
        const int errorBase = colour ? MMR_ERR_PASS_BLACK : MMR_ERR_PASS_WHITE;
        if (b2 < a1) {
            // Pass mode: a0 moves under b2, its colour unchanged.
            if (!Put<Checked>(c, PassCode)) return errorBase;
            a0 = b2;
            ib += 2;
            continue;
        }
        const int32_t d = a1 - b1;
        if (d >= -3 && d <= 3) {
            // Vertical mode: a0 moves to a1 and takes its colour.
            if (!Put<Checked>(c, VerticalByOffset[d + 3])) return errorBase - 1;
            a0 = a1;
            colour ^= 1u;
            ++ia;
        } else {
            // Horizontal mode: 001, then a0a1 in a0's colour and a1a2 in the
            // other; at the start of a line a0a1 is a1 itself.
            const int32_t a2 = coding[ia + 1];
            const int32_t run1 = a1 - (a0 < 0 ? 0 : a0);
            const RunCodeTable& first = colour ? BlackRunCodes : WhiteRunCodes;
            const RunCodeTable& second = colour ? WhiteRunCodes : BlackRunCodes;
            if (!Put<Checked>(c, HorizontalCode)) return errorBase - 2;
            if (!PutRun<Checked>(c, first, run1)) return errorBase - 3;
            if (!PutRun<Checked>(c, second, a2 - a1)) return errorBase - 4;
            a0 = a2;
            ia += 2;
        }
        // The next b1 lies at most one element before this one.
        ib -= (ib > 0);
        if (a0 >= width) return 0;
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
    if (size > 0x7FFFFFF0u) return false;
    auto* bigger = static_cast<uint8_t*>(DriverAlloc(static_cast<size_t>(size)));
    if (bigger == nullptr) return false;
    std::memcpy(bigger, w.base, stored);
    DriverFree(w.base);
    w.base = bigger;
    w.position = bigger + stored;
    w.capacity = static_cast<uint32_t>(size);
    ++gT6.growths;
    return true;
}

// Room for `need` bytes, growing the area if it can.
bool EnsureRoom(BitWriter& w, uint32_t need) {
    const uint32_t stored = static_cast<uint32_t>(w.position - w.base);
    if ((w.capacity & ~3u) >= stored && (w.capacity & ~3u) - stored >= need) return true;
    return GrowOutput(w, need);
}

}  // namespace

void BeginBlock(uint8_t* area, uint32_t capacity, int32_t width, bool growable) {
    BitWriter& w = gT6.writer;
    w.base = area;
    w.capacity = area != nullptr ? capacity : 0;
    w.position = area;
    w.count = 0;
    w.accumulator = 0;
    w.used = 0;
    w.width = width;
    w.growable = growable;
}

void SetWhiteRunList(int32_t* list, int32_t width) {
    ClipRuns(list, 0, width);
}

int32_t FindRuns(const uint8_t* line, int32_t width, int32_t* list) {
    const int32_t words = width / 32;
    int32_t* out = list + 1;
    int32_t k = 0;
    uint32_t w = 0;  // the current word, pixels already looked at cleared
    if (words <= 0) return 0;
    std::memcpy(&w, line, 4);
    for (;;) {
        // The next black pixel: skip white words.
        while (w == 0) {
            if (++k == words) return static_cast<int32_t>((out - (list + 1)) / 2);
            std::memcpy(&w, line + 4 * k, 4);
        }
        const int lead = std::countl_zero(w);
        out[0] = 32 * k + lead;
        // The next white pixel after it: a word of all ones adds 32.
        uint32_t inverse = ~w & (0xFFFFFFFFu >> lead);
        while (inverse == 0) {
            if (++k == words) {
                out[1] = width;
                out += 2;
                return static_cast<int32_t>((out - (list + 1)) / 2);
            }
            uint32_t next;
            std::memcpy(&next, line + 4 * k, 4);
            inverse = ~next;
        }
        const int white = std::countl_zero(inverse);
        out[1] = 32 * k + white;
        out += 2;
        std::memcpy(&w, line + 4 * k, 4);
        w &= 0xFFFFFFFFu >> white;
    }
}

int32_t ClipRuns(int32_t* list, int32_t pairs, int32_t width) {
    int32_t* runs = list + 1;
    int32_t kept = 0;
    for (int32_t i = 0; i < pairs; ++i) {
        const int32_t start = runs[2 * i];
        if (start >= width) break;
        const int32_t end = runs[2 * i + 1] < width ? runs[2 * i + 1] : width;
        if (start == end) continue;
        runs[2 * kept] = start;
        runs[2 * kept + 1] = end;
        ++kept;
    }
    runs[2 * kept] = width;
    runs[2 * kept + 1] = width;
    runs[2 * kept + 2] = width;  // sentinels: a search past the last run reads P
    runs[2 * kept + 3] = width;
    list[0] = kept + 1;
    return kept + 1;
}

int PutBits(uint32_t code, int32_t n) {
    BitWriter& w = gT6.writer;
    if (n <= 0 || n > 31) return -1;
    BitCursor c = LoadCursor(w);
    const bool ok = Put<true>(c, code & ~(0xFFFFFFFFu >> n), static_cast<uint32_t>(n));
    StoreCursor(w, c);
    return ok ? 0 : -1;
}

int PutRunLength(const RunCodeTable& table, int32_t run) {
    BitWriter& w = gT6.writer;
    if (run < 0) return -1;
    BitCursor c = LoadCursor(w);
    const bool ok = PutRun<true>(c, table, run);
    StoreCursor(w, c);
    return ok ? 0 : -1;
}

int EncodeBand(const uint8_t* firstLine, int32_t lineCount, int32_t bytesPerLine,
               int32_t* workArea, int32_t* reference) {
    BitWriter& w = gT6.writer;
    const int32_t width = w.width;
    if (width <= 0 || width % 32 != 0 || bytesPerLine < width / 8 || lineCount < 0 ||
        w.base == nullptr) {
        return -1;
    }
    int32_t* coding = workArea;
    for (int32_t y = 0; y < lineCount; ++y) {
        const uint8_t* line = firstLine + static_cast<size_t>(y) * static_cast<size_t>(bytesPerLine);
        ClipRuns(coding, FindRuns(line, width, coding), width);
        const bool roomy = EnsureRoom(w, static_cast<uint32_t>(LineBound(width)));
        BitCursor c = LoadCursor(w);
        const int result = roomy ? CodeLine<false>(c, coding + 1, reference + 1, width)
                                 : CodeLine<true>(c, coding + 1, reference + 1, width);
        StoreCursor(w, c);
        if (result < 0) return result;
        // The coding line becomes the reference of the next.
        int32_t* swap = coding;
        coding = reference;
        reference = swap;
    }
    return 0;
}

int FinishBlock() {
    BitWriter& w = gT6.writer;
    if (w.base == nullptr) return MMR_ERR_LAST_WORD;
    EnsureRoom(w, 12);
    // EOFB: EOL twice.
    for (int i = 0; i < 2; ++i) {
        if (PutBits(EolCode.code, EolCode.length) < 0) return MMR_ERR_LAST_WORD;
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
