// The preview written as PNG through libpng.
#include <png.h>

#include <cerrno>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <new>
#include <vector>

#include "apps/wfview/render.h"

namespace wfview {

namespace {

// The PNG's bytes as libpng makes them, appended to a vector; a vector
// that cannot grow ends the picture through libpng's error path (after the
// exception is over: nothing is unwound through libpng).
void AppendBytes(png_structp png, png_bytep data, png_size_t length) {
    auto* out = static_cast<std::vector<uint8_t>*>(png_get_io_ptr(png));
    bool grown = true;
    try {
        out->insert(out->end(), data, data + length);
    } catch (const std::bad_alloc&) {
        grown = false;
    }
    if (!grown) png_error(png, "out of memory for the PNG");
}
void FlushNothing(png_structp) {}

// The libpng calls, in a function that holds no C++ object across its
// setjmp. Returns 0, or 1 when libpng could not start, 2 when it failed.
int WriteRows(std::vector<uint8_t>& out, const uint8_t* rgb, int width, int height) {
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png != nullptr ? png_create_info_struct(png) : nullptr;
    if (png == nullptr || info == nullptr) {
        png_destroy_write_struct(&png, &info);
        return 1;
    }
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        return 2;
    }
    png_set_write_fn(png, &out, AppendBytes, FlushNothing);
    png_set_compression_level(png, 6);
    png_set_IHDR(png, info, static_cast<png_uint_32>(width), static_cast<png_uint_32>(height), 8, PNG_COLOR_TYPE_RGB,
                 PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    const size_t stride = static_cast<size_t>(width) * 3;
    for (int y = 0; y < height; ++y) png_write_row(png, const_cast<png_bytep>(rgb + stride * static_cast<size_t>(y)));
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return 0;
}

}  // namespace

bool EncodePng(const Canvas& canvas, std::vector<uint8_t>& png, std::string& error) {
    png.clear();
    if (canvas.width <= 0 || canvas.height <= 0 ||
        canvas.rgb.size() != static_cast<size_t>(canvas.width) * static_cast<size_t>(canvas.height) * 3) {
        error = "empty picture";
        return false;
    }
    const int rc = WriteRows(png, canvas.rgb.data(), canvas.width, canvas.height);
    if (rc != 0) {
        png.clear();
        error = rc == 1 ? "libpng could not start" : "libpng failed to write the picture";
        return false;
    }
    return true;
}

bool WritePng(const Canvas& canvas, const std::string& path, std::string& error) {
    std::vector<uint8_t> png;
    if (!EncodePng(canvas, png, error)) {
        if (error != "empty picture") error = path + ": " + error;
        return false;
    }
    FILE* f = std::fopen(path.c_str(), "wb");
    if (f == nullptr) {
        error = path + ": " + std::strerror(errno);
        return false;
    }
    const bool written = std::fwrite(png.data(), 1, png.size(), f) == png.size();
    if (std::fclose(f) != 0 || !written) {
        error = path + ": " + std::strerror(errno);
        return false;
    }
    return true;
}

}  // namespace wfview
