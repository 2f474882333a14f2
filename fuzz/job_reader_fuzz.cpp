// wfview's job reader on arbitrary bytes: the language detection, then a
// whole read with the marks kept and every T.6 block decoded. A malformed
// construct must be reported inside the input, never read past.

#include <cstdlib>

#include "apps/wfview/job_reader.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    wfview::DetectLanguage(data, size);
    wfview::ReadOptions options;
    options.keepMarks = true;
    options.decodeRaster = true;
    wfview::Job job;
    const wfview::ReadResult result = wfview::ReadJob(data, size, options, job);
    if (!result.ok && result.errorOffset > size) std::abort();
    return 0;
}
