// The golden jobs through the real DLL: wfplot.exe, which loads
// wfdrv_i.dll as the CAD host does, plots the example drawings in both
// languages, and the jobs must equal, byte for byte, the golden files the
// Linux build made (tests/golden, written by the Linux golden-job test).

#include <gtest/gtest.h>
#include <windows.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

#include "tests/golden_jobs.h"

namespace {

std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// The folder this test program was started from; wfplot.exe lies beside it.
std::string ProgramFolder() {
    char self[MAX_PATH] = {};
    DWORD n = GetModuleFileNameA(nullptr, self, sizeof self);
    std::string path(self, n);
    size_t slash = path.find_last_of("\\/");
    return slash == std::string::npos ? "." : path.substr(0, slash);
}

// Runs a command line and returns its exit code, or -1 when it did not start.
int RunCommand(std::string commandLine) {
    STARTUPINFOA si{};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi{};
    if (!CreateProcessA(nullptr, commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi))
        return -1;
    WaitForSingleObject(pi.hProcess, 120000);
    DWORD code = 1;
    GetExitCodeProcess(pi.hProcess, &code);
    CloseHandle(pi.hThread);
    CloseHandle(pi.hProcess);
    return static_cast<int>(code);
}

TEST(GoldenThroughDll, ExampleDrawingGivesTheLinuxBytes) {
    const std::string source = WF_SOURCE_DIR;
    const std::string wfplot = ProgramFolder() + "\\wfplot.exe";
    for (const GoldenJob& c : GoldenJobs) {
        SCOPED_TRACE(c.golden);
        char temp[MAX_PATH] = {};
        GetTempPathA(sizeof temp, temp);
        const std::string out = std::string(temp) + "wf_dll_" + c.golden;
        DeleteFileA(out.c_str());
        const std::string command = "\"" + wfplot + "\" " + GoldenOptionsPrefix(c) + "\"" + source +
                                    "/examples/" + c.drawing + "\" -o \"" + out + "\"";
        ASSERT_EQ(RunCommand(command), 0) << command;
        const std::string job = ReadFile(out);
        const std::string expected = ReadFile(source + "/tests/golden/" + c.golden);
        ASSERT_FALSE(expected.empty()) << "no golden file";
        if (job != expected) {
            FAIL() << job.size() << " bytes against " << expected.size() << " golden, first difference at "
                   << FirstDifference(job, expected);
        }
        DeleteFileA(out.c_str());
    }
}

}  // namespace
