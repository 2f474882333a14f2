// Raster images the host hands to the driver (plot command 52) and the
// image-line services that feed it.
#pragma once

#include <string>

#include "host/host_emulator.h"

// One placed image, as a drawing asks for it.
struct ImageSpec {
    std::string file;         // the picture to read
    int x0, y0, x1, y1;       // destination rectangle in host steps
    bool transparent;         // white parts leave what lies beneath visible
    int colour;               // colour index of set pixels of a bi-level image
    bool colourGiven;         // colour was named in the drawing
};

// Sends plot command 52 for the image and answers the driver's line
// requests from the file. Returns false when the image cannot be placed
// (file unreadable, or the command answered -1).
bool HostPlaceImage(HostEmulator& host, const ImageSpec& spec);
