// The app's page path, in one place: one page of raster lines through the
// driver core, as the CUPS filter prints a page. The page's job options and
// its facts (paper row, size, resolution) become the stored settings record
// through the page module's edits (apps/cups/cups_driver.h); the page is one
// host session with the driver (the host emulator's library): one raster
// image over the whole plot area, then the end of the plot.
//
// Lines are handed over one at a time, in page order, as they arrive. A page
// whose sheet is longer than wide (every fixed sheet) is turned, and the
// driver then asks for the page's lines in order: each reaches it as it
// arrives, on a thread of the page's own, and the page is never held. A
// wider sheet (a short custom length) and a page that more copies repeat
// than one session carries are held whole and plotted at Finish.
//
// The driver core is one instance per process: sessions of all pages, of
// all printers, run one after the other.
//
// The page's job bytes reach the caller's sink only when its session ended
// well: nothing of a cancelled or failed page is written.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "base/host_contract.h"
#include "apps/cups/cups_driver.h"
#include "apps/cups/page_image.h"

// The driver's default settings record (from a host session of its own,
// made once and kept). False with a message when the driver gave none.
bool DriverDefaultRecord(std::vector<uint8_t>& record, std::string& error);

// The lines as they arrive.
struct FedPage {
    PageForm form = PageForm::Grey;
    int width = 0, height = 0;   // pixels: across the roll, along the feed
    int bytesPerLine = 0;        // at least what `width` pixels of `form` take
    int dpi = 0;                 // the lines' resolution (the margin is cut at it)
};

// Takes a page's job bytes; false with a message when they could not all be
// written.
using JobSink = std::function<bool(const uint8_t* bytes, size_t count, std::string& error)>;

class PageFeed {
public:
    PageFeed();
    ~PageFeed();  // cancels a page still in hand and waits for its session
    PageFeed(const PageFeed&) = delete;
    PageFeed& operator=(const PageFeed&) = delete;

    // Starts a page: `facts` says the paper row, size and the resolution the
    // driver plots at, `options` the job's option values by the page
    // module's keywords. False with a message when the page module refuses
    // them (the page is then not started) or the lines' form is unusable.
    bool Start(const FedPage& page, const PageFacts& facts, const OptionValues& options, int copies,
               std::string& error);
    // The page's next line (bytesPerLine bytes). False with a message once
    // the driver's session failed; lines beyond the page's height, and lines
    // the driver no longer asks for, are dropped.
    bool Line(const uint8_t* line, std::string& error);
    // Ends the page after its last line: waits for the session (or runs it,
    // for a held page) and hands the page's job to `sink`. False with a
    // message when fewer lines came than the page's height, when the driver
    // failed, when the page was cancelled, or when the sink failed.
    bool Finish(const JobSink& sink, std::string& error);
    // Stops the page in hand: the driver gets white lines to its end and its
    // job is dropped. Safe from another thread.
    void Cancel();

    // Lines given so far.
    int LinesReceived() const;

private:
    struct Session;
    std::unique_ptr<Session> session_;
};
