// PNG files as images for the emulator, through libpng.
//
// A 1-bit grey image or a palette of two colours is sent as a bi-level
// image: the darker colour is the set pixel. Anything else is sent as RGB
// colour, composited onto white; in a transparent image a fully transparent
// pixel becomes the key colour (0, 1, 2), which the driver leaves unprinted.
//
// Nothing is allocated from the header's values alone: a header that
// declares more rows than the file's size could hold is refused at once,
// and the rows are kept as libpng delivers them. An allocation that fails
// is an error like any other ("out of memory").

#include <png.h>

#include <csetjmp>
#include <cstdio>
#include <memory>
#include <new>

#include "host/image_source.h"

namespace {

constexpr uint8_t KEY_COLOUR[3] = {0, 1, 2};
// Larger images are refused rather than allocated.
constexpr size_t MAX_PIXELS = size_t{1} << 28;
// Deflate never expands more than 1032 to 1: the image data (the rows with
// their filter bytes) of a file of n bytes is at most this many times n.
constexpr unsigned long long MAX_DEFLATE_RATIO = 1032;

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

long FileSize(std::FILE* f) {
    const long at = std::ftell(f);
    if (at < 0 || std::fseek(f, 0, SEEK_END) != 0) return -1;
    const long size = std::ftell(f);
    return std::fseek(f, at, SEEK_SET) == 0 ? size : -1;
}

// The bytes of the image data the header declares: each row with its
// filter byte, all seven passes of an interlaced image counted as one.
unsigned long long DeclaredDataBytes(png_uint_32 width, png_uint_32 height, int depth, int type) {
    const int channels = type == PNG_COLOR_TYPE_RGB ? 3 : type == PNG_COLOR_TYPE_RGB_ALPHA ? 4
                                                        : type == PNG_COLOR_TYPE_GRAY_ALPHA ? 2 : 1;
    const unsigned long long rowBits = static_cast<unsigned long long>(width) * channels * depth;
    return static_cast<unsigned long long>(height) * (1 + (rowBits + 7) / 8);
}

// Every buffer of a read, made before libpng's error jump can skip a frame.
struct Buffers {
    std::vector<uint8_t> pixels;  // the image as the emulator keeps it
    std::vector<uint8_t> row;     // one row as libpng delivers it
    std::vector<uint8_t> whole;   // an interlaced image as libpng delivers it
    std::vector<png_bytep> rows;  // the rows of `whole`
};

// The image once the header is known; false with error set.
bool ReadPixels(PngFile& f, PlacedImage& spec, Buffers& b, std::string& error) {
    std::vector<uint8_t>& pixels = b.pixels;
    png_uint_32 width = 0, height = 0;
    int depth = 0, type = 0, interlace = 0;
    png_get_IHDR(f.png, f.info, &width, &height, &depth, &type, &interlace, nullptr, nullptr);
    if (width == 0 || height == 0 || static_cast<size_t>(width) * height > MAX_PIXELS) {
        error = "the image is empty or too large";
        return false;
    }
    const long fileSize = FileSize(f.file);
    if (fileSize < 0 || DeclaredDataBytes(width, height, depth, type) >
                            MAX_DEFLATE_RATIO * static_cast<unsigned long long>(fileSize)) {
        error = "the header declares more pixels than the file holds";
        return false;
    }
    png_colorp palette = nullptr;
    int paletteSize = 0;
    if (type == PNG_COLOR_TYPE_PALETTE) png_get_PLTE(f.png, f.info, &palette, &paletteSize);
    const bool hasTrns = png_get_valid(f.png, f.info, PNG_INFO_tRNS) != 0;
    const bool grey1 = type == PNG_COLOR_TYPE_GRAY && depth == 1 && !hasTrns;
    const bool palette2 = type == PNG_COLOR_TYPE_PALETTE && paletteSize == 2 && !hasTrns;
    const bool biLevel = grey1 || palette2;
    if (biLevel) {
        png_set_packing(f.png);  // one byte per pixel: 0/1 or the palette index
    } else {
        // Colour: everything expanded to 8-bit RGBA.
        png_set_expand(f.png);
        png_set_strip_16(f.png);
        png_set_gray_to_rgb(f.png);
        png_set_filler(f.png, 0xFF, PNG_FILLER_AFTER);
    }
    const int passes = png_set_interlace_handling(f.png);
    png_read_update_info(f.png, f.info);
    const size_t inBytes = biLevel ? 1 : 4, outBytes = biLevel ? 1 : 3;
    const size_t rowBytes = static_cast<size_t>(width) * inBytes;
    if (png_get_rowbytes(f.png, f.info) != rowBytes) {
        error = "an unsupported PNG layout";
        return false;
    }
    // The set value of a bi-level image: 0 (black) in a grey image, the
    // darker palette entry.
    uint8_t set = 0;
    if (palette2) set = Luminance(palette[0]) <= Luminance(palette[1]) ? 0 : 1;
    auto convert = [&](const uint8_t* in, uint8_t* out) {
        for (size_t x = 0; x < width; ++x, in += inBytes, out += outBytes) {
            if (biLevel) {
                *out = *in == set ? 1 : 0;
                continue;
            }
            const int alpha = in[3];
            if (alpha == 255) {  // opaque: the blend below gives the colour itself
                out[0] = in[0], out[1] = in[1], out[2] = in[2];
                continue;
            }
            if (alpha == 0 && spec.transparent) {
                out[0] = KEY_COLOUR[0], out[1] = KEY_COLOUR[1], out[2] = KEY_COLOUR[2];
                continue;
            }
            for (int c = 0; c < 3; ++c)
                out[c] = static_cast<uint8_t>((in[c] * alpha + 255 * (255 - alpha) + 127) / 255);
        }
    };
    const size_t outRow = static_cast<size_t>(width) * outBytes;
    if (passes > 1) {
        // An interlaced image comes in passes over the whole image: it is
        // kept whole (its size is bounded by the file's, above).
        b.whole.resize(rowBytes * height);
        b.rows.resize(height);
        for (png_uint_32 y = 0; y < height; ++y) b.rows[y] = b.whole.data() + static_cast<size_t>(y) * rowBytes;
        png_read_image(f.png, b.rows.data());
        pixels.resize(outRow * height);
        for (png_uint_32 y = 0; y < height; ++y) convert(b.rows[y], pixels.data() + static_cast<size_t>(y) * outRow);
    } else {
        // One row at a time: the pixels grow with the data that arrives.
        b.row.resize(rowBytes);
        for (png_uint_32 y = 0; y < height; ++y) {
            png_read_row(f.png, b.row.data(), nullptr);
            pixels.resize(pixels.size() + outRow);
            convert(b.row.data(), pixels.data() + pixels.size() - outRow);
        }
    }
    spec.width = static_cast<int>(width);
    spec.height = static_cast<int>(height);
    spec.kind = grey1 ? ImageKindCode::BiLevel : palette2 ? ImageKindCode::Indexed : ImageKindCode::Colour;
    spec.colourCount = palette2 ? 2 : 0;
    return true;
}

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
    Buffers buffers;
    try {
        if (setjmp(png_jmpbuf(f.png))) {
            error = "damaged PNG data";
            return false;
        }
        png_init_io(f.png, f.file);
        png_set_sig_bytes(f.png, 8);
        png_read_info(f.png, f.info);
        if (!ReadPixels(f, spec, buffers, error)) return false;
    } catch (const std::bad_alloc&) {
        error = "out of memory";
        return false;
    }
    spec.pixels = std::move(buffers.pixels);
    return true;
}
