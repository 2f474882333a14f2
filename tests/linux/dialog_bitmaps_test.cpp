// The dialog bitmaps in ui/bitmaps are what scripts/make-dialog-bitmaps.py
// draws: the script, run again into a temporary folder, gives the committed
// files byte for byte (so a change to the one without the other fails).
// The Windows suite reads the bitmaps back from wfdrv_i.dll.

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "tests/linux/command_files.h"

namespace {

TEST(DialogBitmaps, CommittedFilesAreWhatTheScriptDraws) {
    const std::string source = WF_SOURCE_DIR;
    const std::string out = testing::TempDir() + "wf_dialog_bitmaps";
    const std::string command = "python3 '" + source + "/scripts/make-dialog-bitmaps.py' '" + out + "' < /dev/null";
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
    for (const char* name : {"logo.bmp", "curve_background.bmp"}) {
        SCOPED_TRACE(name);
        const std::string drawn = ReadText(out + "/" + name);
        ASSERT_FALSE(drawn.empty());
        EXPECT_TRUE(drawn == ReadText(source + "/ui/bitmaps/" + name)) << "run the script and commit its output";
    }
}

}  // namespace
