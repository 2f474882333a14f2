// End-to-end host scenarios, through nothing but the driver's export.
//
// The same file runs against the linked-in driver on Linux and against the
// real wfdrv_i.dll under Wine, so it uses only what a host has: PLADI, the
// descriptor's two entry points, the records and the service table. A
// scenario starts as a host does, with codes 50 and 49, so it does not
// depend on what an earlier scenario left in the driver.

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "base/bytes.h"
#include "host/driver_binding.h"
#include "host/host_emulator.h"

namespace {

class HostScenario : public ::testing::Test {
protected:
    void SetUp() override {
        HostInit(host);
        PladiFn pladi = LoadDriverEntry(nullptr);
        ASSERT_NE(pladi, nullptr) << "the driver library could not be loaded";
        ASSERT_TRUE(HostLoadDriver(host, pladi));
    }

    // A stored record: the driver's defaults (request 21 with word 6 = 1,
    // then 47), then the host edits fields of the 40-byte block.
    void StoreDefaultsThen(void (*edit)(uint8_t*)) {
        ASSERT_FALSE(HostConfigure(host, true).empty());
        uint8_t block[SETTINGS_SIZE];
        ASSERT_TRUE(HostStoreRead(host, block));
        edit(block);
        ASSERT_TRUE(HostStoreWrite(host, block));
    }

    HostEmulator host;
};

TEST_F(HostScenario, DescriptorNamesTheDriver) {
    ASSERT_NE(host.descriptor, nullptr);
    EXPECT_STREQ(reinterpret_cast<const char*>(host.descriptor), "Tarvo 9150/9130 Wide Format [Ver. 3.0.0] ADI 4.3 ");
    EXPECT_EQ(GetI16(host.descriptor, 418), 4);
    EXPECT_EQ(GetI16(host.descriptor, 432), 3);
    EXPECT_STREQ(reinterpret_cast<const char*>(host.descriptor + 449), "Microsoft Windows Win32");
    EXPECT_EQ(GetI16(host.descriptor, 481), 6);
    EXPECT_STREQ(reinterpret_cast<const char*>(host.descriptor + 483), "14.0-1");
    EXPECT_NE(host.handleRequest, nullptr);
    EXPECT_NE(host.handlePlotCommand, nullptr);
}

TEST_F(HostScenario, ConfigureCustomSheet) {
    StoreDefaultsThen([](uint8_t* s) {
        PutI32(s, 4, 23);    // paperSize
        PutI32(s, 8, 2000);  // customLength, mm
    });
    auto r21 = HostConfigure(host, false);
    ASSERT_FALSE(r21.empty());
    EXPECT_NEAR(GetF64(r21.data(), 8), 78.740157, 1e-6);
    EXPECT_EQ(GetF64(r21.data(), 16), 36.0);
    EXPECT_EQ(GetF64(r21.data(), 24), 508.0);
    EXPECT_EQ(GetF64(r21.data(), 32), 508.0);
    EXPECT_EQ(GetI16(r21.data(), 2), 59);

    uint8_t block[SETTINGS_SIZE];
    ASSERT_TRUE(HostStoreRead(host, block));
    EXPECT_EQ(GetI32(block, 4), 23);
    EXPECT_EQ(GetI16(block, 32), 0);  // model
    EXPECT_NE(GetU16(block, 30) & 0x1000, 0);  // the long-sheet bit mirrors the geometry

    StoreDefaultsThen([](uint8_t* s) {
        PutI32(s, 4, 23);
        PutI32(s, 8, 2000);
        PutU16(s, 30, static_cast<uint16_t>(GetU16(s, 30) | 0x0040));  // NTRX+MMR
    });
    auto ntrx = HostConfigure(host, false);
    ASSERT_FALSE(ntrx.empty());
    EXPECT_EQ(GetF64(ntrx.data(), 24), 800.0);
}

TEST_F(HostScenario, RefusedHostGetsTheMessageInItalian) {
    auto load = MakeRequest(50);
    CallRequest(host, load);
    auto init = MakeRequest(49);
    PutI16(init.data(), 4, 1);
    init[7] = 1;
    CallRequest(host, init);
    EXPECT_EQ(GetI16(init.data(), 10), -5);
    ASSERT_FALSE(host.messages.empty());
    EXPECT_EQ(host.messages.back(), "\nVersione di AutoCAD non valida. Utilizzare R14 o successiva.\n");
    auto r21 = MakeRequest(21);
    EXPECT_EQ(CallRequest(host, r21), -1);
}

TEST_F(HostScenario, AJobReachesTheHostIn128BytePieces) {
    ASSERT_TRUE(HostBeginPlot(host));
    auto load = MakePlotCommand(29);
    PutI16(load.data(), 4, 3);
    ASSERT_EQ(CallPlot(host, load), 0);
    auto begin = MakePlotCommand(30);
    ASSERT_EQ(CallPlot(host, begin), 0);
    EXPECT_TRUE(host.job.empty());  // buffered until the end of the plot
    for (int i = 0; i < 200; ++i) {
        auto draw = MakePlotCommand(i % 2 ? 4 : 3);
        PutU16(draw.data(), 4, static_cast<uint16_t>(100 + 37 * i));
        PutU16(draw.data(), 6, static_cast<uint16_t>(50 + 11 * i));
        CallPlot(host, draw);
    }
    auto end = MakePlotCommand(2);
    CallPlot(host, end);

    const std::string job(host.job.begin(), host.job.end());
    EXPECT_EQ(job.rfind("\x1b%-12345X@PJL\r\n", 0), 0u);
    EXPECT_NE(job.find("@PJL ENTER LANGUAGE=HPGL2\r\n"), std::string::npos);
    const std::string epilogue = ";PUSP0;PG;\x1b%-12345X\r\n";
    ASSERT_GT(job.size(), epilogue.size());
    EXPECT_EQ(job.substr(job.size() - epilogue.size()), epilogue);
    ASSERT_GT(host.writeSizes.size(), 2u);
    for (size_t i = 0; i + 1 < host.writeSizes.size(); ++i) ASSERT_EQ(host.writeSizes[i], 128) << "write " << i;
    EXPECT_LE(host.writeSizes.back(), 128);
    ASSERT_EQ(host.notifyCalls.size(), 2u);
    EXPECT_EQ(host.notifyCalls[0], std::make_pair(30, 1));
    EXPECT_EQ(host.notifyCalls[1], std::make_pair(host.jobToken, 1));
}

TEST_F(HostScenario, FailedHostWriteStopsTheJob) {
    ASSERT_TRUE(HostBeginPlot(host));
    auto load = MakePlotCommand(29);
    PutI16(load.data(), 4, 3);
    CallPlot(host, load);
    auto begin = MakePlotCommand(30);
    ASSERT_EQ(CallPlot(host, begin), 0);
    auto draw = MakePlotCommand(4);
    PutU16(draw.data(), 4, 500);
    CallPlot(host, draw);
    host.failWriteAt = 2;
    host.messages.clear();
    auto end = MakePlotCommand(2);
    CallPlot(host, end);
    EXPECT_EQ(host.job.size(), 128u);
    ASSERT_EQ(host.messages.size(), 1u);
    EXPECT_EQ(host.messages[0], "\nSi \xE8 verificato un errore durante l'uscita dal plotter. \n");
    auto again = MakePlotCommand(30);
    EXPECT_EQ(CallPlot(host, again), -1);  // blocked until code 49
}

}  // namespace
