// wfview: inspects a job file of either language (RTL/GL2 or NTRX+MMR, or
// a plain HP-GL/2 file) and shows what it would print.
//
//   wfview JOB                     summary
//   wfview --check JOB             read everything; exit 1 at the first malformed construct
//   wfview --dump JOB              one line per instruction or record
//   wfview --png OUT [--dpi N | --max-side PIXELS] JOB
//
// Exit status: 0 done, 1 the job is malformed or a file could not be read
// or written, 2 usage.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "apps/wfview/job_reader.h"
#include "apps/wfview/preview.h"
#include "apps/wfview/render.h"

using namespace wfview;

namespace {

void PrintHelp() {
    std::fputs(
        "usage: wfview [--check | --dump] [--png OUT [--dpi N | --max-side PIXELS]] JOB\n"
        "\n"
        "Reads a plotter job (RTL/GL2: PJL, HP-GL/2 and HP-RTL raster with T.6;\n"
        "NTRX+MMR: NTRX records with T.6 raster; or a plain HP-GL/2 file) by the\n"
        "grammars of its languages. Without an option it prints a summary.\n"
        "\n"
        "  --check            read the whole job; print 'JOB: ok' or the first malformed\n"
        "                     construct with its byte offset and what was expected\n"
        "  --dump             one line per instruction or record: offset, what it is,\n"
        "                     coordinates in plotter units, raster blocks with size and lines\n"
        "  --png OUT          write the sheet as it would print to the PNG file OUT\n"
        "  --dpi N            preview resolution in pixels per inch (1 to 1200)\n"
        "  --max-side PIXELS  preview size by its longer side (default 2000)\n"
        "  --help             this text\n"
        "\n"
        "Exit status: 0 done, 1 malformed job or unreadable/unwritable file, 2 usage.\n",
        stdout);
}

// Returns the exit status for wrong usage, so main can end with the message and the status in a
// single return statement.
int Usage(const std::string& message) {
    std::fprintf(stderr, "wfview: %s\n(wfview --help lists the options)\n", message.c_str());
    return 2;
}

// The number must fill the whole argument: "200x" fails because end stops at the x, and an empty
// string fails because strtod consumes nothing. The range test is written as a negated conjunction
// so that NaN, which compares false with everything, is refused too. out is left alone on failure.
bool ParseNumber(const char* text, double lo, double hi, double& out) {
    char* end = nullptr;
    const double v = std::strtod(text, &end);
    if (end == text || *end != 0 || !(v >= lo && v <= hi)) return false;
    out = v;
    return true;
}

// snprintf limits the text to 63 characters and its terminator, so a huge value is cut short
// instead of running past the buffer.
std::string Fixed(double v, int decimals) {
    char b[64];
    std::snprintf(b, sizeof b, "%.*f", decimals, v);
    return b;
}

// Needs a job that was read successfully with a nonzero unitsPerInch, because the conversions
// below divide by it.
void PrintSummary(const std::string& path, const Job& job) {
    const double upi = job.unitsPerInch;
    // Plotter units become inches by dividing by the units per inch: at 1016 units, 2032 gives
    // "2.000" here and "50.8" from the millimetre version.
    auto inches = [&](double v) { return Fixed(v / upi, 3); };
    auto mm = [&](double v) { return Fixed(v / upi * 25.4, 1); };
    std::printf("file:         %s (%lld bytes)\n", path.c_str(), job.totalBytes);
    std::printf("language:     %s\n", LanguageName(job.language));
    std::printf("plotter unit: 1/%.0f inch\n", upi);
    std::printf("job name:     %s\n", job.pjlJobName.empty() ? "(none)" : job.pjlJobName.c_str());
    std::printf("label:        %s\n", job.label.empty() ? "(none)" : ("\"" + job.label + "\"").c_str());
    // Zero is printed as a given count; only a negative value stands for a job that names none.
    if (job.copies >= 0) std::printf("copies:       %d\n", job.copies);
    else std::printf("copies:       (not given)\n");
    for (const std::string& line : job.pjlLines) std::printf("pjl:          %s\n", line.c_str());
    if (job.hasSheet)
        std::printf("sheet:        %.0f x %.0f plotter units (%s x %s in, %s x %s mm)\n", job.sheetX, job.sheetY,
                    inches(job.sheetX).c_str(), inches(job.sheetY).c_str(), mm(job.sheetX).c_str(), mm(job.sheetY).c_str());
    else
        std::printf("sheet:        (not given)\n");
    // The corners are printed in plotter units, but the figures in brackets are the window's width
    // and height, not its position.
    if (job.hasWindow)
        std::printf("plot window:  %.0f,%.0f to %.0f,%.0f (%s x %s in)\n", job.windowX0, job.windowY0, job.windowX1,
                    job.windowY1, inches(job.windowX1 - job.windowX0).c_str(), inches(job.windowY1 - job.windowY0).c_str());
    else
        std::printf("plot window:  (not given)\n");
    std::string dpis;
    // The separator goes in front of every entry but the first, so 300 and 600 give "300 dpi, 600
    // dpi".
    for (int d : job.rasterDpis) dpis += (dpis.empty() ? "" : ", ") + std::to_string(d) + " dpi";
    std::printf("resolution:   %s\n", dpis.empty() ? "(no raster)" : dpis.c_str());
    // A job with neither encoding gets no polyline line at all, unlike the fields that print a
    // placeholder.
    if (job.pe7 || job.pe8)
        std::printf("polyline:     %s\n", job.pe7 && job.pe8 ? "seven- and eight-bit" : job.pe7 ? "seven-bit" : "eight-bit");
    std::string pens;
    // The bound has to match the size of job.pens; the index itself is the pen number shown.
    for (int i = 0; i < 256; ++i) {
        const PenInfo& p = job.pens[i];
        if (!p.used) continue;
        char b[64];
        // A grey of zero or more takes precedence over the colour; a negative one means the pen is
        // described by its RGB values.
        if (p.grey >= 0) std::snprintf(b, sizeof b, "%d (grey %d)", i, p.grey);
        else std::snprintf(b, sizeof b, "%d (rgb %d,%d,%d)", i, p.colour.r, p.colour.g, p.colour.b);
        pens += (pens.empty() ? "" : ", ") + std::string(b);
    }
    std::printf("pens used:    %s\n", pens.empty() ? "(none)" : pens.c_str());
    std::printf("moves:        %ld\n", job.moves);
    std::printf("segments:     %ld\n", job.segmentCount);
    std::printf("polygons:     %ld\n", job.polygonCount);
    std::printf("raster:       %ld blocks, %ld lines\n", job.rasterCount, job.rasterLines);
    std::printf("bytes:        prologue %lld, vectors %lld, raster %lld, epilogue %lld\n", job.prologueBytes,
                job.vectorBytes, job.rasterBytes, job.epilogueBytes);
    // The loop that follows prints nothing for an empty list, so this line is what states that
    // there were no problems.
    if (job.problems.empty()) std::printf("problems:     none\n");
    for (const std::string& p : job.problems) std::printf("problem:      %s\n", p.c_str());
}

}  // namespace

int main(int argc, char** argv) {
    bool check = false, dump = false;
    std::string png, path;
    // Zero stands for an option that was not given. This works because the parser accepts nothing
    // below 1 for the resolution or below 16 for the side, so a given value can't be mistaken for
    // an absent one.
    double dpi = 0, maxSide = 0;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        // Steps i past the argument it returns, so the loop doesn't read that argument again as an
        // option or a job path. Whatever follows is taken as it is: "--png --check" names a file
        // "--check". At the end of the line it returns null, which each caller turns into a usage
        // error.
        auto value = [&](const char* name) -> const char* {
            if (i + 1 >= argc) return nullptr;
            (void)name;
            return argv[++i];
        };
        // Help ends the run at once with status 0, but a faulty argument standing before it is
        // reported first.
        if (arg == "--help" || arg == "-h") {
            PrintHelp();
            return 0;
        } else if (arg == "--check") {
            check = true;
        } else if (arg == "--dump") {
            dump = true;
        } else if (arg == "--png") {
            const char* v = value("--png");
            if (v == nullptr || *v == 0) return Usage("--png needs a file name");
            png = v;
        } else if (arg == "--dpi") {
            const char* v = value("--dpi");
            if (v == nullptr || !ParseNumber(v, 1, 1200, dpi)) return Usage("--dpi needs a number from 1 to 1200");
        } else if (arg == "--max-side") {
            const char* v = value("--max-side");
            // The floor comparison refuses fractions such as 2000.5, so the later cast to int
            // loses nothing.
            if (v == nullptr || !ParseNumber(v, 16, 30000, maxSide) || maxSide != std::floor(maxSide))
                return Usage("--max-side needs a whole number of pixels from 16 to 30000");
        } else if (arg.size() > 1 && arg[0] == '-') {
            return Usage("unknown option " + arg);
        } else if (path.empty()) {
            path = arg;
        } else {
            return Usage("one job file at a time (" + path + " and " + arg + ")");
        }
    }
    // Checks on combinations wait until all arguments are parsed, so the order of options doesn't
    // matter, and they come before the job file is opened.
    if (path.empty()) return Usage("JOB: missing");
    if (dpi > 0 && maxSide > 0) return Usage("--dpi and --max-side exclude each other");
    if ((dpi > 0 || maxSide > 0) && png.empty()) return Usage("--dpi and --max-side go with --png");
    if (check && dump) return Usage("--check and --dump exclude each other");

    std::vector<uint8_t> bytes;
    std::string error;
    if (!ReadFileBytes(path, bytes, error)) {
        std::fprintf(stderr, "wfview: %s\n", error.c_str());
        return 1;
    }
    if (DetectLanguage(bytes.data(), bytes.size()) == Language::Unknown) {
        Job none;
        // This read is made only for its failure text; the job it fills is thrown away.
        ReadResult r = ReadJob(bytes.data(), bytes.size(), ReadOptions(), none);
        std::fprintf(stderr, "wfview: %s: %s\n", path.c_str(), DescribeFailure(r).c_str());
        return 1;
    }

    Job job;
    ReadOptions options;
    // Drawing walks job.marks, so they are requested only when a picture is wanted.
    options.keepMarks = !png.empty();
    if (dump) {
        options.dump = [](size_t offset, const std::string& text) { std::printf("%10zu  %s\n", offset, text.c_str()); };
    }
    ReadResult r;
    {
        // The braces end the bar's life before any message is printed, so its destructor can
        // finish the line on stderr first. A size of 0 keeps the bar off when no picture is asked
        // for.
        ProgressBar bar("reading", png.empty() ? 0 : bytes.size());
        if (!png.empty()) options.progress = [&](size_t done, size_t total) { bar.Show(done, total); };
        r = ReadJob(bytes.data(), bytes.size(), options, job);
    }
    // Dump lines may still be waiting in stdout's buffer; flushing puts them ahead of the messages
    // on stderr when both go to one terminal.
    std::fflush(stdout);
    if (!r.ok) {
        std::fprintf(stderr, "wfview: %s: %s\n", path.c_str(), DescribeFailure(r).c_str());
        std::fprintf(stderr, "wfview: %s: read %zu of %lld bytes (%s) before it\n", path.c_str(), r.errorOffset,
                     job.totalBytes, LanguageName(job.language));
        return 1;
    }
    // These problems don't make the read fail: they are warnings, and the exit status can still be
    // 0.
    for (const std::string& p : job.problems) std::fprintf(stderr, "wfview: %s: warning: %s\n", path.c_str(), p.c_str());

    if (!png.empty()) {
        Canvas canvas;
        RenderOptions render;
        render.dpi = dpi;
        // Both values may be 0 here, and RenderJob then falls back to 2000 pixels for the longer
        // side; a dpi above 0 takes precedence.
        render.maxSide = static_cast<int>(maxSide);
        {
            // The job's size in bytes only decides whether the bar appears; the percentages come
            // from the count of marks drawn.
            ProgressBar bar("drawing", bytes.size());
            render.progress = [&](size_t done, size_t total) { bar.Show(done, total); };
            if (!RenderJob(job, render, canvas, error)) {
                std::fprintf(stderr, "wfview: %s: %s\n", path.c_str(), error.c_str());
                return 1;
            }
        }
        if (!WritePng(canvas, png, error)) {
            std::fprintf(stderr, "wfview: %s\n", error.c_str());
            return 1;
        }
        std::printf("%s: %d x %d pixels\n", png.c_str(), canvas.width, canvas.height);
    }
    // Reached only after a complete read and, if a picture was requested, after it was written, so
    // "ok" is never followed by a failure status.
    if (check) std::printf("%s: ok (%s, %lld bytes)\n", path.c_str(), LanguageName(job.language), job.totalBytes);
    if (!check && !dump && png.empty()) PrintSummary(path, job);
    return 0;
}
