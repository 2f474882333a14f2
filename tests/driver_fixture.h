// A freshly loaded driver with our host emulator behind it.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/driver_core.h"
#include "entry/entry.h"
#include "host/host_emulator.h"

class DriverTest : public ::testing::Test {
protected:
    void SetUp() override {
        ResetAllModuleState();
        HostInit(host);
        ASSERT_TRUE(HostLoadDriver(host, &PLADI));
    }
    void TearDown() override { ResetAllModuleState(); }

    int16_t Request(std::vector<uint8_t>& rec) { return CallRequest(host, rec); }
    int16_t Plot(std::vector<uint8_t>& rec) { return CallPlot(host, rec); }
    // Code 49 from an accepted host.
    void Initialise() {
        auto rec = MakeAcceptedInitialise(false);
        Request(rec);
    }

    HostEmulator host;
};
