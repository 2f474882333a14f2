// Dialog scripts through wfplot on Linux, where they drive the headless
// dialogs of the settings editor: each script of examples/dialogs answers
// the dialogs of a plot of examples/image.plot, from an empty settings
// store (and one more plot has the host fail an image line, so the
// driver's own warning box comes among the dialogs'). The settings store, the message-box lines on stderr and the job
// must equal tests/golden/dialogs/NAME.{store,stderr,prn}. The Windows suite
// runs the same scripts through wfplot.exe, which drives the real dialogs of
// wfdrv_i.dll under Wine, against the same files: that both targets give
// them shows that the dialog procedures and the editor agree.
//
// The golden files were made by this test: after a deliberate change, run
// it once with WF_REGENERATE_GOLDEN=1, check the difference and commit.

#include <gtest/gtest.h>
#include <limits.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "tests/linux/command_files.h"

namespace {

namespace fs = std::filesystem;

bool WriteFile(const std::string& path, const std::string& bytes) {
    std::ofstream f(path, std::ios::binary);
    f.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    return f.good();
}

bool Regenerate() {
    const char* v = std::getenv("WF_REGENERATE_GOLDEN");
    return v != nullptr && std::string(v) == "1";
}

// Where two byte strings first differ, for the failure message.
size_t FirstDifference(const std::string& a, const std::string& b) {
    size_t at = 0;
    while (at < a.size() && at < b.size() && a[at] == b[at]) ++at;
    return at;
}

struct ScriptCase {
    const char* name;     // the golden files tests/golden/dialogs/NAME.*
    const char* script;   // the dialog script, from the source folder
    const char* drawing;  // the drawing plotted
};

class DialogScriptGolden : public testing::TestWithParam<ScriptCase> {};

TEST_P(DialogScriptGolden, ScriptGivesTheGoldenSettingsWarningsAndJob) {
    const std::string name = GetParam().name;
    const std::string wfplot = Beside("wfplot");
    ASSERT_TRUE(fs::exists(wfplot)) << wfplot;
    const std::string source = WF_SOURCE_DIR;
    const std::string temp = testing::TempDir() + "wf_dialog_" + name;
    const std::string store = temp + ".store", job = temp + ".prn", err = temp + ".stderr";
    for (const std::string& f : {store, job, err}) std::remove(f.c_str());

    const std::string command = "'" + wfplot + "' --store '" + store + "' --dialog '" + source + "/" +
                                GetParam().script + "' '" + source + "/" + GetParam().drawing + "' -o '" + job +
                                "' > /dev/null 2> '" + err + "' < /dev/null";
    ASSERT_EQ(std::system(command.c_str()), 0) << command << "\n" << ReadText(err);

    const std::string golden = source + "/tests/golden/dialogs/" + name;
    struct Part {
        const char* suffix;
        std::string got;
    };
    const Part parts[] = {{".store", ReadText(store)}, {".stderr", ReadText(err)}, {".prn", ReadText(job)}};
    for (const Part& part : parts) {
        const std::string path = golden + part.suffix;
        if (Regenerate()) {
            ASSERT_TRUE(WriteFile(path, part.got)) << path;
            std::printf("rewrote %s (%zu bytes)\n", path.c_str(), part.got.size());
            continue;
        }
        const std::string expected = ReadText(path);
        ASSERT_TRUE(fs::exists(path)) << "no golden file " << path << " (WF_REGENERATE_GOLDEN=1 makes it)";
        EXPECT_EQ(part.got.size(), expected.size()) << path;
        EXPECT_TRUE(part.got == expected) << path << ": first difference at offset "
                                          << FirstDifference(part.got, expected) << "\n" << part.got;
    }
}

// Keep in step with the table of tests/wine/dialog_script_dll_test.cpp.
INSTANTIATE_TEST_SUITE_P(
    Scripts, DialogScriptGolden,
    testing::Values(ScriptCase{"settings", "examples/dialogs/settings.dialog", "examples/image.plot"},
                    ScriptCase{"config", "examples/dialogs/config.dialog", "examples/image.plot"},
                    ScriptCase{"preset", "examples/dialogs/preset.dialog", "examples/image.plot"},
                    ScriptCase{"demo", "examples/dialogs/demo.dialog", "examples/image.plot"},
                    ScriptCase{"fields", "examples/dialogs/fields.dialog", "examples/image.plot"},
                    ScriptCase{"failed_line", "tests/golden/dialogs/failed_line.dialog",
                               "tests/golden/dialogs/failed_line.plot"}),
    [](const testing::TestParamInfo<ScriptCase>& info) { return std::string(info.param.name); });

}  // namespace
