// wfdrv-ppd: writes the CUPS PPD of the printer line on stdout, from the
// linked-in driver's paper, media and folder tables and its default
// settings (a host session asks the driver for them).
//
//   wfdrv-ppd [--filter PROGRAM] [-o FILE]
//
// --filter names the raster filter in the cupsFilter line (default
// "rastertowfdrv", found in CUPS's filter folder; an absolute path is used
// as it is); -o writes FILE instead of stdout (removed again on a failure).
// Exit status 0, 1 when the driver gave no defaults or FILE could not be
// written, 2 on a usage error.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "host/driver_binding.h"
#include "host/host_emulator.h"
#include "host/media_catalog.h"
#include "apps/cups/cups_driver.h"

namespace {

constexpr double POINTS_PER_INCH = 72.0;
constexpr double POINTS_PER_MM = 72.0 / 25.4;
constexpr int RESOLUTIONS[] = {600, 400, 300, 200};

std::string Points(double v) {
    char text[32];
    std::snprintf(text, sizeof text, "%.2f", v);
    std::string s = text;
    while (s.back() == '0') s.pop_back();
    if (s.back() == '.') s.pop_back();
    return s;
}

// A translation string may not hold a colon or a control character.
std::string Text(const std::string& s) {
    std::string out;
    for (char c : s) out += (c == ':' || static_cast<unsigned char>(c) < 0x20) ? ' ' : c;
    return out;
}

// The Italian texts (the driver's, Windows-1252) as the PPD's translations
// take them: UTF-8.
std::string Italian(const std::string& s) { return Text(Cp1252ToUtf8(s)); }

struct Ppd {
    std::FILE* out;
    void Line(const std::string& s) const { std::fprintf(out, "%s\n", s.c_str()); }
    // An option's Italian translation, then its choices'.
    void Translate(const std::string& keyword, const std::string& italian) const {
        Line("*it.Translation " + keyword + "/" + Italian(italian) + ": \"\"");
    }
    void TranslateChoice(const std::string& keyword, const std::string& choice, const std::string& italian) const {
        Line("*it." + keyword + " " + choice + "/" + Italian(italian) + ": \"\"");
    }
};

void PaperSizes(const Ppd& p, const std::vector<CatalogPaper>& papers) {
    const std::string first = PaperKeyword(papers.front());
    struct Section {
        const char* keyword;
        const char* text;
        const char* italian;
    };
    for (const Section s : {Section{"PageSize", "Media size", "Formato carta"}, Section{"PageRegion", "Media region", "Area"}}) {
        p.Line(std::string("*OpenUI *") + s.keyword + "/" + s.text + ": PickOne");
        p.Line(std::string("*OrderDependency: 10 AnySetup *") + s.keyword);
        p.Line(std::string("*Default") + s.keyword + ": " + first);
        for (const CatalogPaper& paper : papers) {
            double w = 0, l = 0;
            OfferedSize(paper, w, l);
            p.Line(std::string("*") + s.keyword + " " + PaperKeyword(paper) + "/" + Text(PaperText(paper)) +
                   ": \"<</PageSize[" + Points(w) + " " + Points(l) + "]/ImagingBBox null>>setpagedevice\"");
        }
        p.Line(std::string("*CloseUI: *") + s.keyword);
        p.Translate(s.keyword, s.italian);
        for (const CatalogPaper& paper : papers) p.TranslateChoice(s.keyword, PaperKeyword(paper), paper.name);
    }
    p.Line("*DefaultImageableArea: " + first);
    for (const CatalogPaper& paper : papers) {
        double w = 0, l = 0;
        OfferedSize(paper, w, l);
        p.Line("*ImageableArea " + PaperKeyword(paper) + "/" + Text(PaperText(paper)) + ": \"0 0 " + Points(w) + " " +
               Points(l) + "\"");
    }
    p.Line("*DefaultPaperDimension: " + first);
    for (const CatalogPaper& paper : papers) {
        double w = 0, l = 0;
        OfferedSize(paper, w, l);
        p.Line("*PaperDimension " + PaperKeyword(paper) + "/" + Text(PaperText(paper)) + ": \"" + Points(w) + " " +
               Points(l) + "\"");
    }

    // Custom lengths on the widths of the custom rows.
    double minWidth = 1e9, maxWidth = 0, maxLength = 0;
    for (const CatalogPaper& paper : papers) {
        if (!paper.isCustom) continue;
        minWidth = std::min(minWidth, paper.widthInches);
        maxWidth = std::max(maxWidth, paper.widthInches);
        maxLength = std::max(maxLength, static_cast<double>(paper.maxLengthMm));
    }
    if (maxWidth == 0) return;
    p.Line("*VariablePaperSize: True");
    p.Line("*MaxMediaWidth: \"" + Points(maxWidth * POINTS_PER_INCH) + "\"");
    p.Line("*MaxMediaHeight: \"" + Points(maxLength * POINTS_PER_MM) + "\"");
    p.Line("*HWMargins: 0 0 0 0");
    p.Line("*CustomPageSize True: \"pop pop pop <</PageSize[5 -2 roll]/ImagingBBox null>>setpagedevice\"");
    p.Line("*ParamCustomPageSize Width: 1 points " + Points(minWidth * POINTS_PER_INCH) + " " +
           Points(maxWidth * POINTS_PER_INCH));
    p.Line("*ParamCustomPageSize Height: 2 points " + Points(POINTS_PER_MM) + " " + Points(maxLength * POINTS_PER_MM));
    p.Line("*ParamCustomPageSize WidthOffset: 3 points 0 0");
    p.Line("*ParamCustomPageSize HeightOffset: 4 points 0 0");
    p.Line("*ParamCustomPageSize Orientation: 5 int 0 0");
}

void Resolutions(const Ppd& p, const CatalogModel& model, const uint8_t* defaults) {
    // The default record's resolution.
    int def = model.has600Dpi ? 600 : 400;
    for (int dpi : RESOLUTIONS) {
        SettingsEdit e{};
        if (ResolutionEdit(dpi, e) && RecordHolds(e, defaults)) def = dpi;
    }
    p.Line("*OpenUI *Resolution/Resolution: PickOne");
    p.Line("*OrderDependency: 20 AnySetup *Resolution");
    p.Line("*DefaultResolution: " + std::to_string(def) + "dpi");
    for (int dpi : RESOLUTIONS) {
        if (dpi == 600 && !model.has600Dpi) continue;
        const std::string d = std::to_string(dpi);
        p.Line("*Resolution " + d + "dpi/" + d + " dpi: \"<</HWResolution[" + d + " " + d + "]>>setpagedevice\"");
    }
    p.Line("*CloseUI: *Resolution");
    p.Translate("Resolution", "Risoluzione");
    for (int dpi : RESOLUTIONS) {
        if (dpi == 600 && !model.has600Dpi) continue;
        p.TranslateChoice("Resolution", std::to_string(dpi) + "dpi", std::to_string(dpi) + " dpi");
    }
}

// The pages' pixels. The printer prints black dots only (grey and colour
// pages are dithered), so the PPD says it is no colour device.
void ColourModels(const Ppd& p) {
    p.Line("*OpenUI *ColorModel/Pixels: PickOne");
    p.Line("*OrderDependency: 10 AnySetup *ColorModel");
    p.Line("*DefaultColorModel: Gray");
    p.Line("*ColorModel Gray/Grayscale: \"<</cupsColorSpace 0/cupsBitsPerColor 8/cupsColorOrder 0/cupsCompression 0>>setpagedevice\"");
    p.Line("*ColorModel Black/Black and white: \"<</cupsColorSpace 3/cupsBitsPerColor 1/cupsColorOrder 0/cupsCompression 0>>setpagedevice\"");
    p.Line("*ColorModel RGB/RGB, printed in grey: \"<</cupsColorSpace 1/cupsBitsPerColor 8/cupsColorOrder 0/cupsCompression 0>>setpagedevice\"");
    p.Line("*CloseUI: *ColorModel");
    p.Translate("ColorModel", "Immagine");
    p.TranslateChoice("ColorModel", "Gray", "Grigi");
    p.TranslateChoice("ColorModel", "Black", "Bianco e nero");
    p.TranslateChoice("ColorModel", "RGB", "Colori, stampati in grigio");
}

void Options(const Ppd& p, const uint8_t* defaults) {
    for (const JobOption& option : JobOptions()) {
        const bool boolean = option.kind == OptionKind::ManualOutput;
        p.Line("*OpenUI *" + option.keyword + "/" + Text(option.text) + (boolean ? ": Boolean" : ": PickOne"));
        p.Line("*OrderDependency: 30 AnySetup *" + option.keyword);
        p.Line("*Default" + option.keyword + ": " + ChoiceOfRecord(option, defaults));
        for (const Choice& c : OptionChoices(option))
            p.Line("*" + option.keyword + " " + c.keyword + "/" + Text(c.text) + ": \"\"");
        p.Line("*CloseUI: *" + option.keyword);
        p.Translate(option.keyword, option.italian);
        for (const Choice& c : OptionChoices(option)) p.TranslateChoice(option.keyword, c.keyword, c.italian);
    }
}

}  // namespace

int main(int argc, char** argv) {
    std::string filter = "rastertowfdrv", output;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--filter") == 0 && i + 1 < argc) {
            filter = argv[++i];
        } else if (std::strcmp(argv[i], "-o") == 0 && i + 1 < argc) {
            output = argv[++i];
        } else {
            std::fprintf(stderr, "usage: wfdrv-ppd [--filter PROGRAM] [-o FILE]\n");
            return 2;
        }
    }
    // The driver's defaults, as a host receives them.
    HostEmulator host;
    HostInit(host);
    PladiFn pladi = LoadDriverEntry(nullptr);
    if (pladi == nullptr || !HostLoadDriver(host, pladi) || HostConfigure(host, true).empty() ||
        host.storeMemory.size() != SETTINGS_SIZE) {
        std::fprintf(stderr, "wfdrv-ppd: the driver gave no default settings\n");
        return 1;
    }
    const uint8_t* defaults = host.storeMemory.data();
    const CatalogModel model = CatalogModelInfo();
    std::FILE* out = output.empty() ? stdout : std::fopen(output.c_str(), "wb");
    if (out == nullptr) {
        std::fprintf(stderr, "wfdrv-ppd: %s: cannot write\n", output.c_str());
        return 1;
    }
    const Ppd p{out};
    p.Line("*PPD-Adobe: \"4.3\"");
    p.Line("*% The printer line's driver for CUPS: the raster filter runs the wfdrv_i driver core.");
    p.Line("*% Generated by wfdrv-ppd from the driver's paper, media and folder tables.");
    // The host addresses a sheet in 16-bit steps: past 65532 steps at one
    // device dot a step, the driver's steps are 2, 4, 8 or 16 dots, and so
    // are the lines and pixels a page keeps.
    p.Line("*% Custom lengths (the plot area's length: the sheet less twice WfMargin) print at a fraction");
    p.Line("*% of the resolution asked, the filter saying so in an INFO line: RTL/GL2 up to 1638 mm at");
    p.Line("*% the full resolution, to 3276 mm at 1/2, 6553 mm at 1/4, 13106 mm at 1/8, beyond at 1/16;");
    p.Line("*% NTRX+MMR up to 2080 mm at the full resolution, to 4161 mm at 1/2, 8322 mm at 1/4, beyond 1/8.");
    p.Line("*FormatVersion: \"4.3\"");
    p.Line("*FileVersion: \"3.0.0\"");
    p.Line("*LanguageVersion: English");
    p.Line("*LanguageEncoding: ISOLatin1");
    p.Line("*PCFileName: \"WFDRV.PPD\"");
    p.Line("*Manufacturer: \"Tarvo\"");
    p.Line("*Product: \"(" + model.name + ")\"");
    p.Line("*ModelName: \"Tarvo " + model.name + "\"");
    p.Line("*ShortNickName: \"Tarvo " + model.name + "\"");
    p.Line("*NickName: \"Tarvo " + model.name + ", wfdrv_i 3.0.0\"");
    p.Line("*PSVersion: \"(3010.000) 0\"");
    p.Line("*LanguageLevel: \"3\"");
    p.Line("*ColorDevice: False");
    p.Line("*DefaultColorSpace: Gray");
    p.Line("*FileSystem: False");
    p.Line("*Throughput: \"1\"");
    p.Line("*LandscapeOrientation: Plus90");
    p.Line("*TTRasterizer: Type42");
    p.Line("*cupsVersion: 2.4");
    p.Line("*cupsModelNumber: 0");
    p.Line("*cupsLanguages: \"it\"");
    p.Line("*cupsManualCopies: False");
    // Sheets leave the printer in the order they are printed.
    p.Line("*DefaultOutputOrder: Normal");
    p.Line("*cupsFilter: \"application/vnd.cups-raster 0 " + filter + "\"");
    // NTRX+MMR offers 400 and 200 dpi only, as the dialogs do.
    for (const char* dpi : {"600dpi", "300dpi"}) {
        p.Line(std::string("*UIConstraints: *WfLanguage NTRX *Resolution ") + dpi);
        p.Line(std::string("*UIConstraints: *Resolution ") + dpi + " *WfLanguage NTRX");
    }
    PaperSizes(p, CatalogPapers());
    Resolutions(p, model, defaults);
    ColourModels(p);
    Options(p, defaults);
    p.Line("*DefaultFont: Courier");
    p.Line("*Font Courier: Standard \"(002.004S)\" Standard ROM");
    p.Line("*% End of wfdrv.ppd");
    const bool written = output.empty() ? std::fflush(out) == 0 : std::fclose(out) == 0;
    if (!written) {
        std::fprintf(stderr, "wfdrv-ppd: %s: cannot write\n", output.empty() ? "stdout" : output.c_str());
        if (!output.empty()) std::remove(output.c_str());
        return 1;
    }
    return 0;
}
