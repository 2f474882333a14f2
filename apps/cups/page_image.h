// One page of CUPS raster in memory, and the page as the image the host
// hands to the driver.
#pragma once

#include <csignal>
#include <cstdint>
#include <string>
#include <vector>

#include <cups/raster.h>

#include "host/image_source.h"

// The pixel forms the filter takes.
enum class PageForm {
    BlackBits,  // 1 bit a pixel, 1 = black (CUPS K)
    WhiteBits,  // 1 bit a pixel, 1 = white (CUPS W)
    Grey,       // 8 bits, 255 = white (CUPS W, sGray)
    Black8,     // 8 bits, 255 = black (CUPS K)
    Rgb,        // 8 bits red, green, blue (CUPS RGB, sRGB)
};

struct Page {
    PageForm form = PageForm::Grey;
    int width = 0, height = 0;  // pixels: across the roll, along the feed
    int bytesPerLine = 0;
    int dpi = 0;
    std::vector<uint8_t> bytes;  // height lines of bytesPerLine, top first
};

// The form of a header's pixels; false for a form the filter does not take
// (with the reason in `error`).
bool PageFormOf(const cups_page_header2_t& header, PageForm& form, std::string& error);

// The page's form and size from its header, no lines (bytes stays empty).
// False with a message for a form the filter does not take or a header
// without a usable size.
bool PageShape(const cups_page_header2_t& header, Page& page, std::string& error);

// Reads the page's lines after its header. False with a message when the
// page cannot be held in memory, its form is not taken, or the stream ends
// early; also false, at once, when `cancelled` becomes set.
bool ReadPage(cups_raster_t* ras, const cups_page_header2_t& header, Page& page,
              const volatile std::sig_atomic_t& cancelled, std::string& error);

// A page as the image the host hands to the driver (below).
class PageImage : public ImageLineSource {
public:
    // The PlacedImage of the image (size, kind, this line source); the
    // destination rectangle is the caller's.
    virtual PlacedImage Spec() const = 0;
};

// The page, less `margin` pixels on every side, as the emulator's image in
// host coordinates: the image stands upright in its rectangle, x along its
// width. With `alongFeed` (a sheet longer than wide, whose x runs along the
// feed) the page is turned a quarter: image column i is page line i, and
// image row j (from the top) is page column width-1-j, so the driver's
// lines, which then run along y from y0, are the page's lines, left first
// (a Column is a page line as it is).
// Otherwise the image is the page itself. Bi-level forms give bi-level
// images (1 = black), the others colour images.
class PageLines : public PageImage {
public:
    PageLines(const Page& page, bool alongFeed, int margin);
    PlacedImage Spec() const override;
    void Row(int sy, uint8_t* out) const override;
    void Column(int sx, uint8_t* out) const override;

private:
    // Page pixel (x across, y along) into out (1 or 3 bytes).
    void Pixel(int x, int y, uint8_t* out) const;
    const Page& page_;
    bool alongFeed_;
    int left_, top_, width_, height_;  // the page inside the margins
    int bytesPerPixel_;
};

// The same image of a turned page (alongFeed), its lines read from the
// raster stream only as the driver asks for them: the driver asks for the
// lines of a turned page in order, so the page never needs to be held.
// A line asked for again is served again; one already passed, a row, a
// stream that ends early or `cancelled` make white lines and are reported
// by Finish.
class StreamedPageLines : public PageImage {
public:
    StreamedPageLines(cups_raster_t* ras, const Page& shape, int margin,
                      const volatile std::sig_atomic_t& cancelled);
    PlacedImage Spec() const override;
    void Row(int sy, uint8_t* out) const override;
    void Column(int sx, uint8_t* out) const override;
    // Reads the page's lines the driver did not ask for, up to the next
    // page's header. False with a message when a line could not be served.
    bool Finish(std::string& error);

private:
    bool ReadUpTo(int line) const;  // reads page lines until `line` is in line_
    cups_raster_t* ras_;
    const Page& shape_;
    const volatile std::sig_atomic_t& cancelled_;
    int left_, top_, width_, height_;
    mutable std::vector<uint8_t> line_;  // the page line read last
    mutable int read_ = 0;               // page lines read so far
    mutable std::string problem_;        // the first line that could not be served
};
