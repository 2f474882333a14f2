// The job's output buffer and its host writes.

#include "base/alloc.h"
#include "base/output_buffer.h"
#include "plot/plot_state.h"
#include "plot/vector_state.h"
#include "tests/driver_fixture.h"

namespace {

class OutputBufferTest : public DriverTest {
protected:
    void SetUp() override {
        DriverTest::SetUp();
        auto load = MakeRequest(50);
        Request(load);
        ASSERT_TRUE(OutAllocate());
    }
    static std::vector<uint8_t> Bytes(size_t n, uint8_t seed = 1) {
        std::vector<uint8_t> v(n);
        for (size_t i = 0; i < n; ++i) v[i] = static_cast<uint8_t>(seed + i * 31);
        return v;
    }
};

TEST_F(OutputBufferTest, FlushWritesPiecesOf128) {
    struct Case { size_t bytes; std::vector<int> sizes; };
    const Case cases[] = {{300, {128, 128, 44}}, {256, {128, 128}}, {1, {1}}, {0, {}}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.bytes);
        host.writeSizes.clear();
        host.job.clear();
        auto data = Bytes(c.bytes);
        ASSERT_EQ(OutWriteBytes(data.size(), data.data()), 0);
        ASSERT_EQ(OutFlush(), 0);
        EXPECT_EQ(host.writeSizes, c.sizes);
        EXPECT_EQ(host.job, data);
        EXPECT_EQ(gOut.fill, 0);
    }
}

TEST_F(OutputBufferTest, AnAppendThatReachesTheBrimFlushesFirst) {
    auto head = Bytes(OUT_BUFFER_SIZE - 152);
    ASSERT_EQ(OutWriteBytes(head.size(), head.data()), 0);
    auto exact = Bytes(152, 9);
    ASSERT_EQ(OutWriteBytes(exact.size(), exact.data()), 0);
    EXPECT_EQ(host.job, head);
    EXPECT_EQ(gOut.fill, 152);

    OutRelease();
    host.job.clear();
    ASSERT_TRUE(OutAllocate());
    ASSERT_EQ(OutWriteBytes(head.size(), head.data()), 0);
    auto below = Bytes(151, 9);
    ASSERT_EQ(OutWriteBytes(below.size(), below.data()), 0);
    EXPECT_TRUE(host.job.empty());
    EXPECT_EQ(gOut.fill, OUT_BUFFER_SIZE - 1);
}

TEST_F(OutputBufferTest, LargeAppendGoesThroughInWholeBlocks) {
    auto held = Bytes(10, 3);
    ASSERT_EQ(OutWriteBytes(held.size(), held.data()), 0);
    auto big = Bytes(5 * 1024 * 1024, 5);
    ASSERT_EQ(OutWriteBytes(big.size(), big.data()), 0);
    EXPECT_EQ(gOut.fill, 1048576);
    ASSERT_EQ(host.job.size(), 10u + 2u * OUT_BUFFER_SIZE);
    EXPECT_TRUE(std::equal(held.begin(), held.end(), host.job.begin()));
    EXPECT_TRUE(std::equal(big.begin(), big.begin() + 2 * OUT_BUFFER_SIZE, host.job.begin() + 10));
    ASSERT_EQ(OutFlush(), 0);
    EXPECT_TRUE(std::equal(big.begin(), big.end(), host.job.begin() + 10));
}

TEST_F(OutputBufferTest, HostFailingTheSecondPieceStopsTheJob) {
    SetPlotDrawn(true);
    gPlot.copiesShown = 4;
    host.failWriteAt = 2;
    auto data = Bytes(300);
    ASSERT_EQ(OutWriteBytes(data.size(), data.data()), 0);
    EXPECT_EQ(OutFlush(), -1);
    EXPECT_EQ(host.job.size(), 128u);
    ASSERT_EQ(host.messages.size(), 1u);
    EXPECT_EQ(host.messages[0], "\nSi \xE8 verificato un errore durante l'uscita dal plotter. \n");
    EXPECT_EQ(gCore.errorLatch, LATCH_OUTPUT);
    EXPECT_EQ(gVec.plotDrawn, 0);
    EXPECT_EQ(gPlot.copiesShown, 1);
    host.failWriteAt = 0;
    EXPECT_EQ(OutWriteString("more"), -1);
    EXPECT_EQ(OutWriteString(""), -1);
    EXPECT_EQ(OutFlush(), -1);
    EXPECT_EQ(host.job.size(), 128u);
    EXPECT_EQ(host.messages.size(), 1u);
}

TEST_F(OutputBufferTest, LatchDiscardsHeldBytesEvenForAnEmptyText) {
    ASSERT_EQ(OutWriteString("held"), 0);
    SetLatch(LATCH_OUTPUT);
    EXPECT_EQ(OutWriteString(""), -1);
    EXPECT_EQ(gOut.fill, 0);
}

TEST_F(OutputBufferTest, WithoutABufferEverythingSucceedsSilently) {
    OutRelease();
    SetLatch(LATCH_OUTPUT);
    EXPECT_EQ(OutWriteString("text"), 0);
    EXPECT_EQ(OutWriteBytes(3, "abc"), 0);
    EXPECT_EQ(OutFlush(), 0);
    EXPECT_TRUE(host.writeSizes.empty());
}

TEST_F(OutputBufferTest, AllocationFailureIsReported) {
    OutRelease();
    SetAllocFailure(1);
    EXPECT_FALSE(OutAllocate());
    EXPECT_EQ(gOut.storage, nullptr);
    EXPECT_TRUE(OutAllocate());
}

}  // namespace
