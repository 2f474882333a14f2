// Test setup of the settings in use through the settings module's own entry:
// a record is packed into a stored block and adopted as the driver adopts
// the host's stored block (AdoptStoredSettings). The stored layout keeps
// every field at its width, so the settings in use become exactly that
// record; the tone table is not rebuilt, as with any stored block.
#pragma once

#include <cstdint>

#include "settings/driver_settings.h"

// The record as the settings in use.
inline void UseSettings(const DriverSettings& record) {
    uint8_t block[SETTINGS_SIZE];
    PackSettings(record, block);
    AdoptStoredSettings(block);
}

// The settings in use, copied, changed by edit(DriverSettings&) and used.
template <class Edit>
void EditSettings(Edit edit) {
    DriverSettings s = gSettings;
    edit(s);
    UseSettings(s);
}

// The output language bit JOB_NTRX set or cleared, every other field kept.
inline void SetNtrxFlag(bool ntrx) {
    EditSettings([ntrx](DriverSettings& s) {
        s.jobFlags = static_cast<uint16_t>(ntrx ? (s.jobFlags | JOB_NTRX) : (s.jobFlags & ~JOB_NTRX));
    });
}
