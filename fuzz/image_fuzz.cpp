// The emulator's image readers on arbitrary files: a PNG (through libpng)
// when the input starts with the PNG signature, else the netpbm reader.
// A file read as an image must hold exactly the pixels its size declares.

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "host/image_source.h"

namespace {

const std::string& InputPath() {
    static const std::string path = "/tmp/wf_image_fuzz_" + std::to_string(getpid());
    return path;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string& path = InputPath();
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (f == nullptr) return 0;
    const bool written = std::fwrite(data, 1, size, f) == size;
    if (std::fclose(f) != 0 || !written) return 0;
    PlacedImage image;
    std::string error;
    const bool png = size >= 8 && data[0] == 0x89 && data[1] == 'P';
    const bool loaded = png ? LoadPngImage(path, image, error) : LoadNetpbmImage(path, image, error);
    if (loaded) {
        const size_t perPixel = image.kind == ImageKindCode::Colour ? 3 : 1;
        if (image.width <= 0 || image.height <= 0 ||
            image.pixels.size() != static_cast<size_t>(image.width) * image.height * perPixel)
            std::abort();
    }
    return 0;
}
