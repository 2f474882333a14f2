// The emulator's image-line services: it answers the driver's
// ImageRowRequest with the pixel row or column asked for, resampled (nearest
// pixel) to the line length the driver wants, and keeps every reply until
// the driver hands it back.
//
// HostPlaceImage loads an image (a PNG file, or pixels given in memory),
// builds a plot-52 record for it and sends that record. The driver draws the
// image at the start of its next plot command, so the image stays with the
// emulator until then; each image is told apart by the hostTag of its record.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "host/host_emulator.h"

// The imageKind values of the plot-52 record.
enum class ImageKindCode : int32_t {
    BiLevel = 0,  // one byte per pixel, 0 = background
    Indexed = 1,  // with colourCount 2: served as bi-level
    Colour = 2,   // three bytes per pixel: red, green, blue
};

// A source that hands out its pixels a line at a time instead of holding
// them all in PlacedImage::pixels (a whole printed page, for instance). Pixels
// are laid out as in PlacedImage::pixels: 1 byte bi-level, 3 bytes colour.
struct ImageLineSource {
    virtual ~ImageLineSource() = default;
    // Source row sy (0 = top): the image's width in pixels, left first.
    virtual void Row(int sy, uint8_t* out) const = 0;
    // Source column sx (0 = left): the image's height in pixels, bottom
    // first, the way a column line runs (from y0 upwards).
    virtual void Column(int sx, uint8_t* out) const = 0;
    // True when the source has no more lines to give (its producer failed
    // or was cancelled): every request from then on is answered rowFailed,
    // the host having no data for the line.
    virtual bool Stopped() const { return false; }
};

struct PlacedImage {
    // Source: a PNG file (Linux builds), or the in-memory image below when
    // path is empty.
    std::string path;

    // Destination rectangle, host steps.
    int32_t x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    bool transparent = false;  // the record's transparent flag
    int colour = 7;            // colourIndex of a bi-level image

    // Test options.
    int endAfterLines = -1;  // answer endOfImage once this many lines were served; -1 = never
    int failLine = -1;       // answer rowFailed to the request for line r == failLine; -1 = never

    // In-memory image (used when path is empty).
    int width = 0, height = 0;                   // source pixels
    ImageKindCode kind = ImageKindCode::BiLevel; // the record's imageKind
    int colourCount = 0;                         // the record's colourCount
    std::vector<uint8_t> pixels;                 // rows top first: 1 byte/px bi-level, 3 bytes/px colour
    // When set (and path is empty), the pixels come from here instead and
    // `pixels` stays empty; the source must outlive the image's drawing.
    const ImageLineSource* lines = nullptr;
};

// Loads the image (file or memory), sends plot command 52 for it through
// host.handlePlotCommand and keeps the image for the driver's requests.
// False, with a message on stderr and nothing sent, when the image cannot
// be loaded or its description is unusable.
bool HostPlaceImage(HostEmulator& host, const PlacedImage& spec);

// A PNG file as a PlacedImage source: bi-level for a 1-bit grey image or a
// two-colour palette (imageKind 1, colourCount 2), else RGB colour.
// False with a message in error when the file is not a readable PNG, when
// its header declares more pixels than the file could hold, or when the
// memory for it cannot be had ("out of memory"); nothing is allocated from
// the header's values alone.
bool LoadPngImage(const std::string& path, PlacedImage& spec, std::string& error);

// Replies handed to the driver and not released yet (a leak check), and a
// reset that forgets every image placed.
int ImageSourceOutstandingReplies();
void ResetImageSourceState();

// Binary netpbm files (P4 bi-level, P5 grey and P6 colour, 8-bit samples),
// readable by every build: a PBM is a bi-level image, the others colour.
bool IsNetpbmFile(const std::string& path);
bool LoadNetpbmImage(const std::string& path, PlacedImage& spec, std::string& error);

// Nearest-pixel sampling, exact in integers. SampleIndex: the source pixel
// (0 .. sourceCount - 1) whose extent holds the fraction num / den of the
// source, floor(num * sourceCount / den), clamped (0 when den is 0 or the
// fraction is not above 0). Where that product is a whole number, the centre
// lies on the edge between two pixels and the answer is the one the
// floating-point form `legacy(num, den)` (the fraction as the emulator has
// always computed it) floors to, so no served pixel ever changed.
int SampleIndex(long long num, long long den, int sourceCount, double (*legacy)(long long, long long));
// The source pixel across the image for a line whose centre is the fraction
// num / den of the way (0 when den is 0).
int SampleAcross(long long num, long long den, int sourceCount);
// The source pixel for each of the lineCount positions of a line: position i
// samples the fraction (i + 0.5) / lineCount, or 1 minus it when reversed.
void SampleTable(int sourceCount, int lineCount, bool reversed, std::vector<int32_t>& table);

// The two services as the driver calls them.
void* WF_CDECL ImageSourceGetRow(void* rowRequest);
void WF_CDECL ImageSourceReleaseRow(void* rowReply);

