// A fault of PAPPL 1.3, mended from outside.
//
// Once an application adds localised strings (papplSystemAddStringsData),
// PAPPL answers every Get-Printer-Attributes that asks for
// "printer-strings-languages-supported" by adding that attribute again to
// the printer's own attributes instead of to the response: each request
// leaves one more copy behind, every later response carries them all
// (ipptool: "Duplicate printer-strings-languages-supported attribute"), and
// the printer's attributes grow with every poll of a client.
//
// The application defines ippAddStrings, which the dynamic linker then
// gives to libpappl in place of libcups's: for this one attribute, a
// message that has it already keeps the one it has; everything else goes on
// to libcups's ippAddStrings unchanged.
#include <dlfcn.h>

#include <cstring>
#include <mutex>

#include <cups/ipp.h>

namespace {

using AddStringsFn = ipp_attribute_t* (*)(ipp_t*, ipp_tag_t, ipp_tag_t, const char*, int, const char*,
                                          const char* const*);

AddStringsFn LibcupsAddStrings() {
    static const AddStringsFn real = reinterpret_cast<AddStringsFn>(dlsym(RTLD_NEXT, "ippAddStrings"));
    return real;
}

constexpr const char* ONCE_ONLY = "printer-strings-languages-supported";
std::mutex gOnceOnly;

}  // namespace

extern "C" ipp_attribute_t* ippAddStrings(ipp_t* ipp, ipp_tag_t group, ipp_tag_t value_tag, const char* name,
                                          int num_values, const char* language, const char* const* values) {
    const AddStringsFn real = LibcupsAddStrings();
    if (real == nullptr) return nullptr;
    if (ipp == nullptr || name == nullptr || std::strcmp(name, ONCE_ONLY) != 0)
        return real(ipp, group, value_tag, name, num_values, language, values);
    std::lock_guard<std::mutex> lock(gOnceOnly);
    if (ipp_attribute_t* kept = ippFindAttribute(ipp, name, IPP_TAG_ZERO)) return kept;
    return real(ipp, group, value_tag, name, num_values, language, values);
}
