// wfview's preview of a job (what --png does), in memory: the job read with
// its marks kept, drawn on a canvas and encoded as PNG. The first byte
// chooses the picture's size (below 128: the longer side 16 + 4 x BYTE
// pixels; from 128: BYTE - 127 dots per inch, when that stays within 4
// million pixels), the rest is the job.
//
// Drawing must stay inside the canvas, whatever the marks hold; the canvas
// must hold exactly width x height pixels; libpng must read the PNG back
// to the canvas's pixels.

#include <png.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "apps/wfview/job_reader.h"
#include "apps/wfview/render.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    wfview::ReadOptions options;
    options.keepMarks = true;
    wfview::Job job;
    if (!wfview::ReadJob(data + 1, size - 1, options, job).ok) return 0;

    wfview::RenderOptions render;
    render.maxSide = 16 + 4 * data[0];
    if (data[0] >= 128) {
        double x0, y0, x1, y1;
        wfview::PreviewFrame(job, x0, y0, x1, y1);
        const double dpi = data[0] - 127;
        const double pixels = (x1 - x0) / job.unitsPerInch * dpi * ((y1 - y0) / job.unitsPerInch * dpi);
        if (pixels <= 4e6) render.dpi = dpi, render.maxSide = 0;
        else render.maxSide = 400;
    }
    wfview::Canvas canvas;
    std::string error;
    if (!wfview::RenderJob(job, render, canvas, error)) return 0;
    if (canvas.width <= 0 || canvas.height <= 0 ||
        canvas.rgb.size() != static_cast<size_t>(canvas.width) * static_cast<size_t>(canvas.height) * 3)
        std::abort();

    std::vector<uint8_t> png;
    if (!wfview::EncodePng(canvas, png, error)) std::abort();
    png_image image = {};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_memory(&image, png.data(), png.size())) std::abort();
    image.format = PNG_FORMAT_RGB;
    std::vector<uint8_t> back(PNG_IMAGE_SIZE(image));
    if (!png_image_finish_read(&image, nullptr, back.data(), 0, nullptr)) std::abort();
    if (static_cast<int>(image.width) != canvas.width || static_cast<int>(image.height) != canvas.height ||
        back != canvas.rgb)
        std::abort();
    return 0;
}
