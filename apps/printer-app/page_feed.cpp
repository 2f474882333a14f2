// The app's page path: one page of raster lines, one host session with the
// driver core.
#include "apps/printer-app/page_feed.h"

#include <algorithm>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <mutex>
#include <new>
#include <thread>

#include "host/driver_binding.h"
#include "host/host_emulator.h"
#include "host/image_source.h"

namespace {

// The driver core and the emulator's image services are one instance per
// process: one session at a time.
std::mutex gDriverMutex;

constexpr int COPIES_PER_JOB = 99;           // the most the record's copies carries
constexpr size_t LINES_IN_FLIGHT = 64;       // lines waiting for the driver at most
constexpr uint64_t MAX_HELD_PAGE_BYTES = 1536ull << 20;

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

// One page, one session, under gDriverMutex: the job of the page's image
// in `job`.
bool PlotPage(const PageImage& image, const PageSettings& settings, const std::vector<uint8_t>& defaults,
              std::vector<uint8_t>& job, std::string& error) {
    HostEmulator host;
    HostInit(host);
    host.storeMemory = defaults;
    ApplyEdits(settings.edits, host.storeMemory.data());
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
    const bool accepted = Plot(host, rec) && I16(rec, P49_RESULT) >= 0;
    rec = MakePlotCommand(36);
    PutI16At(rec, P36_LIMIT, 8);
    bool ok = accepted && Plot(host, rec);
    rec = MakePlotCommand(29);
    PutI16At(rec, P29_VERSION, 3);
    PutU32At(rec, P29_HOST_WINDOW, HOST_WINDOW);
    ok = ok && Plot(host, rec);
    ok = ok && PlotSimple(host, 46);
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
    PlacedImage spec = image.Spec();
    spec.x0 = 0;
    spec.y0 = 0;
    spec.x1 = static_cast<int32_t>(areaX * stepsPerInch);
    spec.y1 = static_cast<int32_t>(areaY * stepsPerInch);
    const bool placed = spec.width > 0 && spec.height > 0 && HostPlaceImage(host, spec);
    const bool ended = PlotSimple(host, 2);  // draws the image, then ends the plot
    const int outstanding = ImageSourceOutstandingReplies();
    ResetImageSourceState();
    if (!placed) {
        error = "the page leaves nothing inside the margins";
        return false;
    }
    if (!ended || !host.anomalies.empty() || outstanding != 0) {
        error = "the driver failed to end the plot" +
                (host.anomalies.empty() ? std::string() : ": " + host.anomalies.front()) + DriverSaid(host);
        return false;
    }
    job = std::move(host.job);
    return true;
}

bool BiLevel(PageForm f) { return f == PageForm::BlackBits || f == PageForm::WhiteBits; }

// Pixels left .. left + width - 1 of one raster line as the image's pixels
// (1 byte bi-level, 1 = black; 3 bytes colour).
void LinePixels(PageForm form, const uint8_t* line, int left, int width, uint8_t* out) {
    switch (form) {
        case PageForm::BlackBits:
        case PageForm::WhiteBits: {
            const int flip = form == PageForm::WhiteBits ? 1 : 0;
            for (int j = 0; j < width; ++j) {
                const int px = left + j;
                out[j] = static_cast<uint8_t>(((line[px >> 3] >> (7 - (px & 7))) & 1) ^ flip);
            }
            return;
        }
        case PageForm::Grey:
            for (int j = 0; j < width; ++j) out[3 * j] = out[3 * j + 1] = out[3 * j + 2] = line[left + j];
            return;
        case PageForm::Black8:
            for (int j = 0; j < width; ++j)
                out[3 * j] = out[3 * j + 1] = out[3 * j + 2] = static_cast<uint8_t>(255 - line[left + j]);
            return;
        case PageForm::Rgb:
            std::memcpy(out, line + 3 * static_cast<size_t>(left), 3 * static_cast<size_t>(width));
            return;
    }
}

uint64_t MinLineBytes(const FedPage& p) {
    if (BiLevel(p.form)) return (static_cast<uint64_t>(p.width) + 7) / 8;
    return static_cast<uint64_t>(p.width) * (p.form == PageForm::Rgb ? 3 : 1);
}

}  // namespace

bool DriverDefaultRecord(std::vector<uint8_t>& record, std::string& error) {
    static std::mutex once;
    static std::vector<uint8_t> kept;
    std::lock_guard<std::mutex> keep(once);
    if (kept.empty()) {
        std::lock_guard<std::mutex> driver(gDriverMutex);
        HostEmulator host;
        HostInit(host);
        PladiFn pladi = LoadDriverEntry(nullptr);
        if (pladi == nullptr || !HostLoadDriver(host, pladi) || HostConfigure(host, true).empty() ||
            host.storeMemory.size() != SETTINGS_SIZE) {
            error = "the driver gave no default settings";
            return false;
        }
        kept = host.storeMemory;
    }
    record = kept;
    return true;
}

struct PageFeed::Session : public PageImage {
    FedPage page;
    PageSettings settings;
    std::vector<uint8_t> defaults;
    int copies = 1;
    bool held = false;                    // the whole page kept, plotted at Finish
    int left = 0, top = 0, innerWidth = 0, innerHeight = 0;  // the page inside the margins

    Page whole;                           // held pages

    // The lines between the feeder and the driver's session.
    mutable std::mutex m;
    mutable std::condition_variable cv;
    mutable std::deque<std::vector<uint8_t>> queue;  // lines queueFirst, queueFirst + 1, ...
    mutable int queueFirst = 0;
    mutable std::vector<uint8_t> lastLine;            // the line served last, for a repeat
    mutable int lastIndex = -1;
    mutable std::string problem;                      // the first line that could not be served
    int received = 0;
    bool inputDone = false, cancelled = false, consumerDone = false;

    // The session's outcome.
    bool plotted = false;
    std::string error;
    std::vector<uint8_t> job;
    std::thread thread;

    // The streamed page as the driver's image: a turned page, whose image
    // column i is page line top + i.
    PlacedImage Spec() const override {
        PlacedImage spec;
        spec.width = innerHeight;
        spec.height = innerWidth;
        spec.kind = BiLevel(page.form) ? ImageKindCode::BiLevel : ImageKindCode::Colour;
        spec.colour = 7;  // black
        spec.lines = this;
        return spec;
    }

    void White(uint8_t* out) const {
        const bool bi = BiLevel(page.form);
        std::fill(out, out + static_cast<size_t>(innerWidth) * (bi ? 1 : 3), bi ? 0 : 255);
    }

    void Column(int sx, uint8_t* out) const override {
        const int line = top + sx;
        std::unique_lock<std::mutex> lock(m);
        for (;;) {
            while (!queue.empty() && queueFirst <= line) {
                lastLine = std::move(queue.front());
                lastIndex = queueFirst;
                queue.pop_front();
                ++queueFirst;
                cv.notify_all();
            }
            if (line == lastIndex) {
                LinePixels(page.form, lastLine.data(), left, innerWidth, out);
                return;
            }
            if (line < lastIndex) {
                if (problem.empty())
                    problem = "the driver asked for page line " + std::to_string(line) + " after line " +
                              std::to_string(lastIndex);
                return White(out);
            }
            if (cancelled) return White(out);
            if (inputDone) {
                if (problem.empty()) problem = "the raster ends inside the page, at line " + std::to_string(received);
                return White(out);
            }
            cv.wait(lock);
        }
    }

    void Row(int, uint8_t* out) const override {
        std::lock_guard<std::mutex> lock(m);
        if (problem.empty()) problem = "the driver asked for a row of a turned page";
        const bool bi = BiLevel(page.form);
        std::fill(out, out + static_cast<size_t>(innerHeight) * (bi ? 1 : 3), bi ? 0 : 255);
    }

    void Run() {
        std::vector<uint8_t> bytes;
        std::string why;
        bool ok;
        {
            std::lock_guard<std::mutex> driver(gDriverMutex);
            ok = PlotPage(*this, settings, defaults, bytes, why);
        }
        std::lock_guard<std::mutex> lock(m);
        consumerDone = true;
        plotted = ok;
        error = why;
        job = std::move(bytes);
        queue.clear();
        cv.notify_all();
    }
};

PageFeed::PageFeed() = default;

PageFeed::~PageFeed() {
    if (!session_) return;
    Cancel();
    if (session_->thread.joinable()) {
        {
            std::lock_guard<std::mutex> lock(session_->m);
            session_->inputDone = true;
            session_->cv.notify_all();
        }
        session_->thread.join();
    }
}

bool PageFeed::Start(const FedPage& page, const PageFacts& facts, const OptionValues& options, int copies,
                     std::string& error) {
    if (session_) {
        error = "a page is still in hand";
        return false;
    }
    if (page.width <= 0 || page.height <= 0 || page.dpi <= 0 ||
        static_cast<uint64_t>(page.bytesPerLine) < MinLineBytes(page)) {
        error = "the page's raster has no usable size";
        return false;
    }
    auto s = std::make_unique<Session>();
    s->page = page;
    s->copies = std::max(1, copies);
    if (!DriverDefaultRecord(s->defaults, error)) return false;
    if (!PageToSettings(options, facts, std::min(s->copies, COPIES_PER_JOB), s->defaults.data(), s->settings, error))
        return false;
    const bool turned = s->settings.widthInches < s->settings.lengthInches;
    s->held = !turned || s->copies > COPIES_PER_JOB;
    const int margin = static_cast<int>(s->settings.marginMm * page.dpi / 25.4 + 0.5);
    s->left = std::min(margin, page.width);
    s->top = std::min(margin, page.height);
    s->innerWidth = std::max(0, page.width - 2 * margin);
    s->innerHeight = std::max(0, page.height - 2 * margin);
    if (s->held) {
        const uint64_t size = static_cast<uint64_t>(page.bytesPerLine) * static_cast<uint64_t>(page.height);
        if (size > MAX_HELD_PAGE_BYTES) {
            error = "the page needs " + std::to_string(size >> 20) +
                    " MB held whole, more than the app holds: choose a lower resolution or bi-level printing";
            return false;
        }
        try {
            s->whole.bytes.assign(static_cast<size_t>(size), 0);
        } catch (const std::bad_alloc&) {
            error = "the page needs " + std::to_string(size >> 20) + " MB, more than is free";
            return false;
        }
        s->whole.form = page.form;
        s->whole.width = page.width;
        s->whole.height = page.height;
        s->whole.bytesPerLine = page.bytesPerLine;
        s->whole.dpi = page.dpi;
    } else {
        Session* raw = s.get();
        s->thread = std::thread([raw] { raw->Run(); });
    }
    session_ = std::move(s);
    return true;
}

bool PageFeed::Line(const uint8_t* line, std::string& error) {
    if (!session_) {
        error = "no page in hand";
        return false;
    }
    Session& s = *session_;
    if (s.held) {
        if (s.received < s.page.height)
            std::memcpy(s.whole.bytes.data() + static_cast<size_t>(s.received) * s.page.bytesPerLine, line,
                        static_cast<size_t>(s.page.bytesPerLine));
        ++s.received;
        return true;
    }
    std::unique_lock<std::mutex> lock(s.m);
    if (s.received >= s.page.height) return true;
    s.cv.wait(lock, [&] { return s.queue.size() < LINES_IN_FLIGHT || s.consumerDone || s.cancelled; });
    if (s.consumerDone && !s.plotted) {
        error = s.error;
        return false;
    }
    if (!s.consumerDone && !s.cancelled)
        s.queue.emplace_back(line, line + s.page.bytesPerLine);
    ++s.received;
    s.cv.notify_all();
    return true;
}

bool PageFeed::Finish(const JobSink& sink, std::string& error) {
    if (!session_) {
        error = "no page in hand";
        return false;
    }
    std::unique_ptr<Session> s = std::move(session_);
    std::vector<std::vector<uint8_t>> jobs;
    if (s->held) {
        if (s->cancelled) return error = "the page was cancelled", false;
        if (s->received < s->page.height)
            return error = "the raster ends inside the page, at line " + std::to_string(s->received), false;
        const bool turned = s->settings.widthInches < s->settings.lengthInches;
        const int margin = s->left;
        const PageLines image(s->whole, turned, margin);
        for (int left = s->copies; left > 0; left -= COPIES_PER_JOB) {
            PageSettings settings = s->settings;
            settings.edits.push_back(CopiesEdit(std::min(left, COPIES_PER_JOB)));
            std::vector<uint8_t> job;
            std::lock_guard<std::mutex> driver(gDriverMutex);
            if (!PlotPage(image, settings, s->defaults, job, error)) return false;
            jobs.push_back(std::move(job));
        }
    } else {
        {
            std::lock_guard<std::mutex> lock(s->m);
            s->inputDone = true;
            s->cv.notify_all();
        }
        s->thread.join();
        if (s->cancelled) return error = "the page was cancelled", false;
        if (s->received < s->page.height)
            return error = "the raster ends inside the page, at line " + std::to_string(s->received), false;
        if (!s->plotted) return error = s->error, false;
        if (!s->problem.empty()) return error = s->problem, false;
        jobs.push_back(std::move(s->job));
    }
    for (const std::vector<uint8_t>& job : jobs)
        if (!sink(job.data(), job.size(), error)) return false;
    return true;
}

void PageFeed::Cancel() {
    if (!session_) return;
    std::lock_guard<std::mutex> lock(session_->m);
    session_->cancelled = true;
    session_->cv.notify_all();
}

int PageFeed::LinesReceived() const { return session_ ? session_->received : 0; }
