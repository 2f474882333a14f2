// wfview, the independent reader of our jobs: the jobs of the examples and
// the golden jobs read cleanly in both languages; their previews have ink
// where the drawing script draws and none where it does not; hp2xx's
// rendering of the same HP-GL/2 agrees with ours; broken jobs end with exit
// status 1 and the offset of the broken construct, never a crash.
//
// The jobs are made by running wfplot on the examples, as a user would;
// the sample points come from the scripts' own coordinates.
#include <gtest/gtest.h>

#include <png.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "tests/linux/command_files.h"
#include "apps/wfview/job_reader.h"
#include "apps/wfview/preview.h"
#include "apps/wfview/render.h"

namespace fs = std::filesystem;
using namespace wfview;

namespace {

std::vector<uint8_t> ReadBytes(const fs::path& p) {
    const std::string s = ReadText(p);
    return std::vector<uint8_t>(s.begin(), s.end());
}

void WriteBytes(const fs::path& p, const std::vector<uint8_t>& bytes) {
    std::ofstream(p, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                             static_cast<std::streamsize>(bytes.size()));
}

struct CommandRun {
    int status;  // -1 when the program did not exit normally (a crash)
    std::string out, err;
};

CommandRun Execute(const std::string& program, const std::vector<std::string>& args, const fs::path& dir) {
    std::string cmd = "cd " + Quote(dir.string()) + " && " + Quote(program);
    for (const std::string& a : args) cmd += " " + Quote(a);
    cmd += " >.out 2>.err </dev/null";
    const int raw = std::system(cmd.c_str());
    CommandRun run{WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, ReadText(dir / ".out"), ReadText(dir / ".err")};
    fs::remove(dir / ".out");
    fs::remove(dir / ".err");
    return run;
}

const fs::path kSource = WF_SOURCE_DIR;

// ---- The drawing scripts' geometry, in millimetres -------------------------
struct ScriptSegment {
    double x0, y0, x1, y1;
    bool solid;
    int lineType = 0;
};
struct ScriptGeometry {
    std::vector<ScriptSegment> segments;
    std::vector<std::vector<double>> polygons;  // x y x y ...
    std::vector<std::vector<double>> images;    // x0 y0 x1 y1
};

// Reads the commands of a drawing script that put marks on the sheet
// (every script here uses `units mm`).
ScriptGeometry ParseScript(const fs::path& path) {
    ScriptGeometry g;
    std::istringstream in(ReadText(path));
    std::string line;
    double x = 0, y = 0;
    int lineType = 0;
    while (std::getline(in, line)) {
        const size_t hash = line.find('#');
        if (hash != std::string::npos) line.resize(hash);
        std::istringstream words(line);
        std::string cmd;
        if (!(words >> cmd)) continue;
        std::vector<std::string> rest;
        for (std::string w; words >> w;) rest.push_back(w);
        auto num = [&](size_t i) { return std::stod(rest[i]); };
        if (cmd == "move") {
            x = num(0);
            y = num(1);
        } else if (cmd == "draw") {
            for (size_t i = 0; i + 1 < rest.size(); i += 2) {
                g.segments.push_back({x, y, num(i), num(i + 1), lineType == 0, lineType});
                x = num(i);
                y = num(i + 1);
            }
        } else if (cmd == "linetype") {
            lineType = static_cast<int>(num(0));
        } else if (cmd == "polygon") {
            std::vector<double> p;
            for (size_t i = 1; i < rest.size(); ++i) p.push_back(num(i));
            g.polygons.push_back(p);
            x = p[0];
            y = p[1];
        } else if (cmd == "image") {
            g.images.push_back({num(1), num(2), num(3), num(4)});
        }
    }
    return g;
}

double DistanceToSegment(double px, double py, const ScriptSegment& s) {
    const double dx = s.x1 - s.x0, dy = s.y1 - s.y0;
    const double len2 = dx * dx + dy * dy;
    double t = len2 > 0 ? ((px - s.x0) * dx + (py - s.y0) * dy) / len2 : 0;
    t = std::clamp(t, 0.0, 1.0);
    return std::hypot(px - (s.x0 + t * dx), py - (s.y0 + t * dy));
}

bool InsidePolygon(double px, double py, const std::vector<double>& p) {
    bool inside = false;
    const size_t n = p.size() / 2;
    for (size_t i = 0, j = n - 1; i < n; j = i++) {
        const double xi = p[2 * i], yi = p[2 * i + 1], xj = p[2 * j], yj = p[2 * j + 1];
        if ((yi > py) != (yj > py) && px < (xj - xi) * (py - yi) / (yj - yi) + xi) inside = !inside;
    }
    return inside;
}

// Distance from a point to the nearest mark of the script (0 inside a
// polygon or an image).
double DistanceToMarks(double px, double py, const ScriptGeometry& g) {
    double d = 1e300;
    for (const ScriptSegment& s : g.segments) d = std::min(d, DistanceToSegment(px, py, s));
    for (const auto& p : g.polygons) {
        if (InsidePolygon(px, py, p)) return 0;
        const size_t n = p.size() / 2;
        for (size_t i = 0; i < n; ++i) {
            const size_t j = (i + 1) % n;
            d = std::min(d, DistanceToSegment(px, py, {p[2 * i], p[2 * i + 1], p[2 * j], p[2 * j + 1], true}));
        }
    }
    for (const auto& r : g.images) {
        const double dx = std::max({r[0] - px, 0.0, px - r[2]});
        const double dy = std::max({r[1] - py, 0.0, py - r[3]});
        d = std::min(d, std::hypot(dx, dy));
    }
    return d;
}

// ---- Pictures ----------------------------------------------------------------
struct Picture {
    int width = 0, height = 0;
    std::vector<uint8_t> rgb;
    bool Ink(int x, int y) const {  // anything darker than paper
        if (x < 0 || y < 0 || x >= width || y >= height) return false;
        const uint8_t* p = &rgb[(static_cast<size_t>(y) * static_cast<size_t>(width) + static_cast<size_t>(x)) * 3];
        return std::min({p[0], p[1], p[2]}) < 250;
    }
    bool White(int x, int y) const {
        if (x < 0 || y < 0 || x >= width || y >= height) return true;
        const uint8_t* p = &rgb[(static_cast<size_t>(y) * static_cast<size_t>(width) + static_cast<size_t>(x)) * 3];
        return p[0] == 255 && p[1] == 255 && p[2] == 255;
    }
    bool InkNear(int x, int y, int radius) const {
        for (int dy = -radius; dy <= radius; ++dy)
            for (int dx = -radius; dx <= radius; ++dx)
                if (Ink(x + dx, y + dy)) return true;
        return false;
    }
};

Picture FromCanvas(const Canvas& c) { return Picture{c.width, c.height, c.rgb}; }

bool ReadPng(const fs::path& path, Picture& picture) {
    png_image image;
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, path.c_str())) return false;
    image.format = PNG_FORMAT_RGB;
    picture.width = static_cast<int>(image.width);
    picture.height = static_cast<int>(image.height);
    picture.rgb.assign(PNG_IMAGE_SIZE(image), 0);
    const bool ok = png_image_finish_read(&image, nullptr, picture.rgb.data(), 0, nullptr) != 0;
    png_image_free(&image);
    return ok;
}

// A job read with its marks kept, and its preview at `dpi` without the
// plot window's outline.
struct Preview {
    Job job;
    Canvas canvas;
};

::testing::AssertionResult ReadAndRender(const fs::path& path, double dpi, Preview& p) {
    const std::vector<uint8_t> bytes = ReadBytes(path);
    ReadOptions options;
    options.keepMarks = true;
    const ReadResult r = ReadJob(bytes.data(), bytes.size(), options, p.job);
    if (!r.ok) return ::testing::AssertionFailure() << path << ": " << DescribeFailure(r);
    RenderOptions render;
    render.dpi = dpi;
    render.outlineWindow = false;
    std::string error;
    if (!RenderJob(p.job, render, p.canvas, error)) return ::testing::AssertionFailure() << path << ": " << error;
    return ::testing::AssertionSuccess();
}

// ---- The grammars on small fixtures ---------------------------------------------
Job ReadOk(const std::string& bytes, ReadResult* result = nullptr) {
    Job job;
    ReadOptions options;
    options.keepMarks = true;
    const ReadResult r = ReadJob(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), options, job);
    EXPECT_TRUE(r.ok) << DescribeFailure(r);
    if (result != nullptr) *result = r;
    return job;
}

std::string Points(const Job& job) {
    std::string s;
    for (const Segment& g : job.segments) {
        char b[96];
        std::snprintf(b, sizeof b, "%s%g,%g-%g,%g", s.empty() ? "" : " ", g.x0, g.y0, g.x1, g.y1);
        s += b;
    }
    return s;
}

// Polyline encoding by its definition: base 32 (seven-bit, terminating
// digits from 95) or base 64 (eight-bit, terminating bytes from 191), least
// significant digit first, the sign in the lowest bit; the flags "<" (pen up),
// "=" (absolute), ">" (fraction bits) and ":" (pen).
TEST(WfviewGrammar, PolylineEncodedNumbers) {
    struct Case {
        const char* name;
        std::string gl2;
        const char* segments;
    };
    const Case cases[] = {
        {"seven-bit move and two draws", "IN;PE7<GeCbCb__Db;", "100,50-150,50 150,50-150,0"},
        {"eight-bit 100 and 50", std::string("IN;PE<\x47\xC2\x63\xC0\x63\xC0\xBF;"), "100,50-150,50"},
        {"negative numbers", "IN;PE7<GeGe_Db;PE7Db_;", "100,100-100,50 100,50-50,50"},
        {"absolute pair", "IN;PE7<GeGe=__;", "100,100-0,0"},
        {"16 and 65535", "IN;PE7?`_]^^b_;", "0,0-16,0 16,0-65551,0"},
        {"one fraction bit halves", "IN;PE7>a<GeGeGe_;", "50,50-100,50"},
        {"pen selection", "IN;PE7:c<__Ge_;", "0,0-100,0"},
        {"relative after PR", "IN;PU100,100;PR;PD50,0,0,50;", "100,100-150,100 150,100-150,150"},
        {"scaled user units", "IN;IP1000,1000,2000,2000;SC0,10,0,10;PU0,0;PD10,10;", "1000,1000-2000,2000"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Job job = ReadOk(c.gl2);
        EXPECT_EQ(Points(job), c.segments);
    }
    EXPECT_TRUE(ReadOk("IN;PE7:c<__Ge_;").pens[2].used);  // "c" is 4: pen 2
    // Device-control escapes, a symbol and a label terminator of other
    // programs' files are read over.
    EXPECT_EQ(Points(ReadOk("\x1b.(;\x1b.I81;;17:\x1b.N;19:IN;SM*;DT@,1;LBab@SM;PU0,0;PD5,5;\x1b.)")), "0,0-5,5");
    // Instructions outside what the preview draws are named, not refused.
    const Job other = ReadOk("IN;SP1;PA100,100;CI50;LBtext\x03;CI20;");
    ASSERT_EQ(other.problems.size(), 1u);
    EXPECT_EQ(other.problems[0], "HP-GL/2 instructions read but not drawn in the preview: CI x2, LB x1");
}

// NTRX records by their shapes: opcode, word count, big-endian words;
// escape records 9B, letter, byte count; polygons FF, opcode, word count.
TEST(WfviewGrammar, NtrxRecords) {
    auto bytes = [](std::initializer_list<int> v) {
        std::string s;
        for (int b : v) s += static_cast<char>(b);
        return s;
    };
    const std::string mode2 = bytes({0x9B, 0x5E, 0x00, 0x02, 0x00, 0x02});
    const std::string job = mode2 + bytes({0x9B, 0x4E, 0x00, 0x02, 0x30, 0x43}) +   // copies 12
                            bytes({0x14, 0x03, 0x00, 0x03, 0x41, 0x42, 0x43, 0x00}) +  // label ABC
                            bytes({0x30, 0x05, 0x00, 0x01, 0x00, 0x4C, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}) +  // pen 1 grey 76
                            bytes({0x41, 0x01, 0x00, 0x01}) +                        // line pen 1
                            bytes({0x64, 0x04, 0x00, 0x00, 0x00, 0x00, 0x00, 0x32, 0x00, 0x19}) +  // 0,0 by 50,25
                            bytes({0x6B, 0x08, 0x00, 0x00, 0x00, 0x0A, 0x00, 0x00, 0x00, 0x14, 0xFF, 0xFF, 0xFF, 0xFB, 0x00, 0x00, 0x00, 0x00}) +
                            bytes({0xFF, 0x7C, 0x00, 0x06, 0x00, 0x0A, 0x00, 0x0A, 0x00, 0x14, 0x00, 0x00, 0x00, 0x00, 0x00, 0x14}) +
                            bytes({0x9B, 0x5E, 0x00, 0x02, 0x00, 0x00});
    const Job j = ReadOk(job);
    EXPECT_EQ(j.language, Language::Ntrx);
    EXPECT_EQ(j.copies, 12);
    EXPECT_EQ(j.label, "ABC");
    EXPECT_EQ(j.pens[1].grey, 76);
    EXPECT_TRUE(j.pens[1].used);
    EXPECT_EQ(Points(j), "0,0-50,25 10,20-5,20");
    ASSERT_EQ(j.polygons.size(), 1u);
    EXPECT_EQ(j.polygons[0].xy, (std::vector<double>{10, 10, 30, 10, 30, 30}));
    EXPECT_TRUE(j.problems.empty());
    EXPECT_FALSE(j.unended);

    // The same without its closing mode record is read, with a warning.
    const Job open = ReadOk(job.substr(0, job.size() - 6));
    ASSERT_EQ(open.problems.size(), 1u);
    EXPECT_NE(open.problems[0].find("does not end with the mode record"), std::string::npos);
    EXPECT_TRUE(open.unended);
}

// A job whose printer language runs to the file's end is read, marked as
// not ended (the closing construct of its language missing) and warned of.
TEST(WfviewGrammar, JobWithoutItsClosingConstruct) {
    const std::string rtl = "\x1b%-12345X@PJL\r\n@PJL ENTER LANGUAGE=HPGL2\r\n\x1b%0BIN;PU0,0;PD5,5;";
    const Job open = ReadOk(rtl);
    EXPECT_TRUE(open.unended);
    ASSERT_EQ(open.problems.size(), 1u);
    EXPECT_NE(open.problems[0].find("does not end with ESC%-12345X"), std::string::npos);
    const Job closed = ReadOk(rtl + "PG;\x1b%-12345X\r\n");
    EXPECT_FALSE(closed.unended);
    EXPECT_TRUE(closed.problems.empty());
}

// ---- The renderer on made-up jobs ---------------------------------------------
// A job of one square inch at 400 units per inch, drawn at 400 dpi: one
// canvas pixel per plotter unit, row 0 at the top (y = 399).
Job SquareInch() {
    Job job;
    job.language = Language::Ntrx;
    job.unitsPerInch = 400;
    job.hasWindow = true;
    job.windowX1 = job.windowY1 = 399;
    return job;
}

Picture Draw(const Job& job, double dpi) {
    Canvas canvas;
    RenderOptions options;
    options.dpi = dpi;
    options.outlineWindow = false;
    std::string error;
    EXPECT_TRUE(RenderJob(job, options, canvas, error)) << error;
    return FromCanvas(canvas);
}

// A pattern fill is tiled dot for dot at the pattern's resolution, and
// shown as its share of dots as a grey below it.
TEST(WfviewRender, PatternFillTiledAtItsResolution) {
    Job job = SquareInch();
    FillPattern pattern;
    for (int r = 0; r < 16; ++r) pattern.rows[r] = (r % 2 == 0) ? 0xAAAA : 0x0000;  // a quarter of the dots
    job.patterns.push_back(pattern);
    Polygon square;
    square.xy = {0, 0, 400, 0, 400, 400, 0, 400};
    square.starts = {0};
    square.pattern = 0;
    square.patternUnit = 1;
    job.polygons.push_back(square);
    job.marks.push_back({Mark::PolygonMark, 0});
    const Picture fine = Draw(job, 400);
    ASSERT_EQ(fine.width, 400);
    int mismatches = 0;
    for (int py = 10; py < 390; ++py)
        for (int px = 10; px < 390; ++px) {
            const int y = 399 - py;  // plotter y of the pixel row
            const bool dot = (pattern.rows[y & 15] >> (15 - (px & 15))) & 1;
            mismatches += fine.Ink(px, py) != dot;
        }
    EXPECT_EQ(mismatches, 0);
    const Picture coarse = Draw(job, 40);
    const uint8_t* centre = &coarse.rgb[(20 * static_cast<size_t>(coarse.width) + 20) * 3];
    EXPECT_EQ(centre[0], 191);  // 255 x (1 - 64 / 256)
}

// Raster pixels larger than canvas pixels are sampled; white ones cover
// what lies beneath only when the block is opaque.
TEST(WfviewRender, RasterPlacedOpaqueOrTransparent) {
    for (bool transparent : {false, true}) {
        SCOPED_TRACE(transparent ? "transparent" : "opaque");
        Job job = SquareInch();
        Polygon grey;
        grey.xy = {0, 0, 400, 0, 400, 400, 0, 400};
        grey.starts = {0};
        grey.colour = {128, 128, 128};
        job.polygons.push_back(grey);
        job.marks.push_back({Mark::PolygonMark, 0});
        // 8 x 2 pixels of 10 units, lines along y from (100, 100): line 0 is
        // black at its first pixel only, line 1 all white.
        RasterBlock block;
        block.width = 8;
        block.lines = 2;
        block.bits = {0x80, 0x00};
        block.ox = 100;
        block.oy = 100;
        block.alongY = 10;
        block.advanceX = 10;
        block.transparent = transparent;
        job.rasters.push_back(block);
        job.marks.push_back({Mark::RasterMark, 0});
        const Picture pic = Draw(job, 400);
        auto at = [&](int x, int y) { return &pic.rgb[((399 - static_cast<size_t>(y)) * 400 + static_cast<size_t>(x)) * 3]; };
        EXPECT_EQ(at(105, 105)[0], 0);                       // line 0, pixel 0: black
        EXPECT_EQ(at(105, 125)[0], transparent ? 128 : 255);  // line 0, pixel 2: white
        EXPECT_EQ(at(115, 105)[0], transparent ? 128 : 255);  // line 1: white
        EXPECT_EQ(at(125, 105)[0], 128);                     // beyond the block: the fill
    }
}

// Raster pixels smaller than canvas pixels are averaged; two bands that
// meet inside a canvas pixel add up there like one block (no seam).
TEST(WfviewRender, BandsAveragedWithoutSeams) {
    Job job = SquareInch();
    // Two bands of a checkerboard at 1/6 unit a pixel (2400 dpi on this
    // 400-unit inch), lines along y; the first band ends 2/3 into a canvas
    // pixel column at 100 dpi (4 units a pixel).
    const int width = 1200, firstLines = 820, secondLines = 800;
    const double s = 1.0 / 6;
    double advance = 40;
    for (int lines : {firstLines, secondLines}) {
        RasterBlock block;
        block.width = width;
        block.lines = lines;
        const size_t bpl = (width + 7) / 8;
        block.bits.assign(bpl * static_cast<size_t>(lines), 0);
        for (int l = 0; l < lines; ++l)
            for (size_t b = 0; b < bpl; ++b) block.bits[static_cast<size_t>(l) * bpl + b] = (l % 2) ? 0x55 : 0xAA;
        block.ox = advance;
        block.oy = 40;
        block.alongY = s;
        block.advanceX = s;
        advance += lines * s;
        job.marks.push_back({Mark::RasterMark, job.rasters.size()});
        job.rasters.push_back(std::move(block));
    }
    const Picture pic = Draw(job, 100);
    const int row = 50;  // canvas row inside the block
    int lo = 255, hi = 0;
    for (int x = 12; x < 58; ++x) {  // across the seam at x = 40 + 820 / 6 units, canvas 44.2
        const int v = pic.rgb[(static_cast<size_t>(row) * static_cast<size_t>(pic.width) + static_cast<size_t>(x)) * 3];
        lo = std::min(lo, v);
        hi = std::max(hi, v);
    }
    EXPECT_NEAR(lo, 128, 2);
    EXPECT_NEAR(hi, 128, 2);
}

// The HP-GL/2 window (IW) clips lines and fills; IW without numbers, or IN,
// lifts it.
TEST(WfviewRender, WindowClipsVectorsAndFills) {
    const Job job = ReadOk("IN;PS4064,4064;IW1016,1016,3048,3048;PU0,2032;PD4064,2032;"
                           "PU2032,0;PM0;PD2540,0,2540,4064,2032,4064;PM2;FP;IW;PU0,508;PD4064,508;");
    const Picture pic = Draw(job, 100);  // 40 x 40 pixels, 1016 units an inch
    ASSERT_EQ(pic.width, 400);
    auto ink = [&](double x, double y) {
        return pic.Ink(static_cast<int>(x / 1016 * 100), static_cast<int>((4064 - y) / 1016 * 100));
    };
    EXPECT_TRUE(ink(2032, 2032));   // the clipped line inside the window
    EXPECT_FALSE(ink(508, 2032));   // and outside it
    EXPECT_FALSE(ink(3556, 2032));
    EXPECT_TRUE(ink(2286, 2540));   // the fill inside
    EXPECT_FALSE(ink(2286, 3556));  // and above the window
    EXPECT_TRUE(ink(254, 508));     // after IW; the whole sheet again
}

// Marks whose coordinates lie far beyond any canvas (a job's numbers can be
// as large as they go) are drawn where they cross it and nowhere else; no
// position is converted beyond the int range (the sanitizer build runs this).
TEST(WfviewRender, MarksFarOutsideTheCanvas) {
    const double far = 1e12;
    auto segment = [](Job& job, double x0, double y0, double x1, double y1, double width) {
        job.marks.push_back({Mark::SegmentMark, job.segments.size()});
        job.segments.push_back(Segment{x0, y0, x1, y1, width, Rgb{}, -1, 0, Clip{}});
    };
    Job job = SquareInch();
    segment(job, -far, -far, far, far, 0);  // across the square's diagonal
    segment(job, far, 0, far, 400, 0);      // wholly beyond its right side
    Polygon poly;
    poly.xy = {-far, 300, far, 300, far, far, -far, far};  // everything above y = 300
    poly.starts = {0};
    job.marks.push_back({Mark::PolygonMark, 0});
    job.polygons.push_back(poly);
    const Picture pic = Draw(job, 400);  // one pixel per unit, row 0 at y = 399
    ASSERT_EQ(pic.width, 400);
    EXPECT_TRUE(pic.InkNear(200, 199, 1));  // the diagonal
    EXPECT_TRUE(pic.Ink(50, 50));           // under the polygon
    EXPECT_TRUE(pic.White(300, 250));       // below it, off the diagonal
    EXPECT_TRUE(pic.White(399, 200));       // the far segment is not on the sheet

    // A pen wider than the sheet, its segment far below: the whole square.
    Job wide = SquareInch();
    segment(wide, 100, -far, 100, -far / 2, 3 * far);
    const Picture all = Draw(wide, 400);
    EXPECT_TRUE(all.Ink(0, 0));
    EXPECT_TRUE(all.Ink(399, 399));
}

// A dash pattern whose period on the canvas is within the pen's width (or
// two pixels) shows no gap there: the line is drawn solid. A coarser one
// keeps its gaps.
TEST(WfviewRender, DashesFinerThanThePenDrawSolid) {
    struct Case {
        const char* name;
        std::vector<double> lengths;  // plotter units; one unit is one pixel here
        double width;
        bool gaps;
    };
    const Case cases[] = {
        {"period of two pixels, thinnest pen", {1, 1}, 0, false},
        {"period of 20 pixels within a 30-unit pen", {10, 10}, 30, false},
        {"period of 40 pixels, thinnest pen", {20, 20}, 0, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Job job = SquareInch();
        job.dashes.push_back(DashPattern{c.lengths, false});
        job.marks.push_back({Mark::SegmentMark, 0});
        job.segments.push_back(Segment{0, 200, 399, 200, c.width, Rgb{}, 0, 0, Clip{}});
        const Picture pic = Draw(job, 400);
        int white = 0;
        for (int x = 40; x < 360; ++x) white += pic.Ink(x, 199) ? 0 : 1;
        EXPECT_EQ(white > 0, c.gaps) << white << " white pixels along the line";
    }
}

// ---- The jobs, made once by wfplot -------------------------------------------
class WfviewTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        dir_ = fs::temp_directory_path() / ("wfview_test_" + std::to_string(getpid()));
        fs::remove_all(dir_);
        fs::create_directories(dir_);
        struct Make {
            const char* job;
            const char* script;
            std::vector<std::string> options;
        };
        const Make makes[] = {
            {"drawing_rtl.prn", "drawing.plot", {}},
            {"drawing_ntrx.prn", "drawing.plot", {"--ntrx"}},
            {"drawing_pe8.prn", "drawing.plot", {"--pe8"}},
            {"drawing_solid.prn", "drawing.plot", {"--solid-fill"}},
            {"photo_rtl.prn", "photo.plot", {}},
            {"photo_ntrx.prn", "photo.plot", {"--ntrx"}},
            {"image_rtl.prn", "image.plot", {}},
            {"image_ntrx.prn", "image.plot", {"--ntrx"}},
            {"image_rtl_300.prn", "image.plot", {"--resolution", "300"}},
            {"image_ntrx_200.prn", "image.plot", {"--ntrx", "--resolution", "200"}},
            {"label_rtl.prn", "image.plot", {"--label", "PROVA 1", "--copies", "3"}},
            {"label_ntrx.prn", "image.plot", {"--ntrx", "--label", "PROVA 1", "--copies", "3"}},
        };
        // The settings a job can be made with, each for a drawing and an image job.
        const std::vector<std::vector<std::string>> variants = {
            {"--set", "margin=10"},
            {"--set", "finisherProgram=1", "--set", "finisherMargin=1", "--set", "outputBin=1"},
            {"--set", "paperType=2"},
            {"--copies", "99"},
            {"--set", "paperSize=23", "--set", "customLength=2000"},
            {"--set", "paperSize=23", "--set", "customLength=500"},
            {"--ntrx", "--set", "paperSize=11"},
            {"--ntrx", "--set", "paperSize=23", "--set", "customLength=2000"},
            {"--pe8", "--halftone-fill", "--set", "paperSize=5"},
            {"--ntrx", "--solid-fill", "--copies", "12", "--set", "paperSize=5"},
        };
        for (size_t v = 0; v < variants.size(); ++v)
            for (const char* script : {"drawing.plot", "image.plot"})
                variantJobs_.push_back({"variant" + std::to_string(v) + "_" + script + ".prn", script, variants[v]});
        std::vector<Make> all(std::begin(makes), std::end(makes));
        for (const VariantJob& v : variantJobs_) all.push_back({v.job.c_str(), v.script, v.options});
        for (const Make& m : all) {
            std::vector<std::string> args = m.options;
            args.push_back((kSource / "examples" / m.script).string());
            args.push_back("-o");
            args.push_back(m.job);
            const CommandRun run = Execute(Beside("wfplot"), args, dir_);
            made_[m.job] = run.status == 0 ? "" : ("wfplot failed (" + std::to_string(run.status) + "): " + run.err);
        }
    }
    static void TearDownTestSuite() { fs::remove_all(dir_); }

    static fs::path MadeJob(const std::string& name) {
        EXPECT_EQ(made_[name], "") << name;
        return dir_ / name;
    }
    CommandRun Wfview(const std::vector<std::string>& args) { return Execute(Beside("wfview"), args, dir_); }

    struct VariantJob {
        std::string job;
        const char* script;
        std::vector<std::string> options;
    };
    static fs::path dir_;
    static std::map<std::string, std::string> made_;
    static std::vector<VariantJob> variantJobs_;
};

fs::path WfviewTest::dir_;
std::map<std::string, std::string> WfviewTest::made_;
std::vector<WfviewTest::VariantJob> WfviewTest::variantJobs_;

// Every job of the examples and every golden job reads to its end.
TEST_F(WfviewTest, CheckPassesOnTheExamplesAndGoldenJobs) {
    std::vector<fs::path> jobs;
    for (const char* name : {"drawing_rtl.prn", "drawing_ntrx.prn", "drawing_pe8.prn", "drawing_solid.prn",
                             "photo_rtl.prn", "photo_ntrx.prn", "image_rtl.prn", "image_ntrx.prn", "image_rtl_300.prn",
                             "image_ntrx_200.prn", "label_rtl.prn", "label_ntrx.prn"})
        jobs.push_back(MadeJob(name));
    for (const char* name : {"drawing_rtl.prn", "drawing_ntrx.prn", "image_rtl.prn", "image_ntrx.prn"})
        jobs.push_back(kSource / "tests" / "golden" / name);
    for (const VariantJob& v : variantJobs_) jobs.push_back(MadeJob(v.job));
    for (const fs::path& job : jobs) {
        SCOPED_TRACE(job.string());
        const CommandRun run = Wfview({"--check", job.string()});
        EXPECT_EQ(run.status, 0) << run.err;
        EXPECT_NE(run.out.find(job.string() + ": ok ("), std::string::npos) << run.out;
    }
}

// Ink at points of every drawn segment, inside every polygon and image of
// the script; white paper at every point of a 20 mm grid farther than 4 mm
// from all of them.
TEST_F(WfviewTest, PreviewHasInkWhereTheScriptDrawsAndNoneElsewhere) {
    struct Case {
        fs::path job;
        const char* script;
    };
    const fs::path golden = kSource / "tests" / "golden";
    const Case cases[] = {
        {MadeJob("drawing_rtl.prn"), "drawing.plot"},   {MadeJob("drawing_ntrx.prn"), "drawing.plot"},
        {MadeJob("drawing_pe8.prn"), "drawing.plot"},   {MadeJob("drawing_solid.prn"), "drawing.plot"},
        {MadeJob("photo_rtl.prn"), "photo.plot"},       {MadeJob("photo_ntrx.prn"), "photo.plot"},
        {MadeJob("image_rtl_300.prn"), "image.plot"},   {MadeJob("image_ntrx_200.prn"), "image.plot"},
        {golden / "drawing_rtl.prn", "drawing.plot"}, {golden / "drawing_ntrx.prn", "drawing.plot"},
        {golden / "image_rtl.prn", "image.plot"},   {golden / "image_ntrx.prn", "image.plot"},
    };
    const double dpi = 50;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.job.string());
        Preview p;
        ASSERT_TRUE(ReadAndRender(c.job, dpi, p));
        const ScriptGeometry g = ParseScript(kSource / "examples" / c.script);
        const Picture pic = FromCanvas(p.canvas);
        const double unitsPerMm = p.job.unitsPerInch / 25.4;
        auto px = [&](double mm) { return static_cast<int>(std::floor((mm * unitsPerMm - p.canvas.originX) * p.canvas.scale)); };
        auto py = [&](double mm) { return static_cast<int>(std::floor((p.canvas.topY - mm * unitsPerMm) * p.canvas.scale)); };
        int inkChecks = 0, emptyChecks = 0;
        for (const ScriptSegment& s : g.segments) {
            const double len = std::hypot(s.x1 - s.x0, s.y1 - s.y0);
            if (len < 3) continue;
            if (s.solid) {
                for (double t : {0.25, 0.5, 0.75}) {
                    const double x = s.x0 + t * (s.x1 - s.x0), y = s.y0 + t * (s.y1 - s.y0);
                    EXPECT_TRUE(pic.InkNear(px(x), py(y), 1)) << "no ink on the segment " << s.x0 << "," << s.y0 << " - "
                                                               << s.x1 << "," << s.y1 << " at t = " << t;
                    ++inkChecks;
                }
            } else {
                // A dashed line: dashes along it, not all gap.
                int inked = 0, samples = 0;
                for (double t = 0.05; t < 0.96; t += 0.01, ++samples) {
                    const double x = s.x0 + t * (s.x1 - s.x0), y = s.y0 + t * (s.y1 - s.y0);
                    inked += pic.InkNear(px(x), py(y), 1);
                }
                EXPECT_GT(inked, samples / 20) << "the dashed line at y = " << s.y0 << " mm has no dashes";
                // Line types 1 to 3 leave gaps of 30 % of their pattern or more,
                // wide enough at this resolution.
                if (s.lineType <= 3) {
                    EXPECT_LT(inked, samples) << "the dashed line at y = " << s.y0 << " mm has no gaps";
                }
                ++inkChecks;
            }
        }
        for (const auto& poly : g.polygons) {
            double cx = 0, cy = 0;
            const size_t n = poly.size() / 2;
            for (size_t i = 0; i < n; ++i) {
                cx += poly[2 * i] / static_cast<double>(n);
                cy += poly[2 * i + 1] / static_cast<double>(n);
            }
            // Not white: the NTRX patterns of light pens set only a few dots.
            EXPECT_FALSE(pic.White(px(cx), py(cy))) << "no fill at the polygon's centre " << cx << "," << cy;
            ++inkChecks;
        }
        for (const auto& r : g.images) {
            const double cx = (r[0] + r[2]) / 2, cy = (r[1] + r[3]) / 2;
            EXPECT_TRUE(pic.InkNear(px(cx), py(cy), 0)) << "no raster at the image's centre " << cx << "," << cy;
            ++inkChecks;
        }
        const double mmX = p.canvas.width / p.canvas.scale / unitsPerMm;
        const double mmY = p.canvas.height / p.canvas.scale / unitsPerMm;
        for (double y = 10; y < mmY; y += 20)
            for (double x = 10; x < mmX; x += 20) {
                if (DistanceToMarks(x, y, g) < 4) continue;
                EXPECT_FALSE(pic.InkNear(px(x), py(y), 1)) << "ink at " << x << "," << y << " mm, far from every mark";
                ++emptyChecks;
            }
        EXPECT_GT(inkChecks, 0);
        EXPECT_GT(emptyChecks, 100);
    }
}

// hp2xx, an independent HP-GL/2 interpreter, draws the vector part of the
// drawing job; after scaling its picture onto ours, most ink pixels of each
// lie within two pixels of ink of the other.
TEST_F(WfviewTest, PreviewAgreesWithHp2xx) {
    if (std::system("command -v hp2xx >/dev/null 2>&1") != 0) GTEST_SKIP() << "hp2xx is not installed";
    const std::vector<uint8_t> bytes = ReadBytes(MadeJob("drawing_rtl.prn"));
    const std::string text(bytes.begin(), bytes.end());
    const size_t from = text.find("\x1b%0B");
    const size_t to = text.rfind("\x1b%-12345X");
    ASSERT_NE(from, std::string::npos);
    ASSERT_NE(to, std::string::npos);
    const fs::path gl2 = dir_ / "drawing.hpgl", png = dir_ / "hp2xx.png";
    std::ofstream(gl2, std::ios::binary) << text.substr(from + 4, to - from - 4);
    const std::string cmd = "hp2xx -q -m png -f " + Quote(png.string()) + " " + Quote(gl2.string()) + " >" +
                            Quote((dir_ / "hp2xx.log").string()) + " 2>&1 </dev/null";
    ASSERT_EQ(std::system(cmd.c_str()), 0) << ReadText(dir_ / "hp2xx.log");
    EXPECT_EQ(ReadText(dir_ / "hp2xx.log").find("error in PE data"), std::string::npos) << ReadText(dir_ / "hp2xx.log");
    Picture theirs;
    ASSERT_TRUE(ReadPng(png, theirs));

    // The ink boxes of both pictures.
    auto box = [](const Picture& p, int& x0, int& y0, int& x1, int& y1) {
        x0 = p.width, y0 = p.height, x1 = -1, y1 = -1;
        for (int y = 0; y < p.height; ++y)
            for (int x = 0; x < p.width; ++x)
                if (p.Ink(x, y)) {
                    x0 = std::min(x0, x), y0 = std::min(y0, y), x1 = std::max(x1, x), y1 = std::max(y1, y);
                }
    };
    int tx0, ty0, tx1, ty1;
    box(theirs, tx0, ty0, tx1, ty1);
    ASSERT_GT(tx1 - tx0, 100) << "hp2xx drew almost nothing";
    // Our preview at the resolution that gives our ink the width of theirs.
    Preview p0;
    ASSERT_TRUE(ReadAndRender(MadeJob("drawing_rtl.prn"), 10, p0));
    const double inkWidth = p0.job.inkX1 - p0.job.inkX0;
    Preview p;
    ASSERT_TRUE(ReadAndRender(MadeJob("drawing_rtl.prn"), (tx1 - tx0) / inkWidth * p0.job.unitsPerInch, p));
    const Picture ours = FromCanvas(p.canvas);
    int ox0, oy0, ox1, oy1;
    box(ours, ox0, oy0, ox1, oy1);
    const double sx = static_cast<double>(ox1 - ox0) / (tx1 - tx0), sy = static_cast<double>(oy1 - oy0) / (ty1 - ty0);
    EXPECT_NEAR(sx, 1.0, 0.03);
    EXPECT_NEAR(sy, 1.0, 0.03) << "the pictures' aspect ratios differ";
    long theirInk = 0, theirsMatched = 0, ourInk = 0, oursMatched = 0;
    for (int y = ty0; y <= ty1; ++y)
        for (int x = tx0; x <= tx1; ++x) {
            if (!theirs.Ink(x, y)) continue;
            ++theirInk;
            const int mx = ox0 + static_cast<int>(std::lround((x - tx0) * sx));
            const int my = oy0 + static_cast<int>(std::lround((y - ty0) * sy));
            theirsMatched += ours.InkNear(mx, my, 2);
        }
    for (int y = oy0; y <= oy1; ++y)
        for (int x = ox0; x <= ox1; ++x) {
            if (!ours.Ink(x, y)) continue;
            ++ourInk;
            const int mx = tx0 + static_cast<int>(std::lround((x - ox0) / sx));
            const int my = ty0 + static_cast<int>(std::lround((y - oy0) / sy));
            oursMatched += theirs.InkNear(mx, my, 2);
        }
    const double theirShare = static_cast<double>(theirsMatched) / theirInk;
    const double ourShare = static_cast<double>(oursMatched) / ourInk;
    EXPECT_GT(theirShare, 0.95) << theirsMatched << " of hp2xx's " << theirInk << " ink pixels have ours near";
    EXPECT_GT(ourShare, 0.95) << oursMatched << " of our " << ourInk << " ink pixels have hp2xx's near";
    RecordProperty("hp2xx_share", std::to_string(theirShare));
    RecordProperty("our_share", std::to_string(ourShare));
}

// The eight-bit polyline encoding reads back to the very segments of the
// seven-bit one.
TEST_F(WfviewTest, EightBitPolylinesReadAsTheSevenBitOnes) {
    Preview seven, eight;
    ASSERT_TRUE(ReadAndRender(MadeJob("drawing_rtl.prn"), 5, seven));
    ASSERT_TRUE(ReadAndRender(MadeJob("drawing_pe8.prn"), 5, eight));
    EXPECT_TRUE(seven.job.pe7 && !seven.job.pe8);
    EXPECT_TRUE(eight.job.pe8 && !eight.job.pe7);
    ASSERT_EQ(seven.job.segments.size(), eight.job.segments.size());
    ASSERT_GT(seven.job.segments.size(), 100u);
    for (size_t i = 0; i < seven.job.segments.size(); ++i) {
        const Segment& a = seven.job.segments[i];
        const Segment& b = eight.job.segments[i];
        ASSERT_TRUE(a.x0 == b.x0 && a.y0 == b.y0 && a.x1 == b.x1 && a.y1 == b.y1) << "segment " << i;
    }
    EXPECT_EQ(seven.job.polygons.size(), eight.job.polygons.size());
}

// The summary names the language, label, copies, sheet, pens and counts.
TEST_F(WfviewTest, SummaryOfBothLanguages) {
    struct Case {
        fs::path job;
        std::vector<std::string> lines;
    };
    const Case cases[] = {
        {kSource / "tests" / "golden" / "drawing_rtl.prn",
         {"language:     RTL/GL2", "copies:       1\n", "pjl:          @PJL ENTER LANGUAGE=HPGL2\n",
          "sheet:        48768 x 36576 plotter units (48.000 x 36.000 in, 1219.2 x 914.4 mm)\n",
          "plot window:  0,0 to 48768,36576", "polyline:     seven-bit\n", "polygons:     3\n",
          "raster:       0 blocks, 0 lines\n", "problems:     none\n"}},
        {kSource / "tests" / "golden" / "image_ntrx.prn",
         {"language:     NTRX+MMR", "plotter unit: 1/400 inch\n", "copies:       1\n", "resolution:   400 dpi\n",
          "polygons:     1\n", "segments:     5\n"}},
        {MadeJob("label_rtl.prn"), {"label:        \"PROVA 1\"\n", "copies:       3\n", "resolution:   600 dpi\n"}},
        {MadeJob("label_ntrx.prn"), {"label:        \"PROVA 1\"\n", "copies:       3\n"}},
        {MadeJob("image_rtl_300.prn"), {"resolution:   300 dpi\n"}},
        {MadeJob("image_ntrx_200.prn"), {"resolution:   200 dpi\n"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.job.string());
        const CommandRun run = Wfview({c.job.string()});
        EXPECT_EQ(run.status, 0) << run.err;
        for (const std::string& line : c.lines) EXPECT_NE(run.out.find(line), std::string::npos) << line << " not in\n" << run.out;
    }
}

// --dump: one line per construct, offsets rising; the frame of the
// drawing in plotter units; raster blocks with their size and lines.
TEST_F(WfviewTest, DumpShowsOffsetsCoordinatesAndBlocks) {
    const CommandRun drawing = Wfview({"--dump", (kSource / "tests" / "golden" / "drawing_rtl.prn").string()});
    ASSERT_EQ(drawing.status, 0) << drawing.err;
    // move 10 10, draw 1200 10 1200 900 10 900 10 10 (mm) is 400 units a 10 mm.
    EXPECT_NE(drawing.out.find(" <400,400 48000,400 48000,36000 400,36000 400,400\n"), std::string::npos) << drawing.out.substr(0, 6000);
    std::istringstream lines(drawing.out);
    std::string line;
    long last = -1, count = 0;
    while (std::getline(lines, line)) {
        const long offset = std::stol(line.substr(0, 10));
        EXPECT_GT(offset, last) << line;
        last = offset;
        ++count;
    }
    EXPECT_GT(count, 280);  // the prologue alone has 255 PC lines
    const CommandRun image = Wfview({"--dump", (kSource / "tests" / "golden" / "image_rtl.prn").string()});
    ASSERT_EQ(image.status, 0) << image.err;
    EXPECT_NE(image.out.find("T.6 block 24246 bytes, 288 x 353 pixels, 353 lines decoded at 320,320"), std::string::npos);
    const CommandRun ntrx = Wfview({"--dump", (kSource / "tests" / "golden" / "image_ntrx.prn").string()});
    ASSERT_EQ(ntrx.status, 0) << ntrx.err;
    EXPECT_NE(ntrx.out.find("9B 5C  T.6 block 4 bytes, 32 x 1 pixels, 1 lines decoded"), std::string::npos);
}

// ---- Broken jobs ------------------------------------------------------------------
size_t Find(const std::vector<uint8_t>& b, const std::string& what, size_t from = 0) {
    const std::vector<uint8_t> w(what.begin(), what.end());
    const auto it = std::search(b.begin() + static_cast<long>(from), b.end(), w.begin(), w.end());
    return it == b.end() ? std::string::npos : static_cast<size_t>(it - b.begin());
}

// Find that must succeed: a missing fixture byte string fails the test
// and gives offset 0, so no case writes outside its bytes.
size_t Locate(const std::vector<uint8_t>& b, const std::string& what) {
    const size_t at = Find(b, what);
    if (at != std::string::npos) return at;
    ADD_FAILURE() << "the fixture holds no " << ::testing::PrintToString(what);
    return 0;
}

// Each broken job ends with exit status 1 and names the broken construct's
// offset; the reader in the same program says the same.
TEST_F(WfviewTest, BrokenJobsExitOneWithTheOffset) {
    const std::vector<uint8_t> rtl = ReadBytes(kSource / "tests" / "golden" / "image_rtl.prn");
    const std::vector<uint8_t> ntrx = ReadBytes(kSource / "tests" / "golden" / "image_ntrx.prn");
    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
        size_t offset;       // expected offset of the broken construct
        const char* what;    // part of the message
    };
    std::vector<Case> cases;
    {
        // A PE number cut before its terminating digit: the polyline's last
        // number "@Ja" (digits 1, 11 and the terminating 2) becomes "@JA".
        std::vector<uint8_t> b = rtl;
        const size_t pe = Locate(b, "@Ja;");
        b[pe + 2] = 'A';
        cases.push_back({"truncated PE number", b, pe, "truncated PE number"});
    }
    {
        const size_t pe = Locate(rtl, "PE7<");
        cases.push_back({"file ends inside PE", std::vector<uint8_t>(rtl.begin(), rtl.begin() + static_cast<long>(pe + 6)), pe,
                         "inside the PE instruction"});
    }
    {
        const size_t w = Locate(rtl, "\x1b*b24250W");
        cases.push_back({"raster block runs past the end", std::vector<uint8_t>(rtl.begin(), rtl.begin() + static_cast<long>(w + 5000)), w,
                         "announces 24250 bytes"});
    }
    {
        std::vector<uint8_t> b = rtl;
        const size_t w = Locate(b, "\x1b*b24250W");
        // The block's data from its 11th byte on made zero: no valid code.
        for (size_t i = w + 9 + 4 + 10; i < w + 9 + 4 + 60; ++i) b[i] = 0;
        cases.push_back({"T.6 block libtiff rejects (RTL)", b, w + 9 + 4, "rejected by libtiff"});
    }
    {
        std::vector<uint8_t> b = rtl;
        const size_t w = Locate(b, "\x1b*b24250W");
        b[w + 9 + 3] = 0x21;  // the block's line width 288 becomes 289
        cases.push_back({"line width differs from ESC*r#S", b, w + 9, "differs from the source width 288"});
    }
    {
        // A line count whose block would hold more than 2^31 pixels.
        const size_t t = Locate(rtl, "\x1b*r353T");
        std::vector<uint8_t> b(rtl.begin(), rtl.begin() + static_cast<long>(t));
        const std::string huge = "\x1b*r99999999T";
        b.insert(b.end(), huge.begin(), huge.end());
        b.insert(b.end(), rtl.begin() + static_cast<long>(t + 7), rtl.end());
        cases.push_back({"raster block too large to read", b, Locate(b, "\x1b*b24250W"), "beyond what is read"});
    }
    {
        std::vector<uint8_t> b = ntrx;
        const size_t v = Locate(b, std::string("\x6b\x08\x00\x00", 4));
        b[v + 1] = 0x07;
        cases.push_back({"NTRX vector record with bad length", b, v, "bad length: word count 7, expected 8"});
    }
    {
        std::vector<uint8_t> b = ntrx;
        const size_t i = Locate(b, std::string("\x9b\x5f\x00\x1a", 4));
        b[i + 3] = 0x1b;
        cases.push_back({"NTRX image record with bad length", b, i, "bad length: byte count 27, expected 26"});
    }
    {
        std::vector<uint8_t> b = ntrx;
        const size_t poly = Locate(b, std::string("\xff\x83", 2));
        ASSERT_NE(poly, std::string::npos);
        b[poly + 3] = static_cast<uint8_t>(b[poly + 3] + 1);
        cases.push_back({"NTRX polygon record with bad length", b, poly, "with bad length"});
    }
    {
        // The banded raster data record: the image's big block, not an erase block.
        const std::vector<uint8_t>& b = ntrx;
        size_t at = Find(b, std::string("\x9b\x5c", 2));
        while (at != std::string::npos && b[at + 2] == 0 && b[at + 3] == 0 && b[at + 4] == 0 && b[at + 5] == 4) at = Find(b, std::string("\x9b\x5c", 2), at + 2);
        ASSERT_NE(at, std::string::npos);
        cases.push_back({"NTRX raster data past the end", std::vector<uint8_t>(b.begin(), b.begin() + static_cast<long>(at + 40)), at,
                         "announces"});
        std::vector<uint8_t> bad = b;
        for (size_t i = at + 6 + 10; i < at + 6 + 60; ++i) bad[i] = 0;
        cases.push_back({"T.6 block libtiff rejects (NTRX)", bad, at + 6, "rejected by libtiff"});
    }
    {
        std::vector<uint8_t> b = ntrx;
        b.resize(b.size() - 3);  // inside the final mode record
        cases.push_back({"NTRX record cut short", b, b.size() - 3, "truncated"});
    }
    {
        const std::string junk = "%!PS-Adobe-3.0\n";
        cases.push_back({"neither language", std::vector<uint8_t>(junk.begin(), junk.end()), 0, "neither language"});
        cases.push_back({"empty file", {}, 0, "the file is empty"});
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path path = dir_ / "broken.prn";
        WriteBytes(path, c.bytes);
        const CommandRun run = Wfview({"--check", path.string()});
        EXPECT_EQ(run.status, 1) << run.out << run.err;
        EXPECT_EQ(run.err.find("Sanitizer"), std::string::npos) << run.err;
        EXPECT_EQ(run.err.find("runtime error:"), std::string::npos) << run.err;
        EXPECT_NE(run.err.find("offset " + std::to_string(c.offset) + " "), std::string::npos) << run.err;
        EXPECT_NE(run.err.find(c.what), std::string::npos) << run.err;
        Job job;
        const ReadResult r = ReadJob(c.bytes.data(), c.bytes.size(), ReadOptions(), job);
        EXPECT_FALSE(r.ok);
        EXPECT_EQ(r.errorOffset, c.offset) << r.error;
        // The preview and the summary refuse the same job the same way.
        const CommandRun summary = Wfview({path.string()});
        EXPECT_EQ(summary.status, 1) << summary.err;
    }
}

// The end of a T.6 block on the coder's own small blocks: its EOFB right
// after the coded lines, then fewer than 32 zero fill bits.
TEST(WfviewGrammar, T6BlockEndsWithItsEndOfBlockCode) {
    struct Case {
        const char* name;
        std::vector<uint8_t> block;
        bool ok;
        size_t at;          // the byte the answer names
        const char* what;   // part of the message ("" when ok)
    };
    const Case cases[] = {
        {"one white line: V0, EOFB, 7 fill bits", {0x80, 0x08, 0x00, 0x80}, true, 0, ""},
        {"pixels 0 to 7 black: 18 code bits, EOFB, 6 fill bits", {0x26, 0xA2, 0xC0, 0x04, 0x00, 0x40}, true, 2, ""},
        {"the same line twice", {0x26, 0xA2, 0xF8, 0x00, 0x80, 0x08}, true, 2, ""},
        {"all black, 64 wide: EOFB over four bytes", {0x26, 0xA0, 0x78, 0x6E, 0x00, 0x20, 0x02, 0x00}, true, 3, ""},
        {"EOFB cut off", {0x26, 0xA2, 0xC0}, false, 3, "no end-of-block code"},
        {"EOFB cut off, the last byte's bits zero", {0x26, 0xA2, 0xC0, 0x00}, false, 4, "no end-of-block code"},
        {"empty block", {}, false, 0, "no end-of-block code"},
        {"only the first EOL", {0x26, 0xA2, 0xC0, 0x04}, false, 2, "cut short"},
        {"second EOL without its last bit", {0x26, 0xA2, 0xC0, 0x04, 0x00, 0x00}, false, 2, "cut short"},
        {"a set bit in the fill", {0x26, 0xA2, 0xC0, 0x04, 0x00, 0x41}, false, 5, "data after the end-of-block code"},
        {"a byte after the fill", {0x26, 0xA2, 0xC0, 0x04, 0x00, 0x40, 0x80}, false, 6, "data after the end-of-block code"},
        {"32 zero fill bits", {0x80, 0x08, 0x00, 0x80, 0x00, 0x00, 0x00, 0x00}, false, 7, "fill bits, expected fewer than 32"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        size_t at = 99;
        std::string error;
        EXPECT_EQ(CheckT6BlockEnd(c.block.data(), c.block.size(), at, error), c.ok) << error;
        EXPECT_EQ(at, c.at);
        if (c.ok) EXPECT_EQ(error, "");
        else EXPECT_NE(error.find(c.what), std::string::npos) << error;
    }
}

// A raster block of a real job whose T.6 data lost its end-of-block code,
// or was cut or extended around it, in both languages: wfview --check
// exits 1 naming the byte, and the reader in the same program says the
// same.
TEST_F(WfviewTest, T6BlockWithoutItsEndOfBlockCodeIsMalformed) {
    // Where the job's first large block lies: RTL "ESC*b<D + 4>W", the
    // 4-byte width, D bytes; NTRX 9B 5C, the 4-byte count D, D bytes (past
    // the 4-byte erase blocks).
    struct Framed {
        std::vector<uint8_t> job;
        size_t header = 0, data = 0, size = 0;
        bool rtl = true;
    };
    auto firstBlock = [](std::vector<uint8_t> job, bool rtl) {
        Framed f;
        f.job = std::move(job);
        f.rtl = rtl;
        if (rtl) {
            f.header = Locate(f.job, "\x1b*b8M") + 5;
            size_t i = f.header + 3;
            size_t count = 0;
            while (std::isdigit(f.job[i])) count = count * 10 + (f.job[i++] - '0');
            f.data = i + 1 + 4;
            f.size = count - 4;
        } else {
            size_t at = Find(f.job, std::string("\x9b\x5c", 2));
            while (at != std::string::npos && f.job[at + 5] == 4 && f.job[at + 4] == 0)
                at = Find(f.job, std::string("\x9b\x5c", 2), at + 2);
            f.header = at;
            f.data = at + 6;
            f.size = (size_t{f.job[at + 2]} << 24) | (size_t{f.job[at + 3]} << 16) | (size_t{f.job[at + 4]} << 8) | f.job[at + 5];
        }
        return f;
    };
    // The job with the block replaced, its count written anew.
    auto reframed = [](const Framed& f, const std::vector<uint8_t>& block, size_t& blockAt) {
        std::vector<uint8_t> out(f.job.begin(), f.job.begin() + static_cast<long>(f.header));
        if (f.rtl) {
            const std::string w = "\x1b*b" + std::to_string(block.size() + 4) + "W";
            out.insert(out.end(), w.begin(), w.end());
            out.insert(out.end(), f.job.begin() + static_cast<long>(f.data - 4), f.job.begin() + static_cast<long>(f.data));
        } else {
            out.insert(out.end(), {0x9B, 0x5C});
            for (int k = 3; k >= 0; --k) out.push_back(static_cast<uint8_t>(block.size() >> (8 * k)));
        }
        blockAt = out.size();
        out.insert(out.end(), block.begin(), block.end());
        out.insert(out.end(), f.job.begin() + static_cast<long>(f.data + f.size), f.job.end());
        return out;
    };
    for (const char* golden : {"image_rtl.prn", "image_ntrx.prn"}) {
        SCOPED_TRACE(golden);
        const Framed f = firstBlock(ReadBytes(kSource / "tests" / "golden" / golden), golden == std::string("image_rtl.prn"));
        const std::vector<uint8_t> block(f.job.begin() + static_cast<long>(f.data),
                                         f.job.begin() + static_cast<long>(f.data + f.size));
        auto bit = [](const std::vector<uint8_t>& b, size_t i) { return (b[i / 8] >> (7 - i % 8)) & 1; };
        auto setBit = [](std::vector<uint8_t>& b, size_t i, int v) {
            const uint8_t mask = static_cast<uint8_t>(0x80 >> (i % 8));
            b[i / 8] = static_cast<uint8_t>(v ? (b[i / 8] | mask) : (b[i / 8] & ~mask));
        };
        // The EOFB as the coder writes it: the last 24 bits before the zero fill.
        size_t last = block.size() * 8 - 1;
        while (bit(block, last) == 0) --last;
        const size_t eofb = last - 23;
        for (size_t i = 0; i < 24; ++i) ASSERT_EQ(bit(block, eofb + i), i == 11 || i == 23 ? 1 : 0) << i;

        struct Case {
            const char* name;
            std::vector<uint8_t> block;
            size_t at;  // the byte named, from the block's start
            const char* what;
        };
        std::vector<Case> cases;
        {
            std::vector<uint8_t> b(block.begin(), block.begin() + static_cast<long>((eofb + 7) / 8));
            for (size_t i = eofb; i < b.size() * 8; ++i) setBit(b, i, 0);
            cases.push_back({"EOFB cut off", b, b.size(), "no end-of-block code"});
        }
        {
            std::vector<uint8_t> b = block;
            for (size_t i = eofb; i < eofb + 24; ++i) setBit(b, i, 0);
            cases.push_back({"EOFB made zero bits", b, b.size(), "no end-of-block code"});
        }
        {
            std::vector<uint8_t> b(block.begin(), block.begin() + static_cast<long>((eofb + 18) / 8));
            for (size_t i = eofb + 12; i < b.size() * 8; ++i) setBit(b, i, 0);
            cases.push_back({"cut inside the EOFB", b, eofb / 8, "cut short"});
        }
        {
            std::vector<uint8_t> b = block;
            b.push_back(0x80);
            cases.push_back({"a byte of data after the EOFB", b, block.size(), "data after the end-of-block code"});
        }
        {
            std::vector<uint8_t> b = block;
            b.insert(b.end(), 4, 0);
            cases.push_back({"four more zero bytes", b, (eofb + 24 + 31) / 8, "fill bits, expected fewer than 32"});
        }
        {
            const std::vector<uint8_t> b(block.begin(), block.begin() + static_cast<long>(block.size() / 2));
            cases.push_back({"cut in the middle", b, 0, "rejected by libtiff"});
        }
        for (const Case& c : cases) {
            SCOPED_TRACE(c.name);
            size_t blockAt = 0;
            const std::vector<uint8_t> bytes = reframed(f, c.block, blockAt);
            const size_t offset = blockAt + c.at;
            const fs::path path = dir_ / "eofb.prn";
            WriteBytes(path, bytes);
            const CommandRun run = Wfview({"--check", path.string()});
            EXPECT_EQ(run.status, 1) << run.out << run.err;
            EXPECT_NE(run.err.find("offset " + std::to_string(offset) + " "), std::string::npos) << run.err;
            EXPECT_NE(run.err.find(c.what), std::string::npos) << run.err;
            Job job;
            const ReadResult r = ReadJob(bytes.data(), bytes.size(), ReadOptions(), job);
            EXPECT_FALSE(r.ok);
            EXPECT_EQ(r.errorOffset, offset) << r.error;
        }
        // The block as it was, reframed the same way, reads.
        size_t blockAt = 0;
        const std::vector<uint8_t> same = reframed(f, block, blockAt);
        EXPECT_EQ(same, f.job);
    }
}

// Cut at many places and with bytes changed, no job makes the reader read
// outside the bytes or crash (the sanitizer build runs this too): it ends
// with success or an error offset inside the job.
TEST_F(WfviewTest, DamagedJobsNeverCrashTheReader) {
    for (const char* name : {"drawing_rtl.prn", "drawing_ntrx.prn", "image_rtl.prn", "image_ntrx.prn"}) {
        SCOPED_TRACE(name);
        const std::vector<uint8_t> job = ReadBytes(kSource / "tests" / "golden" / name);
        ReadOptions options;
        options.keepMarks = true;
        options.dump = [](size_t, const std::string&) {};
        int failures = 0, runs = 0;
        auto read = [&](const std::vector<uint8_t>& bytes) {
            Job j;
            const ReadResult r = ReadJob(bytes.data(), bytes.size(), options, j);
            ++runs;
            if (!r.ok) {
                ++failures;
                EXPECT_LE(r.errorOffset, bytes.size());
                EXPECT_FALSE(r.error.empty());
            } else {
                Canvas canvas;
                RenderOptions render;
                render.maxSide = 200;
                std::string error;
                RenderJob(j, render, canvas, error);
            }
        };
        const size_t step = std::max<size_t>(1, job.size() / 150);
        for (size_t cut = 0; cut < job.size(); cut += step) read(std::vector<uint8_t>(job.begin(), job.begin() + static_cast<long>(cut)));
        uint32_t seed = 12345;
        for (int k = 0; k < 150; ++k) {
            std::vector<uint8_t> b = job;
            seed = seed * 1103515245u + 12345u;
            const size_t at = (seed >> 8) % b.size();
            seed = seed * 1103515245u + 12345u;
            b[at] = static_cast<uint8_t>(seed >> 16);
            read(b);
        }
        EXPECT_GT(failures, 0);
        EXPECT_GT(runs, 250);
    }
}

// Command line: usage errors exit 2, a missing file 1, --help 0.
TEST_F(WfviewTest, CommandLineExitCodes) {
    const std::string job = (kSource / "tests" / "golden" / "drawing_rtl.prn").string();
    struct Case {
        const char* name;
        std::vector<std::string> args;
        int status;
        const char* text;  // in stdout or stderr
    };
    const Case cases[] = {
        {"no job", {}, 2, "JOB: missing"},
        {"unknown option", {"--frobnicate", job}, 2, "unknown option --frobnicate"},
        {"--dpi without --png", {"--dpi", "100", job}, 2, "go with --png"},
        {"--dpi out of range", {"--png", "x.png", "--dpi", "0", job}, 2, "--dpi needs a number"},
        {"--dpi and --max-side", {"--png", "x.png", "--dpi", "10", "--max-side", "100", job}, 2, "exclude each other"},
        {"two jobs", {job, job}, 2, "one job file at a time"},
        {"missing file", {"--check", "no-such-job.prn"}, 1, "no-such-job.prn: No such file or directory"},
        {"unwritable PNG", {"--png", "/no/such/dir/x.png", job}, 1, "/no/such/dir/x.png"},
        {"help", {"--help"}, 0, "usage: wfview"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const CommandRun run = Wfview(c.args);
        EXPECT_EQ(run.status, c.status) << run.out << run.err;
        EXPECT_NE((run.out + run.err).find(c.text), std::string::npos) << run.out << run.err;
    }
    EXPECT_FALSE(fs::exists(dir_ / "x.png"));
}

// wfplot --preview writes the same picture as wfview --png at that
// resolution; --max-side bounds the longer side.
TEST_F(WfviewTest, WfplotPreviewIsWfviewsPicture) {
    const CommandRun plot = Execute(Beside("wfplot"),
                             {(kSource / "examples" / "image.plot").string(), "-o", "p.prn", "--preview", "p.png", "--dpi", "20"}, dir_);
    ASSERT_EQ(plot.status, 0) << plot.err;
    EXPECT_NE(plot.out.find("p.png: preview at 20 dpi"), std::string::npos) << plot.out;
    const CommandRun view = Wfview({"--png", "v.png", "--dpi", "20", "p.prn"});
    ASSERT_EQ(view.status, 0) << view.err;
    EXPECT_EQ(ReadText(dir_ / "p.png"), ReadText(dir_ / "v.png"));
    Picture pic;
    ASSERT_TRUE(ReadPng(dir_ / "v.png", pic));
    EXPECT_EQ(pic.width, 960);  // 48 in at 20 dpi
    EXPECT_EQ(pic.height, 720);
    const CommandRun side = Wfview({"--png", "s.png", "--max-side", "300", "p.prn"});
    ASSERT_EQ(side.status, 0) << side.err;
    ASSERT_TRUE(ReadPng(dir_ / "s.png", pic));
    EXPECT_EQ(pic.width, 300);
    EXPECT_EQ(pic.height, 225);
    const CommandRun usage = Execute(Beside("wfplot"), {(kSource / "examples" / "image.plot").string(), "--dpi", "20"}, dir_);
    EXPECT_EQ(usage.status, 2) << usage.err;
    // A preview that cannot be written: exit 1, the job itself is kept.
    fs::remove(dir_ / "p.prn");
    const CommandRun unwritable = Execute(
        Beside("wfplot"), {(kSource / "examples" / "image.plot").string(), "-o", "p.prn", "--preview", "/no/such/dir/p.png"}, dir_);
    EXPECT_EQ(unwritable.status, 1) << unwritable.err;
    EXPECT_NE(unwritable.err.find("--preview: /no/such/dir/p.png"), std::string::npos) << unwritable.err;
    EXPECT_TRUE(fs::exists(dir_ / "p.prn"));
}

// The progress bar: on a terminal (here the pseudo-terminal of script(1))
// for a large job, never into a file or a pipe.
TEST_F(WfviewTest, ProgressBarOnlyOnATerminal) {
    if (std::system("command -v script >/dev/null 2>&1") != 0) GTEST_SKIP() << "script(1) is not installed";
    const std::string job = MadeJob("photo_rtl.prn").string();  // 9.7 MB
    const std::string command = Quote(Beside("wfview")) + " --png " + Quote((dir_ / "bar.png").string()) + " --dpi 10 " + Quote(job);
    const CommandRun terminal = Execute("script", {"-qfec", command, "/dev/null"}, dir_);
    EXPECT_EQ(terminal.status, 0) << terminal.out << terminal.err;
    EXPECT_NE(terminal.out.find("wfview: reading  [########################################] 100%"), std::string::npos) << terminal.out;
    EXPECT_NE(terminal.out.find("wfview: drawing  [########################################] 100%"), std::string::npos) << terminal.out;
    const CommandRun file = Wfview({"--png", "bar.png", "--dpi", "10", job});
    EXPECT_EQ(file.status, 0) << file.err;
    EXPECT_EQ(file.err.find("wfview: reading"), std::string::npos) << file.err;
    EXPECT_EQ(file.err.find("wfview: drawing"), std::string::npos) << file.err;
}

// A plain HP-GL/2 file from another program: absolute and relative
// coordinates, pens, widths, a line type and a filled polygon.
TEST_F(WfviewTest, PlainHpgl2File) {
    const std::string gl2 =
        "IN;SP1;PW0.5;PU1016,1016;PD3048,1016;PR0,2032;PD;PR-2032,0;PA1016,1016;"
        "LT2,4;PU5080,1016;PD9144,1016;LT;"
        "SP2;PU6096,3048;PM0;PD8128,3048,8128,5080,6096,5080;PM2;FP;EP;PU;";
    const fs::path path = dir_ / "plain.hpgl";
    std::ofstream(path, std::ios::binary) << gl2;
    const CommandRun summary = Wfview({path.string()});
    ASSERT_EQ(summary.status, 0) << summary.err;
    for (const char* line : {"language:     HP-GL/2\n", "segments:     9\n", "polygons:     1\n", "pens used:    1 (grey 0), 2 (rgb 255,0,0)\n"})
        EXPECT_NE(summary.out.find(line), std::string::npos) << line << " not in\n" << summary.out;
    Preview p;
    ASSERT_TRUE(ReadAndRender(path, 50, p));
    const Picture pic = FromCanvas(p.canvas);
    auto at = [&](double inchX, double inchY) {
        return pic.InkNear(static_cast<int>((inchX * 1016 - p.canvas.originX) * p.canvas.scale),
                           static_cast<int>((p.canvas.topY - inchY * 1016) * p.canvas.scale), 1);
    };
    EXPECT_TRUE(at(2, 1));      // PD3048,1016 from 1016,1016
    EXPECT_TRUE(at(3, 2));      // PR0,2032 with the pen down
    EXPECT_TRUE(at(2, 3));      // PR-2032,0
    EXPECT_TRUE(at(1, 2));      // PA back to the start, the pen still down
    EXPECT_TRUE(at(7, 4));      // inside the filled square
    EXPECT_FALSE(at(4.5, 3));   // between the shapes
}

}  // namespace
