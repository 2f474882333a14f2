// Calls into the host's service table.
//
// The table is the host's array of 32-bit function addresses; a slot that
// holds zero is treated as a service that fails.

#include <cstdarg>
#include <cstring>

#include "base/bytes.h"
#include "base/format_text.h"
#include "base/host_contract.h"
#include "base/module_reset.h"

namespace {

// Forwards driver calls to functions whose addresses sit in a table supplied by the host. Slot
// looks the address up again on each call, so a table set by SetHostServices takes effect at the
// next one. Only the pointer is kept, so the caller's array must outlive its use here. Without a
// table or an address, the message and string calls do nothing and the others return their failure
// value.
struct HostServicesState {
    const uint8_t* table;  // the table PLADI was given, or nullptr before it
};
HostServicesState gHost = {nullptr};

void ResetHostServices() { gHost = {nullptr}; }
const ModuleReset RESET_HOST_SERVICES(ResetHostServices, __FILE__);

template <typename Fn>
Fn Slot(HostSlot slot) {
    if (gHost.table == nullptr) return nullptr;
    return reinterpret_cast<Fn>(GetPtr(gHost.table, static_cast<int>(slot)));
}

}  // namespace

void SetHostServices(void* table) { gHost.table = static_cast<const uint8_t*>(table); }
void* GetHostServices() { return const_cast<uint8_t*>(gHost.table); }

void HostShowMessage(const char* text) {
    if (auto fn = Slot<HostShowMessageFn>(HostSlot::ShowMessage)) fn(text);
}

void HostSendString(const char* text) {
    if (auto fn = Slot<HostSendStringFn>(HostSlot::SendString)) fn(text);
}

// The fallback is 0, unlike the -1 of the settings and job calls, because the output buffer reads
// a zero result as a failed write.
int HostWriteBytes(const void* bytes, int count) {
    auto fn = Slot<HostWriteBytesFn>(HostSlot::WriteBytes);
    return fn ? fn(1, 0, bytes, count, 0) : 0;
}

int HostReadSettings(uint8_t settings[SETTINGS_SIZE]) {
    auto fn = Slot<HostReadSettingsFn>(HostSlot::ReadSettings);
    return fn ? fn(SETTINGS_SIZE, settings) : -1;
}

int HostWriteSettings(uint8_t settings[SETTINGS_SIZE]) {
    auto fn = Slot<HostWriteSettingsFn>(HostSlot::WriteSettings);
    return fn ? fn(SETTINGS_SIZE, settings) : -1;
}

int HostJobNotify(int what, int one) {
    auto fn = Slot<HostJobNotifyFn>(HostSlot::JobNotify);
    return fn ? fn(what, one) : -1;
}

void HostWriteText(const char* text) { HostWriteBytes(text, static_cast<int>(std::strlen(text))); }

void HostWriteFormat(const char* format, ...) {
    char text[HOST_FORMAT_SIZE];
    va_list args;
    va_start(args, format);
    const int n = FormatTextV(text, sizeof text, format, args);
    va_end(args);
    // An empty result makes no host call at all.
    if (n > 0) HostWriteBytes(text, n);
}
