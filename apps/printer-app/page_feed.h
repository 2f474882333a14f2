// The app's page path, in one place: a job's pages through the driver core,
// one host session a page, by the contract of the CUPS page module
// (apps/cups/page_driver.h: its PageFormat, PageJobSetup and PagePlan, the
// same calls in the same order). Everything the app prints goes through
// this file.
//
// Until the page module's implementation is part of the build, this file
// carries one of its own over the same host emulator and settings edits: the
// page's size and resolution and the job's options become the stored
// settings record through the page module's edits (PageToSettings in
// cups_driver.h), and the page becomes one raster image over the whole plot
// area, ended by plot command 2. A page on a sheet longer than wide (every
// fixed size) is turned, the driver then asks for its lines in order, and
// each line reaches it as it arrives, on a thread of the page's own; a wider
// sheet (a short custom length) and a page of more copies than one job
// carries are held whole and plotted at EndPage. Where the driver's grid is
// not the page's (NTRX+MMR at 600 or 300 dpi, printed at 400 dpi), the host
// emulator samples the page's lines and pixels to the driver's.
//
// The page's jobs reach the sink only once its session ended well
// (PageJobSetup::wholePages is always so here): nothing of a failed or
// cancelled page is written. The sink and the cancel check are called on
// the caller's thread, from inside BeginPage, WriteLine and EndPage.
//
// The driver core is one instance per process: pages of all jobs, of all
// printers, are plotted one after the other (a page's lines wait for the
// page in hand elsewhere to end).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "apps/cups/page_driver.h"

// The driver's default settings record (from a host session of its own,
// made once and kept). False with a message when the driver gave none.
bool DriverDefaultRecord(std::vector<uint8_t>& record, std::string& error);

class PageFeed {
public:
    // A job's page path. Null with `error` when the driver gives no default
    // record or the setup is refused (copies outside 1..PAGE_MAX_COPIES, an
    // option value outside its choices).
    static std::unique_ptr<PageFeed> Open(const PageJobSetup& setup, PageDriver::ByteSink sink,
                                          PageDriver::CancelCheck cancelled, std::string& error);
    ~PageFeed();  // ends a page still open as cancelled
    PageFeed(const PageFeed&) = delete;
    PageFeed& operator=(const PageFeed&) = delete;

    // Begins a page; false with `error` (and no page open) when the page is
    // refused: fields that disagree, a size the paper table does not have,
    // a resolution the printer does not offer.
    bool BeginPage(const PageFormat& format, std::string& error, PagePlan* plan = nullptr);
    // The page's next line (bytesPerLine bytes); false once the page has
    // failed, the device failed or the job was cancelled.
    bool WriteLine(const uint8_t* line);
    // Ends the page: true when its jobs reached the sink whole; false with
    // `error` otherwise ("the page ended after N of its M lines", the
    // driver's failure, the device's), cancelled() telling a cancel.
    bool EndPage(std::string& error);
    bool cancelled() const;

    struct State;

private:
    explicit PageFeed(std::unique_ptr<State> state);
    std::unique_ptr<State> state_;
};
