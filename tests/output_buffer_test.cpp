// The job's output buffer and its host writes.

#include "base/alloc.h"
#include "base/output_buffer.h"
#include "plot/plot_state.h"
#include "plot/vector_state.h"
#include "tests/driver_fixture.h"

namespace {

// Drives the output buffer through its public calls and checks three things: the return code, the
// bytes still held in gOut.fill, and what the emulated host received in host.job and
// host.writeSizes. SetUp opens a job with OutAllocate, so a test body starts with an empty buffer;
// its ASSERT keeps the body from running when that fails. Bytes move from the append calls into
// the buffer and on to the host at a flush or when the buffer would fill. The later tests follow
// the state that outlives a single call: the error latch, and the job's marks for lost bytes and
// for bytes that reached the host, which a new OutAllocate resets.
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
        // The step 31 is odd, so values repeat only after 256 bytes, and bytes 128 apart always
        // differ. A 128-byte piece sent twice or in the wrong place therefore shows up in the
        // comparison.
        for (size_t i = 0; i < n; ++i) v[i] = static_cast<uint8_t>(seed + i * 31);
        return v;
    }
};

TEST_F(OutputBufferTest, FlushWritesPiecesOf128) {
    struct Case { size_t bytes; std::vector<int> sizes; };
    const Case cases[] = {{300, {128, 128, 44}}, {256, {128, 128}}, {1, {1}}, {0, {}}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.bytes);
        // The host's records add up over the loop, so they are cleared for each case; the buffer
        // needs no reset because the flush before left fill at 0. Zero bytes must cause no host
        // write at all, not one of size 0.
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

// The limit is strict: an append that would make fill equal OUT_BUFFER_SIZE first sends what is
// held, then stores the new bytes. With 152 bytes of room, 152 more trigger the flush and 151 do
// not, so at most OUT_BUFFER_SIZE - 1 bytes are held here.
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

// The expected numbers imply a 2 MiB buffer: the 10 held bytes go out first, then two whole blocks
// (4 MiB) of the 5 MiB, and the last 1 MiB stays held until the flush.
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
    // Set to values the failure must change: the error path has to forget the drawing and put
    // copiesShown back to 1.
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
    // The host accepts writes again, so the refusals below come from the driver's own state. They
    // add neither bytes nor a second message.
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

// With no buffer the latch is not consulted: the appends and the flush return 0 although
// LATCH_OUTPUT is set, and nothing reaches the host.
TEST_F(OutputBufferTest, WithoutABufferEverythingSucceedsSilently) {
    OutRelease();
    SetLatch(LATCH_OUTPUT);
    EXPECT_EQ(OutWriteString("text"), 0);
    EXPECT_EQ(OutWriteBytes(3, "abc"), 0);
    EXPECT_EQ(OutFlush(), 0);
    EXPECT_TRUE(host.writeSizes.empty());
}

// Once a call of the open job was refused under the latch, the job is
// broken: with the latch cleared again, every write, flush and write past
// the buffer is still refused and drops its bytes, until the next job's
// buffer.
TEST_F(OutputBufferTest, AJobThatLostBytesIsRefusedUntilTheNextBuffer) {
    ASSERT_EQ(OutWriteString("prologue"), 0);
    EXPECT_FALSE(OutJobLostBytes());
    // A latch other than LATCH_OUTPUT serves here, to show that refusal does not depend on a
    // failed host write.
    SetLatch(LATCH_CONFIG);
    EXPECT_EQ(OutWriteString("x"), -1);
    EXPECT_TRUE(OutJobLostBytes());
    ClearLatch();
    SetPlotDrawn(true);
    EXPECT_EQ(OutWriteString("more"), -1);
    EXPECT_EQ(gVec.plotDrawn, 0) << "what the dropped bytes drew is forgotten";
    EXPECT_EQ(OutWriteBytes(3, "abc"), -1);
    EXPECT_EQ(OutFlush(), -1);
    EXPECT_EQ(OutWriteDirect("raster", 6), -1);
    EXPECT_EQ(OutWriteDirectText("TR0;"), -1);
    EXPECT_TRUE(OutRefused());
    EXPECT_EQ(gOut.fill, 0);
    EXPECT_TRUE(host.job.empty()) << "nothing of the job reached the host";
    EXPECT_TRUE(host.messages.empty());

    // Allocating again without OutRelease is enough to start a new job and clear the lost-bytes
    // mark.
    ASSERT_TRUE(OutAllocate());
    EXPECT_FALSE(OutJobLostBytes()) << "the next job starts whole";
    EXPECT_EQ(OutWriteString("next"), 0);
    EXPECT_EQ(OutFlush(), 0);
    EXPECT_EQ(std::string(host.job.begin(), host.job.end()), "next");
}

// A failed host write breaks the job the same way; a refusal by a writer
// that checks before composing (OutRefused) too, but only inside a job.
TEST_F(OutputBufferTest, AFailedWriteOrARefusedCoordinateBreaksTheJob) {
    host.failWriteAt = 1;
    EXPECT_EQ(OutWriteDirect("abc", 3), -1);
    EXPECT_TRUE(OutJobLostBytes());
    ClearLatch();
    EXPECT_EQ(OutWriteDirect("abc", 3), -1);

    ASSERT_TRUE(OutAllocate());
    ASSERT_EQ(OutWriteString("held"), 0);
    EXPECT_FALSE(OutRefused());
    SetLatch(LATCH_OUTPUT);
    // OutRefused is more than a query: inside a job, a true answer also drops the held bytes and
    // marks the job as broken.
    EXPECT_TRUE(OutRefused());
    EXPECT_EQ(gOut.fill, 0);
    EXPECT_TRUE(OutJobLostBytes());

    OutRelease();
    EXPECT_FALSE(OutJobLostBytes());
    EXPECT_TRUE(OutRefused()) << "the latch refuses outside a job too";
    EXPECT_FALSE(OutJobLostBytes()) << "but no job lost anything";
}

// Whether bytes of the open job reached the host: a flush or a write past
// the buffer marks it, a held byte does not; outside a job nothing does.
TEST_F(OutputBufferTest, AJobMarksWhenItsBytesReachTheHost) {
    ASSERT_EQ(OutWriteString("held"), 0);
    EXPECT_FALSE(OutJobReachedHost());
    ASSERT_EQ(OutFlush(), 0);
    EXPECT_TRUE(OutJobReachedHost());
    ASSERT_TRUE(OutAllocate());
    EXPECT_FALSE(OutJobReachedHost());
    ASSERT_EQ(OutWriteDirectText("TR0;"), 0);
    EXPECT_TRUE(OutJobReachedHost());
    OutRelease();
    EXPECT_FALSE(OutJobReachedHost());
    EXPECT_FALSE(OutJobOpen());
    // The write succeeds with no job open, yet leaves the mark unset, since the mark belongs to a
    // job.
    ASSERT_EQ(OutWriteDirectText("TR0;"), 0);
    EXPECT_FALSE(OutJobReachedHost());
}

TEST_F(OutputBufferTest, AllocationFailureIsReported) {
    OutRelease();
    // The failure applies to one allocation only, so the second OutAllocate succeeds and shows
    // that a failed attempt leaves nothing in the way of a retry.
    SetAllocFailure(1);
    EXPECT_FALSE(OutAllocate());
    EXPECT_EQ(gOut.storage, nullptr);
    EXPECT_TRUE(OutAllocate());
}

}  // namespace
