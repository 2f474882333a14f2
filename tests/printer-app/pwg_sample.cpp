// wfapp-pwg: writes PWG raster pages for the printer application's tests.
//
//   wfapp-pwg OUT (--media PWG-NAME | --size WxLmm) [--dpi N] [--type TYPE]
//             [--pages N] [--image PNG] [--cut-at-line N]
//
// TYPE is sgray_8 (default), srgb_8, black_1 or cmyk_8. Each page is a line
// drawing in black on white, so that a turned or mirrored page shows: a
// frame 2 mm inside the edges, a filled square near the top left corner
// (wider on every page), a bar along the top edge a third of the page wide,
// a diagonal from the bottom left to the top right. --image puts a PNG into
// the middle of the page (scaled to half its width, nearest pixel) in grey
// or colour. --cut-at-line N ends the file inside the last page, after N of
// its lines. Exit status 0, 1 on an error, 2 on a usage error.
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

    Rgb At(int x, int y) const {
        const Rgb black{0, 0, 0}, white{255, 255, 255};
        const int inset = Mm(2), thick = std::max(1, Mm(1));
        const bool inFrame = x >= inset && x < width - inset && y >= inset && y < height - inset;
        const bool onFrame = inFrame && (x < inset + thick || x >= width - inset - thick || y < inset + thick ||
                                         y >= height - inset - thick);
        if (onFrame) return black;
        const int sx = Mm(10), sy = Mm(10), side = Mm(8) + Mm(4) * number;
        if (x >= sx && x < sx + side && y >= sy + Mm(8) && y < sy + Mm(8) + Mm(8)) return black;
        if (y >= inset + thick && y < inset + thick + Mm(4) && x >= inset && x < width / 3) return black;
        // The diagonal, from the bottom left to the top right.
        const double t = static_cast<double>(x) / std::max(1, width - 1);
        const double lineY = (height - 1) * (1.0 - t);
        if (std::fabs(y - lineY) <= std::max(1, Mm(0.5))) return black;
        if (picture != nullptr && picture->width > 0) {
            const int pw = width / 2, ph = picture->height * pw / picture->width;
            const int px = width / 4, py = (height - ph) / 2;
            if (x >= px && x < px + pw && y >= py && y < py + ph) {
                const int ix = (x - px) * picture->width / pw, iy = (y - py) * picture->height / ph;
                const uint8_t* s = &picture->rgb[3 * (static_cast<size_t>(iy) * picture->width + ix)];
                return Rgb{s[0], s[1], s[2]};
            }
        }
        return white;
    }
};

void Line(const Page& page, const cups_page_header2_t& h, int y, std::vector<uint8_t>& out) {
    std::fill(out.begin(), out.end(), 0);
    for (int x = 0; x < page.width; ++x) {
        const Rgb c = page.At(x, y);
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

int Usage() {
    std::fprintf(stderr,
                 "Usage: wfapp-pwg OUT (--media PWG-NAME | --size WxLmm) [--dpi N] [--type TYPE] [--pages N]\n"
                 "                 [--image PNG] [--cut-at-line N]\n");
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
    for (int i = 2; i < argc; ++i) {
        const std::string a = argv[i];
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
