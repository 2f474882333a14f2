// The emulator's image-line services (being written).
#include "host/image_source.h"

#include <cstdio>

bool HostPlaceImage(HostEmulator&, const ImageSpec&) {
    std::fprintf(stderr, "images are not served yet\n");
    return false;
}
