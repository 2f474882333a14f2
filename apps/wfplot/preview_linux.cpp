/*
 * Hands the job to wfview's preview writer and passes its result and error back.
 */
#include "apps/wfplot/preview.h"

#include "apps/wfview/preview.h"

bool JobPreviewAvailable() { return true; }

int WriteJobPreview(const std::string& jobPath, const std::string& pngPath, int dpi, std::string& error) {
    return wfview::WritePreview(jobPath, pngPath, dpi, 0, true, error);
}
