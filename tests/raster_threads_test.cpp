// Bands coded on several threads: the job is byte for byte the job of one
// thread, whatever the image, the language and the number of threads; a
// raster buffer that cannot be had fails the image before any block.
#include <cstdint>
#include <string>
#include <vector>

#include "base/alloc.h"
#include "raster/halftone.h"
#include "raster/raster_bands.h"
#include "settings/driver_settings.h"
#include "tests/driver_fixture.h"

namespace {

using Bytes = std::vector<uint8_t>;

// A pixel pattern by position.
using Pattern = bool (*)(int32_t x, int32_t y);

bool Sparse(int32_t x, int32_t y) { return (x + 7 * y) % 997 == 0; }
bool LeftEdge(int32_t x, int32_t) { return x < 8; }
// A noisy pattern: a hash of the position, about one pixel in three.
bool Noise(int32_t x, int32_t y) {
    uint32_t h = static_cast<uint32_t>(x) * 2654435761u ^ static_cast<uint32_t>(y) * 2246822519u;
    h ^= h >> 15;
    h *= 2246822519u;
    return (h >> 13) % 3 == 0;
}
class RasterThreadsTest : public DriverTest {
protected:
    // The image's pixels, made once for all the runs of a case.
    const std::vector<uint8_t>& Pixels(int32_t length, int32_t lines, Pattern black) {
        if (madeLength != length || madeLines != lines || madeBlack != black) {
            made.resize(static_cast<size_t>(length) * lines);
            for (int32_t y = 0; y < lines; ++y)
                for (int32_t x = 0; x < length; ++x) made[static_cast<size_t>(y) * length + x] = black(x, y) ? 1 : 0;
            madeLength = length, madeLines = lines, madeBlack = black;
        }
        return made;
    }
    std::vector<uint8_t> made;
    int32_t madeLength = 0, madeLines = 0;
    Pattern madeBlack = nullptr;

    struct Run {
        int result;
        Bytes job;
        bool refusalUsed;  // the allocation failure asked for happened in SendRaster
    };
    // Plots one bi-level image of `lines` lines of `length` pixels through
    // RasterBegin, ConvertImageRow, SendRaster and RasterEnd with `threads`
    // coding threads; the result of SendRaster and the bytes written.
    Run Plot(int threads, int32_t length, int32_t lines, Pattern black, bool ntrx, int failAllocation = 0) {
        host.job.clear();
        SetRasterThreads(threads);
        SelectResolution(ntrx ? JOB_RES_400 : JOB_RES_600, ntrx ? NtrxRasterFraming : RtlRasterFraming);
        Run run{0, {}, false};
        if (RasterBegin(length, lines, false, ntrx ? NtrxRasterFraming : RtlRasterFraming, 100, 200, 1, false) != 0) {
            ADD_FAILURE() << "RasterBegin failed";
            return run;
        }
        const std::vector<uint8_t>& pixels = Pixels(length, lines, black);
        for (int32_t y = 0; y < lines; ++y)
            ConvertImageRow(length, pixels.data() + static_cast<size_t>(y) * length, true, 0, 0, 0);
        SetAllocFailure(failAllocation);
        run.result = SendRaster();
        run.refusalUsed = failAllocation > 0 && !AllocFailurePending();
        SetAllocFailure(0);
        RasterEnd();
        run.job = host.job;
        return run;
    }
};

TEST_F(RasterThreadsTest, EveryThreadCountWritesTheOneThreadJob) {
    struct Case {
        const char* name;
        int32_t length, lines;
        Pattern black;
        bool ntrx;
    };
    const Case cases[] = {
        {"sparse, RTL/GL2, 31 bands and a short one", 8160, 5000, Sparse, false},
        {"left edge, NTRX+MMR", 8160, 5000, LeftEdge, true},
        {"noise, RTL/GL2, lines a multiple of the band", 4064, 5120, Noise, false},
        {"noise, NTRX+MMR, fewer bands than threads would take", 8160, 1300, Noise, true},
        {"narrow and long, RTL/GL2", 992, 40000, Sparse, false},
    };
    for (const Case& c : cases) {
        const Run one = Plot(1, c.length, c.lines, c.black, c.ntrx);
        ASSERT_EQ(one.result, 0) << c.name;
        ASSERT_GT(one.job.size(), 1000u) << c.name;
        for (int threads : {2, 4, 8}) {
            const Run many = Plot(threads, c.length, c.lines, c.black, c.ntrx);
            EXPECT_EQ(many.result, 0) << c.name << ", " << threads << " threads";
            EXPECT_TRUE(many.job == one.job) << c.name << ", " << threads << " threads: " << many.job.size()
                                             << " bytes instead of " << one.job.size();
        }
    }
}

TEST_F(RasterThreadsTest, ABufferThatCannotBeHadFailsBeforeAnyBlock) {
    // SendRaster's allocations with several threads: the ring of slots (two
    // a thread), then for every slot a work area and an output area.
    // Whichever fails, no block is written and nothing is held.
    for (int threads : {2, 4}) {
        for (int n = 1; n <= 1 + 4 * threads; ++n) {
            const Run run = Plot(threads, 8160, 5000, Sparse, false, n);
            EXPECT_EQ(run.result, RASTER_ERR_NO_MEMORY) << threads << " threads, allocation " << n;
            const std::string job(run.job.begin(), run.job.end());
            EXPECT_EQ(job.find("\x1b*b8M"), std::string::npos) << threads << " threads, allocation " << n;
            EXPECT_EQ(gRaster.workArea, nullptr);
        }
        const Run next = Plot(threads, 8160, 5000, Sparse, false, 2 + 4 * threads);
        EXPECT_EQ(next.result, 0) << threads << " threads: every buffer had";
    }
}

// One-pixel runs on every other line: about 4 bits a pixel, so near the end
// of a band of 32 lines of 20000 pixels the rest of the output area is less
// than the longest line could need and the coder asks for a larger area.
bool Pathological(int32_t x, int32_t y) { return y % 2 == 0 && x % 2 == 0; }

TEST_F(RasterThreadsTest, ARefusedGrowthInAWorkerChangesNoByte) {
    // The first allocation after SendRaster's own buffers (3 with one
    // thread: work area, output area, band copy; with several the ring and 4
    // a thread)
    // is a worker's growth of an output area, and it fails. The coder then
    // writes on with checked writes into the area it has, which holds the
    // band: the job is the one of an unhindered run.
    const Run unhindered = Plot(1, 19968, 1024, Pathological, false);
    ASSERT_EQ(unhindered.result, 0);
    for (int threads : {1, 2, 4, 8}) {
        const int buffers = threads == 1 ? 3 : 1 + 4 * threads;
        const Run refused = Plot(threads, 19968, 1024, Pathological, false, buffers + 1);
        EXPECT_TRUE(refused.refusalUsed) << threads << " threads: no growth was asked for";
        EXPECT_EQ(refused.result, 0) << threads << " threads";
        EXPECT_TRUE(refused.job == unhindered.job) << threads << " threads: " << refused.job.size()
                                                   << " bytes instead of " << unhindered.job.size();
    }
}

TEST_F(RasterThreadsTest, TheSettingIsHeldToOneToEight) {
    struct Case {
        int setting;
        int expected;  // 0: one per core, at least 1, at most 8
    };
    const Case cases[] = {{1, 1}, {2, 2}, {8, 8}, {9, 8}, {64, 8}, {-3, 0}, {0, 0}};
    for (const Case& c : cases) {
        SetRasterThreads(c.setting);
        if (c.expected != 0) {
            EXPECT_EQ(RasterThreads(), c.expected) << "setting " << c.setting;
        } else {
            EXPECT_GE(RasterThreads(), 1) << "setting " << c.setting;
            EXPECT_LE(RasterThreads(), MAX_RASTER_THREADS) << "setting " << c.setting;
        }
    }
}

}  // namespace
