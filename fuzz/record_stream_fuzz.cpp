// The record stream: a host session whose requests and plot commands, their
// field bytes, the vertex lists (in a buffer of the fuzzer's making, as
// long as the count the record gives), the image-row replies (lengths,
// flags, end and failure) and now and then a long run of draws come from
// the input. Host write failures and allocation failures are armed from the
// input too.
//
// Checks:
// - every call returns without a sanitizer report, with every image reply
//   handed back and no service called against its contract; every raster
//   block the host received decodes with libtiff (fuzz_host.h);
// - the host receives bytes only inside a job: from a plot command 30 on,
//   until the job ends (plot command 2, code 49) or the output latch cuts it
//   (a failed write, an abort, a refused allocation of the job); a job cut
//   without a lost write may go on once request 49 clears the latch, one
//   that lost a write sends nothing more;
// - every job that plot command 2 ended, uncut or going on so, reads back
//   with wfview's reader to its end and with its epilogue;
// - a code that neither table holds leaves its record untouched and does
//   nothing: the session without those calls (where no image waited to be
//   drawn at them) shows the host exactly the same;
// - the state does not leak: after the session, a fixed session of a new
//   host with a stored record (the defaults in RTL/GL2, then in NTRX+MMR)
//   shows the host exactly what it shows on a freshly reset driver.

#include <algorithm>
#include <set>

#include "fuzz/fuzz_host.h"
#include "plot/plot_state.h"

namespace {

using namespace fuzzhost;

constexpr int REQUEST_CODES[] = {2, 11, 20, 21, 22, 23, 25, 40, 44, 47, 49, 50};
constexpr int PLOT_CODES[] = {2, 3, 4, 5, 7, 8, 9, 15, 29, 30, 31, 33, 36, 41, 43, 46, 47, 48, 49, 50, 52, 54};

bool Known(bool plot, int code) {
    return plot ? std::find(std::begin(PLOT_CODES), std::end(PLOT_CODES), code) != std::end(PLOT_CODES)
                : std::find(std::begin(REQUEST_CODES), std::end(REQUEST_CODES), code) != std::end(REQUEST_CODES);
}

// Where the host's bytes belong: a job from plot command 30 on, cut by the
// output latch, over at plot command 2 or code 49. A job the latch cut
// without losing a write (an abort, a refused host check) may go on once
// request 49 clears the latch, and must then read back whole; one that lost
// a write sends nothing more.
class JobTracker {
public:
    // After a call of `code`: `before` is the count of bytes the host had
    // received before it, `bytes` the host's whole job stream; `imageWaited`
    // when an image was waiting to be drawn at the call, `writeFailed` when
    // a host write failed during it. What a plot command 30 sends is the
    // image drawn at its start, of the job before it (its own prologue waits
    // in the buffer): the new job begins after.
    void After(bool plot, int code, size_t before, const std::vector<uint8_t>& bytes, bool imageWaited,
               bool writeFailed) {
        if (bytes.size() > before && !Going()) {
            SaveJobForLook(bytes, before);
            Finding(std::string(Where()) + ": " + std::to_string(bytes.size() - before) + " bytes during " +
                    (plot ? "plot command " : "request ") + std::to_string(code) +
                    (imageWaited ? " (an image waited to be drawn)" : ""));
        }
        if (writeFailed && (Going() || state_ == State::Cut)) lost_ = true;
        if (plot && code == 30) {
            state_ = State::Open;
            start_ = bytes.size();
            lost_ = false;
        }
        if (Going() && LatchSet()) state_ = State::Cut;
        if (plot && code == 2) {
            if (Going()) ReadBack(bytes);
            state_ = State::Ended;
        } else if (plot && code == 49) {
            state_ = State::Dropped;
        } else if (code == 49 && state_ == State::Cut && !LatchSet()) {
            state_ = lost_ ? State::Lost : State::Cleared;
        }
    }

private:
    enum class State { None, Open, Cut, Cleared, Lost, Dropped, Ended };

    // The job goes on: begun, or cut and cleared without a lost write.
    bool Going() const { return state_ == State::Open || state_ == State::Cleared; }

    const char* Where() const {
        switch (state_) {
            case State::Cut: return "bytes while the output latch is set";
            case State::Lost: return "bytes of a job that lost a host write, after request 49 cleared the latch";
            case State::Dropped: return "bytes outside a job: after plot command 49 dropped the job";
            case State::Ended: return "bytes outside a job: after plot command 2 ended the job";
            default: return "bytes outside a job: before any plot command 30";
        }
    }

    void ReadBack(const std::vector<uint8_t>& bytes) const {
        if (bytes.size() == start_) return;  // nothing drawn, nothing sent
        const std::string problem = ReadBackProblem(bytes.data() + start_, bytes.size() - start_);
        if (problem.empty()) return;
        SaveJobForLook(bytes, start_);
        Finding("the job of offsets " + std::to_string(start_) + " to " + std::to_string(bytes.size()) +
                (state_ == State::Cleared ? " (its output latch set, then cleared by request 49)" : "") +
                " does not read back: " + problem);
    }

    State state_ = State::None;
    size_t start_ = 0;
    bool lost_ = false;
};

// One run of the session. `skip` names the calls (by their number) left
// out; the run lists in `unknown` the calls of codes neither table holds,
// made while no image waited to be drawn at them.
class Session {
public:
    Session(const uint8_t* data, size_t size, const std::set<int>& skip) : in_(data, size), skip_(skip) {}

    SessionRecord Run() {
        if (!StartDriver(host_)) return {};
        // For a look at a finding: every call and what it changed, on stderr.
        if (std::getenv("WF_FUZZ_LOG") != nullptr) host_.log = stderr;
        gImageHost = FuzzImageHost{};
        gImageHost.input = &in_;
        if (in_.ConsumeBool()) host_.storeMemory = in_.ConsumeBytes<uint8_t>(SETTINGS_SIZE);
        // Most sessions begin as a host begins them, so that plots are reached.
        if (in_.ConsumeIntegralInRange<int>(0, 3) != 0) {
            Opening(in_.ConsumeBool());
            for (int code : {49, 29, 48, 30}) {
                std::vector<uint8_t> rec = MakePlotCommand(code);
                if (code == 49) PutI16(rec.data(), 4, 1), rec[7] = 2;
                if (code == 29) PutI16(rec.data(), 4, 3);
                if (code == 48) {
                    PutF64(rec.data(), 9, 1e9);
                    PutF64(rec.data(), 17, 1e9);
                    PutF64(rec.data(), 41, in_.ConsumeBool() ? 1016.0 : 400.0);
                    PutF64(rec.data(), 49, 1016.0);
                }
                Plot(rec);
            }
        }
        int steps = 0;
        while (in_.remaining_bytes() > 0 && steps++ < 4096) Step();
        std::vector<uint8_t> end = MakePlotCommand(2);
        Plot(end);
        if (!host_.anomalies.empty() || !host_.unexpectedCalls.empty()) std::abort();
        CheckRasterBlocks(host_);
        if (ImageSourceOutstandingReplies() != 0) std::abort();
        SessionRecord r;
        r.job = host_.job;
        r.writeSizes = host_.writeSizes;
        r.messages = host_.messages;
        r.deviceStrings = host_.deviceStrings;
        r.notifyCalls = host_.notifyCalls;
        r.store = host_.storeMemory;
        r.replies = std::move(replies_);
        return r;
    }

    const std::vector<int>& Unknown() const { return unknown_; }

private:
    // One call, tracked: its bytes must belong to a job, a code neither table
    // holds must leave its record untouched.
    void Call(bool plot, std::vector<uint8_t>& rec, bool keepReply = true) {
        const int index = calls_++;
        const int code = GetI16(rec.data(), 0);
        const bool unknown = !Known(plot, code) && !(plot && gPlot.imagePending == IMAGE_PENDING_MARK);
        if (unknown) {
            if (skip_.count(index) != 0) return;
            unknown_.push_back(index);
        }
        const std::vector<uint8_t> before = unknown ? rec : std::vector<uint8_t>();
        const size_t received = host_.job.size();
        const int writes = host_.writeCalls;
        const bool imageWaited = plot && gPlot.imagePending == IMAGE_PENDING_MARK;
        if (plot) CallPlot(host_, rec);
        else CallRequest(host_, rec);
        if (plot) CheckRepliesReturned();
        if (unknown && rec != before)
            Finding(std::string(plot ? "plot command " : "request ") + std::to_string(code) +
                    ", which the driver does not know, changed its record: " + DescribeRecordChange(before, rec));
        jobs_.After(plot, code, received, host_.job, imageWaited, WriteFailedSince(writes));
        // Those of unknown codes are left out: the run without them has none.
        if (keepReply && !unknown) replies_.push_back(rec);
    }
    // Whether the host's armed write failure came after the first `writes`
    // writes (a call that made them failed one).
    bool WriteFailedSince(int writes) const {
        return host_.failWriteAt > writes && host_.failWriteAt <= host_.writeCalls;
    }
    void Plot(std::vector<uint8_t>& rec) { Call(true, rec); }
    void Request(std::vector<uint8_t>& rec) { Call(false, rec); }

    // The host's usual opening, as HostConfigure makes it, call by call:
    // 50, 49 (an accepted host), 20, 21 (word 6: the defaults), 47, up to
    // the first that fails.
    void Opening(bool defaults) {
        std::vector<uint8_t> rec = MakeRequest(50);
        Request(rec);
        rec = MakeAcceptedInitialise(false);
        Request(rec);
        if (GetI16(rec.data(), 0) == RESULT_FAIL || GetI16(rec.data(), 10) < 0) return;
        for (int code : {20, 21, 47}) {
            rec = MakeRequest(code);
            if (code == 21) PutI16(rec.data(), 6, defaults ? 1 : 0);
            Request(rec);
            if (GetI16(rec.data(), 0) == RESULT_FAIL) return;
        }
    }

    // Field bytes of the record from the input: a few runs at chosen offsets.
    void FillFields(std::vector<uint8_t>& rec) {
        const int runs = in_.ConsumeIntegralInRange<int>(0, 6);
        for (int i = 0; i < runs && in_.remaining_bytes() > 0; ++i) {
            const size_t at = in_.ConsumeIntegralInRange<size_t>(2, 160);
            const size_t n = in_.ConsumeIntegralInRange<size_t>(1, 8);
            const std::vector<uint8_t> bytes = in_.ConsumeBytes<uint8_t>(n);
            for (size_t k = 0; k < bytes.size() && at + k < rec.size(); ++k) rec[at + k] = bytes[k];
        }
    }

    int32_t Coordinate() {
        return in_.ConsumeBool() ? in_.ConsumeIntegralInRange<int32_t>(0, 4000) : in_.ConsumeIntegral<int32_t>();
    }

    void Image() {
        std::vector<uint8_t> rec = MakePlotCommand(52);
        uint8_t* r = rec.data();
        const bool services = in_.ConsumeIntegralInRange<int>(0, 15) != 0;
        PutPtr(r, 4, services ? reinterpret_cast<const void*>(&FuzzGetRow) : nullptr);
        PutPtr(r, 8, services ? reinterpret_cast<const void*>(&FuzzReleaseRow) : nullptr);
        PutI32(r, 12, 1);
        for (int off : {16, 20, 24, 28}) PutI32(r, off, Coordinate());
        PutI32(r, 32, in_.ConsumeIntegralInRange<int32_t>(-1, 3));
        PutI32(r, 36, in_.ConsumeBool() ? in_.ConsumeIntegralInRange<int32_t>(1, 64) : in_.ConsumeIntegral<int32_t>());
        PutI32(r, 40, in_.ConsumeBool() ? in_.ConsumeIntegralInRange<int32_t>(1, 64) : in_.ConsumeIntegral<int32_t>());
        PutI16(r, 44, in_.ConsumeIntegralInRange<int16_t>(0, 2));
        PutI16(r, 46, in_.ConsumeIntegralInRange<int16_t>(0, 4));
        PutI16(r, 48, in_.ConsumeIntegralInRange<int16_t>(-1, 10));
        // The record holds the addresses of this run's services: not compared.
        Call(true, rec, false);
    }

    void PolygonByAddress() {
        std::vector<uint8_t> rec = MakePlotCommand(54);
        PutI16(rec.data(), 4, in_.ConsumeIntegral<int16_t>());
        const int16_t count =
            in_.ConsumeBool() ? in_.ConsumeIntegralInRange<int16_t>(-2, 40) : in_.ConsumeIntegral<int16_t>();
        PutI16(rec.data(), 6, count);
        // The list holds exactly the pairs the record counts.
        std::vector<uint8_t> list(count > 0 ? 4 * static_cast<size_t>(count) : 0);
        const std::vector<uint8_t> given = in_.ConsumeBytes<uint8_t>(list.size());
        std::copy(given.begin(), given.end(), list.begin());
        PutPtr(rec.data(), 8, list.empty() || in_.ConsumeIntegralInRange<int>(0, 31) == 0 ? nullptr : list.data());
        Call(true, rec, false);  // the record holds the list's address
    }

    // A long run of draws (a zigzag from the input's seed): enough of them
    // fill the 2 MB output buffer, whose rollover a few input bytes reach so.
    // Tracked as one call.
    void BulkDraws() {
        const int count = in_.ConsumeIntegralInRange<int>(1000, 400000);
        uint32_t state = in_.ConsumeIntegral<uint32_t>() | 1;
        const uint16_t span = in_.ConsumeIntegralInRange<uint16_t>(1, 65535);
        std::vector<uint8_t> rec = MakePlotCommand(4);
        const size_t received = host_.job.size();
        const int writes = host_.writeCalls;
        const bool imageWaited = gPlot.imagePending == IMAGE_PENDING_MARK;
        for (int i = 0; i < count; ++i) {
            state = state * 1664525u + 1013904223u;
            PutI16(rec.data(), 0, 4);
            PutU16(rec.data(), 4, static_cast<uint16_t>((state >> 8) % span));
            PutU16(rec.data(), 6, static_cast<uint16_t>((state >> 20) % span));
            CallPlot(host_, rec);
        }
        CheckRepliesReturned();
        jobs_.After(true, 4, received, host_.job, imageWaited, WriteFailedSince(writes));
        replies_.push_back(rec);
        ++calls_;
    }

    void Step() {
        switch (in_.ConsumeIntegralInRange<int>(0, 9)) {
            case 0: {
                const int code = in_.ConsumeBool() ? in_.PickValueInArray(REQUEST_CODES) : in_.ConsumeIntegral<int16_t>();
                std::vector<uint8_t> rec = MakeRequest(code);
                if (code == 49) {
                    PutI16(rec.data(), 4, 1);
                    rec[7] = 2;
                }
                FillFields(rec);
                Request(rec);
                break;
            }
            case 1: {
                const int code = in_.ConsumeIntegralInRange<int>(0, 60);
                // The records that carry addresses are made with valid ones below:
                // a wild address is the host's fault, not the driver's.
                if (code == 52) {
                    Image();
                    break;
                }
                if (code == 54) {
                    PolygonByAddress();
                    break;
                }
                std::vector<uint8_t> rec = MakePlotCommand(code);
                if (code == 49) {
                    PutI16(rec.data(), 4, 1);
                    rec[7] = 2;
                }
                if (code == 29) PutI16(rec.data(), 4, 3);
                FillFields(rec);
                Plot(rec);
                break;
            }
            case 2:
            case 3:
            case 4: {  // moves and draws, the bulk of a plot
                std::vector<uint8_t> rec = MakePlotCommand(in_.ConsumeBool() ? 4 : 3);
                PutU16(rec.data(), 4, in_.ConsumeIntegral<uint16_t>());
                PutU16(rec.data(), 6, in_.ConsumeIntegral<uint16_t>());
                Plot(rec);
                break;
            }
            case 5: Image(); break;
            case 6: PolygonByAddress(); break;
            case 7: {
                std::vector<uint8_t> rec = MakePlotCommand(33);
                PutI16(rec.data(), 6, in_.ConsumeIntegral<int16_t>());
                PutI16(rec.data(), 10, in_.ConsumeIntegralInRange<int16_t>(-1, 600));
                const std::vector<uint8_t> points = in_.ConsumeBytes<uint8_t>(in_.ConsumeIntegralInRange<size_t>(0, 256));
                std::copy(points.begin(), points.end(), rec.begin() + 12);
                Plot(rec);
                break;
            }
            case 8: host_.failWriteAt = host_.writeCalls + in_.ConsumeIntegralInRange<int>(1, 64); break;
            default:
                // The long run is dear: one step in sixteen of these.
                if (in_.ConsumeIntegralInRange<int>(0, 15) == 15) {
                    BulkDraws();
                } else {
                    SetAllocFailure(in_.ConsumeIntegralInRange<int>(1, 8));
                }
                break;
        }
    }

    FuzzedDataProvider in_;
    const std::set<int>& skip_;
    HostEmulator host_;
    JobTracker jobs_;
    Replies replies_;
    std::vector<int> unknown_;
    int calls_ = 0;
};

// The fixed sessions' stores, and what the sessions show on a freshly
// reset driver: made once.
struct Fresh {
    std::vector<uint8_t> store;
    SessionRecord session;
};
const Fresh& FreshSession(bool ntrx) {
    static const Fresh fresh[2] = {
        [] {
            Fresh f{FreshDefaultStore(false), {}};
            ResetAllModuleState();
            SetAllocLimit(ALLOC_CAP);
            f.session = FixedSession(f.store);
            return f;
        }(),
        [] {
            Fresh f{FreshDefaultStore(true), {}};
            ResetAllModuleState();
            SetAllocLimit(ALLOC_CAP);
            f.session = FixedSession(f.store);
            return f;
        }(),
    };
    return fresh[ntrx ? 1 : 0];
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FreshSession(false);  // before the first session touches the driver
    const std::set<int> none;
    Session session(data, size, none);
    const SessionRecord whole = session.Run();

    // The next host session sees the driver as a fresh one.
    for (bool ntrx : {false, true}) {
        const Fresh& fresh = FreshSession(ntrx);
        const SessionRecord next = FixedSession(fresh.store);
        if (!(next == fresh.session))
            Finding(std::string("after the session, the fixed ") + (ntrx ? "NTRX+MMR" : "RTL/GL2") +
                    " session differs from a fresh driver's: " + FirstDifference(next, fresh.session));
    }

    // The same session without the codes the driver does not know.
    if (!session.Unknown().empty()) {
        const std::set<int> skip(session.Unknown().begin(), session.Unknown().end());
        Session without(data, size, skip);
        const SessionRecord shorter = without.Run();
        if (!(whole == shorter)) {
            SaveJobForLook(whole.job);
            Finding("calls of codes the driver does not know changed what the host saw: " + FirstDifference(whole, shorter));
        }
    }
    ResetAllModuleState();
    ResetImageSourceState();
    return 0;
}
