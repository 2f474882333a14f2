// The page module: a printed page in, line by line, the printer's job for it
// out. The CUPS raster filter (rastertowfdrv) and the printer application
// both use it as it is; neither knows the driver's records.
//
// A PageDriver serves one print job. For each page the caller gives the
// page's format (BeginPage), then its lines one at a time, top first, as
// they arrive (WriteLine), then ends it (EndPage). Each page is one host
// session with the linked-in driver through the host emulator's library:
// the job's options and the page's size and resolution become the stored
// settings record (the edits of cups_driver.h, the same as wfplot --set),
// the page becomes one raster image (plot command 52) on the plot area, and
// plot command 2 ends the plot. Each page is therefore a whole job of the
// printer's language (RTL/GL2 or NTRX+MMR), with the copies in it.
//
// The page's pixel grid is made the device grid: the image is placed and
// sized so that the driver asks for every page line once, in order, and
// takes every pixel of it as one device pixel (no line dropped or repeated,
// no pixel resampled). The rectangle is chosen by the driver's own pixel
// count and checked against the emulator's sampling, line by line, before
// the page begins; at RTL/GL2 600 dpi, where the driver never asks for an
// image's line 0, the image gets a blank line 0 and the page starts at its
// line 1. A page whose lines overrun the plot area loses those last lines
// or pixels, with a note: the page size rounded to whole pixels against the
// area in whole host steps (a line or two), and a standard size against its
// paper row (ISO A0 is 841 x 1189 mm, the row 841.25 x 1188.03 mm: 0.97 mm).
// A shorter page leaves the rest of the sheet blank.
//
// Where the sheet cannot take the page's resolution, the module reduces the
// page to the sheet's grid itself, every page line going into the device
// lines it overlaps (bi-level: a dot is black when any page dot it covers
// is, so a hairline is kept; grey and colour: the overlap-weighted mean),
// and says so in PagePlan::notes: a custom length beyond the 16-bit host
// coordinates at full resolution (RTL/GL2 past 64.5 in, NTRX+MMR past
// 81.9 in of plot area: the driver's steps are then 2 to 16 dots, and each
// line and pixel it is given is repeated that often; PagePlan::sheetDpi),
// and NTRX+MMR asked for 600 or 300 dpi, which it prints at 400 (the
// configuration dialog's rule; 300 dpi pages are spread 3 lines over 4).

// Lines are not copied into a whole page: the module keeps a ring of at
// most PAGE_LINE_RING lines between the caller and the driver (the driver
// itself keeps its own bi-level copy of the sheet until it codes it).
// Both orientations are read in the page's order: on a sheet longer than
// wide (every fixed size) a page line runs across the roll and is one
// raster line of the job; on a sheet wider than long (a short custom
// length) a page line is one raster line too, the page's first line sent
// first, so the page comes out turned by half a turn against the host's
// upright frame rather than read backwards (which would need the whole page
// before the first line).
//
// Threads: while a page is open the driver runs on a thread of the module's
// own; every callback (the byte sink, the cancel check, nothing else) is
// called on the caller's thread, from inside BeginPage, WriteLine or
// EndPage. The driver is one instance per process: one PageDriver at a time,
// and no other use of the linked-in driver (another PageDriver, a host
// session) while one of its pages is open.
//
// Errors are one-line English texts, for a CUPS "ERROR:" line or a job's
// state message; notes are texts for an "INFO:" line.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "apps/cups/cups_driver.h"

// How the pixels of the lines handed to WriteLine are laid out.
enum class PagePixels : uint8_t {
    Black1,  // 1 bit a pixel, 1 = black; the first pixel in the high bit (CUPS K, 1 bit)
    White1,  // 1 bit a pixel, 1 = white (CUPS W or SW, 1 bit)
    Gray8,   // 1 byte a pixel, 0 = black, 255 = white (CUPS W or SW, 8 bits; IPP sgray_8)
    Black8,  // 1 byte a pixel, 0 = white, 255 = black (CUPS K, 8 bits)
    Rgb24,   // 3 bytes a pixel: red, green, blue, 255 = full (CUPS RGB, SRGB, AdobeRGB; IPP srgb_8)
};

// A page as its producer rendered it. BeginPage checks every field against
// the others and against the printer's paper table before any work.
struct PageFormat {
    PagePixels pixels = PagePixels::Gray8;
    uint32_t width = 0;         // pixels of a line, across the roll (1 .. what the page size holds)
    uint32_t height = 0;        // lines, the page's top first, along the feed
    uint32_t bytesPerLine = 0;  // bytes of each line handed in: the pixels' bytes, or up to 64 more
    uint32_t dpiX = 0, dpiY = 0;  // equal, and 600, 400, 300 or 200
    // The page size in points (1/72 inch): across the roll and along the
    // feed. width and height must be this size at the resolution, give or
    // take 2 pixels (what a renderer's rounding makes).
    double widthPoints = 0, lengthPoints = 0;
    // The size's name as the job gave it: a PPD PageSize keyword ("A0",
    // "E-arch", "Pers_A0"), a PWG self-describing name ("iso_a0_841x1189mm",
    // "na_arch-e_36x48in"), "Custom.WxH" or "" (then the size alone decides).
    // A name and a size that disagree are refused.
    std::string sizeName;
};

// A job's setup, the same for all its pages.
struct PageJobSetup {
    // The job's options by PPD keyword over the PPD's defaults (JobOptions()
    // in cups_driver.h lists the keywords and choices: WfLanguage, WfFill,
    // MediaType, ...). PageSize, PageRegion, Resolution and ColorModel are
    // not read here: the page's format carries them. An option missing
    // takes the driver's default record's value.
    OptionValues options;
    // Copies the printer makes of every page: 1 .. PAGE_MAX_COPIES. Give
    // the copies that are the printer's to make (CUPS: the raster header's
    // NumCopies; the command line's only when nothing before the filter
    // made them). A page of more than 99 copies (the most a job carries)
    // becomes several jobs, one after the other.
    long long copies = 1;
    // The job's title: it becomes the job label the printer shows, within
    // the label's rule (at most 64 characters below 0x80, no control
    // character, no double quote): a character outside it becomes "_", and
    // what does not fit is cut. Empty: no label.
    std::string title;
    // true: a page's bytes reach the sink only once its session ended well,
    // in one call per job, so a failed or cancelled page leaves nothing of
    // itself (the module holds the page's job: the job's size, not the
    // page's). false: they reach the sink as the driver writes them, in
    // parts, at most 1 MB waiting (a failed page may leave a cut job, which
    // the next job's opening resets). A page of more than 99 copies is
    // always held (its last job is made from the first).
    bool wholePages = true;
};

constexpr long long PAGE_MAX_COPIES = 9999;
constexpr int PAGE_LINE_RING = 64;

// What BeginPage decided for the page, for the caller's messages.
struct PagePlan {
    bool ntrx = false;          // NTRX+MMR (else RTL/GL2)
    int paperRow = 0;           // the paper table's row (1..41)
    std::string paperName;      // its PPD keyword ("A0", "Pers_E-arch")
    int customLengthMm = 0;     // custom rows: the sheet's length
    int deviceDpi = 0;          // the raster resolution of the job
    double sheetDpi = 0;        // what reaches the sheet: deviceDpi, or less on a long custom
                                // sheet (the driver's step factor repeats each line and pixel)
    int stepFactor = 1;         // device lines and pixels per line and pixel the driver is given
    uint32_t lines = 0;         // lines the driver is given (each stepFactor device lines): the
                                // page's, or the page reduced to the sheet's grid, less any cut
    uint32_t pixels = 0;        // pixels of each (each stepFactor device pixels), from the left
    long long copies = 0;       // of the page, over `jobs` jobs
    int jobs = 0;
    std::vector<std::string> notes;  // one line each: resolution used, lines cut, label cut ...
};

class PageDriver {
public:
    // Job bytes, in order. Return false when the device failed: the page in
    // hand then stops (its session ends at once, nothing more is handed)
    // and EndPage reports the failure.
    using ByteSink = std::function<bool(const uint8_t* bytes, size_t count)>;
    // True once the job is cancelled: checked at every line and while
    // EndPage waits. The page in hand then stops; nothing more of it is
    // handed (with wholePages, nothing of it at all).
    using CancelCheck = std::function<bool()>;

    // A job's module: asks the driver for its default record (a host
    // session of its own). Null with `error` when the driver gives none or
    // the setup is refused (copies outside 1..PAGE_MAX_COPIES, an option
    // value outside its choices).
    static std::unique_ptr<PageDriver> Open(const PageJobSetup& setup, ByteSink sink, CancelCheck cancelled,
                                            std::string& error);
    ~PageDriver();  // ends a page still open as cancelled (nothing more reaches the sink)
    PageDriver(const PageDriver&) = delete;
    PageDriver& operator=(const PageDriver&) = delete;

    // Begins a page. False with `error` when the page is refused (a format
    // whose fields disagree, a size the paper table does not have, a
    // resolution the driver does not offer, a page longer than the paper
    // row takes): then nothing was sent and no page is open; the caller may
    // read past its lines and begin the next, or end the job. A refused or
    // ended page leaves the module ready for the next. `plan` (optional)
    // receives what was decided.
    bool BeginPage(const PageFormat& format, std::string& error, PagePlan* plan = nullptr);

    // The page's next line: bytesPerLine bytes (only the pixels' bytes are
    // read). True while the page takes lines; false once it has failed,
    // the device failed or the job was cancelled (the line was not taken):
    // stop and call EndPage. Lines beyond the format's height are refused
    // the same way. The caller's buffer may be reused at once.
    bool WriteLine(const uint8_t* line);

    // Ends the page. With every line given: the driver finishes the page
    // and its jobs go to the sink (copies over 99: one job after the other).
    // With fewer lines: the page has failed ("the page ended after N of its
    // M lines"), nothing of its image is sent. True when every job of the
    // page reached the sink whole; false with `error` otherwise (cancelled()
    // then tells a cancel from a failure).
    bool EndPage(std::string& error);

    // The last page ended by the cancel check (EndPage returned false).
    bool cancelled() const;

    struct State;

private:
    explicit PageDriver(std::unique_ptr<State> state);
    std::unique_ptr<State> state_;
};
