// Image source of the host stand-in.
#include "host/image_source.h"

bool HostPlaceImage(HostEmulator& host, const ImageSpec& spec) {
    // TODO: read spec.file, send plot command 52 with the image-line
    // services, and answer the driver's line requests.
    (void)host;
    (void)spec;
    return false;
}
