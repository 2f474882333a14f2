// The sheet preview: a Job's marks drawn on white paper, as the printer
// would make them, into an RGB canvas; and the canvas written as PNG.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "apps/wfview/job_model.h"

namespace wfview {

struct Canvas {
    int width = 0, height = 0;
    std::vector<uint8_t> rgb;  // width * height * 3, row 0 at the top
    // Mapping of plotter units: px = (x - originX) * scale, py = (topY - y) * scale.
    double originX = 0, topY = 0, scale = 1;
};

struct RenderOptions {
    double dpi = 0;    // pixels per inch; 0 = use maxSide
    int maxSide = 0;   // longer side of the picture in pixels (when dpi is 0)
    bool outlineWindow = true;
    std::function<void(size_t done, size_t total)> progress;  // marks drawn so far
};

// The area a preview shows, in plotter units: the sheet when the job gives
// it, else what the plot window and the marks cover with the origin, out to
// the next whole inch.
void PreviewFrame(const Job& job, double& x0, double& y0, double& x1, double& y1);

// Draws the job. Returns false with `error` set when the picture would be
// unreasonably large (more than 120 million pixels) or empty.
bool RenderJob(const Job& job, const RenderOptions& options, Canvas& canvas, std::string& error);

// The canvas as the bytes of an 8-bit RGB PNG (libpng), in memory. Returns
// false with `error` set (and `png` empty) for an empty canvas, one whose
// pixels do not fill width x height, or a failure of libpng's.
bool EncodePng(const Canvas& canvas, std::vector<uint8_t>& png, std::string& error);

// Writes the canvas as an 8-bit RGB PNG (EncodePng). Returns false with
// `error` set when the file cannot be written.
bool WritePng(const Canvas& canvas, const std::string& path, std::string& error);

}  // namespace wfview
