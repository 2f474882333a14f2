// The app's page path: the CUPS page module, its pages taking turns.
#include "apps/printer-app/page_feed.h"

#include <condition_variable>
#include <mutex>

#include "host/driver_binding.h"
#include "host/host_emulator.h"

namespace {

// The driver's turn: one page (or host session) at a time in the process.
// A semaphore, not a mutex: a page's turn may end on another thread than
// the one it began on (a job's state dropped by the printer's next job).
class DriverTurn {
public:
    void Take() {
        std::unique_lock<std::mutex> lock(m_);
        cv_.wait(lock, [this] { return !taken_; });
        taken_ = true;
    }
    void Give() {
        std::lock_guard<std::mutex> lock(m_);
        taken_ = false;
        cv_.notify_one();
    }

private:
    std::mutex m_;
    std::condition_variable cv_;
    bool taken_ = false;
};

DriverTurn gTurn;

struct Turn {
    Turn() { gTurn.Take(); }
    ~Turn() { gTurn.Give(); }
    Turn(const Turn&) = delete;
    Turn& operator=(const Turn&) = delete;
};

}  // namespace

bool DriverDefaultRecord(std::vector<uint8_t>& record, std::string& error) {
    static std::mutex once;
    static std::vector<uint8_t> kept;
    std::lock_guard<std::mutex> keep(once);
    if (kept.empty()) {
        Turn turn;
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

struct PageFeed::State {
    std::unique_ptr<PageDriver> driver;
    bool turnHeld = false;  // from BeginPage to EndPage
};

PageFeed::PageFeed(std::unique_ptr<State> state) : state_(std::move(state)) {}

PageFeed::~PageFeed() {
    state_->driver.reset();  // a page still open ends as cancelled
    if (state_->turnHeld) gTurn.Give();
}

std::unique_ptr<PageFeed> PageFeed::Open(PageJobSetup setup, PageDriver::ByteSink sink,
                                         PageDriver::CancelCheck cancelled, std::string& error) {
    setup.wholePages = true;
    auto state = std::make_unique<State>();
    {
        Turn turn;  // Open asks the driver for its default record
        state->driver = PageDriver::Open(setup, std::move(sink), std::move(cancelled), error);
    }
    if (!state->driver) return nullptr;
    return std::unique_ptr<PageFeed>(new PageFeed(std::move(state)));
}

bool PageFeed::BeginPage(const PageFormat& format, std::string& error, PagePlan* plan) {
    if (state_->turnHeld) {
        error = "a page is still open";
        return false;
    }
    gTurn.Take();
    state_->turnHeld = true;
    if (state_->driver->BeginPage(format, error, plan)) return true;
    state_->turnHeld = false;  // a refused page leaves no page open
    gTurn.Give();
    return false;
}

bool PageFeed::WriteLine(const uint8_t* line) { return state_->turnHeld && state_->driver->WriteLine(line); }

bool PageFeed::EndPage(std::string& error) {
    if (!state_->turnHeld) {
        error = "no page was begun";
        return false;
    }
    const bool ok = state_->driver->EndPage(error);
    state_->turnHeld = false;
    gTurn.Give();
    return ok;
}

bool PageFeed::cancelled() const { return state_->driver->cancelled(); }

bool PageFeed::pageOpen() const { return state_->turnHeld; }
