// Failure positions: the example scripts plotted with the host failing one
// write, every write from a position on, or the driver's allocations failing
// one at a time. Every run must end in order: the failure reported (the
// output error shown once, a plot command answered -1), nothing written
// after the failed write, every image reply handed back; and the next job
// in the same process must be byte-identical to the job of a fresh process.
//
// The sanitizer build runs the same sweeps, so a run that reads or writes
// outside a buffer, or leaks, fails there.

#include <gtest/gtest.h>

#include <algorithm>
#include <numeric>
#include <string>
#include <vector>

#include "base/alloc.h"
#include "base/driver_core.h"
#include "tests/linux/script_session.h"

namespace {

using namespace scriptsession;

struct Sweep {
    const char* script;  // under examples/
    bool ntrx;
    int stride;          // every stride-th write position (and always the first and last)
    int nextJobEvery;    // compare the next job after every n-th run (0: after the sweep's last only)
};

std::string Name(const Sweep& s) { return std::string(s.script) + (s.ntrx ? " NTRX" : " RTL"); }

// The write positions of a sweep: 1..n by stride, with n itself.
std::vector<int> Positions(int n, int stride) {
    std::vector<int> at;
    for (int k = 1; k <= n; k += stride) at.push_back(k);
    if (at.empty() || at.back() != n) at.push_back(n);
    return at;
}

// The bytes of the first `writes` writes of a job.
std::vector<uint8_t> Prefix(const ScriptJob& job, int writes) {
    const size_t bytes = std::accumulate(job.writeSizes.begin(), job.writeSizes.begin() + writes, size_t{0},
                                         [](size_t sum, int n) { return sum + static_cast<size_t>(n); });
    return std::vector<uint8_t>(job.job.begin(), job.job.begin() + static_cast<std::ptrdiff_t>(bytes));
}

// A run whose output failed: reported once, and no write after the failed one.
void ExpectOrderlyEnd(const ScriptJob& run, int failedWrite, const ScriptJob& reference) {
    ASSERT_TRUE(run.configured);
    EXPECT_FALSE(run.plotted) << "no plot command answered -1";
    EXPECT_EQ(run.writeCalls, failedWrite) << "writes were made after the failed one";
    EXPECT_EQ(std::count(run.messages.begin(), run.messages.end(), std::string(OutputErrorMessage())), 1)
        << "the output error is shown once";
    EXPECT_TRUE(run.job == Prefix(reference, failedWrite - 1))
        << "the bytes before the failure are not the job's own (" << run.job.size() << " bytes)";
    EXPECT_EQ(run.outstandingReplies, 0);
    EXPECT_TRUE(run.anomalies.empty()) << run.anomalies.front();
}

class FailureSweep : public testing::TestWithParam<Sweep> {
protected:
    void SetUp() override {
        std::string error;
        ASSERT_TRUE(LoadScript(ExamplePath(GetParam().script), drawing, error)) << error;
        ResetAllModuleState();
        reference = PlotScript(drawing, GetParam().ntrx);
        ASSERT_TRUE(reference.configured && reference.plotted) << reference.failure;
        ASSERT_GT(reference.writeCalls, 0);
    }
    void TearDown() override { ResetAllModuleState(); }

    // The job after a failed one, in the same process, is the job of a
    // fresh process.
    void ExpectCleanNextJob(const std::string& after) {
        const ScriptJob next = PlotScript(drawing, GetParam().ntrx);
        EXPECT_TRUE(next.plotted) << after << ": " << next.failure;
        EXPECT_TRUE(next.job == reference.job) << after << ": the next job differs from a fresh process's";
    }

    bool CheckNextJob(int run, bool last) const {
        const int every = GetParam().nextJobEvery;
        return last || (every > 0 && run % every == 0);
    }

    Drawing drawing;
    ScriptJob reference;
};

TEST_P(FailureSweep, OneWriteFails) {
    const std::vector<int> positions = Positions(reference.writeCalls, GetParam().stride);
    for (int k : positions) {
        const std::string what = Name(GetParam()) + ", write " + std::to_string(k) + " of " +
                                 std::to_string(reference.writeCalls) + " fails";
        SCOPED_TRACE(what);
        const ScriptJob run = PlotScript(drawing, GetParam().ntrx, [k](HostEmulator& h) {
            h.failWriteAt = h.writeCalls + k;
        });
        ExpectOrderlyEnd(run, k, reference);
        if (CheckNextJob(k, k == positions.back())) ExpectCleanNextJob(what);
        if (HasFailure()) return;
    }
}

TEST_P(FailureSweep, EveryWriteFailsFromAPositionOn) {
    const std::vector<int> positions = Positions(reference.writeCalls, GetParam().stride);
    for (int k : positions) {
        const std::string what = Name(GetParam()) + ", writes " + std::to_string(k) + " to the end fail";
        SCOPED_TRACE(what);
        const ScriptJob run = PlotScript(drawing, GetParam().ntrx, [k](HostEmulator& h) {
            h.failWritesFrom = h.writeCalls + k;
        });
        ExpectOrderlyEnd(run, k, reference);
        if (CheckNextJob(k, k == positions.back())) ExpectCleanNextJob(what);
        if (HasFailure()) return;
    }
}

// Allocation n of the plot fails, for every n the plot makes: the job
// buffer's (the plot is refused) or an image's (the image is left out and
// the job goes on). Either way the shortage is shown once and the job ends
// in order.
TEST_P(FailureSweep, EachAllocationFailsInTurn) {
    const std::string shortage = MessageText(Msg::NoJobMemory);
    ASSERT_FALSE(shortage.empty());
    for (int n = 1;; ++n) {
        const std::string what = Name(GetParam()) + ", allocation " + std::to_string(n) + " fails";
        SCOPED_TRACE(what);
        int allocations = 0;
        const ScriptJob run = PlotScript(drawing, GetParam().ntrx, [n, &allocations](HostEmulator&) {
            allocations = AllocCount();
            SetAllocFailure(n);
        });
        allocations = AllocCount() - allocations;
        ResetAllocState();
        if (allocations < n) {
            EXPECT_TRUE(run.plotted && run.job == reference.job) << "a run without a failure is the reference job";
            EXPECT_GT(n, 1) << "the plot allocates";
            break;
        }
        ASSERT_TRUE(run.configured);
        int shown = 0;
        for (const std::string& m : run.messages) shown += m.find(shortage) != std::string::npos ? 1 : 0;
        EXPECT_EQ(shown, 1) << "the shortage is shown once";
        EXPECT_EQ(run.outstandingReplies, 0);
        EXPECT_TRUE(run.anomalies.empty()) << run.anomalies.front();
        if (n == 1) {
            EXPECT_FALSE(run.plotted) << "without its buffer the job is refused";
            EXPECT_TRUE(run.job.empty());
        } else {
            EXPECT_TRUE(run.plotted) << run.failure;
            EXPECT_LT(run.job.size(), reference.job.size()) << "an image is left out";
            const std::vector<uint8_t>& ref = reference.job;
            const size_t tail = std::min<size_t>(24, ref.size());
            EXPECT_TRUE(run.job.size() >= tail && std::equal(ref.end() - tail, ref.end(), run.job.end() - tail))
                << "the job ends as the reference job ends";
        }
        if (CheckNextJob(n, false)) ExpectCleanNextJob(what);
        if (HasFailure()) return;
    }
    ExpectCleanNextJob("after the allocation sweep");
}

// The example drawing and photo in both languages, and the small image
// drawing of the golden jobs. Write positions are sampled where a run is
// dear: every second of the small image drawing's 592 RTL writes (most of
// them its 256-colour palette lines, alike), and the photo's, each of whose
// runs converts a 33-megapixel image.
const Sweep Sweeps[] = {
    {"image.plot", false, 2, 16},
    {"image.plot", true, 1, 4},
    {"drawing.plot", false, 1, 1},
    {"drawing.plot", true, 1, 1},
    {"photo.plot", false, 166, 0},
    {"photo.plot", true, 33, 0},
};
INSTANTIATE_TEST_SUITE_P(Examples, FailureSweep, testing::ValuesIn(Sweeps),
                         [](const testing::TestParamInfo<Sweep>& info) {
                             std::string n = Name(info.param);
                             std::replace_if(n.begin(), n.end(), [](char c) { return !std::isalnum(static_cast<unsigned char>(c)); }, '_');
                             return n;
                         });

}  // namespace
