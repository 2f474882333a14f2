// The CUPS raster filter's work: each page of the raster stream through the
// page module.
#include "apps/cups/raster_filter.h"

#include <cups/cups.h>
#include <cups/pwg.h>

#include <cstdio>

#include <memory>
#include <vector>

namespace {

// The job's options as CUPS passes them, over the PPD's defaults.
OptionValues JobValues(const FilterArgs& args, OptionValues& own) {
    // The defaults go in first and the job's own options overwrite them by name. `own` is handed
    // back without the defaults, so that a default PageSize is not taken later for a size the job
    // asked for.
    OptionValues values = PpdDefaults(args.ppdText);
    cups_option_t* options = nullptr;
    const int count = cupsParseOptions(args.options.c_str(), 0, &options);
    for (int i = 0; i < count; ++i) own[options[i].name] = options[i].value;
    cupsFreeOptions(count, options);
    for (const auto& [name, value] : own) values[name] = value;
    return values;
}

std::string PageTag(int page) { return "page " + std::to_string(page) + ": "; }

// The paper the job's own options name (PageSize, PageRegion or media), as
// a paper row: 0 when they name none.
bool AskedPaper(const OptionValues& own, int& row, std::string& error) {
    // PageSize is tried before PageRegion and media, and the first key that leads to a row
    // decides. A key whose value leads to no row is passed over, and if none does, the result is
    // true with row 0.
    row = 0;
    for (const char* key : {"PageSize", "PageRegion", "media"}) {
        const auto it = own.find(key);
        if (it == own.end()) continue;
        PaperAsked asked;
        if (!PaperOfName(it->second, asked, error)) return false;
        if (asked.row == 0) {
            // A standard size by a name of its own ("Legal", "A5",
            // "na_legal_8.5x14in" without a size CUPS knows): its size.
            const pwg_media_t* media = pwgMediaForPPD(it->second.c_str());
            if (media == nullptr) media = pwgMediaForPWG(it->second.c_str());
            if (media == nullptr) media = pwgMediaForLegacy(it->second.c_str());
            if (media != nullptr) {
                char sized[96];
                // The media's sizes are in hundredths of a millimetre: "Legal" is 21590 by 35560,
                // so the name looked up again is "size_Legal_215.90x355.60mm".
                std::snprintf(sized, sizeof sized, "size_%s_%.2fx%.2fmm", it->second.c_str(), media->width / 100.0,
                              media->length / 100.0);
                if (!PaperOfName(sized, asked, error)) {
                    error = "the job asks for " + it->second + " paper, which the printer does not have";
                    return false;
                }
            }
        }
        if (asked.row != 0) {
            row = asked.row;
            return true;
        }
    }
    return true;
}

}  // namespace

bool ParseCopies(const std::string& text, long long& copies) {
    // Six digits keep `v` at or below 999999, so the sum cannot overflow. "0000012" is refused for
    // its length although its value would do. `copies` is written only on success.
    if (text.empty() || text.size() > 6) return false;
    long long v = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return false;
        v = 10 * v + (c - '0');
    }
    if (v < 1 || v > PAGE_MAX_COPIES) return false;
    copies = v;
    return true;
}

int RunRasterFilter(const FilterArgs& args, const FilterIo& io) {
    const auto fail = [&](const std::string& what) {
        io.message("ERROR: " + what);
        return 1;
    };
    long long argvCopies = 0;
    if (!ParseCopies(args.copies, argvCopies))
        return fail("the copies \"" + args.copies + "\" are not a number from 1 to " +
                    std::to_string(PAGE_MAX_COPIES));
    // Kept apart from `values`: AskedPaper must see what the job named, while the driver gets the
    // options merged with the defaults.
    OptionValues own;
    const OptionValues values = JobValues(args, own);
    std::string error;
    int askedRow = 0;
    if (!AskedPaper(own, askedRow, error)) return fail(error);

    RasterStream stream(io.input);
    std::unique_ptr<PageDriver> driver;
    long long driverCopies = 0;
    int pages = 0, written = 0;
    for (;;) {
        RasterPage page;
        const RasterStream::Next next = stream.NextPage(page, error);
        if (next == RasterStream::Next::End) break;
        // Asked before the Failed case below, so that a read broken off by the cancelling ends the
        // job as cancelled and not with an error.
        if (io.cancelled && io.cancelled()) break;
        // Counted before the failure check, so a bad third header is reported as "page 3". Before
        // the synchronisation word there is no page to name, and the message goes out bare.
        ++pages;
        if (next == RasterStream::Next::Failed) return fail(stream.synced() ? PageTag(pages) + error : error);
        // The copies the printer is to make: the raster header's (what is
        // left after the stages before made theirs); the command line's
        // only when the header gives none.
        const long long copies = page.numCopies > 0 ? page.numCopies : argvCopies;
        // Only a header's count can be too large here, as ParseCopies has already bounded the
        // command line's.
        if (copies > PAGE_MAX_COPIES)
            return fail(PageTag(pages) + "the raster header asks for " + std::to_string(copies) +
                        " copies, more than " + std::to_string(PAGE_MAX_COPIES));
        // The copies are part of the driver's setup, so a new count needs a new driver. Pages
        // asking for 1, 1 and 2 copies open it at the first and the third.
        if (driver == nullptr || copies != driverCopies) {
            PageJobSetup setup;
            setup.options = values;
            setup.copies = copies;
            setup.title = args.title;
            // The old driver is destroyed before the new one opens on the same output. Assigning
            // alone would open the new one while the old still existed.
            driver.reset();
            driver = PageDriver::Open(setup, io.output, io.cancelled, error);
            if (driver == nullptr) return fail(error);
            driverCopies = copies;
        }
        PagePlan plan;
        if (!driver->BeginPage(page.format, error, &plan)) {
            if (driver->cancelled()) break;
            return fail(PageTag(pages) + error);
        }
        io.message("INFO: " + PageTag(pages) + (plan.ntrx ? "NTRX+MMR" : "RTL/GL2") + ", " +
                   std::to_string(plan.deviceDpi) + " dpi, paper row " + std::to_string(plan.paperRow) + " (" +
                   plan.paperName + ")");
        // A size the job asked for that the page did not come on (CUPS
        // renders a size its PPD lacks on the default paper).
        if (askedRow != 0 && askedRow != plan.paperRow) {
            std::string end;
            // The page has begun, so it is ended without lines before the filter gives up. What
            // EndPage says is dropped in favour of the mismatch below.
            driver->EndPage(end);
            // Paper rows count from 1, which leaves 0 for "none asked"; hence the minus one into
            // the catalogue.
            return fail(PageTag(pages) + "the job asks for " + PaperKeyword(CatalogPapers()[askedRow - 1]) +
                        " paper, but the page came as " + plan.paperName +
                        " (a size the PPD does not list goes as a custom size: PageSize=Custom.WxH)");
        }
        for (const std::string& note : plan.notes) io.message("INFO: " + PageTag(pages) + note);
        std::vector<uint8_t> line(page.format.bytesPerLine);
        bool readFailed = false;
        for (uint32_t y = 0; y < page.format.height; ++y) {
            if (!stream.ReadLine(line.data(), error)) {
                readFailed = true;
                break;
            }
            // A refused line only ends the loop; whether the page failed, and why, is taken from
            // EndPage.
            if (!driver->WriteLine(line.data())) break;
        }
        std::string pageError;
        // Called however the loop ended, so each page begun is also ended before its outcome is
        // judged.
        const bool whole = driver->EndPage(pageError);
        if (driver->cancelled() || (io.cancelled && io.cancelled())) {
            written += whole ? 1 : 0;
            break;
        }
        // A raster that broke off comes before EndPage's own complaint, since the missing lines
        // are the earlier cause.
        if (readFailed) return fail(PageTag(pages) + error);
        if (!whole) return fail(PageTag(pages) + pageError);
        ++written;
        // CUPS reads this line for its page accounting: the page's number, then its copies. It is
        // sent only for a page that ended whole.
        io.message("PAGE: " + std::to_string(pages) + " " + std::to_string(copies));
    }
    if (io.cancelled && io.cancelled()) {
        io.message("INFO: job cancelled after " + std::to_string(written) + " page(s)");
        return 0;
    }
    if (pages == 0) {
        io.message("INFO: the raster holds no page: nothing to print");
        return 0;
    }
    io.message("INFO: " + std::to_string(pages) + " page(s) sent");
    return 0;
}
