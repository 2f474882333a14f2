// rastertowfdrv: the CUPS raster filter of the printer line.
//
//   rastertowfdrv JOB USER TITLE COPIES OPTIONS [FILE]
//
// Reads CUPS raster (FILE, or stdin) and writes the printer's job stream on
// stdout. Every page is one host session with the driver, run through the
// host emulator as the CAD host runs it: the job's options and the page's
// size and resolution become the stored settings record (the edits of
// wfplot's --set), the page becomes one raster image (plot command 52) over
// the whole plot area at the page's resolution, and plot command 2 ends the
// plot. A page's job reaches stdout only when its session ended well. A
// turned page (every sheet longer than wide) is read from the stream as the
// driver asks for its lines; any other page is read whole first.
//
// Progress and errors go to stderr as CUPS reads them ("PAGE:", "INFO:",
// "ERROR:"). SIGTERM (a cancelled job) stops at the next page boundary: the
// pages already written stay whole, nothing of the page in hand is written.
// Exit status 0 when every page was written (or the job was cancelled), 1
// on an error.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <new>
#include <sstream>
#include <string>
#include <vector>

#include <cups/cups.h>
#include <cups/raster.h>

#include "host/driver_binding.h"
#include "host/host_emulator.h"
#include "host/image_source.h"
#include "apps/cups/cups_driver.h"
#include "apps/cups/page_image.h"

namespace {

volatile std::sig_atomic_t gCancelled = 0;
void OnTerm(int) { gCancelled = 1; }

constexpr int EXIT_OK = 0, EXIT_FAILED = 1;
constexpr int COPIES_PER_JOB = 99;  // the most the record's copies carries

// Host record fields of the plot.
constexpr int R21_AREA_X = 8, R21_AREA_Y = 16, R21_STEPS_PER_INCH = 24;
constexpr int P49_RESULT = 10;
constexpr int P29_VERSION = 4, P29_HOST_WINDOW = 11;
constexpr int P36_LIMIT = 4;
constexpr int P48_WANT_X = 9, P48_WANT_Y = 17, P48_STEPS_X = 41, P48_STEPS_Y = 49;
constexpr uint32_t HOST_WINDOW = 0x00010001;
constexpr double LARGEST_AREA = 1.0e9;
constexpr int16_t RESULT_FAILED = -1;

double F64(const std::vector<uint8_t>& r, int at) {
    double v;
    std::memcpy(&v, r.data() + at, sizeof v);
    return v;
}
void PutF64At(std::vector<uint8_t>& r, int at, double v) { std::memcpy(r.data() + at, &v, sizeof v); }
void PutI16At(std::vector<uint8_t>& r, int at, int16_t v) {
    r[at] = static_cast<uint8_t>(v & 0xFF);
    r[at + 1] = static_cast<uint8_t>((v >> 8) & 0xFF);
}
void PutU32At(std::vector<uint8_t>& r, int at, uint32_t v) {
    for (int i = 0; i < 4; ++i) r[at + i] = static_cast<uint8_t>(v >> (8 * i));
}
int16_t I16(const std::vector<uint8_t>& r, int at) { return static_cast<int16_t>(r[at] | (r[at + 1] << 8)); }

bool Plot(HostEmulator& host, std::vector<uint8_t>& rec) { return CallPlot(host, rec) != RESULT_FAILED; }
bool PlotSimple(HostEmulator& host, int code) {
    auto rec = MakePlotCommand(code);
    return Plot(host, rec);
}

// The driver's default record, from a session of its own.
bool DriverDefaults(std::vector<uint8_t>& record, std::string& error) {
    HostEmulator host;
    HostInit(host);
    PladiFn pladi = LoadDriverEntry(nullptr);
    if (pladi == nullptr || !HostLoadDriver(host, pladi) || HostConfigure(host, true).empty() ||
        host.storeMemory.size() != SETTINGS_SIZE) {
        error = "the driver gave no default settings";
        return false;
    }
    record = host.storeMemory;
    return true;
}

// What the driver showed its host, in UTF-8 on one line, to follow an error.
std::string DriverSaid(const HostEmulator& host) {
    std::string said;
    for (const std::string& m : host.messages) {
        for (char c : Cp1252ToUtf8(m)) said += (c == '\n' || c == '\r') ? ' ' : c;
    }
    size_t a = said.find_first_not_of(' '), b = said.find_last_not_of(' ');
    return a == std::string::npos ? std::string() : " (the driver: " + said.substr(a, b - a + 1) + ")";
}

// One page, one session: the job of the page's image in `job`.
bool PlotPage(const PageImage& image, const PageSettings& settings, const std::vector<uint8_t>& defaults,
              std::vector<uint8_t>& job, std::string& error) {
    HostEmulator host;
    HostInit(host);
    host.storeMemory = defaults;
    ApplyEdits(settings.edits, host.storeMemory.data());
    if (!HostLoadDriver(host, LoadDriverEntry(nullptr))) {
        error = "the driver gave no descriptor";
        return false;
    }
    const std::vector<uint8_t> reply = HostConfigure(host, false);
    if (reply.empty()) {
        error = "the driver refused the configuration" + DriverSaid(host);
        return false;
    }
    const double areaX = F64(reply, R21_AREA_X), areaY = F64(reply, R21_AREA_Y);
    const double stepsPerInch = F64(reply, R21_STEPS_PER_INCH);

    auto rec = MakeAcceptedInitialise(true);
    const bool accepted = Plot(host, rec) && I16(rec, P49_RESULT) >= 0;
    rec = MakePlotCommand(36);
    PutI16At(rec, P36_LIMIT, 8);
    bool ok = accepted && Plot(host, rec);
    rec = MakePlotCommand(29);
    PutI16At(rec, P29_VERSION, 3);
    PutU32At(rec, P29_HOST_WINDOW, HOST_WINDOW);
    ok = ok && Plot(host, rec);
    ok = ok && PlotSimple(host, 46);
    rec = MakePlotCommand(48);
    PutF64At(rec, P48_WANT_X, LARGEST_AREA);
    PutF64At(rec, P48_WANT_Y, LARGEST_AREA);
    PutF64At(rec, P48_STEPS_X, stepsPerInch);
    PutF64At(rec, P48_STEPS_Y, stepsPerInch);
    ok = ok && Plot(host, rec);
    if (!ok || !PlotSimple(host, 30)) {
        error = "the driver refused the plot" + DriverSaid(host);
        return false;
    }
    // The page over the whole plot area.
    PlacedImage spec = image.Spec();
    spec.x0 = 0;
    spec.y0 = 0;
    spec.x1 = static_cast<int32_t>(areaX * stepsPerInch);
    spec.y1 = static_cast<int32_t>(areaY * stepsPerInch);
    bool placed = spec.width > 0 && spec.height > 0 && HostPlaceImage(host, spec);
    const bool ended = PlotSimple(host, 2);  // draws the image, then ends the plot
    const int outstanding = ImageSourceOutstandingReplies();
    ResetImageSourceState();
    if (!placed) {
        error = "the page leaves nothing inside the margins";
        return false;
    }
    if (!ended || !host.anomalies.empty() || outstanding != 0) {
        error = "the driver failed to end the plot" +
                (host.anomalies.empty() ? std::string() : ": " + host.anomalies.front()) + DriverSaid(host);
        return false;
    }
    job = std::move(host.job);
    return true;
}

bool WriteAll(int fd, const std::vector<uint8_t>& bytes) {
    size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += static_cast<size_t>(n);
    }
    return true;
}

// The job's options as CUPS passes them, over the PPD's defaults.
OptionValues JobValues(const char* optionText) {
    OptionValues values;
    if (const char* ppdPath = std::getenv("PPD")) {
        std::ifstream in(ppdPath, std::ios::binary);
        std::stringstream text;
        text << in.rdbuf();
        values = PpdDefaults(text.str());
    }
    cups_option_t* options = nullptr;
    const int count = cupsParseOptions(optionText, 0, &options);
    for (int i = 0; i < count; ++i) values[options[i].name] = options[i].value;
    cupsFreeOptions(count, options);
    return values;
}

PageFacts Facts(const cups_page_header2_t& h) {
    PageFacts f;
    f.sizeName = h.cupsPageSizeName;
    f.widthPoints = h.cupsPageSize[0] > 0 ? h.cupsPageSize[0] : h.PageSize[0];
    f.lengthPoints = h.cupsPageSize[1] > 0 ? h.cupsPageSize[1] : h.PageSize[1];
    f.dpiX = static_cast<int>(h.HWResolution[0]);
    f.dpiY = static_cast<int>(h.HWResolution[1]);
    return f;
}

int Fail(const std::string& what) {
    std::fprintf(stderr, "ERROR: %s\n", what.c_str());
    return EXIT_FAILED;
}

}  // namespace

int main(int argc, char** argv) {
    setbuf(stderr, nullptr);
    if (argc < 6 || argc > 7) {
        std::fprintf(stderr, "Usage: rastertowfdrv job-id user title copies options [file]\n");
        return EXIT_FAILED;
    }
    struct sigaction action {};
    action.sa_handler = OnTerm;
    sigemptyset(&action.sa_mask);
    sigaction(SIGTERM, &action, nullptr);
    signal(SIGPIPE, SIG_IGN);

    int fd = 0;
    if (argc == 7 && (fd = open(argv[6], O_RDONLY)) < 0) return Fail(std::string("cannot open ") + argv[6]);
    const int copies = std::max(1, std::atoi(argv[4]));
    const OptionValues values = JobValues(argv[5]);
    std::vector<uint8_t> defaults;
    std::string error;
    if (!DriverDefaults(defaults, error)) return Fail(error);

    cups_raster_t* ras = cupsRasterOpen(fd, CUPS_RASTER_READ);
    if (ras == nullptr) return Fail("the input is not CUPS raster");
    int pageNumber = 0, pagesWritten = 0, status = EXIT_OK;
    cups_page_header2_t header;
    while (!gCancelled && cupsRasterReadHeader2(ras, &header)) {
        ++pageNumber;
        PageSettings settings;
        if (!PageToSettings(values, Facts(header), std::min(copies, COPIES_PER_JOB), defaults.data(), settings,
                            error)) {
            status = Fail("page " + std::to_string(pageNumber) + ": " + error);
            break;
        }
        std::fprintf(stderr, "INFO: page %d: %s, %d dpi, paper row %d\n", pageNumber,
                     settings.ntrx ? "NTRX+MMR" : "RTL/GL2", settings.dpi, settings.paperRow);
        // A sheet longer than wide turns the page: the driver then asks for
        // its lines in order, straight from the stream. Other pages, and a
        // page that several jobs repeat, are read whole first.
        const bool alongFeed = settings.widthInches < settings.lengthInches;
        Page page;
        if (!PageShape(header, page, error)) {
            status = Fail("page " + std::to_string(pageNumber) + ": " + error);
            break;
        }
        const int margin = static_cast<int>(settings.marginMm * page.dpi / 25.4 + 0.5);
        const bool streamed = alongFeed && copies <= COPIES_PER_JOB;
        if (!streamed && !ReadPage(ras, header, page, gCancelled, error)) {
            if (gCancelled) break;
            status = Fail("page " + std::to_string(pageNumber) + ": " + error);
            break;
        }
        StreamedPageLines fromStream(ras, page, margin, gCancelled);
        const PageLines held(page, alongFeed, margin);
        const PageImage& image = streamed ? static_cast<const PageImage&>(fromStream) : held;
        // More copies than a record carries: one job after the other.
        bool written = true;
        for (int left = copies; left > 0 && written && !gCancelled; left -= COPIES_PER_JOB) {
            const int these = std::min(left, COPIES_PER_JOB);
            settings.edits.push_back(CopiesEdit(these));
            std::vector<uint8_t> job;
            const bool plotted = PlotPage(image, settings, defaults, job, error);
            if (streamed && plotted && !fromStream.Finish(error) && !gCancelled) {
                status = Fail("page " + std::to_string(pageNumber) + ": " + error);
                written = false;
                break;
            }
            if (!plotted) {
                status = Fail("page " + std::to_string(pageNumber) + ": " + error);
                written = false;
                break;
            }
            if (gCancelled) break;
            if (!WriteAll(1, job)) {
                status = Fail("cannot write the job stream");
                written = false;
                break;
            }
            std::fprintf(stderr, "PAGE: %d %d\n", pageNumber, these);
        }
        if (!written) break;
        if (!gCancelled) ++pagesWritten;
    }
    cupsRasterClose(ras);
    if (fd != 0) close(fd);
    if (gCancelled) {
        std::fprintf(stderr, "INFO: job cancelled after %d page(s)\n", pagesWritten);
        return EXIT_OK;
    }
    if (status == EXIT_OK && pageNumber == 0) return Fail("the raster holds no page");
    if (status == EXIT_OK) std::fprintf(stderr, "INFO: %d page(s) sent\n", pageNumber);
    return status;
}
