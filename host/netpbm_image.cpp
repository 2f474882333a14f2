// Netpbm files as images for the emulator: the binary PBM (P4), PGM (P5) and
// PPM (P6) forms, read without any library so that every build, the Windows
// one included, can place images. A PBM is sent as a bi-level image (a set
// bit is a set pixel); a PGM or PPM as RGB colour.

#include <cctype>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>

#include "host/image_source.h"

namespace {

// Larger images are refused rather than allocated.
constexpr long long MAX_PIXELS = 1LL << 28;

// The next header number, skipping white space and # comments; -1 when
// there is none.
long long HeaderNumber(const std::string& data, size_t& at) {
    for (;;) {
        while (at < data.size() && std::isspace(static_cast<unsigned char>(data[at]))) ++at;
        if (at < data.size() && data[at] == '#') {
            while (at < data.size() && data[at] != '\n') ++at;
            continue;
        }
        break;
    }
    if (at >= data.size() || !std::isdigit(static_cast<unsigned char>(data[at]))) return -1;
    long long v = 0;
    while (at < data.size() && std::isdigit(static_cast<unsigned char>(data[at]))) {
        v = v * 10 + (data[at++] - '0');
        if (v > MAX_PIXELS) return -1;
    }
    return v;
}

}  // namespace

bool IsNetpbmFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    char magic[2] = {};
    in.read(magic, 2);
    return in.gcount() == 2 && magic[0] == 'P' && (magic[1] == '4' || magic[1] == '5' || magic[1] == '6');
}

bool LoadNetpbmImage(const std::string& path, PlacedImage& spec, std::string& error) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        error = "cannot open the file";
        return false;
    }
    const std::string data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (data.size() < 2 || data[0] != 'P' || (data[1] != '4' && data[1] != '5' && data[1] != '6')) {
        error = "not a binary PBM, PGM or PPM file";
        return false;
    }
    const char kind = data[1];
    size_t at = 2;
    const long long width = HeaderNumber(data, at);
    const long long height = HeaderNumber(data, at);
    const long long maxValue = kind == '4' ? 1 : HeaderNumber(data, at);
    if (width <= 0 || height <= 0 || width * height > MAX_PIXELS || maxValue < 1 || maxValue > 255 ||
        at >= data.size() || !std::isspace(static_cast<unsigned char>(data[at]))) {
        error = "a damaged or unsupported header (8-bit samples only)";
        return false;
    }
    ++at;  // the single white-space byte before the raster
    const size_t w = static_cast<size_t>(width), h = static_cast<size_t>(height);
    const size_t rowBytes = kind == '4' ? (w + 7) / 8 : (kind == '5' ? w : 3 * w);
    if (data.size() - at < rowBytes * h) {
        error = "the raster is shorter than the header says";
        return false;
    }
    spec.width = static_cast<int>(w);
    spec.height = static_cast<int>(h);
    const auto* raster = reinterpret_cast<const uint8_t*>(data.data() + at);
    if (kind == '4') {
        spec.kind = ImageKindCode::BiLevel;
        spec.colourCount = 0;
        spec.pixels.assign(w * h, 0);
        for (size_t y = 0; y < h; ++y)
            for (size_t x = 0; x < w; ++x) spec.pixels[y * w + x] = (raster[y * rowBytes + x / 8] >> (7 - x % 8)) & 1;
        return true;
    }
    spec.kind = ImageKindCode::Colour;
    spec.colourCount = 0;
    spec.pixels.resize(w * h * 3);
    for (size_t i = 0; i < w * h; ++i)
        for (int c = 0; c < 3; ++c) {
            const unsigned v = kind == '5' ? raster[i] : raster[i * 3 + c];
            spec.pixels[i * 3 + c] = static_cast<uint8_t>((v * 255 + maxValue / 2) / maxValue);
        }
    return true;
}
