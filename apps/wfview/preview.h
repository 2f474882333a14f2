// A job file read and drawn in one call: what `wfview --png` and
// `wfplot --preview` do.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "apps/wfview/job_reader.h"
#include "apps/wfview/render.h"

namespace wfview {

// Reads the whole file into `bytes`. Returns false with `error` set
// ("PATH: No such file or directory").
bool ReadFileBytes(const std::string& path, std::vector<uint8_t>& bytes, std::string& error);

// The full message of a malformed job: "offset N (0xN): what".
std::string DescribeFailure(const ReadResult& r);

// Reads the job at `jobPath` and writes its preview to `pngPath` at `dpi`
// pixels per inch (or `maxSide` pixels on the longer side when dpi is 0).
// `progress`, when set, shows reading and drawing. Returns 0 when the PNG
// was written, 1 when the job could not be read or is malformed or the PNG
// could not be written (with `error` set).
int WritePreview(const std::string& jobPath, const std::string& pngPath, double dpi, int maxSide, bool progress,
                 std::string& error);

// A progress bar on stderr, drawn only when stderr is a terminal and the
// job is large (from 4 MB).
class ProgressBar {
public:
    ProgressBar(const char* what, size_t jobBytes);
    ~ProgressBar();
    void Show(size_t done, size_t total);

private:
    const char* what_;
    bool active_;
    int lastPercent_ = -1;
};

}  // namespace wfview
