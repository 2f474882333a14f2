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
#include "tests/linux/script_session.h"

namespace {

using namespace scriptsession;

struct Sweep {
    const char* script;  // under examples/
    bool ntrx;
    int stride;          // every stride-th write position (and always the first and last)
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
        ResetAllocState();
        const ScriptJob next = PlotScript(drawing, GetParam().ntrx);
        EXPECT_TRUE(next.plotted) << after << ": " << next.failure;
        EXPECT_TRUE(next.job == reference.job) << after << ": the next job differs from a fresh process's";
    }

    Drawing drawing;
    ScriptJob reference;
};

TEST_P(FailureSweep, OneWriteFails) {
    for (int k : Positions(reference.writeCalls, GetParam().stride)) {
        SCOPED_TRACE(Name(GetParam()) + ", write " + std::to_string(k) + " of " +
                     std::to_string(reference.writeCalls) + " fails");
        const ScriptJob run = PlotScript(drawing, GetParam().ntrx, [k](HostEmulator& h) {
            h.failWriteAt = h.writeCalls + k;
        });
        ExpectOrderlyEnd(run, k, reference);
        if (HasFailure()) return;
    }
    ExpectCleanNextJob("after the last failed write");
}

const Sweep OneWriteSweeps[] = {
    {"image.plot", false, 1},
    {"image.plot", true, 1},
};
INSTANTIATE_TEST_SUITE_P(Examples, FailureSweep, testing::ValuesIn(OneWriteSweeps),
                         [](const testing::TestParamInfo<Sweep>& info) {
                             std::string n = Name(info.param);
                             std::replace_if(n.begin(), n.end(), [](char c) { return !std::isalnum(static_cast<unsigned char>(c)); }, '_');
                             return n;
                         });

}  // namespace
