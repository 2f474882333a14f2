// PLADI and the descriptor.

#include "entry/entry.h"

#include <array>
#include <cstring>

#include "base/bytes.h"
#include "base/module_reset.h"

namespace {

// Descriptor layout: byte offsets of its fields (the entry addresses at
// DESC_HANDLE_REQUEST and DESC_HANDLE_PLOT, base/host_contract.h). Three
// constant words the host reads: one after the entry addresses (then 12
// zero bytes), one before the plot name variable, one before the host
// version.
constexpr int DESC_NAME = 0;                  // 410 bytes, zero-terminated name
constexpr int DESC_ENTRIES_WORD = 418;        // int16 DESC_ENTRIES_WORD_VALUE
constexpr int DESC_PLOT_NAME_WORD = 432;      // int16 DESC_PLOT_NAME_WORD_VALUE
constexpr int DESC_PLOT_NAME_VAR = 434;       // 15 bytes
constexpr int DESC_PLATFORM = 449;            // 32 bytes
constexpr int DESC_HOST_VERSION_WORD = 481;   // int16 DESC_HOST_VERSION_WORD_VALUE
constexpr int DESC_HOST_VERSION = 483;        // 21 bytes
constexpr int DESC_ENTRIES_WORD_VALUE = 4;
constexpr int DESC_PLOT_NAME_WORD_VALUE = 3;
constexpr int DESC_HOST_VERSION_WORD_VALUE = 6;

// The descriptor the host reads; its two entry addresses are filled in by
// PLADI, everything else is constant.
std::array<uint8_t, DESCRIPTOR_SIZE> gDescriptor = [] {
    std::array<uint8_t, DESCRIPTOR_SIZE> d{};
    auto put = [&d](int off, const char* text) { std::memcpy(d.data() + off, text, std::strlen(text)); };
    put(DESC_NAME, DRIVER_NAME);
    PutI16(d.data(), DESC_ENTRIES_WORD, DESC_ENTRIES_WORD_VALUE);
    PutI16(d.data(), DESC_PLOT_NAME_WORD, DESC_PLOT_NAME_WORD_VALUE);
    put(DESC_PLOT_NAME_VAR, "$ACADPLNAME$");
    put(DESC_PLATFORM, "Microsoft Windows Win32");
    PutI16(d.data(), DESC_HOST_VERSION_WORD, DESC_HOST_VERSION_WORD_VALUE);
    put(DESC_HOST_VERSION, "14.0-1");
    return d;
}();
const ModuleReset RESET_DESCRIPTOR(ResetDescriptorState, __FILE__);

}  // namespace

const uint8_t* DriverDescriptorBytes() { return gDescriptor.data(); }

extern "C" __attribute__((visibility("default"))) void* WF_CDECL PLADI(void* services, void* /*unused*/) {
    SetHostServices(services);
    PutPtr(gDescriptor.data(), DESC_HANDLE_REQUEST, reinterpret_cast<const void*>(&HandleRequest));
    PutPtr(gDescriptor.data(), DESC_HANDLE_PLOT, reinterpret_cast<const void*>(&HandlePlotCommand));
    return gDescriptor.data();
}

void ResetDescriptorState() {
    PutU32(gDescriptor.data(), DESC_HANDLE_REQUEST, 0);
    PutU32(gDescriptor.data(), DESC_HANDLE_PLOT, 0);
}
