// A soak: 500 jobs of vectors and images in one process (examples/image.plot,
// RTL/GL2 and NTRX+MMR in turn), as a host that keeps the library loaded
// plots them. No job may leave memory behind: the heap in use after every
// job is what it was after the first ten (the C library's allocator settles
// its bookkeeping over the first few), the process's peak memory does not
// grow after the first two, the last job of each language is byte-identical to
// its first, and in the sanitizer build LeakSanitizer finds nothing.
//
// The jobs run in a process of their own (this test program, started again
// for the one test below), so that the peak is the soak's own.

#include <gtest/gtest.h>
#include <malloc.h>
#include <sys/wait.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <fstream>
#include <string>

#include "tests/linux/script_session.h"

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
// The sanitizer's allocator statistics (g++ ships no header for them).
extern "C" size_t __sanitizer_get_current_allocated_bytes();
#endif

namespace {

using namespace scriptsession;

constexpr int SOAK_JOBS = 500;  // WF_SOAK_JOBS overrides (for a quick look)
constexpr int HEAP_BASELINE_JOB = 9;
constexpr const char* CHILD_VARIABLE = "WF_SOAK_CHILD";

// Bytes of heap in use now.
size_t HeapInUse() {
#if defined(__SANITIZE_ADDRESS__)
    return __sanitizer_get_current_allocated_bytes();
#else
    const struct mallinfo2 m = mallinfo2();
    return m.uordblks + m.hblkhd;
#endif
}

// The process's peak resident memory (VmHWM), in kB.
long PeakKb() {
    std::ifstream status("/proc/self/status");
    std::string key;
    long value = -1;
    while (status >> key) {
        if (key == "VmHWM:") {
            status >> value;
            break;
        }
        status.ignore(INT_MAX, '\n');
    }
    return value;
}

TEST(Soak, FiveHundredJobsInOneProcess) {
    char self[PATH_MAX] = {};
    ASSERT_GT(readlink("/proc/self/exe", self, sizeof self - 1), 0);
    // The sanitizer's quarantine holds freed blocks back on purpose, and its
    // fake stacks (stack use after return) are made as deeper calls first
    // need them: both would grow the peak without a leak.
    const char* asan = std::getenv("ASAN_OPTIONS");
    const std::string options =
        std::string(asan != nullptr ? asan : "") + ":quarantine_size_mb=0:detect_stack_use_after_return=0";
    const std::string command = std::string(CHILD_VARIABLE) + "=1 ASAN_OPTIONS='" + options + "' '" + self +
                                "' --gtest_filter=SoakJobs.* > " + testing::TempDir() + "wf_soak.log 2>&1";
    const int status = std::system(command.c_str());
    std::ifstream log(testing::TempDir() + "wf_soak.log");
    const std::string output((std::istreambuf_iterator<char>(log)), std::istreambuf_iterator<char>());
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << output;
    EXPECT_NE(output.find("[  PASSED  ] 1 test."), std::string::npos) << output;
}

// The soak's own process: this program started again with CHILD_VARIABLE
// set, which registers the one test below.
void RunSoakJobs() {
    Drawing drawing;
    std::string error;
    ASSERT_TRUE(LoadScript(ExamplePath("image.plot"), drawing, error)) << error;
    ResetAllModuleState();
    std::vector<uint8_t> first[2];
    size_t heapBaseline = 0;
    long peakAfterFirst = 0;
    const char* jobsVariable = std::getenv("WF_SOAK_JOBS");
    const int jobs = jobsVariable != nullptr ? std::atoi(jobsVariable) : SOAK_JOBS;
    for (int job = 0; job < jobs; ++job) {
        const bool ntrx = job % 2 == 1;
        {
            ScriptJob run = PlotScript(drawing, ntrx);
            ASSERT_TRUE(run.plotted) << "job " << job << ": " << run.failure;
            if (job < 2) {
                first[ntrx] = std::move(run.job);
            } else if (job >= jobs - 2) {
                EXPECT_TRUE(run.job == first[ntrx]) << "job " << job << " differs from the first of its language";
            }
        }
        // The job's own record is gone: what is in use now is the driver's
        // and the emulator's between two jobs. The C library's allocator
        // settles its own bookkeeping over the first few jobs.
        if (job == 1) peakAfterFirst = PeakKb();
        if (job == HEAP_BASELINE_JOB) heapBaseline = HeapInUse();
        if (job > HEAP_BASELINE_JOB) {
            ASSERT_LE(HeapInUse(), heapBaseline + 4096) << "after job " << job << ": the heap grows";
        }
    }
    const long peak = PeakKb();
    EXPECT_LE(peak, peakAfterFirst + 1024) << "the peak grew from " << peakAfterFirst << " kB to " << peak << " kB";
    std::printf("soak: %d jobs; heap in use after job %d %zu bytes, after the last %zu; peak after job 1 %ld kB, "
                "after the last %ld kB\n",
                jobs, HEAP_BASELINE_JOB, heapBaseline, HeapInUse(), peakAfterFirst, peak);
#if defined(__SANITIZE_ADDRESS__)
    EXPECT_EQ(__lsan_do_recoverable_leak_check(), 0) << "LeakSanitizer found a leak";
#endif
}

class SoakJobs : public testing::Test {
    void TestBody() override { RunSoakJobs(); }
};
const bool gSoakJobsRegistered =
    std::getenv(CHILD_VARIABLE) != nullptr &&
    testing::RegisterTest("SoakJobs", "RunInTheirOwnProcess", nullptr, nullptr, __FILE__, __LINE__,
                          []() -> testing::Test* { return new SoakJobs; }) != nullptr;

}  // namespace
