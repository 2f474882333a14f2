// The app's page path: a job's pages, one host session with the driver core
// each.
#include "apps/printer-app/page_feed.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <mutex>
#include <new>
#include <thread>

#include "host/driver_binding.h"
#include "host/host_emulator.h"
#include "host/image_source.h"
#include "host/media_catalog.h"
#include "apps/cups/page_image.h"
#include "apps/printer-app/ipp_vocabulary.h"

namespace {

// The driver core and the emulator's image services are one instance per
// process: one session at a time.
std::mutex gDriverMutex;

constexpr int COPIES_PER_JOB = 99;           // the most the record's copies carries
constexpr size_t LINES_IN_FLIGHT = PAGE_LINE_RING;
constexpr uint64_t MAX_HELD_PAGE_BYTES = 1536ull << 20;
constexpr double POINTS_PER_INCH = 72.0;
constexpr int SIZE_SLACK_PIXELS = 2;         // a page's pixels against its size in points
constexpr auto CANCEL_POLL = std::chrono::milliseconds(100);
// A page whose caller gave no line for this long is given up (its caller
// went away without ending it): the driver gets white lines to its end.
constexpr auto LINE_PATIENCE = std::chrono::seconds(120);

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

bool BiLevel(PagePixels p) { return p == PagePixels::Black1 || p == PagePixels::White1; }

PageForm FormOf(PagePixels p) {
    switch (p) {
        case PagePixels::Black1: return PageForm::BlackBits;
        case PagePixels::White1: return PageForm::WhiteBits;
        case PagePixels::Gray8: return PageForm::Grey;
        case PagePixels::Black8: return PageForm::Black8;
        case PagePixels::Rgb24: return PageForm::Rgb;
    }
    return PageForm::Grey;
}

uint64_t PixelBytes(const PageFormat& f) {
    if (BiLevel(f.pixels)) return (static_cast<uint64_t>(f.width) + 7) / 8;
    return static_cast<uint64_t>(f.width) * (f.pixels == PagePixels::Rgb24 ? 3 : 1);
}

// Pixels left .. left + width - 1 of one raster line as the image's pixels
// (1 byte bi-level, 1 = black; 3 bytes colour).
void LinePixels(PagePixels pixels, const uint8_t* line, int left, int width, uint8_t* out) {
    switch (pixels) {
        case PagePixels::Black1:
        case PagePixels::White1: {
            const int flip = pixels == PagePixels::White1 ? 1 : 0;
            for (int j = 0; j < width; ++j) {
                const int px = left + j;
                out[j] = static_cast<uint8_t>(((line[px >> 3] >> (7 - (px & 7))) & 1) ^ flip);
            }
            return;
        }
        case PagePixels::Gray8:
            for (int j = 0; j < width; ++j) out[3 * j] = out[3 * j + 1] = out[3 * j + 2] = line[left + j];
            return;
        case PagePixels::Black8:
            for (int j = 0; j < width; ++j)
                out[3 * j] = out[3 * j + 1] = out[3 * j + 2] = static_cast<uint8_t>(255 - line[left + j]);
            return;
        case PagePixels::Rgb24:
            std::memcpy(out, line + 3 * static_cast<size_t>(left), 3 * static_cast<size_t>(width));
            return;
    }
}

// The paper row of a page by its size name: a PPD keyword of a fixed row,
// else the PWG name or the size (ChoosePaper).
bool PaperOfPage(const PageFormat& f, PaperChoice& choice, std::string& error) {
    static const std::vector<IppPaper> papers = IppPapers();
    const int widthHmm = static_cast<int>(std::lround(f.widthPoints * HMM_PER_INCH / POINTS_PER_INCH));
    const int lengthHmm = static_cast<int>(std::lround(f.lengthPoints * HMM_PER_INCH / POINTS_PER_INCH));
    for (const CatalogPaper& p : CatalogPapers()) {
        if (p.isCustom || f.sizeName.empty() || PaperKeyword(p) != f.sizeName) continue;
        for (const IppPaper& candidate : papers)
            if (candidate.row == p.row) return choice.paper = &candidate, true;
    }
    return ChoosePaper(papers, f.sizeName.rfind("Custom.", 0) == 0 ? std::string() : f.sizeName, widthHmm,
                       lengthHmm, choice, error);
}

std::string PlanText(int n, const char* one, const char* many) { return std::to_string(n) + " " + (n == 1 ? one : many); }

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

// One page between the caller and the driver's session.
struct PageInHand : public PageImage {
    PageFormat format;
    PageSettings settings;
    const std::vector<uint8_t>* defaults = nullptr;
    long long copies = 1;
    bool turned = false;
    bool held = false;                     // the whole page kept, plotted at EndPage
    int left = 0, top = 0, innerWidth = 0, innerHeight = 0;  // the page inside the margins
    Page whole;                            // a held page

    // The lines between the caller and the driver's session.
    mutable std::mutex m;
    mutable std::condition_variable cv;
    mutable std::deque<std::vector<uint8_t>> queue;  // lines queueFirst, queueFirst + 1, ...
    mutable int queueFirst = 0;
    mutable std::vector<uint8_t> lastLine;            // the line served last, for a repeat
    mutable int lastIndex = -1;
    mutable std::string problem;                      // the first line that could not be served
    uint32_t received = 0;
    bool inputDone = false, consumerDone = false;
    mutable bool stopped = false;  // also set by Column when the caller went away

    // The session's outcome.
    bool plotted = false;
    std::string error;
    std::vector<uint8_t> job;
    std::thread thread;

    ~PageInHand() override { Stop(); }

    void Stop() {
        {
            std::lock_guard<std::mutex> lock(m);
            stopped = true;
            inputDone = true;
            cv.notify_all();
        }
        if (thread.joinable()) thread.join();
    }

    // A streamed (turned) page as the driver's image: image column i is page
    // line top + i.
    PlacedImage Spec() const override {
        PlacedImage spec;
        spec.width = innerHeight;
        spec.height = innerWidth;
        spec.kind = BiLevel(format.pixels) ? ImageKindCode::BiLevel : ImageKindCode::Colour;
        spec.colour = 7;  // black
        spec.lines = this;
        return spec;
    }

    void White(uint8_t* out, int count) const {
        const bool bi = BiLevel(format.pixels);
        std::fill(out, out + static_cast<size_t>(count) * (bi ? 1 : 3), bi ? 0 : 255);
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
            if (line == lastIndex) return LinePixels(format.pixels, lastLine.data(), left, innerWidth, out);
            if (line < lastIndex) {
                if (problem.empty())
                    problem = "the driver asked for page line " + std::to_string(line) + " after line " +
                              std::to_string(lastIndex);
                return White(out, innerWidth);
            }
            if (stopped || inputDone) return White(out, innerWidth);
            if (cv.wait_for(lock, LINE_PATIENCE) == std::cv_status::timeout && queue.empty() && !inputDone) {
                if (problem.empty()) problem = "no page line came for " + std::to_string(LINE_PATIENCE.count()) + " s";
                stopped = true;
            }
        }
    }

    void Row(int, uint8_t* out) const override {
        std::lock_guard<std::mutex> lock(m);
        if (problem.empty()) problem = "the driver asked for a row of a turned page";
        White(out, innerHeight);
    }

    void Run() {
        std::vector<uint8_t> bytes;
        std::string why;
        bool ok;
        {
            std::lock_guard<std::mutex> driver(gDriverMutex);
            ok = PlotPage(*this, settings, *defaults, bytes, why);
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

struct PageFeed::State {
    PageJobSetup setup;
    PageDriver::ByteSink sink;
    PageDriver::CancelCheck cancelledCheck;
    std::vector<uint8_t> defaults;
    std::unique_ptr<PageInHand> page;
    bool cancelled = false;

    bool Cancelled() {
        if (!cancelled && cancelledCheck && cancelledCheck()) cancelled = true;
        return cancelled;
    }
};

PageFeed::PageFeed(std::unique_ptr<State> state) : state_(std::move(state)) {}
PageFeed::~PageFeed() = default;

std::unique_ptr<PageFeed> PageFeed::Open(const PageJobSetup& setup, PageDriver::ByteSink sink,
                                         PageDriver::CancelCheck cancelled, std::string& error) {
    if (setup.copies < 1 || setup.copies > PAGE_MAX_COPIES) {
        error = "copies " + std::to_string(setup.copies) + " are outside 1.." + std::to_string(PAGE_MAX_COPIES);
        return nullptr;
    }
    auto state = std::make_unique<State>();
    state->setup = setup;
    state->sink = std::move(sink);
    state->cancelledCheck = std::move(cancelled);
    if (!DriverDefaultRecord(state->defaults, error)) return nullptr;
    // The options are checked once here, on the driver's default page.
    PageSettings probe;
    PageFacts facts;
    const CatalogPaper first = CatalogPapers().front();
    facts.sizeName = PaperKeyword(first);
    facts.widthPoints = first.widthInches * POINTS_PER_INCH;
    facts.lengthPoints = first.lengthInches * POINTS_PER_INCH;
    facts.dpiX = facts.dpiY = 400;
    if (!PageToSettings(setup.options, facts, 1, state->defaults.data(), probe, error)) return nullptr;
    return std::unique_ptr<PageFeed>(new PageFeed(std::move(state)));
}

bool PageFeed::BeginPage(const PageFormat& f, std::string& error, PagePlan* plan) {
    State& s = *state_;
    s.page.reset();
    if (s.Cancelled()) return error = "the job was cancelled", false;
    if (f.dpiX != f.dpiY) {
        error = "the page's resolution " + std::to_string(f.dpiX) + "x" + std::to_string(f.dpiY) + " dpi is not square";
        return false;
    }
    if (f.width == 0 || f.height == 0 || f.bytesPerLine < PixelBytes(f)) {
        error = "the page's raster has no usable size";
        return false;
    }
    const double wantWidth = f.widthPoints * f.dpiX / POINTS_PER_INCH, wantHeight = f.lengthPoints * f.dpiY / POINTS_PER_INCH;
    if (std::fabs(wantWidth - f.width) > SIZE_SLACK_PIXELS || std::fabs(wantHeight - f.height) > SIZE_SLACK_PIXELS) {
        error = "the page's " + std::to_string(f.width) + "x" + std::to_string(f.height) + " pixels at " +
                std::to_string(f.dpiX) + " dpi are not its size of " + std::to_string(f.widthPoints) + " x " +
                std::to_string(f.lengthPoints) + " points";
        return false;
    }
    PaperChoice choice;
    if (!PaperOfPage(f, choice, error)) return false;
    const auto language = s.setup.options.find("WfLanguage");
    bool ntrx = language != s.setup.options.end() ? language->second == "NTRX"
                                                   : RecordHolds(LanguageEdit(true), s.defaults.data());
    const int plotDpi = PlotResolution(static_cast<int>(f.dpiX), ntrx);
    if (plotDpi == 0) {
        error = "the page's resolution, " + std::to_string(f.dpiX) + " dpi, is not one the printer offers";
        return false;
    }
    auto page = std::make_unique<PageInHand>();
    page->format = f;
    page->defaults = &s.defaults;
    page->copies = s.setup.copies;
    if (!PageToSettings(s.setup.options, FactsOfChoice(choice, plotDpi),
                        static_cast<int>(std::min<long long>(s.setup.copies, COPIES_PER_JOB)), s.defaults.data(),
                        page->settings, error))
        return false;
    page->turned = page->settings.widthInches < page->settings.lengthInches;
    page->held = !page->turned || s.setup.copies > COPIES_PER_JOB;
    const int margin = static_cast<int>(page->settings.marginMm * f.dpiX / 25.4 + 0.5);
    page->left = std::min<int>(margin, static_cast<int>(f.width));
    page->top = std::min<int>(margin, static_cast<int>(f.height));
    page->innerWidth = std::max(0, static_cast<int>(f.width) - 2 * margin);
    page->innerHeight = std::max(0, static_cast<int>(f.height) - 2 * margin);
    if (page->innerWidth == 0 || page->innerHeight == 0) {
        error = "the page leaves nothing inside the margins";
        return false;
    }
    if (page->held) {
        const uint64_t size = static_cast<uint64_t>(f.bytesPerLine) * f.height;
        if (size > MAX_HELD_PAGE_BYTES) {
            error = "the page needs " + std::to_string(size >> 20) +
                    " MB held whole, more than the app holds: choose a lower resolution or bi-level printing";
            return false;
        }
        try {
            page->whole.bytes.assign(static_cast<size_t>(size), 0);
        } catch (const std::bad_alloc&) {
            error = "the page needs " + std::to_string(size >> 20) + " MB, more than is free";
            return false;
        }
        page->whole.form = FormOf(f.pixels);
        page->whole.width = static_cast<int>(f.width);
        page->whole.height = static_cast<int>(f.height);
        page->whole.bytesPerLine = static_cast<int>(f.bytesPerLine);
        page->whole.dpi = static_cast<int>(f.dpiX);
    } else {
        PageInHand* raw = page.get();
        page->thread = std::thread([raw] { raw->Run(); });
    }
    if (plan != nullptr) {
        *plan = PagePlan{};
        plan->ntrx = ntrx;
        plan->paperRow = choice.paper->row;
        for (const CatalogPaper& p : CatalogPapers())
            if (p.row == choice.paper->row) plan->paperName = PaperKeyword(p);
        plan->customLengthMm = choice.customLengthMm;
        plan->deviceDpi = plotDpi;
        plan->sheetDpi = plotDpi;
        plan->lines = static_cast<uint32_t>(page->innerHeight);
        plan->pixels = static_cast<uint32_t>(page->innerWidth);
        plan->copies = s.setup.copies;
        plan->jobs = static_cast<int>((s.setup.copies + COPIES_PER_JOB - 1) / COPIES_PER_JOB);
        if (plotDpi != static_cast<int>(f.dpiX))
            plan->notes.push_back("NTRX+MMR prints the page's " + std::to_string(f.dpiX) + " dpi at " +
                                  std::to_string(plotDpi) + " dpi");
        if (page->settings.marginMm > 0)
            plan->notes.push_back("a margin of " + PlanText(page->settings.marginMm, "mm", "mm") +
                                  " is cut off every side");
    }
    s.page = std::move(page);
    return true;
}

bool PageFeed::WriteLine(const uint8_t* line) {
    State& s = *state_;
    if (!s.page) return false;
    PageInHand& p = *s.page;
    if (s.Cancelled()) {
        p.Stop();
        return false;
    }
    if (p.received >= p.format.height) return false;
    if (p.held) {
        std::memcpy(p.whole.bytes.data() + static_cast<size_t>(p.received) * p.format.bytesPerLine, line,
                    p.format.bytesPerLine);
        ++p.received;
        return true;
    }
    std::unique_lock<std::mutex> lock(p.m);
    while (p.queue.size() >= LINES_IN_FLIGHT && !p.consumerDone && !p.stopped) {
        p.cv.wait_for(lock, CANCEL_POLL);
        if (p.queue.size() >= LINES_IN_FLIGHT && s.Cancelled()) {
            lock.unlock();
            p.Stop();
            return false;
        }
    }
    if (p.consumerDone && !p.plotted) return false;
    if (!p.consumerDone && !p.stopped) p.queue.emplace_back(line, line + p.format.bytesPerLine);
    ++p.received;
    p.cv.notify_all();
    return true;
}

bool PageFeed::EndPage(std::string& error) {
    State& s = *state_;
    if (!s.page) return error = "no page was begun", false;
    std::unique_ptr<PageInHand> p = std::move(s.page);
    std::vector<std::vector<uint8_t>> jobs;
    const std::string shortPage = "the page ended after " + std::to_string(p->received) + " of its " +
                                  std::to_string(p->format.height) + " lines";
    if (p->held) {
        if (s.Cancelled()) return error = "the job was cancelled", false;
        if (p->received < p->format.height) return error = shortPage, false;
        const PageLines image(p->whole, p->turned, p->left);
        for (long long left = p->copies; left > 0; left -= COPIES_PER_JOB) {
            PageSettings settings = p->settings;
            settings.edits.push_back(CopiesEdit(std::min<long long>(left, COPIES_PER_JOB)));
            std::vector<uint8_t> job;
            std::lock_guard<std::mutex> driver(gDriverMutex);
            if (!PlotPage(image, settings, s.defaults, job, error)) return false;
            jobs.push_back(std::move(job));
        }
    } else {
        std::unique_lock<std::mutex> lock(p->m);
        p->inputDone = true;
        p->cv.notify_all();
        while (!p->consumerDone) {
            p->cv.wait_for(lock, CANCEL_POLL);
            if (!p->stopped && s.Cancelled()) {
                p->stopped = true;
                p->cv.notify_all();
            }
        }
        lock.unlock();
        p->thread.join();
        if (s.Cancelled()) return error = "the job was cancelled", false;
        if (p->received < p->format.height) return error = shortPage, false;
        if (!p->plotted) return error = p->error, false;
        if (!p->problem.empty()) return error = p->problem, false;
        jobs.push_back(std::move(p->job));
    }
    for (const std::vector<uint8_t>& job : jobs)
        if (!s.sink(job.data(), job.size())) return error = "the device took no more of the job", false;
    return true;
}

bool PageFeed::cancelled() const { return state_->cancelled; }
