// A job reaches the host whole, whatever the host sends: a job that lost
// bytes sends nothing more and its end answers -1; a job of which any byte
// reached the host ends with its epilogue; an image outside a job sends
// nothing; a settings reload inside a job does not change what the job's
// prologue announced; a stored record at the ends of its fields plots.
//
// Runs against the linked-in driver on Linux and against the real
// wfdrv_i.dll under Wine: only a host's means are used. Each scenario starts
// as a host does, with codes 50 and 49.

#include <gtest/gtest.h>

#include <climits>
#include <functional>
#include <string>
#include <vector>

#include "base/bytes.h"
#include "host/driver_binding.h"
#include "host/host_emulator.h"
#include "host/image_source.h"

namespace {

// Stored block offsets and bits, as the host's store holds them.
constexpr int STORE_PAPER_SIZE = 4;
constexpr int STORE_DEVICE_FLAGS = 28;
constexpr int STORE_JOB_FLAGS = 30;
constexpr uint16_t DEVICE_PE_EIGHT_BIT = 0x2000;
constexpr uint16_t JOB_NTRX_BIT = 0x0040;

const std::string RtlEpilogue = ";PUSP0;PG;\x1b%-12345X\r\n";
const std::string NtrxEnd = std::string("\x9b\x5e\x00\x02\x00\x00", 6);  // the final mode record

bool EndsWith(const std::string& s, const std::string& suffix) {
    return s.size() >= suffix.size() && s.compare(s.size() - suffix.size(), suffix.size(), suffix) == 0;
}

// Where two jobs part: empty when they are equal.
std::string WhereJobsDiffer(const std::string& a, const std::string& b) {
    if (a == b) return "";
    size_t at = 0;
    while (at < a.size() && at < b.size() && a[at] == b[at]) ++at;
    return "the jobs part at byte " + std::to_string(at) + " of " + std::to_string(a.size()) + " and " +
           std::to_string(b.size());
}

class WholeJob : public ::testing::Test {
protected:
    void SetUp() override {
        HostInit(host);
        PladiFn pladi = LoadDriverEntry(nullptr);
        ASSERT_NE(pladi, nullptr) << "the driver library could not be loaded";
        ASSERT_TRUE(HostLoadDriver(host, pladi));
    }
    void TearDown() override { ResetImageSourceState(); }

    int16_t Plot(int code, const std::function<void(uint8_t*)>& fill = nullptr) {
        last = MakePlotCommand(code);
        if (fill) fill(last.data());
        return CallPlot(host, last);
    }
    int16_t Request(int code, const std::function<void(uint8_t*)>& fill = nullptr) {
        last = MakeRequest(code);
        if (fill) fill(last.data());
        return CallRequest(host, last);
    }
    int16_t Point(int code, int x, int y) {
        return Plot(code, [&](uint8_t* r) {
            PutU16(r, 4, static_cast<uint16_t>(x));
            PutU16(r, 6, static_cast<uint16_t>(y));
        });
    }
    // Request 49 from a host whose check fails (byte 7 below 2: the error
    // latch is set) or passes.
    void RequestInitialise(bool accepted) {
        Request(49, [&](uint8_t* r) {
            PutI16(r, 4, 1);
            r[7] = accepted ? 2 : 1;
        });
    }

    // The host's opening with the stored block edited by `edit` (after the
    // driver's defaults), then the commands before plot command 30, as a plot
    // begins. host.job, messages and notifications are emptied.
    void OpenPlot(const std::function<void(uint8_t*)>& edit) {
        ASSERT_FALSE(HostConfigure(host, true).empty());
        uint8_t block[SETTINGS_SIZE];
        ASSERT_TRUE(HostStoreRead(host, block));
        if (edit) edit(block);
        ASSERT_TRUE(HostStoreWrite(host, block));
        auto init = MakeAcceptedInitialise(true);
        CallPlot(host, init);
        Plot(36, [](uint8_t* r) { PutI16(r, 4, 8); });
        ASSERT_EQ(Plot(29, [](uint8_t* r) { PutI16(r, 4, 3); }), 0);
        Plot(48, [](uint8_t* r) {
            PutF64(r, 9, 1e9);
            PutF64(r, 17, 1e9);
            PutF64(r, 41, 1016);
            PutF64(r, 49, 1016);
        });
        Clear();
    }
    void OpenPlotIn(bool ntrx) {
        OpenPlot([ntrx](uint8_t* b) {
            if (ntrx) PutU16(b, STORE_JOB_FLAGS, static_cast<uint16_t>(GetU16(b, STORE_JOB_FLAGS) | JOB_NTRX_BIT));
        });
    }
    void Clear() {
        host.job.clear();
        host.messages.clear();
        host.notifyCalls.clear();
        host.deviceStrings.clear();
    }
    std::string Job() const { return std::string(host.job.begin(), host.job.end()); }

    // A small bi-level image over host steps (x0, y0)-(x0 + 40, y0 + 30).
    PlacedImage SmallImage(int x0, int y0) {
        PlacedImage image;
        image.x0 = x0;
        image.y0 = y0;
        image.x1 = x0 + 40;
        image.y1 = y0 + 30;
        image.width = 4;
        image.height = 3;
        image.pixels = {1, 0, 1, 0, 0, 1, 0, 1, 1, 1, 1, 1};
        return image;
    }

    HostEmulator host;
    std::vector<uint8_t> last;
};

// ---- A job that lost bytes ------------------------------------------------------------

// While the latch is set, the job's held bytes (its prologue) are dropped;
// request 49 then clears the latch, but nothing more of that job reaches the
// host, every later draw answers -1 and so does its end. The next job is
// whole.
TEST_F(WholeJob, AJobThatLostBytesSendsNothingMoreAfterTheLatchIsCleared) {
    for (bool ntrx : {false, true}) {
        SCOPED_TRACE(ntrx ? "NTRX+MMR" : "RTL/GL2");
        OpenPlotIn(ntrx);
        ASSERT_EQ(Plot(30), 0);
        EXPECT_EQ(Point(3, 10487, 65535), 3);
        RequestInitialise(false);  // the latch is set
        EXPECT_EQ(Plot(41), -1) << "refused: the held bytes are dropped";
        EXPECT_EQ(Point(4, 14, 65412), -1);
        RequestInitialise(true);  // the latch is cleared
        EXPECT_EQ(Point(4, 3, 64599), -1) << "the job lost bytes: nothing more of it goes out";
        EXPECT_EQ(Point(4, 50, 64595), -1);
        EXPECT_EQ(Plot(2), -1) << "its end does not report success";
        EXPECT_EQ(Job(), "") << "nothing of the job reached the host";

        // The next job, begun after the end of the broken one, is whole.
        ASSERT_EQ(Plot(30), 0);
        EXPECT_EQ(Point(3, 100, 100), 3);
        EXPECT_EQ(Point(4, 2000, 900), 4);
        EXPECT_EQ(Plot(2), 2);
        const std::string job = Job();
        EXPECT_TRUE(ntrx ? EndsWith(job, NtrxEnd) : (job.rfind("\x1b%-12345X@PJL", 0) == 0 && EndsWith(job, RtlEpilogue)));
    }
}

// The same once part of the job reached the host (an image sends the held
// bytes first): after the loss, nothing more is written, not even after the
// latch is cleared, and no image of the job is drawn.
TEST_F(WholeJob, AJobThatLostBytesAfterAnImageSendsNothingMore) {
    for (bool ntrx : {false, true}) {
        SCOPED_TRACE(ntrx ? "NTRX+MMR" : "RTL/GL2");
        OpenPlotIn(ntrx);
        ASSERT_EQ(Plot(30), 0);
        EXPECT_EQ(Point(3, 100, 100), 3);
        ASSERT_TRUE(HostPlaceImage(host, SmallImage(400, 400)));
        EXPECT_EQ(Point(4, 2000, 900), 4);  // the image is drawn first
        const size_t sent = host.job.size();
        ASSERT_GT(sent, 0u);
        RequestInitialise(false);
        EXPECT_EQ(Point(4, 3000, 900), -1);
        RequestInitialise(true);
        ASSERT_TRUE(HostPlaceImage(host, SmallImage(800, 400)));
        EXPECT_EQ(Point(4, 3000, 1500), -1);
        EXPECT_EQ(Plot(2), -1);
        EXPECT_EQ(host.job.size(), sent) << "nothing after the loss";
        EXPECT_EQ(ImageSourceOutstandingReplies(), 0);
        ResetImageSourceState();
    }
}

// ---- A job of which bytes reached the host ------------------------------------------------

// A plot whose only image the host ends before its first line: the image's
// framing reached the host, so the job ends with its epilogue.
TEST_F(WholeJob, APlotWhoseOnlyImageYieldsNoLineEndsWithItsEpilogue) {
    for (bool ntrx : {false, true}) {
        SCOPED_TRACE(ntrx ? "NTRX+MMR" : "RTL/GL2");
        OpenPlotIn(ntrx);
        ASSERT_EQ(Plot(30), 0);
        PlacedImage image = SmallImage(400, 400);
        image.endAfterLines = 0;
        ASSERT_TRUE(HostPlaceImage(host, image));
        EXPECT_EQ(Plot(2), 2);
        const std::string job = Job();
        if (ntrx) {
            EXPECT_TRUE(EndsWith(job, NtrxEnd)) << job.size();
        } else {
            EXPECT_TRUE(EndsWith(job, "IW0,0,48768,36576;" + RtlEpilogue)) << job.substr(job.size() - 40);
        }
        EXPECT_TRUE(host.messages.empty());
        ResetImageSourceState();
    }
}

// ---- Images outside a job ------------------------------------------------------------------

// An image stored before plot command 30, after plot command 2, or after a
// plot command 49 that dropped the job, writes nothing: the host receives
// exactly what it receives without the image, the next command answers as
// it would, no line is asked for and nothing is shown.
TEST_F(WholeJob, AnImageOutsideAJobSendsNothing) {
    struct Case {
        const char* name;
        bool ntrx;
        int where;  // 0: before plot command 30, 1: after plot command 2, 2: after plot command 49 in a job
    };
    const Case cases[] = {
        {"RTL/GL2, before the job", false, 0},        {"RTL/GL2, after the job", false, 1},
        {"RTL/GL2, after 49 inside a job", false, 2}, {"NTRX+MMR, before the job", true, 0},
        {"NTRX+MMR, after the job", true, 1},         {"NTRX+MMR, after 49 inside a job", true, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto run = [&](bool image) {
            OpenPlotIn(c.ntrx);
            std::vector<int16_t> answers;
            if (c.where == 1) {
                answers.push_back(Plot(30));
                answers.push_back(Point(3, 100, 100));
                answers.push_back(Point(4, 2000, 900));
                answers.push_back(Plot(2));
            }
            if (c.where == 2) {
                answers.push_back(Plot(30));
                answers.push_back(Point(4, 2000, 900));
                auto init = MakeAcceptedInitialise(true);
                answers.push_back(CallPlot(host, init));
            }
            if (image) {
                EXPECT_TRUE(HostPlaceImage(host, SmallImage(400, 400)));
            }
            answers.push_back(Point(3, 500, 500));  // the image's turn to be drawn
            answers.push_back(Point(4, 900, 700));
            answers.push_back(Plot(8));
            EXPECT_EQ(ImageSourceOutstandingReplies(), 0);
            ResetImageSourceState();
            return std::make_pair(Job(), answers);
        };
        const auto without = run(false);
        const auto with = run(true);
        EXPECT_EQ(WhereJobsDiffer(with.first, without.first), "");
        EXPECT_EQ(with.second, without.second);
        EXPECT_TRUE(host.messages.empty());
    }
}

// ---- Settings reloaded inside a job ---------------------------------------------------------

// Request 21 inside a job (the defaults, or the stored record of another
// sheet or language) changes nothing of the job: it is written with the
// settings and geometry its prologue announced, byte for byte as without
// the request. The next job takes the new settings.
TEST_F(WholeJob, ASettingsReloadInsideAJobKeepsWhatItsPrologueAnnounced) {
    struct Case {
        const char* name;
        bool ntrx;
        bool eightBit;
        bool defaults;        // request 21 with word 6 = 1; else the stored record below
        int32_t storedPaper;  // the paper row stored for request 21 to read (0: unchanged)
    };
    const Case cases[] = {
        {"eight-bit PE, defaults", false, true, true, 0},
        {"seven-bit PE, another sheet", false, false, false, 5},
        {"NTRX+MMR, defaults", true, false, true, 0},
        {"NTRX+MMR, another sheet", true, false, false, 5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> jobs;
        std::vector<std::vector<int16_t>> results;
        const auto run = [&](bool reload) {
            OpenPlot([&c](uint8_t* b) {
                uint16_t flags = GetU16(b, STORE_JOB_FLAGS);
                if (c.ntrx) flags = static_cast<uint16_t>(flags | JOB_NTRX_BIT);
                PutU16(b, STORE_JOB_FLAGS, flags);
                if (c.eightBit) {
                    PutU16(b, STORE_DEVICE_FLAGS, static_cast<uint16_t>(GetU16(b, STORE_DEVICE_FLAGS) | DEVICE_PE_EIGHT_BIT));
                }
            });
            std::vector<int16_t> answers;
            answers.push_back(Plot(30));
            answers.push_back(Point(3, 100, 100));
            answers.push_back(Point(4, 2000, 900));
            if (reload) {
                if (c.storedPaper != 0) {
                    uint8_t block[SETTINGS_SIZE];
                    EXPECT_TRUE(HostStoreRead(host, block));
                    PutI32(block, STORE_PAPER_SIZE, c.storedPaper);
                    PutU16(block, STORE_JOB_FLAGS, static_cast<uint16_t>(GetU16(block, STORE_JOB_FLAGS) ^ JOB_NTRX_BIT));
                    EXPECT_TRUE(HostStoreWrite(host, block));
                }
                answers.push_back(Request(21, [&c](uint8_t* r) { PutI16(r, 6, c.defaults ? 1 : 0); }));
            }
            answers.push_back(Point(4, 3000, 1500));
            answers.push_back(Point(3, 10, 3000));
            answers.push_back(Point(4, 900, 3100));
            ASSERT_TRUE(HostPlaceImage(host, SmallImage(400, 400)));
            answers.push_back(Plot(5, [](uint8_t* r) { PutI16(r, 4, 3); }));
            answers.push_back(Point(4, 1900, 3100));
            answers.push_back(Plot(2));
            ResetImageSourceState();
            if (reload) answers.erase(answers.begin() + 3);
            jobs.push_back(Job());
            results.push_back(answers);
        };
        run(false);
        run(true);
        ASSERT_EQ(jobs.size(), 2u);
        EXPECT_EQ(WhereJobsDiffer(jobs[1], jobs[0]), "");
        EXPECT_EQ(results[1], results[0]);
        if (c.eightBit) {
            EXPECT_NE(jobs[0].find("PE<"), std::string::npos) << "the job is in eight-bit PE";
        }
    }
}

// ---- Stored records at the ends of their fields ----------------------------------------------

// A stored paper row of INT32_MIN (or beyond the table) adopted by plot
// command 29 and shown by plot command 46's dialog (answered Annulla): the
// dialog opens and closes, and the plot goes on.
TEST_F(WholeJob, AStoredPaperRowOutsideTheTablePlots) {
    for (int32_t paper : {INT32_MIN, -1, 0, 42, INT32_MAX}) {
        SCOPED_TRACE(paper);
        OpenPlot([paper](uint8_t* b) { PutI32(b, STORE_PAPER_SIZE, paper); });
        EXPECT_EQ(Plot(29, [](uint8_t* r) { PutI16(r, 4, 3); }), 0);
        EXPECT_EQ(Plot(46), 19);
        ASSERT_EQ(Plot(30), 0);
        EXPECT_EQ(Point(3, 100, 100), 3);
        EXPECT_EQ(Point(4, 2000, 900), 4);
        EXPECT_EQ(Plot(2), 2);
        EXPECT_TRUE(EndsWith(Job(), RtlEpilogue));
    }
}

}  // namespace
