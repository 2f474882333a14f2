// PNG files need libpng, which the Windows build does not carry.

#include "host/image_source.h"

bool LoadPngImage(const std::string&, PlacedImage&, std::string& error) {
    error = "PNG images are read by the Linux build only";
    return false;
}
