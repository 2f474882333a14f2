// A driver with an open output buffer behind our host emulator, for the
// vector encoders and the job tests: what the encoders write is read back
// from the host's job sink after a flush.
#pragma once

#include <string>
#include <vector>

#include "base/driver_core.h"
#include "base/output_buffer.h"
#include "plot/plot_geometry.h"
#include "plot/plot_state.h"
#include "plot/vector_state.h"
#include "settings/driver_settings.h"
#include "tests/driver_fixture.h"

class PlotTest : public DriverTest {
protected:
    void SetUp() override {
        DriverTest::SetUp();
        auto load = MakeRequest(50);
        Request(load);
        gGeometry.coordScale = 1.0;
        gGeometry.shortVectors = 1;
        ASSERT_TRUE(OutAllocate());
    }

    // Everything written since the last call, as the host received it.
    std::vector<uint8_t> TakeBytes() {
        OutFlush();
        std::vector<uint8_t> out = host.job;
        host.job.clear();
        return out;
    }
    std::string Take() {
        auto bytes = TakeBytes();
        return std::string(bytes.begin(), bytes.end());
    }

    // The encoder state as a test sets it up: a state whose last change
    // makes no point a repeat.
    static void SetState(int16_t state) {
        SetVectorState(0);
        SetVectorState(state);
    }
};

inline std::vector<uint8_t> HexBytes(std::initializer_list<int> bytes) {
    std::vector<uint8_t> v;
    for (int b : bytes) v.push_back(static_cast<uint8_t>(b));
    return v;
}

inline std::string Hex(const std::vector<uint8_t>& bytes) {
    static const char digits[] = "0123456789ABCDEF";
    std::string s;
    for (size_t i = 0; i < bytes.size(); ++i) {
        if (i) s += ' ';
        s += digits[bytes[i] >> 4];
        s += digits[bytes[i] & 15];
    }
    return s;
}
