// Jobs in a row in one process, as when the host keeps the library loaded:
// a job's bytes do not depend on the job plotted before it.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/linux/script_session.h"

namespace {

using namespace scriptsession;

Drawing Script(const std::vector<std::string>& lines) {
    Drawing drawing;
    std::string error;
    // Named as if it lay in examples/, so that its images are found there.
    EXPECT_TRUE(ParseDrawing(ExamplePath("sequence.plot"), lines, drawing, error)) << error;
    return drawing;
}

// The job before sets every attribute an image re-sends afterwards; the job
// after sets none of them (pen included: it draws with the job's first pen)
// and draws vectors after an image.
const std::vector<std::string> SetsEverything = {
    "units mm", "pen 3", "linetype 4", "width 0.7", "move 10 10", "draw 100 10",
    "image logo_small.pbm 20 20 40 30", "move 10 50", "draw 100 50",
};
const std::vector<std::string> SetsNothing = {
    "units mm", "move 10 10", "draw 100 10", "image logo_small.pbm 20 20 40 30", "move 10 50", "draw 100 50",
};

TEST(JobSequence, TheJobBeforeLeavesNothingToTheResumeAfterAnImage) {
    for (const bool ntrx : {false, true}) {
        SCOPED_TRACE(ntrx ? "NTRX+MMR" : "RTL/GL2");
        ResetAllModuleState();
        const ScriptJob fresh = PlotScript(Script(SetsNothing), ntrx);
        ASSERT_TRUE(fresh.plotted) << fresh.failure;

        ResetAllModuleState();
        const ScriptJob before = PlotScript(Script(SetsEverything), ntrx);
        ASSERT_TRUE(before.plotted) << before.failure;
        const ScriptJob after = PlotScript(Script(SetsNothing), ntrx);
        ASSERT_TRUE(after.plotted) << after.failure;
        EXPECT_TRUE(after.job == fresh.job) << "the job after another differs from the same job plotted first ("
                                            << after.job.size() << " and " << fresh.job.size() << " bytes)";
        if (!ntrx) {
            const std::string text(after.job.begin(), after.job.end());
            EXPECT_EQ(text.find("LT4"), std::string::npos) << "the line type of the job before";
            EXPECT_EQ(text.find("PW0.7"), std::string::npos) << "the width of the job before";
        }
    }
    ResetAllModuleState();
}

}  // namespace
