#include "apps/printer-app/pappl_mend.h"

extern "C" {
// From libpappl, to find its code; declared with the calling convention
// written out, as no libpappl header is included.
void* papplSystemCreate(unsigned, const char*, int, const char*, const char*, const char*, int, const char*, bool);
}

bool InPappl(const void* address) {
    static const void* const papplBase = [] {
        Dl_info info{};
        return dladdr(reinterpret_cast<const void*>(&papplSystemCreate), &info) != 0 ? info.dli_fbase : nullptr;
    }();
    Dl_info info{};
    return papplBase != nullptr && dladdr(address, &info) != 0 && info.dli_fbase == papplBase;
}
