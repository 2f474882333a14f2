// The page module: a page's lines to the driver through the host emulator,
// the driver's job bytes to the caller's sink.
//
// The session of a page runs on a thread of its own (the driver asks for
// the image's lines from inside plot command 2, so the page's lines, which
// the caller hands in one at a time, meet it through a ring of lines). The
// caller's thread waits in BeginPage, WriteLine and EndPage, and calls the
// sink and the cancel check from there.
#include "apps/cups/page_driver.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <deque>
#include <cstring>
#include <mutex>
#include <thread>

#include "host/driver_binding.h"
#include "host/host_emulator.h"
#include "host/image_source.h"
#include "host/linked_dialogs.h"
#include "settings/driver_settings.h"

namespace {

constexpr double POINTS_PER_INCH = 72.0;
constexpr double MM_PER_INCH = 25.4;
constexpr int COPIES_PER_JOB = 99;          // the most a job carries
constexpr double SIZE_SLACK_PIXELS = 2.0;   // a renderer's rounding of the page size to pixels
constexpr uint32_t LINE_PADDING_MAX = 64;   // bytes a line may carry past its pixels
constexpr size_t PENDING_LIMIT = 1u << 20;  // streamed bytes waiting for the sink
constexpr int SPAN_TRIES = 64;           // lines given up before no span maps one to one
constexpr auto CANCEL_POLL = std::chrono::milliseconds(50);
constexpr double RTL_UNITS_PER_INCH = 1016.0;
constexpr double NTRX_STEPS_PER_INCH = 800.0;

// Host record fields of the plot.
constexpr int R21_AREA_X = 8, R21_AREA_Y = 16, R21_STEPS_PER_INCH = 24;
constexpr int P49_RESULT = 10;
constexpr int P29_VERSION = 4, P29_HOST_WINDOW = 11;
constexpr int P36_LIMIT = 4;
constexpr int P48_WANT_X = 9, P48_WANT_Y = 17, P48_STEPS_X = 41, P48_STEPS_Y = 49;
constexpr uint32_t HOST_WINDOW = 0x00010001;
constexpr double LARGEST_AREA = 1.0e9;
constexpr int16_t RESULT_FAILED = -1;

double F64(const std::vector<uint8_t>& r, int at) {
    double v;
    std::memcpy(&v, r.data() + at, sizeof v);
    return v;
}
void PutF64At(std::vector<uint8_t>& r, int at, double v) { std::memcpy(r.data() + at, &v, sizeof v); }
void PutI16At(std::vector<uint8_t>& r, int at, int16_t v) {
    r[at] = static_cast<uint8_t>(v & 0xFF);
    r[at + 1] = static_cast<uint8_t>((v >> 8) & 0xFF);
}
void PutU32At(std::vector<uint8_t>& r, int at, uint32_t v) {
    for (int i = 0; i < 4; ++i) r[at + i] = static_cast<uint8_t>(v >> (8 * i));
}
int16_t I16(const std::vector<uint8_t>& r, int at) { return static_cast<int16_t>(r[at] | (r[at + 1] << 8)); }

bool Plot(HostEmulator& host, std::vector<uint8_t>& rec) { return CallPlot(host, rec) != RESULT_FAILED; }
bool PlotSimple(HostEmulator& host, int code) {
    auto rec = MakePlotCommand(code);
    return Plot(host, rec);
}

// What the driver showed its host, in UTF-8 on one line, to follow an error.
std::string DriverSaid(const HostEmulator& host) {
    std::string said;
    for (const std::string& m : host.messages)
        for (char c : Cp1252ToUtf8(m)) said += (c == '\n' || c == '\r') ? ' ' : c;
    const size_t a = said.find_first_not_of(' '), b = said.find_last_not_of(' ');
    return a == std::string::npos ? std::string() : " (the driver: " + said.substr(a, b - a + 1) + ")";
}

// ---- Pixels ------------------------------------------------------------------------

bool BiLevel(PagePixels p) { return p == PagePixels::Black1 || p == PagePixels::White1; }
int HostBytesPerPixel(PagePixels p) { return BiLevel(p) ? 1 : 3; }

uint64_t PixelBytes(PagePixels p, uint64_t width) {
    switch (p) {
        case PagePixels::Black1:
        case PagePixels::White1: return (width + 7) / 8;
        case PagePixels::Gray8:
        case PagePixels::Black8: return width;
        case PagePixels::Rgb24: return 3 * width;
    }
    return 0;
}

// The pixels of a byte of a 1-bit line, left (the high bit) first.
struct BitBytes {
    uint8_t pixel[256][8];
};
constexpr BitBytes MakeBitBytes() {
    BitBytes t{};
    for (int b = 0; b < 256; ++b)
        for (int i = 0; i < 8; ++i) t.pixel[b][i] = static_cast<uint8_t>((b >> (7 - i)) & 1);
    return t;
}
constexpr BitBytes BitPixels = MakeBitBytes();

// Pixels left .. left + count - 1 of a page line as the host's pixels:
// 1 byte bi-level (1 = black), 3 bytes colour.
void HostPixels(PagePixels form, const uint8_t* line, uint32_t left, uint32_t count, uint8_t* out) {
    switch (form) {
        case PagePixels::Black1:
        case PagePixels::White1: {
            const uint8_t flip = form == PagePixels::White1 ? 0xFF : 0x00;
            uint32_t px = left, j = 0;
            for (; j < count && (px & 7) != 0; ++j, ++px) out[j] = BitPixels.pixel[line[px >> 3] ^ flip][px & 7];
            for (; j + 8 <= count; j += 8, px += 8) std::memcpy(out + j, BitPixels.pixel[line[px >> 3] ^ flip], 8);
            for (; j < count; ++j, ++px) out[j] = BitPixels.pixel[line[px >> 3] ^ flip][px & 7];
            return;
        }
        case PagePixels::Gray8:
            for (uint32_t j = 0; j < count; ++j) out[3 * j] = out[3 * j + 1] = out[3 * j + 2] = line[left + j];
            return;
        case PagePixels::Black8:
            for (uint32_t j = 0; j < count; ++j)
                out[3 * j] = out[3 * j + 1] = out[3 * j + 2] = static_cast<uint8_t>(255 - line[left + j]);
            return;
        case PagePixels::Rgb24:
            std::memcpy(out, line + 3 * static_cast<size_t>(left), 3 * static_cast<size_t>(count));
            return;
    }
}

// ---- The grid ----------------------------------------------------------------------

// The driver's pixel count of an image side of `span` host steps and
// `source` pixels, computed as the driver computes it.
double DriverCount(bool ntrx, int dpi, int32_t span, int32_t source) {
    if (ntrx) return std::trunc(span / (dpi == 200 ? 4.0 : 2.0));
    const double s = source;
    return std::trunc((span * 0.0025) / ((s / dpi) * 2.54) * s);
}

// The driver's line r of K over `span` host steps, as plot coordinates,
// and the source line the emulator serves for it: true when every line r
// from `first` on is served source line r (columns) or K - 1 - r (rows).
bool OneToOne(int32_t span, int32_t K, int first, bool rows) {
    const double step = static_cast<double>(span) / K;
    for (int32_t r = first; r < K; ++r) {
        const long long from = static_cast<long long>(std::trunc(r * step));
        const long long to = static_cast<long long>(std::trunc((r + 1) * step));
        const int index = rows ? SampleAcross(2LL * span - (from + to), 2LL * span, K)
                               : SampleAcross(from + to, 2LL * span, K);
        if (index != (rows ? K - 1 - r : r)) return false;
    }
    return true;
}

// The smallest span of at most `limit` host steps over which the driver
// counts exactly `count` pixels of a `count`-pixel source (and, with
// `lines`, maps every line one to one); 0 when there is none. The span
// may reach past the plot area by the rounding of the driver's count (the
// pixels themselves fit it: see MostPixels).
int32_t SpanFor(bool ntrx, int dpi, int32_t count, int32_t limit, bool lines, int first, bool rows) {
    const double perPixel = ntrx ? (dpi == 200 ? 4.0 : 2.0) : RTL_UNITS_PER_INCH / dpi;
    const int32_t start = std::max<int32_t>(1, static_cast<int32_t>(std::floor(count * perPixel)) - 2);
    for (int32_t span = start; span <= limit && span <= start + 12; ++span) {
        if (DriverCount(ntrx, dpi, span, count) != count) continue;
        if (lines && !OneToOne(span, count, first, rows)) continue;
        return span;
    }
    return 0;
}

// The most device pixels of `sf` dots that fit `inches` at `dpi`.
int32_t MostPixels(double inches, int dpi, int sf) {
    const double n = std::floor(inches * dpi / sf + 1e-6);
    return n > 0 ? static_cast<int32_t>(std::min(n, 1e8)) : 0;
}

struct Grid {
    bool rows = false;        // a wide sheet: the driver asks for rows, the bottom row first
    int first = 0;            // lines the driver never asks for (RTL/GL2 at 600 dpi: line 0)
    int32_t lineSpan = 0;     // host steps along the lines' succession
    int32_t pixelSpan = 0;    // host steps along a line
    int32_t hostLines = 0;    // lines the driver is given (the image has first more)
    int32_t hostPixels = 0;   // pixels of each
    uint32_t a = 1, b = 1;    // a page lines (pixels) make b host lines (pixels)
    uint32_t top = 0, left = 0;  // page lines and pixels inside the margin
    uint32_t pageLines = 0, pagePixels = 0;  // page lines and pixels inside the margin
};

uint32_t Gcd(uint32_t x, uint32_t y) {
    while (y != 0) {
        const uint32_t t = x % y;
        x = y;
        y = t;
    }
    return x;
}

// ---- The reduction of page lines to host lines ---------------------------------------

// Page lines into host lines, a / b page lines a host line (both axes): a
// host pixel is black when any page pixel it overlaps is (bi-level), else
// the overlap-weighted mean. a == b is a plain copy.
class Reducer {
public:
    void Begin(PagePixels form, const Grid& g) {
        form_ = form;
        g_ = g;
        bpp_ = HostBytesPerPixel(form);
        oneToOne_ = g.a == g.b;
        pageLine_.assign(static_cast<size_t>(g.pagePixels) * bpp_, 0);
        reduced_.assign(static_cast<size_t>(g.hostPixels) * bpp_, 0);
        sums_.assign(static_cast<size_t>(g.hostPixels) * bpp_, 0);
        pageLinesIn_ = 0;
        hostLinesOut_ = 0;
        // The host pixels each page pixel overlaps, and how much.
        spans_.clear();
        if (!oneToOne_) {
            for (uint32_t x = 0; x < g.pagePixels; ++x) {
                const uint64_t from = uint64_t{x} * g.b, to = from + g.b;
                for (uint64_t h = from / g.a; h * g.a < to && h < static_cast<uint64_t>(g.hostPixels); ++h) {
                    const uint64_t lo = std::max<uint64_t>(from, h * g.a), hi = std::min<uint64_t>(to, (h + 1) * g.a);
                    spans_.push_back(Span{x, static_cast<uint32_t>(h), static_cast<uint32_t>(hi - lo)});
                }
            }
        }
        weights_.assign(static_cast<size_t>(g.hostPixels), 0);
        for (const Span& s : spans_) weights_[s.host] += s.weight;
    }
    // Host lines made so far.
    int32_t made() const { return hostLinesOut_; }
    bool oneToOne() const { return oneToOne_; }

    // Takes one page line (inside the margin: pixels from g.left); the host
    // lines it completes go to `emit` (host line index, pixels).
    template <typename Emit>
    void Take(const uint8_t* line, Emit&& emit) {
        const uint32_t y = pageLinesIn_++;
        if (hostLinesOut_ >= g_.hostLines) return;
        if (oneToOne_) {
            HostPixels(form_, line, g_.left, static_cast<uint32_t>(g_.hostPixels), reduced_.data());
            emit(hostLinesOut_++, reduced_.data());
            return;
        }
        HostPixels(form_, line, g_.left, g_.pagePixels, pageLine_.data());
        const uint64_t from = uint64_t{y} * g_.b, to = from + g_.b;
        for (uint64_t h = from / g_.a; h * g_.a < to && h < static_cast<uint64_t>(g_.hostLines); ++h) {
            const uint64_t lo = std::max<uint64_t>(from, h * g_.a), hi = std::min<uint64_t>(to, (h + 1) * g_.a);
            Accumulate(static_cast<int32_t>(h), static_cast<uint32_t>(hi - lo));
            // Host line h is whole once the page has reached its end.
            if (to >= (h + 1) * g_.a) Flush(static_cast<int32_t>(h), emit);
        }
    }
    // The page's last line was taken: the host line it left open.
    template <typename Emit>
    void Finish(Emit&& emit) {
        if (!oneToOne_ && accumulating_ >= 0) Flush(accumulating_, emit);
    }

private:
    struct Span {
        uint32_t page, host, weight;
    };
    void Accumulate(int32_t h, uint32_t weight) {
        if (accumulating_ != h) {
            std::fill(sums_.begin(), sums_.end(), 0);
            accumulating_ = h;
            lineWeight_ = 0;
        }
        lineWeight_ += weight;
        const uint8_t* p = pageLine_.data();
        if (bpp_ == 1) {
            for (const Span& s : spans_) sums_[s.host] |= p[s.page];
        } else {
            for (const Span& s : spans_)
                for (int c = 0; c < 3; ++c) sums_[3 * s.host + c] += uint32_t{p[3 * s.page + c]} * s.weight * weight;
        }
    }
    template <typename Emit>
    void Flush(int32_t h, Emit&& emit) {
        if (accumulating_ != h) return;
        if (bpp_ == 1) {
            for (size_t i = 0; i < reduced_.size(); ++i) reduced_[i] = sums_[i] != 0 ? 1 : 0;
        } else {
            // Each host pixel's weight: its overlap with the page's pixels
            // times the line's.
            const std::vector<uint32_t>& w = weights_;
            for (int32_t x = 0; x < g_.hostPixels; ++x) {
                const uint64_t total = uint64_t{w[x]} * lineWeight_;
                for (int c = 0; c < 3; ++c) {
                    const size_t i = 3 * static_cast<size_t>(x) + c;
                    reduced_[i] = total == 0 ? 255 : static_cast<uint8_t>((sums_[i] + total / 2) / total);
                }
            }
        }
        accumulating_ = -1;
        hostLinesOut_ = h + 1;
        emit(h, reduced_.data());
    }

    PagePixels form_ = PagePixels::Gray8;
    Grid g_;
    int bpp_ = 1;
    bool oneToOne_ = true;
    std::vector<uint8_t> pageLine_, reduced_;
    std::vector<uint32_t> sums_, weights_;
    std::vector<Span> spans_;
    uint32_t pageLinesIn_ = 0;
    int32_t hostLinesOut_ = 0;
    int32_t accumulating_ = -1;
    uint64_t lineWeight_ = 0;
};

// The label from a title: UTF-8 sequences and bytes outside the rule
// become "_", and the text is cut to the label's length.
std::string LabelOf(const std::string& title, bool& changed) {
    std::string label;
    changed = false;
    for (size_t i = 0; i < title.size() && label.size() < static_cast<size_t>(JOB_LABEL_MAX); ++i) {
        const unsigned char c = static_cast<unsigned char>(title[i]);
        if (c >= 0x80 && c < 0xC0) {  // the rest of a sequence
            changed = true;
            continue;
        }
        const bool fits = c >= 0x20 && c < 0x7F && c != '"';
        label += fits ? static_cast<char>(c) : '_';
        changed = changed || !fits;
    }
    if (label.size() == static_cast<size_t>(JOB_LABEL_MAX) && title.size() > label.size()) changed = true;
    while (!label.empty() && label.back() == ' ') label.pop_back();
    return label;
}

}  // namespace

// ---- The module's state ------------------------------------------------------------

struct PageDriver::State {
    PageJobSetup setup;
    ByteSink sink;
    CancelCheck cancelCheck;
    std::vector<uint8_t> defaults;
    std::string label;

    // The page in hand, shared between the caller's thread and the session's.
    std::mutex mutex;
    std::condition_variable wake;  // both sides wait on it
    bool pageOpen = false;
    PageFormat format;
    PageSettings settings;
    PagePlan plan;
    Grid grid;
    bool planned = false;      // the session has placed the image (or failed before)
    bool sessionDone = false;  // the session has ended
    bool linesDone = false;    // the driver wants no more page lines
    bool stop = false;         // the page is to stop: `stopWhy` says why
    bool stopCancelled = false;
    std::string stopWhy;
    std::string sessionError;  // the session's own failure
    std::vector<std::vector<uint8_t>> ring;
    uint64_t given = 0, taken = 0;  // page lines handed in, taken by the session
    std::vector<uint8_t> pending;   // streamed bytes for the sink
    std::vector<uint8_t> held;      // the page's job, held until it ended well
    std::vector<std::vector<uint8_t>> jobs;  // the page's jobs, in order (held)
    bool deviceFailed = false;
    bool lastCancelled = false;
    std::thread session;

    // Session side.
    void RunSession();
    bool RunPlot(HostEmulator& host, long long copies, bool withImage, std::string& error);
    bool Deliver(const uint8_t* bytes, int count);
    bool NextPageLine(std::vector<uint8_t>& line);
    void Stop(const std::string& why, bool cancelled);

    // Caller side.
    bool DrainPending();
    bool PollCancel();
};

namespace {

// The page's image as the emulator serves it: each line the driver asks
// for is made from the page's lines as they arrive.
class SessionLines : public ImageLineSource {
public:
    SessionLines(PageDriver::State& s, const Grid& g, PagePixels form) : s_(s), g_(g) {
        reducer_.Begin(form, g);
        bpp_ = HostBytesPerPixel(form);
        line_.assign(static_cast<size_t>(g.hostPixels) * bpp_, 0);
    }
    void Column(int sx, uint8_t* out) const override { Serve(sx - g_.first, out); }
    void Row(int sy, uint8_t* out) const override { Serve(g_.hostLines + g_.first - 1 - sy - g_.first, out); }
    bool Stopped() const override {
        std::lock_guard<std::mutex> lock(s_.mutex);
        return s_.stop;
    }
    int32_t served() const { return served_; }
    const std::string& problem() const { return problem_; }

private:
    void Serve(int32_t h, uint8_t* out) const {
        const size_t bytes = static_cast<size_t>(g_.hostPixels) * bpp_;
        if (h != served_) {
            if (problem_.empty())
                problem_ = "the driver asked for line " + std::to_string(h) + " where line " +
                           std::to_string(served_) + " was due";
            std::fill(out, out + bytes, bpp_ == 1 ? 0 : 255);
            return;
        }
        // The reducer may complete several host lines from one page line
        // (a page spread over more lines): they wait in ready_.
        const auto keep = [&](int32_t i, const uint8_t* px) { ready_.emplace_back(i, std::vector<uint8_t>(px, px + bytes)); };
        std::vector<uint8_t> page;
        while (!ready_.empty() && ready_.front().first < h) ready_.pop_front();
        while (ready_.empty() && !exhausted_) {
            if (s_.NextPageLine(page)) {
                reducer_.Take(page.data(), keep);
            } else {
                reducer_.Finish(keep);
                exhausted_ = true;
            }
            while (!ready_.empty() && ready_.front().first < h) ready_.pop_front();
        }
        if (!ready_.empty() && ready_.front().first == h) {
            line_.swap(ready_.front().second);
            ready_.pop_front();
        } else {
            std::fill(line_.begin(), line_.end(), bpp_ == 1 ? 0 : 255);
        }
        line_.resize(bytes);
        std::memcpy(out, line_.data(), bytes);
        ++served_;
        if (served_ == g_.hostLines) {
            std::lock_guard<std::mutex> lock(s_.mutex);
            s_.linesDone = true;
            s_.wake.notify_all();
        }
    }
    PageDriver::State& s_;
    Grid g_;
    int bpp_ = 1;
    mutable Reducer reducer_;
    mutable std::vector<uint8_t> line_;
    mutable std::deque<std::pair<int32_t, std::vector<uint8_t>>> ready_;
    mutable bool exhausted_ = false;
    mutable int32_t served_ = 0;
    mutable std::string problem_;
};

}  // namespace

void PageDriver::State::Stop(const std::string& why, bool cancelled) {
    if (stop) return;
    stop = true;
    stopCancelled = cancelled;
    stopWhy = why;
    wake.notify_all();
}

// A page line for the session, waiting for the caller; false when the page
// stopped or has no more lines.
bool PageDriver::State::NextPageLine(std::vector<uint8_t>& line) {
    std::unique_lock<std::mutex> lock(mutex);
    const uint64_t end = grid.top + grid.pageLines;
    // The lines above the margin are passed over.
    for (;;) {
        wake.wait(lock, [&] { return stop || taken < given || taken >= end; });
        if (stop || taken >= end) return false;
        std::vector<uint8_t>& slot = ring[taken % ring.size()];
        const bool inside = taken >= grid.top;
        if (inside) line.swap(slot);
        ++taken;
        wake.notify_all();
        if (inside) {
            // The slot gets a buffer of the line's size back.
            slot.resize(line.size());
            return true;
        }
    }
}

// The driver's bytes: held for the page's end, or queued for the caller's
// sink (waiting while the queue is full). False once the page stopped.
bool PageDriver::State::Deliver(const uint8_t* bytes, int count) {
    std::unique_lock<std::mutex> lock(mutex);
    if (stop) return false;
    if (count <= 0) return true;
    if (setup.wholePages || setup.copies > COPIES_PER_JOB) {
        held.insert(held.end(), bytes, bytes + count);
        return true;
    }
    wake.wait(lock, [&] { return stop || pending.size() < PENDING_LIMIT; });
    if (stop) return false;
    pending.insert(pending.end(), bytes, bytes + count);
    wake.notify_all();
    return true;
}

// One plot of the page (withImage) or of its opening alone, with `copies`.
bool PageDriver::State::RunPlot(HostEmulator& host, long long copies, bool withImage, std::string& error) {
    HostInit(host);
    host.storeMemory = defaults;
    std::vector<SettingsEdit> edits = settings.edits;
    edits.push_back(CopiesEdit(copies));
    ApplyEdits(edits, host.storeMemory.data());
    host.jobSink = [this](const uint8_t* bytes, int count) { return Deliver(bytes, count); };
    if (!HostLoadDriver(host, LoadDriverEntry(nullptr))) {
        error = "the driver gave no descriptor";
        return false;
    }
    const std::vector<uint8_t> reply = HostConfigure(host, false);
    if (reply.empty()) {
        error = "the driver refused the configuration" + DriverSaid(host);
        return false;
    }
    const double areaX = F64(reply, R21_AREA_X), areaY = F64(reply, R21_AREA_Y);
    const double stepsPerInch = F64(reply, R21_STEPS_PER_INCH);

    auto rec = MakeAcceptedInitialise(true);
    bool ok = Plot(host, rec) && I16(rec, P49_RESULT) >= 0;
    rec = MakePlotCommand(36);
    PutI16At(rec, P36_LIMIT, 8);
    ok = ok && Plot(host, rec);
    rec = MakePlotCommand(29);
    PutI16At(rec, P29_VERSION, 3);
    PutU32At(rec, P29_HOST_WINDOW, HOST_WINDOW);
    ok = ok && Plot(host, rec);
    // The label goes in through the configuration dialog, as a user types it.
    if (ok && !label.empty()) AnswerDialogsWithLabel(label);
    ok = ok && PlotSimple(host, 46);
    const std::string dialogError = label.empty() ? std::string() : StopAnsweringDialogs();
    if (!dialogError.empty()) {
        error = "the driver's dialog did not take the label: " + dialogError;
        return false;
    }
    rec = MakePlotCommand(48);
    PutF64At(rec, P48_WANT_X, LARGEST_AREA);
    PutF64At(rec, P48_WANT_Y, LARGEST_AREA);
    PutF64At(rec, P48_STEPS_X, stepsPerInch);
    PutF64At(rec, P48_STEPS_Y, stepsPerInch);
    ok = ok && Plot(host, rec);
    if (!ok || !PlotSimple(host, 30)) {
        error = "the driver refused the plot" + DriverSaid(host);
        return false;
    }
    if (!withImage) {
        // A small white image: a plot with nothing drawn sends nothing.
        PlacedImage blank;
        blank.x1 = blank.y1 = 64;
        blank.width = blank.height = 1;
        blank.kind = ImageKindCode::BiLevel;
        blank.pixels = {0};
        const bool placed = HostPlaceImage(host, blank);
        const bool ended = PlotSimple(host, 2);
        ResetImageSourceState();
        if (!placed || !ended) {
            error = "the driver failed to end the plot" + DriverSaid(host);
            return false;
        }
        return true;
    }

    // The grid: the driver's lines and pixels one to one with the page's
    // (or with the page reduced to them).
    const PageFormat& f = format;
    const int dpi = settings.dpi;
    const bool ntrx = settings.ntrx;
    const double deviceSteps = ntrx ? NTRX_STEPS_PER_INCH : RTL_UNITS_PER_INCH;
    const int sf = std::max(1, static_cast<int>(std::lround(deviceSteps / stepsPerInch)));
    Grid g;
    g.rows = !(settings.widthInches < settings.lengthInches);
    g.first = (!ntrx && dpi == 600) ? 1 : 0;
    const uint32_t pageDpi = f.dpiX;
    const uint32_t margin = static_cast<uint32_t>(std::lround(settings.marginMm * pageDpi / MM_PER_INCH));
    g.top = std::min(margin, f.height);
    g.left = std::min(margin, f.width);
    g.pageLines = f.height - std::min(f.height, 2 * margin);
    g.pagePixels = f.width - std::min(f.width, 2 * margin);
    const uint32_t common = Gcd(pageDpi * sf, static_cast<uint32_t>(dpi));
    g.a = pageDpi * sf / common;
    g.b = static_cast<uint32_t>(dpi) / common;
    const int64_t wantLines = (int64_t{g.pageLines} * g.b + g.a - 1) / g.a;
    const int64_t wantPixels = (int64_t{g.pagePixels} * g.b + g.a - 1) / g.a;
    // Along the lines' succession: X on a sheet longer than wide, else Y.
    const double lineInches = g.rows ? areaY : areaX, pixelInches = g.rows ? areaX : areaY;
    // The spans may pass the area by the count's rounding and the line
    // the driver never asks for.
    const int32_t slack = static_cast<int32_t>(std::ceil(2 * deviceSteps / dpi)) + 4;
    const int32_t lineLimit = static_cast<int32_t>(lineInches * stepsPerInch) + slack;
    const int32_t pixelLimit = static_cast<int32_t>(pixelInches * stepsPerInch) + slack;
    const int32_t mostLines = MostPixels(lineInches, dpi, sf);
    const int32_t mostPixels = MostPixels(pixelInches, dpi, sf);
    g.hostLines = static_cast<int32_t>(std::min<int64_t>(wantLines, mostLines));
    g.hostPixels = static_cast<int32_t>(std::min<int64_t>(wantPixels, mostPixels));
    // A line or pixel fewer until the spans map them one to one.
    for (int tries = 0; tries < SPAN_TRIES && g.hostLines > 0; ++tries, --g.hostLines)
        if ((g.lineSpan = SpanFor(ntrx, dpi, g.hostLines + g.first, lineLimit, true, g.first, g.rows)) != 0) break;
    for (int tries = 0; tries < SPAN_TRIES && g.hostPixels > 0; ++tries, --g.hostPixels)
        if ((g.pixelSpan = SpanFor(ntrx, dpi, g.hostPixels, pixelLimit, false, 0, false)) != 0) break;
    if (g.lineSpan == 0 || g.pixelSpan == 0) g.hostLines = g.hostPixels = 0;
    if (g.hostLines <= 0 || g.hostPixels <= 0) {
        error = "the page leaves nothing inside the margins";
        return false;
    }
    {
        std::lock_guard<std::mutex> lock(mutex);
        grid = g;
        plan.stepFactor = sf;
        plan.sheetDpi = static_cast<double>(dpi) / sf;
        plan.lines = static_cast<uint32_t>(g.hostLines);
        plan.pixels = static_cast<uint32_t>(g.hostPixels);
        char text[200];
        if (sf > 1 || pageDpi != static_cast<uint32_t>(dpi)) {
            std::snprintf(text, sizeof text,
                          "the page is printed at %g dpi: its %u dpi lines and pixels are combined %u into %u%s",
                          plan.sheetDpi, pageDpi, g.a, g.b,
                          sf > 1 ? " (a sheet this long is addressed in steps of several device dots)" : "");
            plan.notes.push_back(text);
        }
        if (wantLines > g.hostLines) {
            std::snprintf(text, sizeof text, "the last %lld line(s) of the page lie beyond the plot area and are left out",
                          static_cast<long long>(wantLines - g.hostLines));
            plan.notes.push_back(text);
        }
        if (wantPixels > g.hostPixels) {
            std::snprintf(text, sizeof text,
                          "the last %lld pixel(s) of each line lie beyond the plot area and are left out",
                          static_cast<long long>(wantPixels - g.hostPixels));
            plan.notes.push_back(text);
        }
        // The page lines the session will take: those inside the margin
        // that reach a host line.
        const uint64_t needed = (static_cast<uint64_t>(g.hostLines) * g.a + g.b - 1) / g.b;
        grid.pageLines = static_cast<uint32_t>(std::min<uint64_t>(g.pageLines, needed));
        planned = true;
        wake.notify_all();
    }

    SessionLines lines(*this, grid, f.pixels);
    PlacedImage spec;
    spec.kind = BiLevel(f.pixels) ? ImageKindCode::BiLevel : ImageKindCode::Colour;
    spec.colour = 7;  // black
    spec.lines = &lines;
    spec.x0 = spec.y0 = 0;
    const int32_t imageLines = g.hostLines + g.first;
    if (g.rows) {
        spec.width = g.hostPixels;
        spec.height = imageLines;
        spec.x1 = g.pixelSpan;
        spec.y1 = g.lineSpan;
    } else {
        spec.width = imageLines;
        spec.height = g.hostPixels;
        spec.x1 = g.lineSpan;
        spec.y1 = g.pixelSpan;
    }
    const bool placed = HostPlaceImage(host, spec);
    const bool ended = PlotSimple(host, 2);  // draws the image, then ends the plot
    const int outstanding = ImageSourceOutstandingReplies();
    ResetImageSourceState();
    {
        std::lock_guard<std::mutex> lock(mutex);
        linesDone = true;
        wake.notify_all();
        if (stop) return false;
    }
    if (!placed) {
        error = "the page's image was refused";
        return false;
    }
    if (!lines.problem().empty() || lines.served() != g.hostLines) {
        error = "the page's lines did not reach the driver one for one: " +
                (lines.problem().empty() ? std::to_string(lines.served()) + " of " + std::to_string(g.hostLines) +
                                               " lines asked for"
                                         : lines.problem());
        return false;
    }
    if (!ended || !host.anomalies.empty() || outstanding != 0) {
        error = "the driver failed to end the plot" +
                (host.anomalies.empty() ? std::string() : ": " + host.anomalies.front()) + DriverSaid(host);
        return false;
    }
    return true;
}

void PageDriver::State::RunSession() {
    std::string error;
    const long long copies = setup.copies;
    const long long first = std::min<long long>(copies, COPIES_PER_JOB);
    bool ok;
    {
        HostEmulator host;
        ok = RunPlot(host, first, true, error);
        ResetHostEmulatorState();
    }
    if (ok && copies > COPIES_PER_JOB) {
        // The page's job of 99 copies, again as often as it goes in, and
        // the rest: the same job with its copies set where the opening of
        // a plot of that many copies differs from one of 99.
        std::vector<uint8_t> page;
        {
            std::lock_guard<std::mutex> lock(mutex);
            page.swap(held);
        }
        const long long rest = copies % COPIES_PER_JOB;
        std::vector<uint8_t> openFull, openRest;
        if (rest != 0) {
            HostEmulator host;
            ok = RunPlot(host, COPIES_PER_JOB, false, error);
            ResetHostEmulatorState();
            {
                std::lock_guard<std::mutex> lock(mutex);
                openFull.swap(held);
            }
            HostEmulator other;
            ok = ok && RunPlot(other, rest, false, error);
            ResetHostEmulatorState();
            std::lock_guard<std::mutex> lock(mutex);
            openRest.swap(held);
        }
        std::lock_guard<std::mutex> lock(mutex);
        for (long long n = 0; n < copies / COPIES_PER_JOB; ++n) jobs.push_back(page);
        if (ok && rest != 0) {
            size_t start = 0;
            while (start < openFull.size() && start < openRest.size() && openFull[start] == openRest[start]) ++start;
            size_t endFull = openFull.size(), endRest = openRest.size();
            while (endFull > start && endRest > start && openFull[endFull - 1] == openRest[endRest - 1])
                --endFull, --endRest;
            // The page's job must open as the plot of 99 copies does, up to
            // the bytes that differ and beyond.
            const bool same = page.size() >= endFull && std::equal(openFull.begin(), openFull.begin() + static_cast<long>(endFull), page.begin());
            if (!same || start == openFull.size()) {
                ok = false;
                error = "the page's job of " + std::to_string(rest) + " copies could not be made";
            } else {
                std::vector<uint8_t> job(page.begin(), page.begin() + static_cast<long>(start));
                job.insert(job.end(), openRest.begin() + static_cast<long>(start), openRest.begin() + static_cast<long>(endRest));
                job.insert(job.end(), page.begin() + static_cast<long>(endFull), page.end());
                jobs.push_back(std::move(job));
            }
        }
    } else if (ok) {
        std::lock_guard<std::mutex> lock(mutex);
        if (setup.wholePages) jobs.push_back(std::move(held));
        held.clear();
    }
    std::lock_guard<std::mutex> lock(mutex);
    if (!ok && sessionError.empty()) sessionError = error.empty() ? "the page failed" : error;
    planned = true;
    sessionDone = true;
    linesDone = true;
    wake.notify_all();
}

// ---- The caller's side -----------------------------------------------------------

// Hands the queued bytes to the sink, the lock released meanwhile (it must
// be held on entry). False when the sink refused.
bool PageDriver::State::DrainPending() {
    while (!pending.empty()) {
        std::vector<uint8_t> bytes;
        bytes.swap(pending);
        wake.notify_all();
        mutex.unlock();
        const bool ok = sink(bytes.data(), bytes.size());
        mutex.lock();
        if (!ok) {
            deviceFailed = true;
            Stop("the device failed (the job's bytes could not be sent)", false);
            return false;
        }
    }
    return true;
}

// Asks the cancel check (the lock held on entry); true when cancelled.
bool PageDriver::State::PollCancel() {
    if (!cancelCheck) return false;
    mutex.unlock();
    const bool cancelled = cancelCheck();
    mutex.lock();
    if (cancelled) Stop("the job was cancelled", true);
    return cancelled;
}

PageDriver::PageDriver(std::unique_ptr<State> state) : state_(std::move(state)) {}

PageDriver::~PageDriver() {
    State& s = *state_;
    if (s.session.joinable()) {
        {
            std::lock_guard<std::mutex> lock(s.mutex);
            s.Stop("the job was cancelled", true);
        }
        s.session.join();
    }
}

std::unique_ptr<PageDriver> PageDriver::Open(const PageJobSetup& setup, ByteSink sink, CancelCheck cancelled,
                                             std::string& error) {
    if (setup.copies < 1 || setup.copies > PAGE_MAX_COPIES) {
        error = "the copies must be 1 to " + std::to_string(PAGE_MAX_COPIES) + ", not " + std::to_string(setup.copies);
        return nullptr;
    }
    if (!sink) {
        error = "no byte sink";
        return nullptr;
    }
    auto state = std::make_unique<State>();
    state->setup = setup;
    state->sink = std::move(sink);
    state->cancelCheck = std::move(cancelled);
    {
        HostEmulator host;
        HostInit(host);
        PladiFn pladi = LoadDriverEntry(nullptr);
        const bool ok = pladi != nullptr && HostLoadDriver(host, pladi) && !HostConfigure(host, true).empty() &&
                        host.storeMemory.size() == SETTINGS_SIZE;
        if (ok) state->defaults = host.storeMemory;
        ResetHostEmulatorState();
        if (!ok) {
            error = "the driver gave no default settings";
            return nullptr;
        }
    }
    // The options, checked once on a page every setting takes (the paper
    // table's first row at 200 dpi).
    const CatalogPaper row = CatalogPapers().front();
    PageFacts probe;
    probe.widthPoints = row.widthInches * POINTS_PER_INCH;
    probe.lengthPoints = row.lengthInches * POINTS_PER_INCH;
    probe.dpiX = probe.dpiY = 200;
    PageSettings settings;
    if (!PageToSettings(setup.options, probe, 1, state->defaults.data(), settings, error)) return nullptr;
    bool changed = false;
    state->label = LabelOf(setup.title, changed);
    return std::unique_ptr<PageDriver>(new PageDriver(std::move(state)));
}

namespace {

// The format's fields against each other and its size against its pixels.
bool CheckFormat(const PageFormat& f, std::string& error) {
    if (f.width == 0 || f.height == 0) {
        error = "the page has no pixels (" + std::to_string(f.width) + " x " + std::to_string(f.height) + ")";
        return false;
    }
    const uint64_t pixelBytes = PixelBytes(f.pixels, f.width);
    if (f.bytesPerLine < pixelBytes || f.bytesPerLine > pixelBytes + LINE_PADDING_MAX) {
        error = "a line of " + std::to_string(f.width) + " pixels has " + std::to_string(pixelBytes) +
                " bytes, not " + std::to_string(f.bytesPerLine);
        return false;
    }
    if (!(f.widthPoints > 0 && f.widthPoints < 1e7) || !(f.lengthPoints > 0 && f.lengthPoints < 1e7)) {
        error = "the page has no usable size";
        return false;
    }
    if (f.dpiX == 0 || f.dpiX > 100000 || f.dpiY == 0 || f.dpiY > 100000) {
        error = "the page's resolution " + std::to_string(f.dpiX) + "x" + std::to_string(f.dpiY) + " dpi is not one offered";
        return false;
    }
    const double wantWidth = f.widthPoints * f.dpiX / POINTS_PER_INCH;
    const double wantHeight = f.lengthPoints * f.dpiY / POINTS_PER_INCH;
    if (std::fabs(f.width - wantWidth) > SIZE_SLACK_PIXELS || std::fabs(f.height - wantHeight) > SIZE_SLACK_PIXELS) {
        char text[200];
        std::snprintf(text, sizeof text,
                      "the page has %u x %u pixels, but its size, %.2f x %.2f points at %u dpi, is %.0f x %.0f",
                      f.width, f.height, f.widthPoints, f.lengthPoints, f.dpiX, wantWidth, wantHeight);
        error = text;
        return false;
    }
    return true;
}

}  // namespace

bool PageDriver::BeginPage(const PageFormat& f, std::string& error, PagePlan* planOut) {
    State& s = *state_;
    if (s.pageOpen) {
        error = "a page is already open";
        return false;
    }
    if (!CheckFormat(f, error)) return false;
    PageFacts facts;
    facts.sizeName = f.sizeName;
    facts.widthPoints = f.widthPoints;
    facts.lengthPoints = f.lengthPoints;
    facts.dpiX = static_cast<int>(f.dpiX);
    facts.dpiY = static_cast<int>(f.dpiY);
    PageSettings settings;
    if (!PageToSettings(s.setup.options, facts, 1, s.defaults.data(), settings, error)) return false;

    std::unique_lock<std::mutex> lock(s.mutex);
    s.format = f;
    s.settings = settings;
    s.plan = PagePlan{};
    s.plan.ntrx = settings.ntrx;
    s.plan.paperRow = settings.paperRow;
    s.plan.paperName = settings.paperName;
    s.plan.customLengthMm = settings.customLengthMm;
    s.plan.deviceDpi = settings.dpi;
    s.plan.copies = s.setup.copies;
    s.plan.jobs = static_cast<int>((s.setup.copies + COPIES_PER_JOB - 1) / COPIES_PER_JOB);
    s.plan.notes = settings.notes;
    bool labelCut = false;
    LabelOf(s.setup.title, labelCut);
    if (labelCut) s.plan.notes.push_back("the job label is \"" + s.label + "\" (the title within the label's rule)");
    s.planned = s.sessionDone = s.linesDone = s.stop = s.stopCancelled = false;
    s.stopWhy.clear();
    s.sessionError.clear();
    s.ring.assign(PAGE_LINE_RING, std::vector<uint8_t>(f.bytesPerLine));
    s.given = s.taken = 0;
    s.pending.clear();
    s.held.clear();
    s.jobs.clear();
    s.deviceFailed = false;
    s.lastCancelled = false;
    s.grid = Grid{};
    s.pageOpen = true;
    s.session = std::thread([&s] { s.RunSession(); });
    while (!s.planned) {
        s.wake.wait_for(lock, CANCEL_POLL);
        if (!s.planned && !s.stop) s.PollCancel();
    }
    if (s.sessionError.empty() && !s.stop) {
        if (planOut != nullptr) *planOut = s.plan;
        return true;
    }
    // Refused before any line: nothing was sent.
    error = !s.sessionError.empty() ? s.sessionError : s.stopWhy;
    s.lastCancelled = s.stop && s.stopCancelled;
    s.Stop(error, s.lastCancelled);
    lock.unlock();
    s.session.join();
    lock.lock();
    s.pageOpen = false;
    return false;
}

bool PageDriver::WriteLine(const uint8_t* line) {
    State& s = *state_;
    std::unique_lock<std::mutex> lock(s.mutex);
    if (!s.pageOpen || s.stop) return false;
    if (s.given >= s.format.height) {
        s.Stop("the page has more than its " + std::to_string(s.format.height) + " lines", false);
        return false;
    }
    if (s.PollCancel()) return false;
    // Room in the ring, or the driver wanting no more lines.
    while (!s.stop && !s.linesDone && s.given - s.taken >= s.ring.size()) {
        if (!s.pending.empty()) {
            s.DrainPending();
            continue;
        }
        s.wake.wait_for(lock, CANCEL_POLL);
        if (!s.stop) s.PollCancel();
    }
    if (s.stop) return false;
    if (!s.linesDone) {
        std::vector<uint8_t>& slot = s.ring[s.given % s.ring.size()];
        slot.resize(s.format.bytesPerLine);
        std::memcpy(slot.data(), line, s.format.bytesPerLine);
    }
    ++s.given;
    s.wake.notify_all();
    return s.pending.empty() || s.DrainPending();
}

bool PageDriver::EndPage(std::string& error) {
    State& s = *state_;
    std::unique_lock<std::mutex> lock(s.mutex);
    if (!s.pageOpen) {
        error = "no page is open";
        return false;
    }
    if (s.given < s.format.height && !s.stop)
        s.Stop("the page ended after " + std::to_string(s.given) + " of its " + std::to_string(s.format.height) +
                   " lines",
               false);
    while (!s.sessionDone) {
        if (!s.pending.empty()) {
            s.DrainPending();
            continue;
        }
        s.wake.wait_for(lock, CANCEL_POLL);
        if (!s.sessionDone && !s.stop) s.PollCancel();
    }
    lock.unlock();
    s.session.join();
    lock.lock();
    s.pageOpen = false;
    if (!s.stop && s.sessionError.empty() && !s.pending.empty()) s.DrainPending();
    if (s.stop || !s.sessionError.empty()) {
        error = s.stop ? s.stopWhy : s.sessionError;
        s.lastCancelled = s.stop && s.stopCancelled;
        s.jobs.clear();
        return false;
    }
    // The held jobs, whole, one after the other.
    std::vector<std::vector<uint8_t>> jobs;
    jobs.swap(s.jobs);
    lock.unlock();
    for (const std::vector<uint8_t>& job : jobs) {
        if (s.cancelCheck && s.cancelCheck()) {
            error = "the job was cancelled";
            s.lastCancelled = true;
            return false;
        }
        if (!job.empty() && !s.sink(job.data(), job.size())) {
            error = "the device failed (the job's bytes could not be sent)";
            return false;
        }
    }
    return true;
}

bool PageDriver::cancelled() const { return state_->lastCancelled; }
