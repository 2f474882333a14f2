// Dialog scripts through wfplot.exe, which drives the real dialogs of
// wfdrv_i.dll with window messages: each script of examples/dialogs must
// give the settings store, the message-box lines on stderr and the job that
// the Linux build's headless dialogs gave (tests/golden/dialogs, written by
// the Linux test tests/linux/dialog_script_golden_test.cpp).

#include <gtest/gtest.h>
#include <windows.h>

#include <fstream>
#include <sstream>
#include <string>

namespace {

std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// Text as Linux writes it: the C runtime of Windows ends lines with CR LF.
std::string WithoutCarriageReturns(std::string text) {
    std::string out;
    for (char c : text)
        if (c != '\r') out += c;
    return out;
}

std::string ProgramFolder() {
    char self[MAX_PATH] = {};
    DWORD n = GetModuleFileNameA(nullptr, self, sizeof self);
    std::string path(self, n);
    size_t slash = path.find_last_of("\\/");
    return slash == std::string::npos ? "." : path.substr(0, slash);
}

// Runs a command line with its stderr into `errPath` and its stdout
// dropped; the exit code, or -1 when it did not start or did not end
// within two minutes.
int RunCommand(std::string commandLine, const std::string& errPath) {
    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    HANDLE err = CreateFileA(errPath.c_str(), GENERIC_WRITE, FILE_SHARE_READ, &inherit, CREATE_ALWAYS,
                             FILE_ATTRIBUTE_NORMAL, nullptr);
    HANDLE out = CreateFileA("NUL", GENERIC_WRITE, FILE_SHARE_WRITE, &inherit, OPEN_EXISTING, 0, nullptr);
    if (err == INVALID_HANDLE_VALUE || out == INVALID_HANDLE_VALUE) return -1;
    STARTUPINFOA si{};
    si.cb = sizeof si;
    si.dwFlags = STARTF_USESTDHANDLES;
    si.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
    si.hStdOutput = out;
    si.hStdError = err;
    PROCESS_INFORMATION pi{};
    int code = -1;
    if (CreateProcessA(nullptr, commandLine.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &si, &pi)) {
        if (WaitForSingleObject(pi.hProcess, 120000) == WAIT_OBJECT_0) {
            DWORD exit = 1;
            GetExitCodeProcess(pi.hProcess, &exit);
            code = static_cast<int>(exit);
        } else {
            TerminateProcess(pi.hProcess, 1);
        }
        CloseHandle(pi.hThread);
        CloseHandle(pi.hProcess);
    }
    CloseHandle(err);
    CloseHandle(out);
    return code;
}

TEST(DialogScriptsThroughDll, ScriptsGiveTheLinuxSettingsWarningsAndJobs) {
    const std::string source = WF_SOURCE_DIR;
    const std::string wfplot = ProgramFolder() + "\\wfplot.exe";
    char tempDir[MAX_PATH] = {};
    GetTempPathA(sizeof tempDir, tempDir);
    struct Case {
        const char* name;
        const char* script;
        const char* drawing;
    };
    // The table of tests/linux/dialog_script_golden_test.cpp.
    const Case cases[] = {
        {"settings", "examples/dialogs/settings.dialog", "examples/image.plot"},
        {"config", "examples/dialogs/config.dialog", "examples/image.plot"},
        {"preset", "examples/dialogs/preset.dialog", "examples/image.plot"},
        {"demo", "examples/dialogs/demo.dialog", "examples/image.plot"},
        {"fields", "examples/dialogs/fields.dialog", "examples/image.plot"},
        {"failed_line", "tests/golden/dialogs/failed_line.dialog", "tests/golden/dialogs/failed_line.plot"},
    };
    for (const Case& c : cases) {
        const std::string name = c.name;
        SCOPED_TRACE(name);
        const std::string temp = std::string(tempDir) + "wf_dll_dialog_" + name;
        const std::string store = temp + ".store", job = temp + ".prn", err = temp + ".stderr";
        DeleteFileA(store.c_str());
        DeleteFileA(job.c_str());
        const std::string command = "\"" + wfplot + "\" --store \"" + store + "\" --dialog \"" + source + "/" +
                                    c.script + "\" \"" + source + "/" + c.drawing + "\" -o \"" + job + "\"";
        ASSERT_EQ(RunCommand(command, err), 0) << command << "\n" << ReadFile(err);
        const std::string golden = source + "/tests/golden/dialogs/" + name;
        EXPECT_EQ(ReadFile(store), ReadFile(golden + ".store")) << "the settings store";
        EXPECT_EQ(WithoutCarriageReturns(ReadFile(err)), ReadFile(golden + ".stderr")) << "the message boxes";
        const std::string got = ReadFile(job), expected = ReadFile(golden + ".prn");
        ASSERT_FALSE(expected.empty()) << "no golden job";
        EXPECT_TRUE(got == expected) << "the job: " << got.size() << " bytes against " << expected.size();
        for (const std::string& f : {store, job, err}) DeleteFileA(f.c_str());
    }
}

TEST(DialogScriptsThroughDll, AStepTheDialogCannotTakeStopsTheRun) {
    // NTRX+MMR is disabled for model 0: the click is an error, the dialogs
    // end as Annulla, wfplot.exe exits 2 naming the line and writes nothing.
    char tempDir[MAX_PATH] = {};
    GetTempPathA(sizeof tempDir, tempDir);
    const std::string temp = std::string(tempDir) + "wf_dll_dialog_error";
    const std::string script = temp + ".dialog", store = temp + ".store", job = temp + ".prn", err = temp + ".stderr";
    {
        std::ofstream f(script, std::ios::binary);
        f << "dialog detailcfg2_ita\ntype 114 7\nclick 1075\nok\n";
    }
    DeleteFileA(store.c_str());
    DeleteFileA(job.c_str());
    const std::string source = WF_SOURCE_DIR;
    const std::string command = "\"" + ProgramFolder() + "\\wfplot.exe\" --store \"" + store + "\" --dialog \"" +
                                script + "\" \"" + source + "/examples/drawing.plot\" -o \"" + job + "\"";
    EXPECT_EQ(RunCommand(command, err), 2) << command;
    const std::string message = ReadFile(err);
    EXPECT_NE(message.find(script + ":3:"), std::string::npos) << message;
    EXPECT_NE(message.find("1075"), std::string::npos) << message;
    EXPECT_EQ(GetFileAttributesA(job.c_str()), INVALID_FILE_ATTRIBUTES) << "no job written";
    for (const std::string& f : {script, store, job, err}) DeleteFileA(f.c_str());
}

}  // namespace
