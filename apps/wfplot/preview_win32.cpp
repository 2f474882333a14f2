#include "apps/wfplot/preview.h"

// The preview reader decodes raster with libtiff and writes PNG with
// libpng, which the Windows build does not carry: wfview runs on Linux.
bool JobPreviewAvailable() { return false; }

int WriteJobPreview(const std::string&, const std::string&, int, std::string& error) {
    error = "this build has no preview; run wfview --png on the job";
    return 1;
}
