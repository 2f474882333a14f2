// Faults of PAPPL 1.3 as Debian 12 ships it for i386, mended from outside.
//
// The application defines the few libcups functions below; the dynamic
// linker then hands them to libpappl (and to everyone else) in place of
// libcups's own, and each goes on to libcups's function.
//
// Times: libpappl is built with a 64-bit time_t, libcups with a 32-bit one, so
//    every time that crosses between them is wrong:
//    - httpGetDateString2(time_t, char*, int): libpappl pushes the time as
//      two words, libcups reads its high word as the buffer and crashes
//      (the web interface's first style sheet, the "status" sub-command). A
//      call from libpappl is read with the 64-bit time; any other call with
//      the 32-bit one.
//    - httpGetDateTime and ippDateToTime return a time_t: libcups leaves the
//      high word of libpappl's 64-bit result as it happens to be. Here the
//      result is made 64 bits (sign-extended); a 32-bit caller reads the
//      low word, which is libcups's result.
//    (ippTimeToDate(time_t) is right as it is: libcups reads the low word
//    of libpappl's time, which is first on the stack.)
// Repeated attribute: once an application adds localised strings (papplSystemAddStringsData),
//    every Get-Printer-Attributes that asks for
//    "printer-strings-languages-supported" adds that attribute again to the
//    printer's own attributes instead of to the response: each request
//    leaves one more copy behind, every later response carries them all
//    (ipptool: "Duplicate printer-strings-languages-supported attribute"),
//    and the attributes grow with every poll. Here a message that has the
//    attribute already keeps the one it has.
//
// This file includes no libcups header: its definitions have the calling
// conventions written out instead of libcups's prototypes.
#include <cstdint>
#include <cstring>
#include <mutex>

extern "C" {
struct _ipp_s;
struct _ipp_attribute_s;
}

#include "apps/printer-app/pappl_mend.h"

namespace {

using DateString2Fn = const char* (*)(int32_t, char*, int);
using DateTimeFn = int32_t (*)(const char*);
using DateToTimeFn = int32_t (*)(const unsigned char*);
using AddStringsFn = _ipp_attribute_s* (*)(_ipp_s*, int, int, const char*, int, const char*, const char* const*);
using FindAttributeFn = _ipp_attribute_s* (*)(_ipp_s*, const char*, int);

constexpr int IPP_TAG_ZERO = 0;
constexpr const char* ONCE_ONLY = "printer-strings-languages-supported";
std::mutex gOnceOnly;

}  // namespace

// The stack as either caller lays it out: (time, buffer, size) for a 32-bit
// time, (time low, time high, buffer, size) for libpappl's.
extern "C" __attribute__((noinline)) const char* httpGetDateString2(uint32_t w0, uint32_t w1, uint32_t w2,
                                                                      uint32_t w3) {
    static const DateString2Fn real = LibraryDefinition<DateString2Fn>("httpGetDateString2");
    if (real == nullptr) return nullptr;
    if (InPappl(__builtin_return_address(0)))
        return real(static_cast<int32_t>(w0), reinterpret_cast<char*>(static_cast<uintptr_t>(w2)),
                    static_cast<int>(w3));
    return real(static_cast<int32_t>(w0), reinterpret_cast<char*>(static_cast<uintptr_t>(w1)), static_cast<int>(w2));
}

extern "C" int64_t httpGetDateTime(const char* s) {
    static const DateTimeFn real = LibraryDefinition<DateTimeFn>("httpGetDateTime");
    return real != nullptr ? real(s) : 0;
}

extern "C" int64_t ippDateToTime(const unsigned char* date) {
    static const DateToTimeFn real = LibraryDefinition<DateToTimeFn>("ippDateToTime");
    return real != nullptr ? real(date) : 0;
}

extern "C" _ipp_attribute_s* ippAddStrings(_ipp_s* ipp, int group, int value_tag, const char* name, int num_values,
                                           const char* language, const char* const* values) {
    static const AddStringsFn real = LibraryDefinition<AddStringsFn>("ippAddStrings");
    static const FindAttributeFn find = LibraryDefinition<FindAttributeFn>("ippFindAttribute");
    if (real == nullptr || find == nullptr) return nullptr;
    if (ipp == nullptr || name == nullptr || std::strcmp(name, ONCE_ONLY) != 0)
        return real(ipp, group, value_tag, name, num_values, language, values);
    std::lock_guard<std::mutex> lock(gOnceOnly);
    if (_ipp_attribute_s* kept = find(ipp, name, IPP_TAG_ZERO)) return kept;
    return real(ipp, group, value_tag, name, num_values, language, values);
}
