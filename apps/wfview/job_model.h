// What wfview reads out of a job file: the sheet, the pens, every mark in
// the order the printer would make it, and the counts of the summary.
//
// Coordinates are plotter units of the job's language: 1/1016 inch for
// HP-GL/2 (after the job's own scaling), 1/400 inch for NTRX. X runs to the
// right and Y upward, as on the plotter.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace wfview {

enum class Language { Unknown, RtlGl2, PlainGl2, Ntrx };

const char* LanguageName(Language l);

struct Rgb {
    uint8_t r = 0, g = 0, b = 0;
};

// A dash pattern: alternating dash and gap lengths in plotter units,
// beginning with a dash; empty for a solid line. A dash of length 0 is a dot.
struct DashPattern {
    std::vector<double> lengths;
    bool adaptive = false;  // stretched to fit a whole number of patterns per segment
};

// The window a mark is clipped to (HP-GL/2 IW), in plotter units.
struct Clip {
    bool on = false;
    double x0 = 0, y0 = 0, x1 = 0, y1 = 0;
};

struct Segment {
    double x0, y0, x1, y1;
    double width;  // plotter units; 0 draws the thinnest line
    Rgb colour;
    int dash;  // index into Job::dashes, -1 for solid
    double phase;  // distance into the dash pattern at (x0, y0)
    Clip clip;
};

// A 16 x 16 fill pattern (row 0 first, most significant bit = column 0, a
// set bit is a black dot), tiled at the language's own resolution.
struct FillPattern {
    uint16_t rows[16] = {};
};

struct Polygon {
    std::vector<double> xy;          // x0 y0 x1 y1 ... (closed implicitly)
    std::vector<size_t> starts;      // first point index of each sub-polygon
    Rgb colour;                      // solid fill colour (pattern < 0)
    int pattern = -1;                // index into Job::patterns, or -1
    double patternUnit = 1;          // plotter units per pattern dot
    Clip clip;
};

// A decoded raster block: `lines` lines of `width` pixels, one bit each.
// Pixel (line l, column c) covers the square whose corner is
// origin + l * advance + c * along (vectors in plotter units, one pixel long).
struct RasterBlock {
    int width = 0, lines = 0;
    std::vector<uint8_t> bits;  // lines * ((width + 7) / 8), MSB first, 1 = black
    double ox = 0, oy = 0;
    double alongX = 0, alongY = 0;      // one pixel along a line
    double advanceX = 0, advanceY = 0;  // one line further
    bool transparent = false;
    Rgb colour;  // colour of a set bit (black)
};

struct Mark {
    enum Kind { SegmentMark, PolygonMark, RasterMark } kind;
    size_t index;  // into segments, polygons or rasters
};

struct PenInfo {
    bool defined = false;
    Rgb colour;
    int grey = -1;  // grey level 0..255 when the pen is grey
    bool used = false;
};

struct Job {
    Language language = Language::Unknown;
    double unitsPerInch = 1016;

    // Summary facts (empty / negative when the job does not say).
    std::string pjlJobName;
    std::string label;
    int copies = -1;
    std::vector<std::string> pjlLines;
    bool hasSheet = false;
    double sheetX = 0, sheetY = 0;  // sheet extent along x and y (plotter units)
    bool hasWindow = false;
    double windowX0 = 0, windowY0 = 0, windowX1 = 0, windowY1 = 0;
    std::vector<int> rasterDpis;  // every raster resolution met, in order, no repeats
    bool pe8 = false, pe7 = false;

    PenInfo pens[256];

    long moves = 0, segmentCount = 0, polygonCount = 0, rasterCount = 0;
    long long prologueBytes = 0, vectorBytes = 0, rasterBytes = 0, epilogueBytes = 0;
    long long totalBytes = 0;
    long rasterLines = 0;

    // Marks, kept only when the reader is asked to keep them.
    std::vector<Segment> segments;
    std::vector<Polygon> polygons;
    std::vector<RasterBlock> rasters;
    std::vector<Mark> marks;
    std::vector<DashPattern> dashes;
    std::vector<FillPattern> patterns;

    // Extent of every mark (plotter units), to size a sheet that the job
    // does not give.
    bool hasInk = false;
    double inkX0 = 0, inkY0 = 0, inkX1 = 0, inkY1 = 0;

    // The job ends cleanly but without its closing construct (ESC%-12345X in
    // RTL/GL2, the final mode record in NTRX); also one of the problems.
    bool unended = false;
    std::vector<std::string> problems;  // findings that do not stop the reading
};

}  // namespace wfview
