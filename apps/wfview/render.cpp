// The sheet preview: segments as round-capped strokes of their pen width,
// polygons filled by the even-odd rule with a colour or a tiled pattern,
// raster blocks averaged (or sampled) onto the canvas, the plot window
// outlined.
#include "apps/wfview/render.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

namespace wfview {

namespace {
// The largest picture drawn: 120 million pixels, 360 MB of RGB (the
// program is 32-bit); an E-arch sheet at 200 dpi is 69 million.
constexpr double kMaxCanvasPixels = 120e6;
// The largest gathering of a run of raster blocks, in canvas pixels (8
// bytes each); beyond it every block is gathered on its own.
constexpr long kMaxGatherPixels = 16L << 20;

// A pixel index from a whole-numbered position: positions far outside any
// canvas (a job's coordinates can be as large as its numbers go) are held
// at a billion pixels off it, a position that is no number lies far before
// it; the int conversion then never overflows.
int PixelIndex(double v) {
    constexpr double kFar = 1e9;
    if (!(v == v)) return static_cast<int>(-kFar);
    return static_cast<int>(std::clamp(v, -kFar, kFar));
}
}  // namespace

void PreviewFrame(const Job& job, double& x0, double& y0, double& x1, double& y1) {
    if (job.hasSheet && job.sheetX > 0 && job.sheetY > 0) {
        x0 = 0;
        y0 = 0;
        x1 = job.sheetX;
        y1 = job.sheetY;
        return;
    }
    x0 = y0 = x1 = y1 = 0;
    if (job.hasWindow) {
        x0 = std::min(x0, job.windowX0);
        y0 = std::min(y0, job.windowY0);
        x1 = std::max(x1, job.windowX1);
        y1 = std::max(y1, job.windowY1);
    }
    if (job.hasInk) {
        x0 = std::min(x0, job.inkX0);
        y0 = std::min(y0, job.inkY0);
        x1 = std::max(x1, job.inkX1);
        y1 = std::max(y1, job.inkY1);
    }
    // Out to the next whole inch, so that the strokes at the edge keep their width.
    const double inch = job.unitsPerInch;
    x0 = std::floor(x0 / inch) * inch;
    y0 = std::floor(y0 / inch) * inch;
    x1 = std::max(x0 + inch, std::ceil((x1 + 1) / inch) * inch);
    y1 = std::max(y0 + inch, std::ceil((y1 + 1) / inch) * inch);
}

namespace {

class Painter {
public:
    explicit Painter(Canvas& c) : c_(c) { ClipTo(Clip()); }

    // Vectors and fills are painted only inside the window (the whole
    // canvas when there is none): pixels whose centre lies in it.
    void ClipTo(const Clip& clip) {
        cx0_ = 0;
        cy0_ = 0;
        cx1_ = c_.width - 1;
        cy1_ = c_.height - 1;
        if (!clip.on) return;
        cx0_ = std::max(cx0_, PixelIndex(std::ceil(Px(clip.x0) - 0.5)));
        cx1_ = std::min(cx1_, PixelIndex(std::floor(Px(clip.x1) - 0.5)));
        cy0_ = std::max(cy0_, PixelIndex(std::ceil(Py(clip.y1) - 0.5)));
        cy1_ = std::min(cy1_, PixelIndex(std::floor(Py(clip.y0) - 0.5)));
    }

    double Px(double x) const { return (x - c_.originX) * c_.scale; }
    double Py(double y) const { return (c_.topY - y) * c_.scale; }

    void Set(int x, int y, Rgb colour) {
        uint8_t* p = &c_.rgb[(static_cast<size_t>(y) * static_cast<size_t>(c_.width) + static_cast<size_t>(x)) * 3];
        p[0] = colour.r;
        p[1] = colour.g;
        p[2] = colour.b;
    }

    void Span(int y, double xa, double xb, Rgb colour) {
        if (y < cy0_ || y > cy1_) return;
        // Pixels whose centre lies in [xa, xb].
        int a = PixelIndex(std::ceil(xa - 0.5));
        int b = PixelIndex(std::floor(xb - 0.5));
        a = std::max(a, cx0_);
        b = std::min(b, cx1_);
        for (int x = a; x <= b; ++x) Set(x, y, colour);
    }

    // A convex polygon (canvas coordinates) filled by pixel centres.
    void FillConvex(const double* px, const double* py, int n, Rgb colour) {
        double ymin = py[0], ymax = py[0];
        for (int i = 1; i < n; ++i) {
            ymin = std::min(ymin, py[i]);
            ymax = std::max(ymax, py[i]);
        }
        const int r0 = std::max(0, PixelIndex(std::ceil(ymin - 0.5)));
        const int r1 = std::min(c_.height - 1, PixelIndex(std::floor(ymax - 0.5)));
        for (int r = r0; r <= r1; ++r) {
            const double yc = r + 0.5;
            double lo = 1e300, hi = -1e300;
            for (int i = 0; i < n; ++i) {
                const int j = (i + 1) % n;
                const double ya = py[i], yb = py[j];
                if ((yc < std::min(ya, yb)) || (yc > std::max(ya, yb))) continue;
                double x;
                if (ya == yb) {
                    lo = std::min({lo, px[i], px[j]});
                    hi = std::max({hi, px[i], px[j]});
                    continue;
                }
                x = px[i] + (yc - ya) * (px[j] - px[i]) / (yb - ya);
                lo = std::min(lo, x);
                hi = std::max(hi, x);
            }
            if (lo <= hi) Span(r, lo, hi, colour);
        }
    }

    void Disc(double cx, double cy, double radius, Rgb colour) {
        const int r0 = std::max(0, PixelIndex(std::ceil(cy - radius - 0.5)));
        const int r1 = std::min(c_.height - 1, PixelIndex(std::floor(cy + radius - 0.5)));
        for (int r = r0; r <= r1; ++r) {
            const double dy = r + 0.5 - cy;
            const double h = radius * radius - dy * dy;
            if (h < 0) continue;
            const double w = std::sqrt(h);
            Span(r, cx - w, cx + w, colour);
        }
    }

    // A stroke from (ax, ay) to (bx, by) in canvas pixels with round ends.
    void Stroke(double ax, double ay, double bx, double by, double radius, Rgb colour) {
        Disc(ax, ay, radius, colour);
        Disc(bx, by, radius, colour);
        const double dx = bx - ax, dy = by - ay;
        const double len = std::hypot(dx, dy);
        if (len == 0) return;
        const double nx = -dy / len * radius, ny = dx / len * radius;
        const double px[4] = {ax + nx, bx + nx, bx - nx, ax - nx};
        const double py[4] = {ay + ny, by + ny, by - ny, ay - ny};
        FillConvex(px, py, 4, colour);
    }

    void DrawSegment(const Job& job, const Segment& s) {
        const double ax = Px(s.x0), ay = Py(s.y0), bx = Px(s.x1), by = Py(s.y1);
        const double radius = std::max(0.5, s.width * c_.scale / 2);
        if (s.dash < 0 || static_cast<size_t>(s.dash) >= job.dashes.size()) {
            Stroke(ax, ay, bx, by, radius, s.colour);
            return;
        }
        const DashPattern& pattern = job.dashes[static_cast<size_t>(s.dash)];
        double patternLength = 0;
        for (double l : pattern.lengths) patternLength += l;
        const double len = std::hypot(s.x1 - s.x0, s.y1 - s.y0);
        if (patternLength <= 0 || len == 0) {
            Stroke(ax, ay, bx, by, radius, s.colour);
            return;
        }
        double stretch = 1, t = -s.phase;
        if (pattern.adaptive) {
            const double count = std::max(1.0, std::round(len / patternLength));
            stretch = len / (count * patternLength);
            t = 0;
        }
        // A pattern whose period on the canvas is within the pen's width or
        // two pixels shows no gap at this scale (the dashes' round ends
        // close them): the segment is drawn solid.
        if (patternLength * stretch * c_.scale <= std::max(2.0, 2 * radius)) {
            Stroke(ax, ay, bx, by, radius, s.colour);
            return;
        }
        // Walk the pattern along the segment; even entries are dashes, each
        // drawn when it comes within its pen's radius of the canvas.
        const double ux = (bx - ax) / len, uy = (by - ay) / len;
        auto onCanvas = [&](double xa, double ya, double xb, double yb) {
            return std::max(xa, xb) >= -radius && std::min(xa, xb) <= c_.width + radius &&
                   std::max(ya, yb) >= -radius && std::min(ya, yb) <= c_.height + radius;
        };
        size_t i = 0;
        int guard = 0;
        while (t < len && guard++ < 1000000) {
            const double piece = pattern.lengths[i] * stretch;
            if (i % 2 == 0) {
                const double a = std::max(t, 0.0), b = std::min(t + piece, len);
                if (b >= a && t + piece >= 0 && onCanvas(ax + ux * a, ay + uy * a, ax + ux * b, ay + uy * b))
                    Stroke(ax + ux * a, ay + uy * a, ax + ux * b, ay + uy * b, radius, s.colour);
            }
            t += piece;
            i = (i + 1) % pattern.lengths.size();
        }
    }

    void DrawPolygon(const Job& job, const Polygon& poly) {
        const size_t points = poly.xy.size() / 2;
        if (points < 3) return;
        struct Edge {
            double xa, ya, xb, yb;
        };
        std::vector<Edge> edges;
        std::vector<size_t> starts = poly.starts;
        if (starts.empty()) starts.push_back(0);
        double ymin = 1e300, ymax = -1e300;
        for (size_t s = 0; s < starts.size(); ++s) {
            const size_t a = starts[s];
            const size_t b = s + 1 < starts.size() ? starts[s + 1] : points;
            for (size_t i = a; i < b; ++i) {
                const size_t j = i + 1 < b ? i + 1 : a;
                Edge e{Px(poly.xy[2 * i]), Py(poly.xy[2 * i + 1]), Px(poly.xy[2 * j]), Py(poly.xy[2 * j + 1])};
                ymin = std::min(ymin, e.ya);
                ymax = std::max(ymax, e.ya);
                if (e.ya != e.yb) edges.push_back(e);
            }
        }
        const FillPattern* pattern = nullptr;
        if (poly.pattern >= 0 && static_cast<size_t>(poly.pattern) < job.patterns.size())
            pattern = &job.patterns[static_cast<size_t>(poly.pattern)];
        Rgb flat = poly.colour;
        const bool tile = pattern != nullptr && poly.patternUnit * c_.scale >= 1.0;
        if (pattern != nullptr && !tile) {
            int set = 0;
            for (uint16_t row : pattern->rows) set += __builtin_popcount(row);
            const uint8_t g = static_cast<uint8_t>(std::lround(255.0 * (256 - set) / 256.0));
            flat = {g, g, g};
        }
        const int r0 = std::max(0, PixelIndex(std::ceil(ymin - 0.5)));
        const int r1 = std::min(c_.height - 1, PixelIndex(std::floor(ymax - 0.5)));
        std::vector<double> xs;
        for (int r = r0; r <= r1; ++r) {
            const double yc = r + 0.5;
            xs.clear();
            for (const Edge& e : edges) {
                const bool down = e.ya <= yc && e.yb > yc;
                const bool up = e.yb <= yc && e.ya > yc;
                if (down || up) xs.push_back(e.xa + (yc - e.ya) * (e.xb - e.xa) / (e.yb - e.ya));
            }
            std::sort(xs.begin(), xs.end());
            for (size_t k = 0; k + 1 < xs.size(); k += 2) {
                if (!tile) {
                    Span(r, xs[k], xs[k + 1], flat);
                    continue;
                }
                if (r < cy0_ || r > cy1_) continue;
                int a = std::max(cx0_, PixelIndex(std::ceil(xs[k] - 0.5)));
                int b = std::min(cx1_, PixelIndex(std::floor(xs[k + 1] - 0.5)));
                const double y = c_.topY - yc / c_.scale;
                const int row = PixelIndex(std::floor(y / poly.patternUnit)) & 15;
                for (int x = a; x <= b; ++x) {
                    const double px = c_.originX + (x + 0.5) / c_.scale;
                    const int col = PixelIndex(std::floor(px / poly.patternUnit)) & 15;
                    if ((pattern->rows[row] >> (15 - col)) & 1) Set(x, r, Rgb{0, 0, 0});
                }
            }
        }
    }

    // ---- Raster blocks ----------------------------------------------------
    // The two raster axes are the plotter's axes; the along axis maps to the
    // canvas's y when lines run along the plotter's y.
    struct RasterAxes {
        bool alongIsY;
        double sAlong, sAdvance, alongBase, advanceBase;
        int alongLimit, advanceLimit;
    };

    RasterAxes Axes(const RasterBlock& block) const {
        RasterAxes r;
        r.alongIsY = block.alongX == 0;
        r.sAlong = r.alongIsY ? block.alongY : block.alongX;
        r.sAdvance = r.alongIsY ? block.advanceX : block.advanceY;
        r.alongBase = r.alongIsY ? block.oy : block.ox;
        r.advanceBase = r.alongIsY ? block.ox : block.oy;
        r.alongLimit = r.alongIsY ? c_.height : c_.width;
        r.advanceLimit = r.alongIsY ? c_.width : c_.height;
        return r;
    }
    double AlongCanvas(const RasterAxes& r, double v) const { return r.alongIsY ? Py(v) : Px(v); }
    double AdvanceCanvas(const RasterAxes& r, double v) const { return r.alongIsY ? Px(v) : Py(v); }

    static bool Drawable(const RasterBlock& block) {
        return block.width > 0 && block.lines > 0 && !block.bits.empty();
    }

    // True when the block's pixels are smaller than the canvas's: they are
    // then averaged, else each canvas pixel samples the block.
    bool Averaged(const RasterBlock& block) const {
        const double along = std::hypot(block.alongX, block.alongY), advance = std::hypot(block.advanceX, block.advanceY);
        return std::min(along, advance) * c_.scale < 1.0;
    }

    // The canvas rectangle [x0, x1) x [y0, y1) a block covers, clipped.
    void CanvasBox(const RasterBlock& block, int& x0, int& y0, int& x1, int& y1) const {
        const double ex = block.ox + block.alongX * block.width + block.advanceX * block.lines;
        const double ey = block.oy + block.alongY * block.width + block.advanceY * block.lines;
        const double ax = Px(block.ox), bx = Px(ex), ay = Py(block.oy), by = Py(ey);
        x0 = std::max(0, PixelIndex(std::floor(std::min(ax, bx))));
        x1 = std::min(c_.width, PixelIndex(std::ceil(std::max(ax, bx))));
        y0 = std::max(0, PixelIndex(std::floor(std::min(ay, by))));
        y1 = std::min(c_.height, PixelIndex(std::ceil(std::max(ay, by))));
    }

    // Ink and area of raster pixels gathered per canvas pixel, for a run of
    // blocks (the bands of one image) so that their seams add up.
    struct Gather {
        int x0 = 0, y0 = 0, w = 0, h = 0;
        std::vector<float> black, area;
    };

    void GatherBlock(const RasterBlock& block, Gather& g) const {
        const RasterAxes r = Axes(block);
        const size_t bpl = static_cast<size_t>(block.width + 7) / 8;
        std::vector<int> alongCell(static_cast<size_t>(block.width));
        for (int c = 0; c < block.width; ++c)
            alongCell[static_cast<size_t>(c)] = PixelIndex(std::floor(AlongCanvas(r, r.alongBase + r.sAlong * (c + 0.5))));
        std::vector<int> advanceCell(static_cast<size_t>(block.lines));
        for (int l = 0; l < block.lines; ++l)
            advanceCell[static_cast<size_t>(l)] = PixelIndex(std::floor(AdvanceCanvas(r, r.advanceBase + r.sAdvance * (l + 0.5))));
        const float pixelArea = static_cast<float>(std::fabs(r.sAlong * r.sAdvance) * c_.scale * c_.scale);
        // Canvas index of (along cell, advance cell), or -1 outside the gather.
        auto index = [&](int along, int advance) -> long {
            const int x = (r.alongIsY ? advance : along) - g.x0;
            const int y = (r.alongIsY ? along : advance) - g.y0;
            if (x < 0 || y < 0 || x >= g.w || y >= g.h) return -1;
            return static_cast<long>(y) * g.w + x;
        };
        // Area: every raster pixel, counted by runs of equal cells.
        for (int l = 0; l < block.lines;) {
            int l1 = l;
            while (l1 < block.lines && advanceCell[static_cast<size_t>(l1)] == advanceCell[static_cast<size_t>(l)]) ++l1;
            for (int c = 0; c < block.width;) {
                int c1 = c;
                while (c1 < block.width && alongCell[static_cast<size_t>(c1)] == alongCell[static_cast<size_t>(c)]) ++c1;
                const long i = index(alongCell[static_cast<size_t>(c)], advanceCell[static_cast<size_t>(l)]);
                if (i >= 0) g.area[static_cast<size_t>(i)] += pixelArea * static_cast<float>((l1 - l) * (c1 - c));
                c = c1;
            }
            l = l1;
        }
        // Ink: the set bits only.
        for (int l = 0; l < block.lines; ++l) {
            const uint8_t* line = block.bits.data() + bpl * static_cast<size_t>(l);
            const int adv = advanceCell[static_cast<size_t>(l)];
            for (size_t byte = 0; byte < bpl; ++byte) {
                unsigned v = line[byte];
                if (v == 0) continue;
                const int c0 = static_cast<int>(byte * 8);
                while (v != 0) {
                    const int bit = __builtin_clz(v) - 24;
                    v &= ~(0x80u >> bit);
                    const int c = c0 + bit;
                    if (c >= block.width) continue;
                    const long i = index(alongCell[static_cast<size_t>(c)], adv);
                    if (i >= 0) g.black[static_cast<size_t>(i)] += pixelArea;
                }
            }
        }
    }

    // Paints what was gathered: each canvas pixel gets the ink share of the
    // raster pixels over it, over the part of it they cover.
    void Resolve(const Gather& g, bool transparent) {
        for (int y = 0; y < g.h; ++y)
            for (int x = 0; x < g.w; ++x) {
                const size_t i = static_cast<size_t>(y) * static_cast<size_t>(g.w) + static_cast<size_t>(x);
                const float area = g.area[i];
                if (area <= 0) continue;
                const double share = std::min(1.0f, area);
                const double coverage = std::min(1.0f, g.black[i] / area);
                uint8_t* p = &c_.rgb[(static_cast<size_t>(y + g.y0) * static_cast<size_t>(c_.width) + static_cast<size_t>(x + g.x0)) * 3];
                for (int k = 0; k < 3; ++k) {
                    const double v = transparent ? p[k] * (1.0 - coverage * share)
                                                 : p[k] * (1.0 - share) + 255.0 * (1.0 - coverage) * share;
                    p[k] = static_cast<uint8_t>(std::clamp(v + 0.5, 0.0, 255.0));
                }
            }
    }

    // Draws the raster marks from `first` on that can be gathered together
    // (averaged blocks of one transparency, with no other mark between);
    // returns the index of the last one drawn.
    size_t DrawRasterRun(const Job& job, size_t first) {
        const RasterBlock& head = job.rasters[job.marks[first].index];
        if (!Drawable(head)) return first;
        if (!Averaged(head)) {
            SampleBlock(head);
            return first;
        }
        size_t last = first;
        int x0, y0, x1, y1;
        CanvasBox(head, x0, y0, x1, y1);
        while (last + 1 < job.marks.size() && job.marks[last + 1].kind == Mark::RasterMark) {
            const RasterBlock& next = job.rasters[job.marks[last + 1].index];
            if (!Drawable(next) || !Averaged(next) || next.transparent != head.transparent) break;
            int a0, b0, a1, b1;
            CanvasBox(next, a0, b0, a1, b1);
            x0 = std::min(x0, a0);
            y0 = std::min(y0, b0);
            x1 = std::max(x1, a1);
            y1 = std::max(y1, b1);
            ++last;
        }
        if (static_cast<long>(std::max(0, x1 - x0)) * std::max(0, y1 - y0) > kMaxGatherPixels) {
            for (size_t i = first; i <= last; ++i) {
                const RasterBlock& block = job.rasters[job.marks[i].index];
                int a0, b0, a1, b1;
                CanvasBox(block, a0, b0, a1, b1);
                GatherAndResolve(job, i, i, block.transparent, a0, b0, a1, b1);
            }
            return last;
        }
        GatherAndResolve(job, first, last, head.transparent, x0, y0, x1, y1);
        return last;
    }

    // Gathers the raster marks first..last into the canvas rectangle
    // [x0, x1) x [y0, y1) and paints them.
    void GatherAndResolve(const Job& job, size_t first, size_t last, bool transparent, int x0, int y0, int x1, int y1) {
        Gather g;
        g.x0 = x0;
        g.y0 = y0;
        g.w = std::max(0, x1 - x0);
        g.h = std::max(0, y1 - y0);
        if (g.w == 0 || g.h == 0) return;
        g.black.assign(static_cast<size_t>(g.w) * static_cast<size_t>(g.h), 0.0f);
        g.area.assign(g.black.size(), 0.0f);
        for (size_t i = first; i <= last; ++i) GatherBlock(job.rasters[job.marks[i].index], g);
        Resolve(g, transparent);
    }

    // Raster pixels at least as large as canvas pixels: each canvas pixel
    // takes the raster pixel under its centre.
    void SampleBlock(const RasterBlock& block) {
        const RasterAxes r = Axes(block);
        const size_t bpl = static_cast<size_t>(block.width + 7) / 8;
        const double a0 = AlongCanvas(r, r.alongBase), a1 = AlongCanvas(r, r.alongBase + r.sAlong * block.width);
        const double b0 = AdvanceCanvas(r, r.advanceBase), b1 = AdvanceCanvas(r, r.advanceBase + r.sAdvance * block.lines);
        const int ia0 = std::max(0, PixelIndex(std::floor(std::min(a0, a1))));
        const int ia1 = std::min(r.alongLimit, PixelIndex(std::ceil(std::max(a0, a1))));
        const int ib0 = std::max(0, PixelIndex(std::floor(std::min(b0, b1))));
        const int ib1 = std::min(r.advanceLimit, PixelIndex(std::ceil(std::max(b0, b1))));
        const double dAlong = AlongCanvas(r, r.alongBase + r.sAlong) - a0;
        const double dAdvance = AdvanceCanvas(r, r.advanceBase + r.sAdvance) - b0;
        for (int b = ib0; b < ib1; ++b) {
            const long l = static_cast<long>(std::floor((b + 0.5 - b0) / dAdvance));
            if (l < 0 || l >= block.lines) continue;
            const uint8_t* line = block.bits.data() + bpl * static_cast<size_t>(l);
            for (int a = ia0; a < ia1; ++a) {
                const long c = static_cast<long>(std::floor((a + 0.5 - a0) / dAlong));
                if (c < 0 || c >= block.width) continue;
                const bool black = (line[c >> 3] >> (7 - (c & 7))) & 1;
                if (!black && block.transparent) continue;
                const int x = r.alongIsY ? b : a;
                const int y = r.alongIsY ? a : b;
                Set(x, y, black ? Rgb{0, 0, 0} : Rgb{255, 255, 255});
            }
        }
    }

    void Outline(double x0, double y0, double x1, double y1, Rgb colour) {
        const double ax = Px(x0), ay = Py(y0), bx = Px(x1), by = Py(y1);
        Stroke(ax, ay, bx, ay, 0.5, colour);
        Stroke(bx, ay, bx, by, 0.5, colour);
        Stroke(bx, by, ax, by, 0.5, colour);
        Stroke(ax, by, ax, ay, 0.5, colour);
    }

private:
    Canvas& c_;
    int cx0_ = 0, cy0_ = 0, cx1_ = -1, cy1_ = -1;  // the clip, inclusive canvas pixels
};

}  // namespace

bool RenderJob(const Job& job, const RenderOptions& options, Canvas& canvas, std::string& error) {
    double x0, y0, x1, y1;
    PreviewFrame(job, x0, y0, x1, y1);
    const double extentX = x1 - x0, extentY = y1 - y0;
    double scale;
    if (options.dpi > 0) scale = options.dpi / job.unitsPerInch;
    else scale = (options.maxSide > 0 ? options.maxSide : 2000) / std::max(extentX, extentY);
    const double w = std::ceil(extentX * scale - 1e-9), h = std::ceil(extentY * scale - 1e-9);
    if (w < 1 || h < 1) {
        error = "the picture would be empty";
        return false;
    }
    if (w * h > kMaxCanvasPixels) {
        error = "the picture would be " + std::to_string(static_cast<long long>(w)) + " x " +
                std::to_string(static_cast<long long>(h)) + " pixels; choose a lower --dpi or --max-side";
        return false;
    }
    canvas.width = static_cast<int>(w);
    canvas.height = static_cast<int>(h);
    canvas.originX = x0;
    canvas.topY = y1;
    canvas.scale = scale;
    try {
        canvas.rgb.assign(static_cast<size_t>(canvas.width) * static_cast<size_t>(canvas.height) * 3, 255);
    } catch (const std::bad_alloc&) {
        error = "no memory for a picture of " + std::to_string(canvas.width) + " x " + std::to_string(canvas.height) +
                " pixels; choose a lower --dpi or --max-side";
        return false;
    }

    try {
        Painter painter(canvas);
        const size_t total = job.marks.size();
        for (size_t i = 0; i < total; ++i) {
            const Mark& m = job.marks[i];
            switch (m.kind) {
                case Mark::SegmentMark:
                    painter.ClipTo(job.segments[m.index].clip);
                    painter.DrawSegment(job, job.segments[m.index]);
                    break;
                case Mark::PolygonMark:
                    painter.ClipTo(job.polygons[m.index].clip);
                    painter.DrawPolygon(job, job.polygons[m.index]);
                    break;
                case Mark::RasterMark: i = painter.DrawRasterRun(job, i); break;
            }
            if (options.progress && (i % 256 == 0 || job.marks[i].kind == Mark::RasterMark)) options.progress(i + 1, total);
        }
        if (options.progress) options.progress(total, total);
        painter.ClipTo(Clip());
        if (options.outlineWindow && job.hasWindow)
            painter.Outline(job.windowX0, job.windowY0, job.windowX1, job.windowY1, Rgb{110, 170, 255});
    } catch (const std::bad_alloc&) {
        error = "no memory to draw the raster at this resolution; choose a lower --dpi or --max-side";
        return false;
    }
    return true;
}

}  // namespace wfview
