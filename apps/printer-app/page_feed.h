// The app's page path, in one place: a job's pages through the CUPS page
// module (apps/cups/page_driver.h), one host session with the driver core a
// page, its calls in its order. Everything the app prints goes through this
// file.
//
// The page module serves one job and one page at a time and the driver core
// is one instance per process: here the pages of every job, of every
// printer, take turns. A page has the driver from BeginPage until EndPage
// (or until its PageFeed goes); another printer's BeginPage waits for it.
// The jobs always get whole pages (PageJobSetup::wholePages): nothing of a
// failed or cancelled page reaches the sink.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "apps/cups/page_driver.h"

// The driver's default settings record, from a host session of its own
// (made once and kept; taking its turn with the pages). False with a
// message when the driver gave none.
bool DriverDefaultRecord(std::vector<uint8_t>& record, std::string& error);

class PageFeed {
public:
    // A job's page path (PageDriver::Open). Null with `error` when the
    // driver gives no default record or the setup is refused.
    static std::unique_ptr<PageFeed> Open(PageJobSetup setup, PageDriver::ByteSink sink,
                                          PageDriver::CancelCheck cancelled, std::string& error);
    ~PageFeed();  // ends a page still open as cancelled; safe from any thread
    PageFeed(const PageFeed&) = delete;
    PageFeed& operator=(const PageFeed&) = delete;

    // As PageDriver's: begins a page (waiting for the driver's turn), its
    // next line, its end; cancelled() after an EndPage that the cancel
    // check ended.
    bool BeginPage(const PageFormat& format, std::string& error, PagePlan* plan = nullptr);
    bool WriteLine(const uint8_t* line);
    bool EndPage(std::string& error);
    bool cancelled() const;
    // True from BeginPage until EndPage.
    bool pageOpen() const;

    struct State;

private:
    explicit PageFeed(std::unique_ptr<State> state);
    std::unique_ptr<State> state_;
};
