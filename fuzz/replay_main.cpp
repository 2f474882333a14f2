// A fuzz target's body as a plain program, for the builds without libFuzzer
// (g++, with or without the sanitizers): every file named on the command
// line, and every file under a folder named there (in name order), is
// handed once to LLVMFuzzerTestOneInput.
//
//   TARGET_replay [--quiet] PATH...
//
// Prints "Running: FILE" before each input (so a crash names it), then
// "replay: N inputs, none failed" and a closing line
// "[  PASSED  ] 1 tests." (one test per target). A check of the target
// that fails ends the program where it fails (abort, or the sanitizer's
// report); a path that cannot be read is a failure, reported as
// "[  FAILED  ] 1 tests," with exit status 1. Standard output is sent to
// /dev/null while an input runs, as libFuzzer's -close_fd_mask=1 does.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <system_error>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

namespace {

namespace fs = std::filesystem;

// The files of the paths given, folders walked in name order.
bool CollectInputs(const std::vector<std::string>& paths, std::vector<fs::path>& inputs) {
    bool ok = true;
    for (const std::string& p : paths) {
        std::error_code ec;
        if (fs::is_directory(p, ec)) {
            std::vector<fs::path> found;
            for (auto it = fs::recursive_directory_iterator(p, ec); !ec && it != fs::recursive_directory_iterator();
                 it.increment(ec)) {
                if (it->is_regular_file(ec)) found.push_back(it->path());
            }
            if (ec) {
                std::fprintf(stderr, "replay: %s: %s\n", p.c_str(), ec.message().c_str());
                ok = false;
            }
            std::sort(found.begin(), found.end());
            inputs.insert(inputs.end(), found.begin(), found.end());
        } else if (fs::is_regular_file(p, ec)) {
            inputs.emplace_back(p);
        } else {
            std::fprintf(stderr, "replay: %s: no such file or folder\n", p.c_str());
            ok = false;
        }
    }
    return ok;
}

bool ReadInput(const fs::path& path, std::vector<uint8_t>& bytes) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return !in.bad();
}

}  // namespace

int main(int argc, char** argv) {
    bool quiet = false;
    std::vector<std::string> paths;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--quiet") == 0) quiet = true;
        else paths.emplace_back(argv[i]);
    }
    if (paths.empty()) {
        std::fprintf(stderr, "usage: %s [--quiet] FILE_OR_FOLDER...\n", argv[0]);
        return 2;
    }
    std::vector<fs::path> inputs;
    bool ok = CollectInputs(paths, inputs);
    // The target's own output goes nowhere; ours to standard error.
    std::fflush(stdout);
    const int devNull = open("/dev/null", O_WRONLY);
    if (devNull >= 0) {
        dup2(devNull, STDOUT_FILENO);
        close(devNull);
    }
    size_t run = 0;
    for (const fs::path& input : inputs) {
        std::vector<uint8_t> bytes;
        if (!ReadInput(input, bytes)) {
            std::fprintf(stderr, "replay: %s: cannot be read\n", input.c_str());
            ok = false;
            continue;
        }
        if (!quiet) std::fprintf(stderr, "Running: %s\n", input.c_str());
        // A copy of exactly the input's size, as libFuzzer hands it over (an
        // empty input too has an address), so that a read past its end is
        // the sanitizer's to see.
        const std::unique_ptr<uint8_t[]> exact(new uint8_t[bytes.size()]);
        std::copy(bytes.begin(), bytes.end(), exact.get());
        LLVMFuzzerTestOneInput(exact.get(), bytes.size());
        ++run;
    }
    std::fprintf(stderr, "replay: %zu inputs, none failed\n", run);
    if (!ok) {
        std::fprintf(stderr, "[  FAILED  ] 1 tests, listed above\n");
        return 1;
    }
    std::fprintf(stderr, "[  PASSED  ] 1 tests.\n");
    return 0;
}
