// Little-endian field access at byte offsets.
//
// The host's records are byte-packed: 32-bit and 64-bit fields sit at odd
// offsets, so every field is read and written through these helpers and a
// record is never cast to a struct.
#pragma once

#include <cstdint>
#include <cstring>

static_assert(sizeof(void*) == 4, "the host's records carry 32-bit addresses");
static_assert(sizeof(double) == 8, "records carry IEEE doubles");

inline uint8_t GetU8(const uint8_t* rec, int off) { return rec[off]; }
inline void PutU8(uint8_t* rec, int off, uint8_t v) { rec[off] = v; }

inline uint16_t GetU16(const uint8_t* rec, int off) {
    return static_cast<uint16_t>(rec[off] | (rec[off + 1] << 8));
}
inline int16_t GetI16(const uint8_t* rec, int off) { return static_cast<int16_t>(GetU16(rec, off)); }
inline void PutU16(uint8_t* rec, int off, uint16_t v) {
    rec[off] = static_cast<uint8_t>(v);
    rec[off + 1] = static_cast<uint8_t>(v >> 8);
}
inline void PutI16(uint8_t* rec, int off, int v) { PutU16(rec, off, static_cast<uint16_t>(v)); }

inline uint32_t GetU32(const uint8_t* rec, int off) {
    return static_cast<uint32_t>(rec[off]) | (static_cast<uint32_t>(rec[off + 1]) << 8) |
           (static_cast<uint32_t>(rec[off + 2]) << 16) | (static_cast<uint32_t>(rec[off + 3]) << 24);
}
inline int32_t GetI32(const uint8_t* rec, int off) { return static_cast<int32_t>(GetU32(rec, off)); }
inline void PutU32(uint8_t* rec, int off, uint32_t v) {
    for (int i = 0; i < 4; ++i) rec[off + i] = static_cast<uint8_t>(v >> (8 * i));
}
inline void PutI32(uint8_t* rec, int off, int32_t v) { PutU32(rec, off, static_cast<uint32_t>(v)); }

inline double GetF64(const uint8_t* rec, int off) {
    uint64_t bits = 0;
    for (int i = 0; i < 8; ++i) bits |= static_cast<uint64_t>(rec[off + i]) << (8 * i);
    double d;
    std::memcpy(&d, &bits, sizeof d);
    return d;
}
inline void PutF64(uint8_t* rec, int off, double d) {
    uint64_t bits;
    std::memcpy(&bits, &d, sizeof bits);
    for (int i = 0; i < 8; ++i) rec[off + i] = static_cast<uint8_t>(bits >> (8 * i));
}

// Big-endian writers of the binary record languages: the low 32, 16 or 8
// bits of v into out; each returns the bytes written.
inline int PackBE32(int32_t v, uint8_t* out) {
    const uint32_t u = static_cast<uint32_t>(v);
    out[0] = static_cast<uint8_t>(u >> 24);
    out[1] = static_cast<uint8_t>(u >> 16);
    out[2] = static_cast<uint8_t>(u >> 8);
    out[3] = static_cast<uint8_t>(u);
    return 4;
}
inline int PackBE16(int32_t v, uint8_t* out) {
    const uint32_t u = static_cast<uint32_t>(v);
    out[0] = static_cast<uint8_t>(u >> 8);
    out[1] = static_cast<uint8_t>(u);
    return 2;
}
inline int PackBE8(int32_t v, uint8_t* out) {
    out[0] = static_cast<uint8_t>(v);
    return 1;
}

// A 32-bit address held in a record, as a pointer of this process.
inline void* GetPtr(const uint8_t* rec, int off) {
    return reinterpret_cast<void*>(static_cast<uintptr_t>(GetU32(rec, off)));
}
inline void PutPtr(uint8_t* rec, int off, const void* p) {
    PutU32(rec, off, static_cast<uint32_t>(reinterpret_cast<uintptr_t>(p)));
}
