// HP-GL/2 jobs read back by an independent interpreter, hp2xx: the driver's
// PE data must parse without error and give back the segments the host
// drew, in device units.
//
// hp2xx re-emits what it read as plain HP-GL ("-m hpgl") with absolute PU/PD
// coordinates moved by the lower left corner of the drawing's coordinate
// range, which it reports on its diagnostic output (-N: the range of the
// data, not of the page). It ignores PC, MT, XF, RF and TR; -n keeps it from
// hatching filled polygons, whose outlines it still draws.

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <tuple>
#include <vector>

#include "tests/linux/command_files.h"
#include "base/driver_core.h"
#include "plot/job.h"
#include "plot/plot_geometry.h"
#include "settings/driver_settings.h"
#include "tests/driver_fixture.h"
#include "tests/settings_edit.h"

namespace {

struct Segment {
    int32_t x0, y0, x1, y1;
    bool operator<(const Segment& o) const {
        return std::tie(x0, y0, x1, y1) < std::tie(o.x0, o.y0, o.x1, o.y1);
    }
    bool operator==(const Segment& o) const {
        return x0 == o.x0 && y0 == o.y0 && x1 == o.x1 && y1 == o.y1;
    }
};

// A segment without direction, for comparing drawings.
Segment Undirected(Segment s) {
    if (std::tie(s.x1, s.y1) < std::tie(s.x0, s.y0)) return {s.x1, s.y1, s.x0, s.y0};
    return s;
}

struct Hp2xxResult {
    int exitCode = -1;
    std::string diagnostics;   // what hp2xx printed about the file
    std::vector<Segment> segments;  // drawn segments, hp2xx's coordinates moved back
    bool haveRange = false;
    double rangeX0 = 0, rangeY0 = 0, rangeX1 = 0, rangeY1 = 0;
};

// Runs hp2xx on a job and reads its plain HP-GL back into segments.
Hp2xxResult RunHp2xx(const std::vector<uint8_t>& job, const std::string& name) {
    Hp2xxResult r;
    const std::string dir = testing::TempDir();
    const std::string in = dir + "wf_" + name + ".prn";
    const std::string out = dir + "wf_" + name + ".hpgl";
    const std::string log = dir + "wf_" + name + ".log";
    {
        std::ofstream f(in, std::ios::binary);
        f.write(reinterpret_cast<const char*>(job.data()), static_cast<std::streamsize>(job.size()));
    }
    std::remove(out.c_str());
    const std::string command = "hp2xx -t -n -N -m hpgl -f '" + out + "' '" + in + "' > '" + log + "' 2>&1 < /dev/null";
    const int status = std::system(command.c_str());
    r.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    r.diagnostics = ReadText(log);

    const size_t at = r.diagnostics.find("Coordinate range: ");
    if (at != std::string::npos &&
        std::sscanf(r.diagnostics.c_str() + at, "Coordinate range: (%lf, %lf) ... (%lf, %lf)", &r.rangeX0, &r.rangeY0,
                    &r.rangeX1, &r.rangeY1) == 4) {
        r.haveRange = true;
    }

    // PU x,y moves; PD x,y draws from the last point.
    const std::string hpgl = ReadText(out);
    double px = 0, py = 0;
    for (size_t i = 0; i + 2 < hpgl.size(); ++i) {
        if (hpgl[i] != 'P' || (hpgl[i + 1] != 'U' && hpgl[i + 1] != 'D')) continue;
        double x = 0, y = 0;
        int used = 0;
        if (std::sscanf(hpgl.c_str() + i + 2, "%lf,%lf;%n", &x, &y, &used) != 2 || used == 0) continue;
        x += r.rangeX0;
        y += r.rangeY0;
        if (hpgl[i + 1] == 'D') {
            r.segments.push_back({static_cast<int32_t>(std::lround(px)), static_cast<int32_t>(std::lround(py)),
                                  static_cast<int32_t>(std::lround(x)), static_cast<int32_t>(std::lround(y))});
        }
        px = x;
        py = y;
        i += 1 + static_cast<size_t>(used);
    }
    return r;
}

bool Hp2xxAvailable() { return std::system("command -v hp2xx > /dev/null 2>&1") == 0; }

// The host's side of a plot, with the segments it expects on the sheet (in
// device units: host steps times the job's scale).
class Hp2xxTest : public DriverTest {
protected:
    void SetUp() override {
        DriverTest::SetUp();
        if (!Hp2xxAvailable()) GTEST_SKIP() << "hp2xx is not installed";
        ASSERT_FALSE(HostConfigure(host, true).empty());
    }
    void Begin() {
        auto rec = MakePlotCommand(30);
        ASSERT_EQ(Plot(rec), 0);
        scale = gGeometry.coordScale;
        margin = gJobExtents.marginUnits;
    }
    void End() {
        auto rec = MakePlotCommand(2);
        Plot(rec);
    }
    // Device units on the sheet: the user origin lies a margin in.
    int32_t Device(int v) const { return static_cast<int32_t>(v * scale) + margin; }
    void Move(int x, int y) {
        auto rec = MakePlotCommand(3);
        PutU16(rec.data(), 4, static_cast<uint16_t>(x));
        PutU16(rec.data(), 6, static_cast<uint16_t>(y));
        ASSERT_EQ(Plot(rec), 3);
        penX = x;
        penY = y;
    }
    void Draw(int x, int y) {
        auto rec = MakePlotCommand(4);
        PutU16(rec.data(), 4, static_cast<uint16_t>(x));
        PutU16(rec.data(), 6, static_cast<uint16_t>(y));
        ASSERT_EQ(Plot(rec), 4);
        if (x != penX || y != penY) expected.push_back({Device(penX), Device(penY), Device(x), Device(y)});
        penX = x;
        penY = y;
    }
    void Command(int code, int word4 = 0) {
        auto rec = MakePlotCommand(code);
        PutI16(rec.data(), 4, word4);
        Plot(rec);
    }
    void Width(double inches) {
        auto rec = MakePlotCommand(41);
        PutF64(rec.data(), 4, inches);
        ASSERT_EQ(Plot(rec), 0);
    }
    void Polygon(int pen, const std::vector<uint16_t>& xy) {
        auto rec = MakePlotCommand(33);
        PutI16(rec.data(), 6, pen);
        PutI16(rec.data(), 10, static_cast<int>(xy.size() / 2));
        for (size_t i = 0; i < xy.size(); ++i) PutU16(rec.data(), 12 + 2 * static_cast<int>(i), xy[i]);
        ASSERT_EQ(Plot(rec), 0);
        const size_t n = xy.size() / 2;
        for (size_t i = 0; i < n; ++i) {
            const size_t j = (i + 1) % n;
            expected.push_back({Device(xy[2 * i]), Device(xy[2 * i + 1]), Device(xy[2 * j]), Device(xy[2 * j + 1])});
        }
        penX = xy[0];
        penY = xy[1];
    }

    // A drawing with every vector command: short and long segments in all
    // directions, lifts inside a polyline, pen, line type and width changes
    // that close it, and filled polygons between lines. Host coordinates are
    // divided by `div` to keep the drawing inside a smaller plot area.
    void Drawing(int div = 1) {
        auto Move = [&](int x, int y) { this->Move(x / div, y / div); };
        auto Draw = [&](int x, int y) { this->Draw(x / div, y / div); };
        auto Polygon = [&](int pen, std::vector<uint16_t> xy) {
            for (auto& v : xy) v = static_cast<uint16_t>(v / div);
            this->Polygon(pen, xy);
        };
        Move(1000, 1000);
        Draw(1010, 1000);
        Draw(1010, 990);
        Draw(990, 1025);
        Draw(30000, 1025);
        Draw(30000, 30000);
        Draw(1, 30000);
        Command(8);  // pen up inside the polyline
        Draw(500, 500);
        Draw(600, 500);
        Command(5, 3);
        Move(2000, 2000);
        Draw(2000, 2001);
        Draw(2000, 2001);  // a repeat: no segment
        Command(7, 0);
        Draw(2500, 2100);
        Width(0.02);
        Move(5000, 5000);
        Draw(5100, 5100);
        Polygon(4, {6000, 6000, 6500, 6000, 6500, 6400, 6000, 6400});
        Move(7000, 7000);  // reselects the pen, reopens the polyline
        Draw(7100, 7000);
        Draw(7100, 12000);
        Polygon(2, {8000, 8000, 8300, 8100});
        Draw(8400, 8400);  // a draw straight after a polygon opens a polyline
        Move(9000, 9000);  // the reselect closes it
        Draw(9000, 9500);
        // Near the far corner of the drawing window.
        const int cornerX = static_cast<int>(gJobExtents.plotExtentX / scale);
        const int cornerY = static_cast<int>(gJobExtents.plotExtentY / scale);
        this->Move(cornerX - 768, cornerY - 576);
        this->Draw(cornerX - 68, cornerY - 76);
    }

    std::vector<Segment> expected;
    int penX = 0, penY = 0;
    double scale = 1;
    int32_t margin = 0;
};

void ExpectSameDrawing(const Hp2xxResult& r, const std::vector<Segment>& expected) {
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(r.diagnostics.find("error in PE data"), std::string::npos) << r.diagnostics;
    EXPECT_EQ(r.diagnostics.find("rror"), std::string::npos) << r.diagnostics;
    std::multiset<Segment> want, got;
    for (const auto& s : expected) want.insert(Undirected(s));
    for (const auto& s : r.segments) {
        if (s.x0 == s.x1 && s.y0 == s.y1) continue;  // zero moves drawn as dots
        got.insert(Undirected(s));
    }
    EXPECT_EQ(got.size(), want.size());
    for (const auto& s : want) {
        EXPECT_EQ(got.count(s), want.count(s)) << "segment " << s.x0 << "," << s.y0 << " - " << s.x1 << "," << s.y1;
    }
    for (const auto& s : got) {
        EXPECT_EQ(want.count(s), got.count(s)) << "unexpected " << s.x0 << "," << s.y0 << " - " << s.x1 << "," << s.y1;
    }
    // The reported range is the drawing's bounding box.
    ASSERT_TRUE(r.haveRange) << r.diagnostics;
    int32_t x0 = INT32_MAX, y0 = INT32_MAX, x1 = INT32_MIN, y1 = INT32_MIN;
    for (const auto& s : expected) {
        x0 = std::min({x0, s.x0, s.x1});
        y0 = std::min({y0, s.y0, s.y1});
        x1 = std::max({x1, s.x0, s.x1});
        y1 = std::max({y1, s.y0, s.y1});
    }
    EXPECT_EQ(r.rangeX0, x0);
    EXPECT_EQ(r.rangeY0, y0);
    EXPECT_EQ(r.rangeX1, x1);
    EXPECT_EQ(r.rangeY1, y1);
}

TEST_F(Hp2xxTest, SevenBitJobReadsBackAsDrawn) {
    Begin();
    Drawing();
    End();
    ExpectSameDrawing(RunHp2xx(host.job, "pe7"), expected);
}

TEST_F(Hp2xxTest, EightBitJobReadsBackAsDrawn) {
    EditSettings([](DriverSettings& s) { s.deviceFlags |= DEV_PE_EIGHT_BIT; });
    Begin();
    Drawing();
    End();
    ExpectSameDrawing(RunHp2xx(host.job, "pe8"), expected);
}

TEST_F(Hp2xxTest, LargerStepsAndMarginsReadBackAsDrawn) {
    // A custom sheet of 3 m at 10 mm margins: step factor 2 (two device
    // units a host step), the origin moved in by the margin.
    EditSettings([](DriverSettings& s) {
        s.paperSize = 23;
        s.customLength = 3000;
        s.margin = 10;
    });
    ComputePlotGeometry();
    ASSERT_EQ(gGeometry.stepFactor, 2);
    Begin();
    EXPECT_EQ(margin, 398);
    Drawing(2);
    End();
    ExpectSameDrawing(RunHp2xx(host.job, "factor2"), expected);
}

}  // namespace
