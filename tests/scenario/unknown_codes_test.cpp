// Codes that name no plot command and no request, swept over the whole
// 16-bit word: each is sent inside a job between two draws, in RTL/GL2 and
// NTRX+MMR, with the error latch clear and set, and right after an image was
// stored. Each must leave its record as the host filled it and show no
// message, and the job must reach the host byte for byte as the same job
// without it (the draw after it included, with its answer).
//
// One job carries every code: each gap between two draws holds a request
// code and a plot code. Its bytes are folded into a digest as they arrive,
// so the long job needs no memory. When the digests differ, the gaps are
// halved until the code that changed the job is found and named.
//
// Runs against the linked-in driver on Linux and against the real
// wfdrv_i.dll under Wine: only a host's means are used.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <climits>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "base/bytes.h"
#include "host/driver_binding.h"
#include "host/host_emulator.h"
#include "host/image_source.h"

namespace {

constexpr int PlotCommandCodes[] = {2, 3, 4, 5, 7, 8, 9, 15, 29, 30, 31, 33, 36, 41, 43, 46, 47, 48, 49, 50, 52, 54};
constexpr int RequestCodes[] = {2, 11, 20, 21, 22, 23, 25, 40, 44, 47, 49, 50};

constexpr int SETTINGS_JOB_FLAGS = 30;  // offset of jobFlags in the stored block
constexpr uint16_t JOB_NTRX_BIT = 0x0040;
constexpr int PLOT_ABORT = 9;

template <size_t N>
std::vector<int> CodesOutside(const int (&commands)[N]) {
    std::vector<int> codes;
    for (int code = -32768; code <= 32767; ++code) {
        if (std::find(std::begin(commands), std::end(commands), code) == std::end(commands)) codes.push_back(code);
    }
    return codes;
}

struct Condition {
    const char* name;
    bool ntrx;
    bool latched;      // the job was aborted (plot command 9) after its first image reached the host
    bool imageBefore;  // an image is stored (plot command 52) right before each code
};

constexpr Condition Conditions[] = {
    {"RTL/GL2, latch clear", false, false, false},
    {"RTL/GL2, latch clear, after an image", false, false, true},
    {"RTL/GL2, latch set", false, true, false},
    {"RTL/GL2, latch set, after an image", false, true, true},
    {"NTRX+MMR, latch clear", true, false, false},
    {"NTRX+MMR, latch clear, after an image", true, false, true},
    {"NTRX+MMR, latch set", true, true, false},
    {"NTRX+MMR, latch set, after an image", true, true, true},
};

// Everything a job left with the host, folded in order.
struct JobDigest {
    uint64_t hash = 14695981039346656037ull;
    uint64_t bytes = 0;

    void Add(const void* data, size_t n) {
        const std::string_view chunk(static_cast<const char*>(data), n);
        hash = (hash ^ std::hash<std::string_view>{}(chunk)) * 1099511628211ull + n;
        bytes += n;
    }
    void AddWord(int32_t value) {
        uint8_t b[4];
        PutI32(b, 0, value);
        Add(b, 4);
    }
    void AddText(const std::string& text) { Add(text.data(), text.size()); }
    bool operator==(const JobDigest& o) const { return hash == o.hash && bytes == o.bytes; }
};

constexpr int NO_CODE = INT32_MIN;

// What one gap between two draws carries: a request code, then a plot
// code (either may be absent).
struct Gap {
    int request = NO_CODE;
    int plot = NO_CODE;
};

std::vector<Gap> GapsOf(const std::vector<int>& requests, const std::vector<int>& plots) {
    std::vector<Gap> gaps(std::max(requests.size(), plots.size()));
    for (size_t i = 0; i < requests.size(); ++i) gaps[i].request = requests[i];
    for (size_t i = 0; i < plots.size(); ++i) gaps[i].plot = plots[i];
    return gaps;
}

struct RunResult {
    JobDigest digest;
    std::vector<std::string> faults;  // codes that changed their record or showed a message (the first few)
};

class UnknownCodes : public ::testing::Test {
protected:
    void SetUp() override {
        HostInit(host);
        PladiFn pladi = LoadDriverEntry(nullptr);
        ASSERT_NE(pladi, nullptr) << "the driver library could not be loaded";
        ASSERT_TRUE(HostLoadDriver(host, pladi));
        pattern.resize(HOST_RECORD_SIZE);
        for (size_t i = 2; i < pattern.size(); ++i) pattern[i] = static_cast<uint8_t>(i * 7 + 3);
        draw = MakePlotCommand(4);
    }
    void TearDown() override { ResetImageSourceState(); }

    // What reached the host since the last call, into the digest.
    void Collect(JobDigest& d) {
        d.Add(host.job.data(), host.job.size());
        host.job.clear();
        host.writeSizes.clear();
    }

    int16_t Plot(int code, void (*fill)(uint8_t*) = nullptr) {
        auto rec = MakePlotCommand(code);
        if (fill != nullptr) fill(rec.data());
        return CallPlot(host, rec);
    }

    // Draws to the i-th point of a zigzag, so that no point repeats the last.
    int16_t DrawTo(size_t i) {
        PutI16(draw.data(), REC_CODE, 4);
        PutU16(draw.data(), 4, static_cast<uint16_t>(200 + (i * 37) % 9000));
        PutU16(draw.data(), 6, static_cast<uint16_t>(200 + (i * 91) % 7000));
        return CallPlot(host, draw);
    }

    // A small bi-level image: a few lines of the job.
    void StoreImage(size_t i) {
        PlacedImage image;
        image.x0 = 400 + static_cast<int32_t>(i % 50) * 20;
        image.y0 = 400;
        image.x1 = image.x0 + 16;
        image.y1 = image.y0 + 12;
        image.width = 2;
        image.height = 2;
        image.pixels = {1, 0, 0, 1};
        ASSERT_TRUE(HostPlaceImage(host, image));
    }

    // The host's opening with default settings (NTRX+MMR when asked), then
    // the commands before plot command 30, as a plot begins.
    bool OpenPlot(bool ntrx) {
        if (HostConfigure(host, true).empty()) return false;
        uint8_t block[SETTINGS_SIZE];
        if (!HostStoreRead(host, block)) return false;
        uint16_t flags = GetU16(block, SETTINGS_JOB_FLAGS);
        flags = static_cast<uint16_t>(ntrx ? (flags | JOB_NTRX_BIT) : (flags & ~JOB_NTRX_BIT));
        PutU16(block, SETTINGS_JOB_FLAGS, flags);
        if (!HostStoreWrite(host, block)) return false;
        const std::vector<uint8_t> r21 = HostConfigure(host, false);
        if (r21.empty()) return false;
        auto init = MakeAcceptedInitialise(true);
        CallPlot(host, init);
        Plot(36, [](uint8_t* r) { PutI16(r, 4, 8); });
        if (Plot(29, [](uint8_t* r) { PutI16(r, 4, 3); }) != 0) return false;
        auto area = MakePlotCommand(48);
        PutF64(area.data(), 9, 1e9);
        PutF64(area.data(), 17, 1e9);
        PutF64(area.data(), 41, GetF64(r21.data(), 24));
        PutF64(area.data(), 49, GetF64(r21.data(), 32));
        CallPlot(host, area);
        return true;
    }

    // One code on the patterned record: a fault when the record or the
    // messages changed.
    void SendCode(bool plot, int code, RunResult& result) {
        if (code == NO_CODE) return;
        std::copy(pattern.begin(), pattern.end(), record.begin());
        PutI16(record.data(), REC_CODE, static_cast<int16_t>(code));
        const size_t messages = host.messages.size();
        if (plot) {
            CallPlot(host, record);
        } else {
            CallRequest(host, record);
        }
        const bool recordChanged = GetI16(record.data(), REC_CODE) != code ||
                                   !std::equal(pattern.begin() + 2, pattern.end(), record.begin() + 2);
        if ((!recordChanged && host.messages.size() == messages) || result.faults.size() >= 5) return;
        std::string what = std::string(plot ? "plot code " : "request code ") + std::to_string(code);
        if (recordChanged) {
            std::vector<uint8_t> before = pattern;
            PutI16(before.data(), REC_CODE, static_cast<int16_t>(code));
            what += " changed its record: " + DescribeRecordChange(before, record);
        }
        if (host.messages.size() != messages) what += " showed \"" + host.messages.back() + "\"";
        result.faults.push_back(what);
    }

    // One job: a move and a draw; for a latched job an image that reaches
    // the host, then an abort; then for each gap (an image stored first when
    // the condition asks) its request code, its plot code and a draw; then
    // the end of the plot.
    RunResult RunJob(const Condition& c, const std::vector<Gap>& gaps) {
        RunResult result;
        ResetImageSourceState();
        host.messages.clear();
        host.job.clear();
        host.notifyCalls.clear();
        host.deviceStrings.clear();
        if (!OpenPlot(c.ntrx)) {
            result.faults.push_back("the plot could not be opened");
            return result;
        }
        record.assign(HOST_RECORD_SIZE, 0);
        JobDigest& d = result.digest;
        d.AddWord(Plot(30));
        d.AddWord(Plot(3, [](uint8_t* r) { PutU16(r, 4, 100), PutU16(r, 6, 100); }));
        d.AddWord(DrawTo(0));
        if (c.latched) {
            StoreImage(0);
            d.AddWord(DrawTo(1));
            d.AddWord(Plot(PLOT_ABORT));
        }
        Collect(d);
        for (size_t i = 0; i < gaps.size(); ++i) {
            if (c.imageBefore) StoreImage(i);
            SendCode(false, gaps[i].request, result);
            SendCode(true, gaps[i].plot, result);
            d.AddWord(DrawTo(i + 2));
            Collect(d);
            // The image was drawn: the host forgets it (it keeps every image
            // it placed until told so).
            if (ImageSourceOutstandingReplies() != 0 && result.faults.size() < 5) {
                result.faults.push_back("image lines were not handed back");
            }
            if (c.imageBefore) ResetImageSourceState();
        }
        d.AddWord(Plot(2));
        Collect(d);
        for (const auto& [token, flag] : host.notifyCalls) d.AddWord(token), d.AddWord(flag);
        for (const std::string& s : host.deviceStrings) d.AddText(s);
        for (const std::string& m : host.messages) d.AddText(m);
        if (!host.messages.empty() && result.faults.empty()) {
            result.faults.push_back("the job showed \"" + host.messages.front() + "\"");
        }
        ResetImageSourceState();
        return result;
    }

    // The same job with every gap empty.
    RunResult RunJobWithout(const Condition& c, size_t gaps) { return RunJob(c, std::vector<Gap>(gaps)); }

    // Halves the gaps until one alone changes the job (each part in a job
    // of its own length, compared with the job of as many empty gaps), then
    // names the code of that gap that does.
    std::string CodeThatChangesTheJob(const Condition& c, std::vector<Gap> gaps) {
        const auto differs = [&](const std::vector<Gap>& part) {
            return !(RunJob(c, part).digest == RunJobWithout(c, part.size()).digest);
        };
        while (gaps.size() > 1) {
            const auto middle = gaps.begin() + static_cast<long>(gaps.size() / 2);
            const std::vector<Gap> first(gaps.begin(), middle);
            const std::vector<Gap> second(middle, gaps.end());
            if (differs(first)) {
                gaps = first;
            } else if (differs(second)) {
                gaps = second;
            } else {
                return "no single gap changes it alone";
            }
        }
        const Gap gap = gaps.front();
        if (differs({Gap{gap.request, NO_CODE}})) return "request code " + std::to_string(gap.request);
        if (differs({Gap{NO_CODE, gap.plot}})) return "plot code " + std::to_string(gap.plot);
        return "request code " + std::to_string(gap.request) + " with plot code " + std::to_string(gap.plot);
    }

    HostEmulator host;
    std::vector<uint8_t> pattern;  // every code's record beyond its code word
    std::vector<uint8_t> record;
    std::vector<uint8_t> draw;
};

TEST_F(UnknownCodes, CodesThatNameNothingDoNothingInsideAJob) {
    const std::vector<int> plots = CodesOutside(PlotCommandCodes);
    const std::vector<int> requests = CodesOutside(RequestCodes);
    ASSERT_EQ(plots.size(), 65536u - 22u);
    ASSERT_EQ(requests.size(), 65536u - 12u);
    const std::vector<Gap> gaps = GapsOf(requests, plots);
    for (const Condition& c : Conditions) {
        SCOPED_TRACE(c.name);
        const RunResult without = RunJobWithout(c, gaps.size());
        ASSERT_TRUE(without.faults.empty()) << without.faults.front();
        const RunResult with = RunJob(c, gaps);
        for (const std::string& f : with.faults) ADD_FAILURE() << f;
        if (!(with.digest == without.digest)) {
            ADD_FAILURE() << "the job differs from the job without the codes: " << CodeThatChangesTheJob(c, gaps);
        }
    }
    EXPECT_TRUE(host.anomalies.empty()) << host.anomalies.front();
    EXPECT_TRUE(host.unexpectedCalls.empty()) << "calls to unused host slots";
}

}  // namespace
