// The PNG preview of a written job (wfplot --preview): drawn by wfview's
// reader and renderer from the job file's bytes, as `wfview --png` does.
#pragma once

#include <string>

// True when this build can draw previews (the Linux build).
bool JobPreviewAvailable();

// Reads the job file `jobPath` and writes its preview at `dpi` pixels per
// inch to `pngPath`. Returns 0, or 1 with `error` set (a malformed job, a
// file that cannot be read or written, or a build without previews).
int WriteJobPreview(const std::string& jobPath, const std::string& pngPath, int dpi, std::string& error);
