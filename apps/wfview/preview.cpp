/*
 * Loads a job file into memory, words reader failures for the user and shows progress on the
 * terminal. WritePreview chains these: the bytes go through ReadJob into a Job, RenderJob draws
 * that onto a Canvas, and WritePng stores it. The first step to fail ends the chain with its
 * message in the shared error string.
 */
#include "apps/wfview/preview.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace wfview {

bool ReadFileBytes(const std::string& path, std::vector<uint8_t>& bytes, std::string& error) {
    FILE* f = std::fopen(path.c_str(), "rb");
    if (f == nullptr) {
        error = path + ": " + std::strerror(errno);
        return false;
    }
    bytes.clear();
    uint8_t buffer[1 << 16];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0) bytes.insert(bytes.end(), buffer, buffer + n);
    // fread returns 0 both at the end of the file and on an error, so the stream has to be asked
    // before it is closed.
    const bool failed = std::ferror(f) != 0;
    std::fclose(f);
    if (failed) {
        error = path + ": read error";
        return false;
    }
    return true;
}

std::string DescribeFailure(const ReadResult& r) {
    char where[64];
    // Offset 255 gives "offset 255 (0xFF): ".
    std::snprintf(where, sizeof where, "offset %zu (0x%zX): ", r.errorOffset, r.errorOffset);
    return where + r.error;
}

// Keeps the pointer, not a copy, so the text must outlive the bar. A size of 0 switches it off.
ProgressBar::ProgressBar(const char* what, size_t jobBytes)
    : what_(what), active_(isatty(STDERR_FILENO) == 1 && jobBytes >= (4u << 20)) {}

ProgressBar::~ProgressBar() {
    // Ends the line that Show keeps redrawing, if one was drawn.
    if (active_ && lastPercent_ >= 0) std::fputc('\n', stderr);
}

void ProgressBar::Show(size_t done, size_t total) {
    if (!active_ || total == 0) return;
    const int percent = static_cast<int>(done * 100 / total);
    // Redraws only when the whole percentage changes; the initial -1 lets 0% through.
    if (percent == lastPercent_) return;
    lastPercent_ = percent;
    char bar[41];
    // At 45 percent, 18 of the 40 cells are filled.
    const int filled = percent * 40 / 100;
    for (int i = 0; i < 40; ++i) bar[i] = i < filled ? '#' : '.';
    bar[40] = 0;
    std::fprintf(stderr, "\rwfview: %-8s [%s] %3d%%", what_, bar, percent);
    std::fflush(stderr);
}

int WritePreview(const std::string& jobPath, const std::string& pngPath, double dpi, int maxSide, bool progress,
                 std::string& error) {
    std::vector<uint8_t> bytes;
    if (!ReadFileBytes(jobPath, bytes, error)) return 1;
    Job job;
    ReadOptions options;
    options.keepMarks = true;
    ReadResult r;
    {
        ProgressBar bar("reading", progress ? bytes.size() : 0);
        options.progress = [&](size_t done, size_t total) { bar.Show(done, total); };
        r = ReadJob(bytes.data(), bytes.size(), options, job);
    }
    if (!r.ok) {
        error = jobPath + ": " + DescribeFailure(r);
        return 1;
    }
    Canvas canvas;
    RenderOptions render;
    render.dpi = dpi;
    render.maxSide = maxSide;
    {
        ProgressBar bar("drawing", progress ? bytes.size() : 0);
        render.progress = [&](size_t done, size_t total) { bar.Show(done, total); };
        if (!RenderJob(job, render, canvas, error)) {
            // RenderJob's messages don't name the job, so its path is put in front.
            error = jobPath + ": " + error;
            return 1;
        }
    }
    if (!WritePng(canvas, pngPath, error)) return 1;
    return 0;
}

}  // namespace wfview
