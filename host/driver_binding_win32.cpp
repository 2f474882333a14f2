// The driver is the library wfdrv_i.dll: load it and look up its export, as
// the CAD host does.
#include "host/driver_binding.h"

#include <windows.h>

namespace {

constexpr const char* DEFAULT_DRIVER_DLL = "wfdrv_i.dll";
constexpr const char* DRIVER_EXPORT = "PLADI";

}  // namespace

PladiFn LoadDriverEntry(const char* dllPath)
{
    HMODULE module = LoadLibraryA(dllPath != nullptr ? dllPath : DEFAULT_DRIVER_DLL);
    if (module == nullptr)
        return nullptr;
    FARPROC entry = GetProcAddress(module, DRIVER_EXPORT);
    if (entry == nullptr) {
        FreeLibrary(module);
        return nullptr;
    }
    // FARPROC stands for any export; PLADI's real type is PladiFn. The
    // detour through void(*)() keeps the compiler from warning about a cast
    // between unrelated function types.
    return reinterpret_cast<PladiFn>(reinterpret_cast<void (*)()>(entry));
}
