// wfapp-pwg: writes PWG raster pages for the printer application's tests.
//
//   wfapp-pwg OUT (--media PWG-NAME | --size WxLmm) [--dpi N] [--type TYPE]
//             [--pages N] [--image PNG] [--cut-at-line N] [--png]
//
// TYPE is sgray_8 (default), srgb_8, black_1 or cmyk_8. Each page is a line
// drawing in black on white, so that a turned or mirrored page shows: a
// frame 2 mm inside the edges, a filled square near the top left corner
// (wider on every page), a bar along the top edge a third of the page wide,
// a diagonal from the bottom left to the top right. --image puts a PNG into
// the middle of the page (scaled to half its width, nearest pixel) in grey
// or colour. --cut-at-line N ends the file inside the last page, after N of
// its lines. --png writes the first page as a PNG image instead (grey for
// sgray_8 and black_1, else RGB), the document of an image job. Exit status
// 0, 1 on an error, 2 on a usage error.
#include <fcntl.h>
#include <png.h>
#include <unistd.h>

#include <cups/cups.h>
#include <cups/raster.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

struct Rgb {
    uint8_t r, g, b;
};

struct Picture {
    int width = 0, height = 0;
    std::vector<uint8_t> rgb;  // 3 bytes a pixel
};

bool LoadPng(const char* path, Picture& p) {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, path)) return false;
    image.format = PNG_FORMAT_RGB;
    p.width = static_cast<int>(image.width);
    p.height = static_cast<int>(image.height);
    p.rgb.resize(PNG_IMAGE_SIZE(image));
    return png_image_finish_read(&image, nullptr, p.rgb.data(), 0, nullptr) != 0;
}

struct Page {
    int width, height, dpi, number;
    const Picture* picture;

    int Mm(double mm) const { return static_cast<int>(std::lround(mm * dpi / 25.4)); }

    // Line y as colours: white, the picture, then the black of the drawing.
    void Colours(int y, std::vector<Rgb>& out) const {
        out.assign(static_cast<size_t>(width), Rgb{255, 255, 255});
        if (picture != nullptr && picture->width > 0) {
            const int pw = width / 2, ph = picture->height * pw / picture->width;
            const int px = width / 4, py = (height - ph) / 2;
            if (y >= py && y < py + ph)
                for (int x = px; x < px + pw; ++x) {
                    const int ix = (x - px) * picture->width / pw, iy = (y - py) * picture->height / ph;
                    const uint8_t* c = &picture->rgb[3 * (static_cast<size_t>(iy) * picture->width + ix)];
                    out[static_cast<size_t>(x)] = Rgb{c[0], c[1], c[2]};
                }
        }
        auto black = [&](int from, int to) {
            for (int x = std::max(0, from); x < std::min(width, to); ++x) out[static_cast<size_t>(x)] = Rgb{0, 0, 0};
        };
        const int inset = Mm(2), thick = std::max(1, Mm(1));
        if (y >= inset && y < height - inset) {
            if (y < inset + thick || y >= height - inset - thick) {
                black(inset, width - inset);
            } else {
                black(inset, inset + thick);
                black(width - inset - thick, width - inset);
            }
        }
        const int sx = Mm(10), sy = Mm(18), side = Mm(8) + Mm(4) * number;
        if (y >= sy && y < sy + Mm(8)) black(sx, sx + side);
        if (y >= inset + thick && y < inset + thick + Mm(4)) black(inset, width / 3);
        // The diagonal, from the bottom left to the top right: the pixels
        // whose centre line lies within half a millimetre of the row.
        const double t = std::max(1, Mm(0.5));
        const double from = (1.0 - (y + t) / (height - 1)) * (width - 1);
        const double to = (1.0 - (y - t) / (height - 1)) * (width - 1);
        black(static_cast<int>(std::ceil(from)), static_cast<int>(std::floor(to)) + 1);
    }
};

void Line(const Page& page, const cups_page_header2_t& h, int y, std::vector<uint8_t>& out) {
    static thread_local std::vector<Rgb> colours;
    page.Colours(y, colours);
    std::fill(out.begin(), out.end(), 0);
    for (int x = 0; x < page.width; ++x) {
        const Rgb c = colours[static_cast<size_t>(x)];
        const int grey = (299 * c.r + 587 * c.g + 114 * c.b) / 1000;
        switch (h.cupsColorSpace) {
            case CUPS_CSPACE_K:
                if (h.cupsBitsPerColor == 1) {
                    if (grey < 128) out[x / 8] = static_cast<uint8_t>(out[x / 8] | (0x80 >> (x % 8)));
                } else {
                    out[x] = static_cast<uint8_t>(255 - grey);
                }
                break;
            case CUPS_CSPACE_SRGB:
            case CUPS_CSPACE_RGB:
                out[3 * x] = c.r, out[3 * x + 1] = c.g, out[3 * x + 2] = c.b;
                break;
            case CUPS_CSPACE_CMYK: {
                const int k = 255 - std::max({c.r, c.g, c.b});
                out[4 * x] = static_cast<uint8_t>(255 - c.r - k);
                out[4 * x + 1] = static_cast<uint8_t>(255 - c.g - k);
                out[4 * x + 2] = static_cast<uint8_t>(255 - c.b - k);
                out[4 * x + 3] = static_cast<uint8_t>(k);
                break;
            }
            default: out[x] = static_cast<uint8_t>(grey); break;
        }
    }
}

int WritePng(const char* out, pwg_media_t& size, const std::string& type, int dpi, const Picture* picture) {
    cups_page_header2_t h;
    if (!cupsRasterInitPWGHeader(&h, &size, type == "srgb_8" ? "srgb_8" : "sgray_8", dpi, dpi, "one-sided", "normal")) {
        std::fprintf(stderr, "wfapp-pwg: %s\n", cupsLastErrorString());
        return 1;
    }
    const Page page{static_cast<int>(h.cupsWidth), static_cast<int>(h.cupsHeight), dpi, 0, picture};
    std::vector<uint8_t> pixels(static_cast<size_t>(h.cupsBytesPerLine) * h.cupsHeight);
    std::vector<uint8_t> line(h.cupsBytesPerLine);
    for (int y = 0; y < page.height; ++y) {
        Line(page, h, y, line);
        std::memcpy(pixels.data() + static_cast<size_t>(y) * h.cupsBytesPerLine, line.data(), line.size());
    }
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    image.width = h.cupsWidth;
    image.height = h.cupsHeight;
    image.format = h.cupsBitsPerPixel == 24 ? PNG_FORMAT_RGB : PNG_FORMAT_GRAY;
    if (!png_image_write_to_file(&image, out, 0, pixels.data(), static_cast<png_int_32>(h.cupsBytesPerLine), nullptr)) {
        std::fprintf(stderr, "wfapp-pwg: cannot write %s\n", out);
        return 1;
    }
    return 0;
}

int Usage() {
    std::fprintf(stderr,
                 "Usage: wfapp-pwg OUT (--media PWG-NAME | --size WxLmm) [--dpi N] [--type TYPE] [--pages N]\n"
                 "                 [--image PNG] [--cut-at-line N] [--png]\n");
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) return Usage();
    const char* out = argv[1];
    std::string media, type = "sgray_8";
    double widthMm = 0, lengthMm = 0;
    int dpi = 300, pages = 1, cutAt = -1;
    const char* imagePath = nullptr;
    bool png = false;
    for (int i = 2; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--png") {
            png = true;
            continue;
        }
        const char* v = i + 1 < argc ? argv[i + 1] : nullptr;
        if (v == nullptr) return Usage();
        if (a == "--media") media = v;
        else if (a == "--size") {
            if (std::sscanf(v, "%lfx%lfmm", &widthMm, &lengthMm) != 2) return Usage();
        } else if (a == "--dpi") dpi = std::atoi(v);
        else if (a == "--type") type = v;
        else if (a == "--pages") pages = std::atoi(v);
        else if (a == "--image") imagePath = v;
        else if (a == "--cut-at-line") cutAt = std::atoi(v);
        else return Usage();
        ++i;
    }
    pwg_media_t size{};
    if (!media.empty()) {
        const pwg_media_t* m = pwgMediaForPWG(media.c_str());
        if (m == nullptr) {
            std::fprintf(stderr, "wfapp-pwg: unknown media %s\n", media.c_str());
            return 1;
        }
        size = *m;
    } else if (widthMm > 0 && lengthMm > 0) {
        static char name[128];
        pwgFormatSizeName(name, sizeof name, "custom", nullptr, static_cast<int>(widthMm * 100),
                          static_cast<int>(lengthMm * 100), nullptr);
        size.pwg = name;
        size.width = static_cast<int>(widthMm * 100);
        size.length = static_cast<int>(lengthMm * 100);
    } else {
        return Usage();
    }
    Picture picture;
    if (imagePath != nullptr && !LoadPng(imagePath, picture)) {
        std::fprintf(stderr, "wfapp-pwg: cannot read %s\n", imagePath);
        return 1;
    }
    if (png) return WritePng(out, size, type, dpi, imagePath != nullptr ? &picture : nullptr);
    const int fd = open(out, O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd < 0) {
        std::perror(out);
        return 1;
    }
    cups_raster_t* ras = cupsRasterOpen(fd, CUPS_RASTER_WRITE_PWG);
    for (int p = 0; p < pages; ++p) {
        cups_page_header2_t h;
        if (!cupsRasterInitPWGHeader(&h, &size, type.c_str(), dpi, dpi, "one-sided", "normal")) {
            std::fprintf(stderr, "wfapp-pwg: %s\n", cupsLastErrorString());
            return 1;
        }
        h.cupsInteger[CUPS_RASTER_PWG_TotalPageCount] = static_cast<unsigned>(pages);
        if (!cupsRasterWriteHeader2(ras, &h)) {
            std::fprintf(stderr, "wfapp-pwg: cannot write a page header\n");
            return 1;
        }
        const Page page{static_cast<int>(h.cupsWidth), static_cast<int>(h.cupsHeight), dpi, p,
                        imagePath != nullptr ? &picture : nullptr};
        std::vector<uint8_t> line(h.cupsBytesPerLine);
        const int lines = (p == pages - 1 && cutAt >= 0) ? std::min<int>(cutAt, page.height) : page.height;
        for (int y = 0; y < lines; ++y) {
            Line(page, h, y, line);
            cupsRasterWritePixels(ras, line.data(), h.cupsBytesPerLine);
        }
    }
    cupsRasterClose(ras);
    close(fd);
    return 0;
}
