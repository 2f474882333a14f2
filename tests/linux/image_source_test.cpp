// The emulator's image-line services and its PNG reader.

#include <gtest/gtest.h>
#include <png.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "base/bytes.h"
#include "host/image_source.h"

namespace {

// Appending the bare name works because gtest's TempDir already ends in a separator. The names are
// fixed, so a later run overwrites the files of an earlier one.
std::string TempPath(const char* name) { return std::string(::testing::TempDir()) + name; }

// Writes a PNG with libpng's simplified writer; the fixtures are made here
// so each case shows the pixel values it feeds.
void WritePng(const std::string& path, int w, int h, png_uint_32 format, const std::vector<uint8_t>& pixels,
              const std::vector<uint8_t>& colormap = {}, int entries = 0) {
    // libpng's simplified interface wants the structure zeroed and the version set before any
    // call.
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    image.width = static_cast<png_uint_32>(w);
    image.height = static_cast<png_uint_32>(h);
    image.format = format;
    image.colormap_entries = static_cast<png_uint_32>(entries);
    // A row stride of 0 means tightly packed rows, so `pixels` must hold exactly w * h pixels
    // without padding. The assertion leaves only this helper: the calling test goes on and then
    // fails when it loads the file.
    ASSERT_TRUE(png_image_write_to_file(&image, path.c_str(), 0, pixels.data(), 0,
                                        colormap.empty() ? nullptr : colormap.data()))
        << image.message;
}

TEST(ImageSource, PngKinds) {
    // Two-colour palette (white, black): the black entry is the set pixel.
    const std::string pal = TempPath("pal2.png");
    // The pixels are palette indices: 0 is white and 1 is black, so 1, 0, 1 must load as set,
    // clear, set.
    WritePng(pal, 3, 1, PNG_FORMAT_RGB_COLORMAP, {1, 0, 1}, {255, 255, 255, 0, 0, 0}, 2);
    PlacedImage spec;
    std::string error;
    ASSERT_TRUE(LoadPngImage(pal, spec, error)) << error;
    EXPECT_EQ(spec.kind, ImageKindCode::Indexed);
    EXPECT_EQ(spec.colourCount, 2);
    EXPECT_EQ(spec.pixels, (std::vector<uint8_t>{1, 0, 1}));

    // Grey with more than two levels: colour, RGB.
    const std::string grey = TempPath("grey.png");
    // Each grey sample must come back three times, as equal R, G and B: 10 becomes 10, 10, 10.
    WritePng(grey, 2, 1, PNG_FORMAT_GRAY, {10, 200});
    PlacedImage colour;
    ASSERT_TRUE(LoadPngImage(grey, colour, error)) << error;
    EXPECT_EQ(colour.kind, ImageKindCode::Colour);
    EXPECT_EQ(colour.pixels, (std::vector<uint8_t>{10, 10, 10, 200, 200, 200}));

    // A transparent pixel of a transparent image becomes the key colour.
    const std::string rgba = TempPath("rgba.png");
    WritePng(rgba, 2, 1, PNG_FORMAT_RGBA, {9, 8, 7, 0, 30, 40, 50, 255});
    PlacedImage keyed;
    // Set before loading, because the loader reads it: the first pixel has alpha 0, so its 9, 8, 7
    // is replaced by 0, 1, 2, while the opaque second pixel keeps its colour.
    keyed.transparent = true;
    ASSERT_TRUE(LoadPngImage(rgba, keyed, error)) << error;
    EXPECT_EQ(keyed.pixels, (std::vector<uint8_t>{0, 1, 2, 30, 40, 50}));
}

// Binary mode and the string's own length keep zero bytes and line ends as given; the PGM case has
// a zero sample in its raster.
void WriteBytes(const std::string& path, const std::string& bytes) {
    std::FILE* f = std::fopen(path.c_str(), "wb");
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
}

TEST(ImageSource, NetpbmKinds) {
    struct Case {
        const char* name;
        std::string bytes;
        bool ok;
        ImageKindCode kind;
        std::vector<uint8_t> pixels;
    };
    // In the PBM, 0xA0 is 1010 0000 and 0x40 is 0100 0000; with a width of 3 each row takes the
    // top three bits of its own byte, giving 1 0 1 and 0 1 0. In the PGM, 15 of 15 scales to 255.
    // The short raster has 3 of the 12 bytes that 2 x 2 RGB needs. The 16-bit case holds its one
    // sample in full, so it is the depth that gets it refused and not a lack of data.
    const Case cases[] = {
        // A set bit of a PBM is a set pixel; rows are padded to whole bytes.
        {"pbm", std::string("P4\n# logo\n3 2\n") + '\xA0' + '\x40', true, ImageKindCode::BiLevel, {1, 0, 1, 0, 1, 0}},
        {"pgm scaled from maxval 15", std::string("P5 2 1 15\n") + '\x00' + '\x0F', true, ImageKindCode::Colour,
         {0, 0, 0, 255, 255, 255}},
        {"ppm", std::string("P6\n1 1\n255\n") + "\x0A\x14\x1E", true, ImageKindCode::Colour, {10, 20, 30}},
        {"short raster", std::string("P6\n2 2\n255\n") + "abc", false, ImageKindCode::Colour, {}},
        {"16-bit samples", std::string("P5\n1 1\n65535\n") + "ab", false, ImageKindCode::Colour, {}},
        {"no size", "P6\n", false, ImageKindCode::Colour, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = TempPath("case.pnm");
        WriteBytes(path, c.bytes);
        // Holds for the broken cases too, so recognition must not depend on a complete header.
        ASSERT_TRUE(IsNetpbmFile(path));
        PlacedImage spec;
        std::string error;
        EXPECT_EQ(LoadNetpbmImage(path, spec, error), c.ok) << error;
        // After a refusal the contents of `spec` are not checked, so the kind and pixels of those
        // cases are only fillers.
        if (!c.ok) continue;
        EXPECT_EQ(spec.kind, c.kind);
        EXPECT_EQ(spec.pixels, c.pixels);
    }
}

TEST(ImageSource, BadFilesAreRefused) {
    const std::string notPng = TempPath("bad.png");
    std::FILE* f = std::fopen(notPng.c_str(), "wb");
    std::fputs("not an image", f);
    std::fclose(f);
    PlacedImage spec;
    std::string error;
    EXPECT_FALSE(LoadPngImage(notPng, spec, error));
    // The message text is part of what is tested; for the missing file below only the refusal
    // counts.
    EXPECT_EQ(error, "not a PNG file");
    EXPECT_FALSE(LoadPngImage(TempPath("missing.png"), spec, error));

    // A truncated PNG: the signature and header, then nothing.
    const std::string good = TempPath("good.png");
    WritePng(good, 64, 64, PNG_FORMAT_GRAY, std::vector<uint8_t>(64 * 64, 77));
    std::FILE* in = std::fopen(good.c_str(), "rb");
    // 64 x 64 equal pixels compress to far less than 4096 bytes, so one read takes the whole file
    // and n / 2 cuts it in the middle.
    std::vector<uint8_t> bytes(4096);
    size_t n = std::fread(bytes.data(), 1, bytes.size(), in);
    std::fclose(in);
    const std::string cut = TempPath("cut.png");
    std::FILE* out = std::fopen(cut.c_str(), "wb");
    std::fwrite(bytes.data(), 1, n / 2, out);
    std::fclose(out);
    EXPECT_FALSE(LoadPngImage(cut, spec, error));
}

// A row request as the driver makes it: scan code 2, columns 0..n-1, the
// row's plot span in y.
std::vector<uint8_t> RowRequest(int tag, int n, int yFrom, int yTo) {
    std::vector<uint8_t> rq(144, 0);
    // The last column is inclusive: a line of 4 pixels is asked for with 3 here, and the reply
    // then gives its length as 4.
    PutI32(rq.data(), 8, n - 1);
    PutI32(rq.data(), 20, yFrom);
    PutI32(rq.data(), 28, yTo);
    // The tag chooses the placed image; tags count from 1 in the order of placing after a reset.
    PutI32(rq.data(), 32, tag);
    PutI32(rq.data(), 40, 2);
    return rq;
}

// Plot y grows upwards while the pixels are stored top row first, so the span 0 to 50 must give
// the second stored row. Two pixels stretched to a line of 4 are each doubled: 0, 1 becomes 0, 0,
// 1, 1. The reset comes first because the image source keeps its state outside the host object,
// and the request below relies on tag 1.
TEST(ImageSource, RowsAreResampledAndReleased) {
    ResetImageSourceState();
    HostEmulator host;
    HostInit(host);
    // No driver: HostPlaceImage still keeps the image; its record goes nowhere.
    host.handlePlotCommand = [](uint8_t* rec) { PutI16(rec, 122, 1); };
    PlacedImage spec;
    spec.width = 2;
    spec.height = 2;
    spec.kind = ImageKindCode::BiLevel;
    spec.pixels = {1, 0,   // top row
                   0, 1};  // bottom row
    spec.x0 = 0, spec.y0 = 0, spec.x1 = 100, spec.y1 = 100;
    spec.endAfterLines = 2;
    ASSERT_TRUE(HostPlaceImage(host, spec));

    auto bottom = RowRequest(1, 4, 0, 50);
    const uint8_t* reply = static_cast<const uint8_t*>(ImageSourceGetRow(bottom.data()));
    ASSERT_EQ(GetI32(reply, 4), 4);
    const uint8_t* px = static_cast<const uint8_t*>(GetPtr(reply, 0));
    EXPECT_EQ(std::vector<uint8_t>(px, px + 4), (std::vector<uint8_t>{0, 0, 1, 1}));
    auto top = RowRequest(1, 4, 50, 100);
    const uint8_t* reply2 = static_cast<const uint8_t*>(ImageSourceGetRow(top.data()));
    const uint8_t* px2 = static_cast<const uint8_t*>(GetPtr(reply2, 0));
    EXPECT_EQ(std::vector<uint8_t>(px2, px2 + 4), (std::vector<uint8_t>{1, 1, 0, 0}));
    // Both replies are still held here; each must be given back by its own release call.
    EXPECT_EQ(ImageSourceOutstandingReplies(), 2);
    ImageSourceReleaseRow(const_cast<uint8_t*>(reply));
    ImageSourceReleaseRow(const_cast<uint8_t*>(reply2));
    EXPECT_EQ(ImageSourceOutstandingReplies(), 0);

    // The third line is past endAfterLines.
    const uint8_t* end = static_cast<const uint8_t*>(ImageSourceGetRow(top.data()));
    // The end is told by a non-zero word at offset 12 of an ordinary reply, not by a null pointer,
    // so this reply has to be released as well.
    EXPECT_NE(GetI16(end, 12), 0);
    ImageSourceReleaseRow(const_cast<uint8_t*>(end));
    ImageSourceReleaseRow(const_cast<uint8_t*>(end));  // twice: recorded, nothing freed twice
    // Exactly one entry: the second release of the same reply. It also shows that the calls before
    // it recorded nothing.
    ASSERT_EQ(host.anomalies.size(), 1u);
    ResetImageSourceState();
}

// An image that hands out its lines from pixels held here, as a printed
// page does from its raster.
struct HeldLines : ImageLineSource {
    // These have no defaults and must be set before a line is asked for. `pixels` holds height
    // rows of width * bpp bytes, top row first, without padding.
    int width, height, bpp;
    std::vector<uint8_t> pixels;
    void Row(int sy, uint8_t* out) const override {
        std::memcpy(out, pixels.data() + static_cast<size_t>(sy) * width * bpp, static_cast<size_t>(width) * bpp);
    }
    void Column(int sx, uint8_t* out) const override {  // bottom first
        // The stored top row goes to the end of the output: with 23 rows, y = 0 lands in slot 22
        // and y = 22 in slot 0.
        for (int y = 0; y < height; ++y)
            std::memcpy(out + static_cast<size_t>(height - 1 - y) * bpp,
                        pixels.data() + (static_cast<size_t>(y) * width + sx) * bpp, bpp);
    }
};

// A column request: scan code 7, rows 0..n-1, the column's plot span in x.
std::vector<uint8_t> ColumnRequest(int tag, int n, int xFrom, int xTo) {
    // The counterpart of RowRequest: the line length goes into the row limit at offset 12, and the
    // span into the x fields at 16 and 24 instead of the y fields at 20 and 28.
    std::vector<uint8_t> rq(144, 0);
    PutI32(rq.data(), 12, n - 1);
    PutI32(rq.data(), 16, xFrom);
    PutI32(rq.data(), 24, xTo);
    PutI32(rq.data(), 32, tag);
    PutI32(rq.data(), 40, 7);
    return rq;
}

// Places the same picture twice, once with its pixels held and once through HeldLines, and demands
// equal bytes for equal requests. It compares the two paths with each other, not with fixed
// values, so a change that alters both alike passes here.
TEST(ImageSource, ALineSourceGivesTheLinesOfTheSamePixelsHeld) {
    // Line lengths equal to the image's extent, below it, above it and at
    // odd ratios; rows and columns; bi-level and colour pixels.
    for (const int bpp : {1, 3}) {
        for (const bool rows : {true, false}) {
            for (const int n : {17, 23, 5, 8, 40, 61}) {
                SCOPED_TRACE(std::string(bpp == 1 ? "bi-level" : "colour") + (rows ? " rows" : " columns") +
                             ", line length " + std::to_string(n));
                ResetImageSourceState();
                HostEmulator host;
                HostInit(host);
                host.handlePlotCommand = [](uint8_t* rec) { PutI16(rec, 122, 1); };
                HeldLines lines;
                lines.width = 17;
                lines.height = 23;
                lines.bpp = bpp;
                // The steps of 37 modulo 251 make neighbouring bytes differ, so a line shifted by
                // a pixel or taken from the next row shows up in the comparison.
                for (int i = 0; i < 17 * 23 * bpp; ++i) lines.pixels.push_back(static_cast<uint8_t>((i * 37) % 251));
                PlacedImage held;
                held.width = 17;
                held.height = 23;
                held.kind = bpp == 1 ? ImageKindCode::BiLevel : ImageKindCode::Colour;
                held.x0 = 0, held.y0 = 0, held.x1 = 1700, held.y1 = 2300;
                held.pixels = lines.pixels;
                // Copied from `held` so that size, kind and placement agree and only the origin of
                // the pixels differs.
                PlacedImage streamed = held;
                streamed.pixels.clear();
                streamed.lines = &lines;
                // The order matters: the requests below use tag 1 for the held image and tag 2 for
                // the streamed one.
                ASSERT_TRUE(HostPlaceImage(host, held));      // tag 1
                ASSERT_TRUE(HostPlaceImage(host, streamed));  // tag 2
                const int spans = rows ? 2300 : 1700;
                // One pixel covers 100 plot units, so spans of 97 drift across the pixel borders:
                // 0 to 97 lies in one pixel, 97 to 194 touches two. The last span runs past the
                // image's edge, for rows from 2231 to 2328 of 2300.
                for (int from = 0; from < spans; from += 97) {
                    auto a = rows ? RowRequest(1, n, from, from + 97) : ColumnRequest(1, n, from, from + 97);
                    auto b = rows ? RowRequest(2, n, from, from + 97) : ColumnRequest(2, n, from, from + 97);
                    const uint8_t* ra = static_cast<const uint8_t*>(ImageSourceGetRow(a.data()));
                    const uint8_t* rb = static_cast<const uint8_t*>(ImageSourceGetRow(b.data()));
                    // The reply's length counts bytes, not pixels: a colour line of 40 pixels
                    // gives 120.
                    ASSERT_EQ(GetI32(ra, 4), n * bpp);
                    ASSERT_EQ(GetI32(rb, 4), n * bpp);
                    const uint8_t* pa = static_cast<const uint8_t*>(GetPtr(ra, 0));
                    const uint8_t* pb = static_cast<const uint8_t*>(GetPtr(rb, 0));
                    EXPECT_EQ(std::vector<uint8_t>(pa, pa + n * bpp), std::vector<uint8_t>(pb, pb + n * bpp))
                        << "line at " << from;
                    // Released only after the comparison, since `pa` and `pb` point to data
                    // reached through the replies.
                    ImageSourceReleaseRow(const_cast<uint8_t*>(ra));
                    ImageSourceReleaseRow(const_cast<uint8_t*>(rb));
                }
                EXPECT_TRUE(host.anomalies.empty());
                // Done while `host` and `lines` still exist, because the streamed image was placed
                // with a pointer to `lines`.
                ResetImageSourceState();
            }
        }
    }
}

}  // namespace
