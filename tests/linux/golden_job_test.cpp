// Golden jobs: examples/drawing.plot (every vector command) and
// examples/image.plot (a colour and a bi-level image among vectors) plotted
// by wfplot with the driver's default settings (empty settings store, E-arch
// sheet, halftone fill, PE7, 600 dpi), once as an RTL/GL2 job and once with
// --ntrx as an NTRX+MMR job, must give exactly the bytes of
// tests/golden/{drawing,image}_{rtl,ntrx}.prn.
//
// The golden files were made by this test itself: after a deliberate change
// of the job stream, run it once with WF_REGENERATE_GOLDEN=1 to rewrite them,
// check the difference, and commit them with the change.

#include <gtest/gtest.h>
#include <limits.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tests/linux/command_files.h"
#include "tests/golden_jobs.h"

namespace {

namespace fs = std::filesystem;

bool Regenerate() {
    const char* v = std::getenv("WF_REGENERATE_GOLDEN");
    return v != nullptr && std::string(v) == "1";
}

class GoldenJobTest : public testing::TestWithParam<GoldenJob> {};

TEST_P(GoldenJobTest, DrawingGivesTheGoldenJob) {
    const GoldenJob& g = GetParam();
    const std::string wfplot = Beside("wfplot");
    ASSERT_TRUE(fs::exists(wfplot)) << "wfplot is not built beside the tests: " << wfplot;
    const std::string source = WF_SOURCE_DIR;
    const std::string drawing = source + "/examples/" + g.drawing;
    const std::string golden = source + "/tests/golden/" + g.golden;
    const std::string out = testing::TempDir() + "wf_golden_" + g.golden;
    std::remove(out.c_str());

    const std::string command =
        "'" + wfplot + "' " + GoldenOptionsPrefix(g) + "'" + drawing + "' -o '" + out + "' > /dev/null 2>&1 < /dev/null";
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
    const std::string job = ReadText(out);
    ASSERT_FALSE(job.empty());

    if (Regenerate()) {
        std::ofstream f(golden, std::ios::binary);
        f.write(job.data(), static_cast<std::streamsize>(job.size()));
        ASSERT_TRUE(f.good()) << "could not write " << golden;
        std::printf("rewrote %s (%zu bytes)\n", golden.c_str(), job.size());
        return;
    }
    const std::string expected = ReadText(golden);
    ASSERT_FALSE(expected.empty()) << "no golden file " << golden << " (WF_REGENERATE_GOLDEN=1 makes it)";
    if (job != expected) {
        FAIL() << g.golden << ": " << job.size() << " bytes against " << expected.size()
               << " golden, first difference at offset " << FirstDifference(job, expected);
    }
}

INSTANTIATE_TEST_SUITE_P(Languages, GoldenJobTest, testing::ValuesIn(GoldenJobs),
                         [](const testing::TestParamInfo<GoldenJob>& info) {
                             std::string name = info.param.golden;
                             return name.substr(0, name.find('.'));
                         });

}  // namespace
