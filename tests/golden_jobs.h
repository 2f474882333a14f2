// The golden jobs, shared by the Linux test (tests/linux/golden_job_test.cpp,
// which also makes the files) and the one through wfdrv_i.dll under Wine
// (tests/wine/golden_dll_test.cpp): each example drawing plotted by wfplot
// with the driver's default settings, once as RTL/GL2 and once as NTRX+MMR.
#pragma once

#include <cstddef>
#include <string>

struct GoldenJob {
    const char* golden;   // the golden file under tests/golden
    const char* drawing;  // the script under examples
    const char* options;  // wfplot options besides the drawing ("" or one option)
};

inline constexpr GoldenJob GoldenJobs[] = {
    {"drawing_rtl.prn", "drawing.plot", ""},
    {"drawing_ntrx.prn", "drawing.plot", "--ntrx"},
    {"image_rtl.prn", "image.plot", ""},
    {"image_ntrx.prn", "image.plot", "--ntrx"},
};

// The options as a command-line prefix: empty, or the options and a blank.
inline std::string GoldenOptionsPrefix(const GoldenJob& g) {
    return g.options[0] == '\0' ? std::string() : std::string(g.options) + " ";
}

// The offset of the first byte where a job and its golden file differ (the
// shorter length when one is a prefix of the other).
inline size_t FirstDifference(const std::string& job, const std::string& golden) {
    size_t at = 0;
    while (at < job.size() && at < golden.size() && job[at] == golden[at]) ++at;
    return at;
}
