// PLADI and the descriptor.

#include "entry/entry.h"

#include <array>
#include <cstring>

#include "base/bytes.h"

namespace {

// Descriptor layout: byte offsets of its fields.
constexpr int DESC_NAME = 0;            // 410 bytes, zero-terminated name
constexpr int DESC_HANDLE_REQUEST = 410;
constexpr int DESC_HANDLE_PLOT = 414;
constexpr int DESC_VALUE_4 = 418;       // int16 4, then 12 zero bytes
constexpr int DESC_VALUE_3 = 432;       // int16 3
constexpr int DESC_PLOT_NAME_VAR = 434; // 15 bytes
constexpr int DESC_PLATFORM = 449;      // 32 bytes
constexpr int DESC_VALUE_6 = 481;       // int16 6
constexpr int DESC_HOST_VERSION = 483;  // 21 bytes

// The descriptor the host reads; its two entry addresses are filled in by
// PLADI, everything else is constant.
std::array<uint8_t, DESCRIPTOR_SIZE> gDescriptor = [] {
    std::array<uint8_t, DESCRIPTOR_SIZE> d{};
    auto put = [&d](int off, const char* text) { std::memcpy(d.data() + off, text, std::strlen(text)); };
    put(DESC_NAME, DRIVER_NAME);
    PutI16(d.data(), DESC_VALUE_4, 4);
    PutI16(d.data(), DESC_VALUE_3, 3);
    put(DESC_PLOT_NAME_VAR, "$ACADPLNAME$");
    put(DESC_PLATFORM, "Microsoft Windows Win32");
    PutI16(d.data(), DESC_VALUE_6, 6);
    put(DESC_HOST_VERSION, "14.0-1");
    return d;
}();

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
