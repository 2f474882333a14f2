// PNG files as images for the emulator, through libpng.
//
// A 1-bit grey image or a palette of two colours is sent as a bi-level
// image: the darker colour is the set pixel. Anything else is sent as RGB
// colour, composited onto white; in a transparent image a fully transparent
// pixel becomes the key colour (0, 1, 2), which the driver leaves unprinted.

#include <png.h>

#include <csetjmp>
#include <cstdio>
#include <memory>

#include "host/image_source.h"

namespace {

constexpr uint8_t KEY_COLOUR[3] = {0, 1, 2};
// Larger images are refused rather than allocated.
constexpr size_t MAX_PIXELS = size_t{1} << 28;

struct PngFile {
    std::FILE* file = nullptr;
    png_structp png = nullptr;
    png_infop info = nullptr;
    ~PngFile() {
        if (png) png_destroy_read_struct(&png, info ? &info : nullptr, nullptr);
        if (file) std::fclose(file);
    }
};

int Luminance(const png_color& c) { return 30 * c.red + 59 * c.green + 11 * c.blue; }

void WarnNothing(png_structp, png_const_charp) {}

}  // namespace

bool LoadPngImage(const std::string& path, PlacedImage& spec, std::string& error) {
    PngFile f;
    f.file = std::fopen(path.c_str(), "rb");
    if (f.file == nullptr) {
        error = "cannot open the file";
        return false;
    }
    png_byte signature[8];
    if (std::fread(signature, 1, 8, f.file) != 8 || png_sig_cmp(signature, 0, 8) != 0) {
        error = "not a PNG file";
        return false;
    }
    f.png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, WarnNothing);
    if (f.png) f.info = png_create_info_struct(f.png);
    if (!f.png || !f.info) {
        error = "out of memory";
        return false;
    }
    // Everything libpng's error jump may leave behind is made before it.
    std::vector<uint8_t> pixels, rgba;
    std::vector<png_bytep> rowPointers;
    if (setjmp(png_jmpbuf(f.png))) {
        error = "damaged PNG data";
        return false;
    }
    png_init_io(f.png, f.file);
    png_set_sig_bytes(f.png, 8);
    png_read_info(f.png, f.info);
    png_uint_32 width = 0, height = 0;
    int depth = 0, type = 0;
    png_get_IHDR(f.png, f.info, &width, &height, &depth, &type, nullptr, nullptr, nullptr);
    if (width == 0 || height == 0 || static_cast<size_t>(width) * height > MAX_PIXELS) {
        error = "the image is empty or too large";
        return false;
    }
    png_colorp palette = nullptr;
    int paletteSize = 0;
    if (type == PNG_COLOR_TYPE_PALETTE) png_get_PLTE(f.png, f.info, &palette, &paletteSize);
    const bool hasTrns = png_get_valid(f.png, f.info, PNG_INFO_tRNS) != 0;
    const bool grey1 = type == PNG_COLOR_TYPE_GRAY && depth == 1 && !hasTrns;
    const bool palette2 = type == PNG_COLOR_TYPE_PALETTE && paletteSize == 2 && !hasTrns;

    spec.width = static_cast<int>(width);
    spec.height = static_cast<int>(height);
    if (grey1 || palette2) {
        png_set_packing(f.png);  // one byte per pixel: 0/1 or the palette index
        png_read_update_info(f.png, f.info);
        pixels.resize(static_cast<size_t>(width) * height);
        rowPointers.resize(height);
        for (png_uint_32 y = 0; y < height; ++y) rowPointers[y] = pixels.data() + static_cast<size_t>(y) * width;
        png_read_image(f.png, rowPointers.data());
        // The set value: 0 (black) in a grey image, the darker palette entry.
        uint8_t set = 0;
        if (palette2) set = Luminance(palette[0]) <= Luminance(palette[1]) ? 0 : 1;
        for (auto& p : pixels) p = p == set ? 1 : 0;
        spec.kind = grey1 ? ImageKindCode::BiLevel : ImageKindCode::Indexed;
        spec.colourCount = grey1 ? 0 : 2;
        spec.pixels = std::move(pixels);
        return true;
    }
    // Colour: expand everything to 8-bit RGBA.
    png_set_expand(f.png);
    png_set_strip_16(f.png);
    png_set_gray_to_rgb(f.png);
    png_set_filler(f.png, 0xFF, PNG_FILLER_AFTER);
    png_read_update_info(f.png, f.info);
    rgba.resize(static_cast<size_t>(width) * height * 4);
    rowPointers.resize(height);
    for (png_uint_32 y = 0; y < height; ++y) rowPointers[y] = rgba.data() + static_cast<size_t>(y) * width * 4;
    png_read_image(f.png, rowPointers.data());
    pixels.resize(static_cast<size_t>(width) * height * 3);
    for (size_t i = 0, n = static_cast<size_t>(width) * height; i < n; ++i) {
        const uint8_t* in = &rgba[i * 4];
        uint8_t* out = &pixels[i * 3];
        const int alpha = in[3];
        if (alpha == 0 && spec.transparent) {
            out[0] = KEY_COLOUR[0], out[1] = KEY_COLOUR[1], out[2] = KEY_COLOUR[2];
            continue;
        }
        for (int c = 0; c < 3; ++c) out[c] = static_cast<uint8_t>((in[c] * alpha + 255 * (255 - alpha) + 127) / 255);
    }
    spec.kind = ImageKindCode::Colour;
    spec.colourCount = 0;
    spec.pixels = std::move(pixels);
    return true;
}
