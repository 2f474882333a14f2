// The emulator's nearest-pixel sampling: its integer tables against the
// floating-point rule it replaced, which is written out here as it was, so
// every pixel the emulator serves is shown to be the pixel it always served.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "base/bytes.h"
#include "host/host_emulator.h"
#include "host/image_source.h"

namespace {

// The former rule: the source index for position f (0..1) along n pixels.
int FormerIndex(double f, int n) {
    if (!(f >= 0.0)) f = 0.0;
    long long v = static_cast<long long>(std::floor(f * n));
    return static_cast<int>(std::min<long long>(std::max<long long>(v, 0), n - 1));
}

// Source and line sizes: equal, up and down by whole and awkward factors,
// primes, powers of two, the ties the floating-point rule rounds down
// (22 over 11 pixels, position 7: the centre 7.5 / 11 of 22 is exactly 15),
// and the sizes of real sheets (a 4000-pixel photo over 12000 device pixels).
struct SizeCase {
    int source;
    int line;
};
constexpr SizeCase SIZES[] = {
    {1, 1},       {1, 7},       {2, 1},       {3, 3},       {22, 11},     {22, 33},     {11, 22},
    {7, 1000},    {1000, 7},    {97, 101},    {101, 97},    {256, 4096},  {4096, 256},  {640, 480},
    {3000, 12000}, {4000, 12000}, {2592, 10016}, {12000, 9000}, {9000, 12000}, {1023, 1025}, {600, 1300},
    {5, 3},       {6, 4},       {100, 300},   {300, 100},   {17, 51},     {51, 17},     {4095, 12285},
};

TEST(ImageSampling, TablesMatchTheFormerRuleOverAwkwardSizes) {
    std::vector<int32_t> table;
    for (const SizeCase& c : SIZES) {
        for (bool reversed : {false, true}) {
            SampleTable(c.source, c.line, reversed, table);
            ASSERT_EQ(table.size(), static_cast<size_t>(c.line));
            int wrong = 0;
            for (int i = 0; i < c.line; ++i) {
                const double along = (i + 0.5) / c.line;
                const int former = FormerIndex(reversed ? 1.0 - along : along, c.source);
                if (table[i] != former && ++wrong <= 3)
                    ADD_FAILURE() << "source " << c.source << ", line " << c.line << (reversed ? " reversed" : "")
                                  << ", position " << i << ": " << table[i] << " instead of " << former;
            }
        }
    }
}

TEST(ImageSampling, EverySmallSizeMatchesTheFormerRule) {
    // Every pairing up to 100 x 250: the ties turn up at many of them.
    std::vector<int32_t> table;
    int wrong = 0;
    for (int source = 1; source <= 100; ++source) {
        for (int line = 1; line <= 250; ++line) {
            for (bool reversed : {false, true}) {
                SampleTable(source, line, reversed, table);
                for (int i = 0; i < line; ++i) {
                    const double along = (i + 0.5) / line;
                    const int former = FormerIndex(reversed ? 1.0 - along : along, source);
                    if (table[i] != former && ++wrong <= 3)
                        ADD_FAILURE() << "source " << source << ", line " << line
                                      << (reversed ? " reversed" : "") << ", position " << i;
                }
            }
        }
    }
}

TEST(ImageSampling, LinesAcrossTheImageMatchTheFormerRule) {
    // Rectangles in either orientation, lines of one or more steps, lines
    // outside the rectangle (clamped) and a rectangle of no height.
    struct Rect {
        int32_t from, to;  // y0, y1 (or x0, x1)
        int source;
    };
    const Rect rects[] = {{0, 100, 2}, {0, 20000, 9000}, {150, 31000, 777}, {5000, 100, 33},
                          {-300, 300, 22}, {7, 7, 5}, {0, 65535, 65535}, {1000, 1003, 4000}};
    for (const Rect& r : rects) {
        for (int32_t step : {1, 2, 3, 7}) {
            for (int32_t at = std::min(r.from, r.to) - 10; at <= std::max(r.from, r.to) + 10; at += step) {
                const int32_t lineFrom = at, lineTo = at + step;
                // Row lines: the image's top row lies towards y1.
                const double centre = (lineFrom + lineTo) / 2.0;
                const double acrossRows = r.to != r.from ? (r.to - centre) / static_cast<double>(r.to - r.from) : 0.0;
                const int rowFormer = FormerIndex(acrossRows, r.source);
                const int rowNow = SampleAcross(2LL * r.to - lineFrom - lineTo, 2LL * (r.to - r.from), r.source);
                // Column lines: from x0 towards x1.
                const double acrossColumns =
                    r.to != r.from ? (centre - r.from) / static_cast<double>(r.to - r.from) : 0.0;
                const int columnFormer = FormerIndex(acrossColumns, r.source);
                const int columnNow = SampleAcross(static_cast<long long>(lineFrom) + lineTo - 2LL * r.from,
                                                   2LL * (r.to - r.from), r.source);
                ASSERT_EQ(rowNow, rowFormer) << "rect " << r.from << ".." << r.to << " of " << r.source
                                             << ", row line " << lineFrom << ".." << lineTo;
                ASSERT_EQ(columnNow, columnFormer) << "rect " << r.from << ".." << r.to << " of " << r.source
                                                   << ", column line " << lineFrom << ".." << lineTo;
            }
        }
    }
}

// A request for one line: row lines (scan code 2) run along x, column
// lines (scan code 7) along y.
std::vector<uint8_t> LineRequest(int tag, bool rows, int n, int from, int to) {
    std::vector<uint8_t> rq(144, 0);
    PutI32(rq.data(), rows ? 8 : 12, n - 1);
    PutI32(rq.data(), rows ? 20 : 16, from);
    PutI32(rq.data(), rows ? 28 : 24, to);
    PutI32(rq.data(), 32, tag);
    PutI32(rq.data(), 40, rows ? 2 : 7);
    return rq;
}

TEST(ImageSampling, ServedLinesAreTheFormerPixels) {
    // A colour image whose every pixel is distinct, served as rows and as
    // columns of several lengths; each pixel is checked against the former
    // rule's choice of source pixel.
    ResetImageSourceState();
    HostEmulator host;
    HostInit(host);
    host.handlePlotCommand = [](uint8_t* rec) { PutI16(rec, 122, 1); };
    PlacedImage spec;
    spec.width = 22;
    spec.height = 13;
    spec.kind = ImageKindCode::Colour;
    for (int y = 0; y < spec.height; ++y)
        for (int x = 0; x < spec.width; ++x)
            spec.pixels.insert(spec.pixels.end(), {static_cast<uint8_t>(x), static_cast<uint8_t>(y), 9});
    spec.x0 = 100, spec.y0 = 200, spec.x1 = 1200, spec.y1 = 850;
    ASSERT_TRUE(HostPlaceImage(host, spec));
    struct Case {
        bool rows;
        int n;
        int from, to;  // the line's plot span across the image
    };
    const Case cases[] = {{true, 11, 200, 250}, {true, 11, 800, 850}, {true, 44, 500, 525}, {true, 7, 640, 641},
                          {false, 26, 100, 150}, {false, 13, 1150, 1200}, {false, 39, 650, 651}, {false, 5, 130, 131}};
    for (const Case& c : cases) {
        auto rq = LineRequest(1, c.rows, c.n, c.from, c.to);
        auto* reply = static_cast<uint8_t*>(ImageSourceGetRow(rq.data()));
        ASSERT_EQ(GetI32(reply, 4), 3 * c.n) << (c.rows ? "row" : "column") << " of " << c.n;
        const uint8_t* px = static_cast<const uint8_t*>(GetPtr(reply, 0));
        const double centre = (c.from + c.to) / 2.0;
        for (int i = 0; i < c.n; ++i) {
            const double along = (i + 0.5) / c.n;
            int sx, sy;
            if (c.rows) {
                sx = FormerIndex(along, spec.width);
                sy = FormerIndex((spec.y1 - centre) / (spec.y1 - spec.y0), spec.height);
            } else {
                sx = FormerIndex((centre - spec.x0) / (spec.x1 - spec.x0), spec.width);
                sy = FormerIndex(1.0 - along, spec.height);
            }
            EXPECT_EQ(px[3 * i], sx) << (c.rows ? "row" : "column") << " of " << c.n << " at " << c.from
                                     << ", pixel " << i;
            EXPECT_EQ(px[3 * i + 1], sy) << (c.rows ? "row" : "column") << " of " << c.n << " at " << c.from
                                         << ", pixel " << i;
        }
        ImageSourceReleaseRow(reply);
    }
    EXPECT_EQ(ImageSourceOutstandingReplies(), 0);
    EXPECT_TRUE(host.anomalies.empty());
    ResetImageSourceState();
}

}  // namespace
