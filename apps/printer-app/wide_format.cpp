// The Tarvo 9150/9130 Wide Format family: capabilities from the driver's
// tables, one callback per stage of a raster job.
#include "apps/printer-app/wide_format.h"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "settings/driver_settings.h"
#include "host/media_catalog.h"
#include "apps/printer-app/ipp_vocabulary.h"
#include "apps/printer-app/page_feed.h"
#include "apps/printer-app/socket_device.h"

namespace {

// Turns the driver's tables into the capabilities, defaults and callbacks PAPPL asks for, and
// carries raster jobs from PAPPL's lines to the device. The tables are read once into a shared
// Vocabulary, and PAPPL's structures point into its strings. A job runs StartJob, then StartPage,
// WriteLine for its lines and EndPage for each page, then EndJob; the stages share a JobState that
// gJobs owns and the job's data pointer reaches. Lines go into a PageFeed, whose output comes back
// through WriteToDevice. A detached reaper thread ends pages left open, so the stages and the
// reaper meet under gJobsMutex and the state's own mutex.
constexpr const char* MAKER = "Tarvo";
// The most one papplDeviceWrite is given, so a failure is noticed between chunks: 2.5 MiB goes as
// 1 MiB, 1 MiB and 0.5 MiB.
constexpr size_t DEVICE_WRITE_CHUNK = 1 << 20;

// ---- What the drivers offer, built once from the driver's tables ------------

struct Model {
    std::string name;         // the model table's name: "9150/9130 Wide Format"
    std::string driverName;   // "tarvo-9150-9130-wide-format"
    std::string description;  // "Tarvo 9150/9130 Wide Format"
    std::string deviceId;     // "MFG:Tarvo;MDL:9150/9130 Wide Format;"
};

// "Tarvo 9150/9130 Wide Format" as "tarvo-9150-9130-wide-format".
std::string Slug(const std::string& text) {
    // A run of characters that are neither letters nor digits gives one dash, and none is left at
    // either end: " A//B " gives "a-b".
    std::string out;
    for (char c : text) {
        // The cast matters: isalnum and tolower are undefined for a negative char, which a byte
        // above 127 can be.
        if (std::isalnum(static_cast<unsigned char>(c)))
            out += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        else if (!out.empty() && out.back() != '-')
            out += '-';
    }
    while (!out.empty() && out.back() == '-') out.pop_back();
    return out;
}

// Must not change once built: the driver list and the data given to PAPPL hold c_str() pointers
// into these vectors, and growing one could leave them dangling.
struct Vocabulary {
    std::vector<Model> models;
    std::vector<IppPaper> papers;
    std::vector<std::string> media;         // media-supported: fixed sheets, then the roll bounds
    std::vector<std::string> types, bins;   // media-type-supported, output-bin-supported
    std::vector<VendorOption> vendor;
    std::vector<int> resolutions;
    // Empty when the driver gave none. StartJob and WideFormatDriverCallback test for that before
    // they unpack it.
    std::vector<uint8_t> defaults;          // the driver's default record
    std::string problem;                    // why the driver gave no defaults
    std::vector<pappl_pr_driver_t> drivers;
};

const Vocabulary& Vocab() {
    // A function-local static: the first caller builds it, and callers on other threads wait until
    // it is complete.
    static const Vocabulary v = [] {
        Vocabulary b;
        const CatalogModel m = CatalogModelInfo();
        const std::string description = std::string(MAKER) + " " + m.name;
        b.models.push_back({m.name, Slug(description), description, "MFG:" + std::string(MAKER) + ";MDL:" + m.name + ";"});
        b.papers = IppPapers();
        // Rolls are left out here, as media-supported gives them by the smallest and largest roll
        // names added next.
        for (const IppPaper& p : b.papers)
            if (!p.isRoll) b.media.push_back(p.pwgName);
        if (!RollMinName().empty()) {
            b.media.push_back(RollMinName());
            b.media.push_back(RollMaxName());
        }
        // A row without an IPP name is not offered; the names that are offered are turned back
        // into rows by RowOfMediaType when a job arrives.
        for (size_t row = 0; row < CatalogPaperTypes().size(); ++row)
            if (!MediaTypeOfRow(static_cast<int>(row)).empty()) b.types.push_back(MediaTypeOfRow(static_cast<int>(row)));
        for (size_t row = 0; row < CatalogOutputBins().size(); ++row)
            if (!OutputBinOfRow(static_cast<int>(row)).empty()) b.bins.push_back(OutputBinOfRow(static_cast<int>(row)));
        b.vendor = VendorOptions();
        b.resolutions = PrinterResolutions();
        // Clearing on failure makes an empty record the one sign of it, with the reason kept in
        // problem.
        if (!DriverDefaultRecord(b.defaults, b.problem)) b.defaults.clear();
        // Runs only after models is complete, because a later push_back could move the strings
        // these pointers refer to.
        for (const Model& model : b.models)
            b.drivers.push_back({model.driverName.c_str(), model.description.c_str(), model.deviceId.c_str(), nullptr});
        // Whether the return builds b in place or moves it, the models buffer keeps its address,
        // so the pointers in drivers stay valid, even those to short strings stored inside the
        // string object.
        return b;
    }();
    return v;
}

// The result points into the static vocabulary and stays valid for the life of the program; a null
// or unknown name gives null.
const Model* ModelOfDriver(const char* name) {
    for (const Model& m : Vocab().models)
        if (name != nullptr && m.driverName == name) return &m;
    return nullptr;
}

// A text too long for the field is cut, and the result still ends in a zero byte.
void Copy(char* out, size_t size, const std::string& text) { std::snprintf(out, size, "%s", text.c_str()); }

// The media a record's paper row and length give, for media-col-default and
// media-col-ready.
pappl_media_col_t MediaOfRecord(const DriverSettings& s) {
    // Starts all zero, so a record whose paper row matches no paper, or a sheet name libcups does
    // not know, leaves the size name empty and the dimensions 0.
    pappl_media_col_t col{};
    for (const IppPaper& p : Vocab().papers) {
        if (p.row != s.paperSize) continue;
        if (p.isRoll) {
            // The record's length is in millimetres and PAPPL's in hundredths of one. A length of
            // 0 is raised to 1 mm and becomes 100; 914 becomes 91400 unless the roll's own limit
            // is lower.
            const int length = std::clamp(s.customLength, 1, p.maxLengthHmm / 100) * 100;
            pwgFormatSizeName(col.size_name, sizeof col.size_name, "custom", nullptr, p.widthHmm, length, nullptr);
            col.size_width = p.widthHmm;
            col.size_length = length;
        } else if (pwg_media_t* pwg = pwgMediaForPWG(p.pwgName.c_str())) {
            Copy(col.size_name, sizeof col.size_name, p.pwgName);
            col.size_width = pwg->width;
            col.size_length = pwg->length;
        }
    }
    Copy(col.source, sizeof col.source, MEDIA_SOURCE);
    const std::string type = MediaTypeOfRow(s.paperType);
    // A paper type row without an IPP name falls back to "auto", so the type is never left empty.
    Copy(col.type, sizeof col.type, type.empty() ? "auto" : type);
    return col;
}

// The vendor options' "-supported" and "-default" attributes.
ipp_t* VendorAttributes(const uint8_t* record) {
    // The caller owns the result; WideFormatDriverCallback hands it on through driver_attrs.
    ipp_t* attrs = ippNew();
    for (const VendorOption& v : Vocab().vendor) {
        const std::string supported = v.name + "-supported", byDefault = v.name + "-default";
        const std::string value = VendorDefault(v, record);
        switch (v.kind) {
            case VendorKind::Keyword: {
                // ippAddStrings wants an array of C strings. The pointers need to last only for
                // the call, since libcups copies values whose tag is not wrapped in IPP_CONST_TAG.
                std::vector<const char*> keywords;
                for (const std::string& k : v.keywords) keywords.push_back(k.c_str());
                ippAddStrings(attrs, IPP_TAG_PRINTER, IPP_TAG_KEYWORD, supported.c_str(),
                              static_cast<int>(keywords.size()), nullptr, keywords.data());
                ippAddString(attrs, IPP_TAG_PRINTER, IPP_TAG_KEYWORD, byDefault.c_str(), nullptr, value.c_str());
                break;
            }
            case VendorKind::Boolean:
                ippAddBoolean(attrs, IPP_TAG_PRINTER, supported.c_str(), 1);
                ippAddBoolean(attrs, IPP_TAG_PRINTER, byDefault.c_str(), value == "true");
                break;
            case VendorKind::Range:
                ippAddRange(attrs, IPP_TAG_PRINTER, supported.c_str(), v.lower, v.upper);
                // The default arrives as text; atoi gives 0 for text that does not begin with a
                // number.
                ippAddInteger(attrs, IPP_TAG_PRINTER, IPP_TAG_INTEGER, byDefault.c_str(), std::atoi(value.c_str()));
                break;
        }
    }
    return attrs;
}

// ---- Jobs ---------------------------------------------------------------------

// What a job carries from stage to stage. PAPPL calls a job's stages on one
// thread; `m` keeps the reaper (below) out while a stage runs.
struct JobState {
    std::mutex m;
    OptionValues values;          // the page module's options, every one given
    bool ntrx = false;
    long long copies = 1;         // the copies each page's jobs print
    // The feed's sink holds a raw pointer to this state, so the state must keep its address for as
    // long as the feed exists.
    std::unique_ptr<PageFeed> feed;
    PageFormat format;            // the page as the driver gets it
    PagePixels arriving = PagePixels::Gray8;
    bool threshold = false;       // bi-level printing of 8-bit lines
    std::vector<uint8_t> line;    // a thresholded line
    // The page in hand: begun, ended (early, when it took no more lines),
    // and how its end went.
    bool inPage = false, ended = false, endedWell = false, endCancelled = false;
    std::string endError;
    // Refreshed by StartPage and WriteLine; the reaper measures a page's idle time from it.
    std::chrono::steady_clock::time_point lastStage;
    // Borrowed from PAPPL, not owned: set in StartJob and used by WriteToDevice until the state is
    // dropped.
    pappl_device_t* device = nullptr;
    // Lets EndPage tell a failed device from a page the feed itself refused. It is not reset
    // between pages, so it holds for the rest of the job.
    bool deviceFailed = false;
    std::string deviceError;
    long long bytes = 0;          // job bytes written to the device
};

// The state of the job each printer is printing. PAPPL does not end a job
// whose image filter stops midway (no end-of-page or end-of-job callback),
// so a job's state is also dropped when the printer's next job starts, and
// a page that no stage has touched for PAGE_ABANDONED is ended by the
// reaper, so that the driver's turn goes on to other printers.
constexpr auto PAGE_ABANDONED = std::chrono::seconds(30);
// Guards gJobs and the lifetime of the states in it: a state is taken out only under this lock,
// and the reaper holds it for as long as it uses one.
std::mutex gJobsMutex;
std::map<pappl_printer_t*, std::unique_ptr<JobState>> gJobs;

// Null before StartJob has succeeded and after EndJob, so the stages check for it.
JobState* StateOf(pappl_job_t* job) { return static_cast<JobState*>(papplJobGetData(job)); }

void DropJobState(pappl_printer_t* printer) {
    // Declared before the lock so that it is destroyed after it: the state and its feed are torn
    // down with gJobsMutex already released, and other printers' jobs are not held up.
    std::unique_ptr<JobState> old;
    std::lock_guard<std::mutex> lock(gJobsMutex);
    auto it = gJobs.find(printer);
    if (it == gJobs.end()) return;
    old = std::move(it->second);
    gJobs.erase(it);
}

// Ends the page in hand (under s.m) and keeps how it went.
void EndPageNow(JobState& s) {
    // Makes a second call harmless. WriteLine, EndPage and the reaper may each reach the same
    // page, but the feed's EndPage runs once and its outcome is kept for the stage that reports
    // it.
    if (!s.inPage || s.ended) return;
    s.ended = true;
    s.endedWell = s.feed->EndPage(s.endError);
    // Asked only when the end failed, so a page that went out whole counts as printed even if the
    // job is cancelled just after.
    s.endCancelled = !s.endedWell && s.feed->cancelled();
}

void ReapAbandonedPages() {
    for (;;) {
        std::this_thread::sleep_for(std::chrono::seconds(2));
        // Held for the whole pass, so DropJobState cannot free a state while it is being looked at
        // or its page ended.
        std::lock_guard<std::mutex> lock(gJobsMutex);
        for (auto& entry : gJobs) {
            JobState& s = *entry.second;
            // Tried, not waited for: a state whose mutex is taken has a stage running, so its page
            // is not abandoned, and waiting here would hold gJobsMutex meanwhile.
            std::unique_lock<std::mutex> stage(s.m, std::try_to_lock);
            if (!stage.owns_lock() || !s.inPage || s.ended) continue;
            if (std::chrono::steady_clock::now() - s.lastStage < PAGE_ABANDONED) continue;
            papplLogPrinter(entry.first, PAPPL_LOGLEVEL_WARN, "A page left open for %d s was ended.",
                            static_cast<int>(PAGE_ABANDONED.count()));
            // Leaves inPage set: a late WriteLine is refused because the page has ended, while a
            // late EndPage still finds the page and reports how its end went.
            EndPageNow(s);
        }
    }
}

void StartReaper() {
    // One reaper serves every printer and runs until the process ends; later jobs find it already
    // started.
    static std::once_flag once;
    std::call_once(once, [] { std::thread(ReapAbandonedPages).detach(); });
}

// The result is always false, so a callback can log, set the job's message and fail in one return
// statement. The text is passed through "%s" because a percent sign in it would otherwise be read
// as a format.
bool Fail(pappl_job_t* job, pappl_jreason_t reason, const std::string& why) {
    papplLogJob(job, PAPPL_LOGLEVEL_ERROR, "%s", why.c_str());
    papplJobSetMessage(job, "%s", why.c_str());
    if (reason != PAPPL_JREASON_NONE) papplJobSetReasons(job, reason, PAPPL_JREASON_NONE);
    return false;
}

// A vendor option's value for the job: the job's own, else the printer's
// default, else the driver's default record's.
std::string VendorValue(pappl_printer_t* printer, const pappl_pr_options_t* options, const VendorOption& v) {
    if (const char* value = cupsGetOption(v.name.c_str(), options->num_vendor, options->vendor)) return value;
    const std::string byDefault = v.name + "-default";
    ipp_t* attrs = papplPrinterGetDriverAttributes(printer);  // a copy
    std::string value = VendorDefault(v, Vocab().defaults.data());
    // IPP_TAG_ZERO accepts the attribute whatever its type, as a default may be a keyword, a
    // boolean or an integer; ippAttributeString then turns it into the text VendorChoice takes.
    if (ipp_attribute_t* d = ippFindAttribute(attrs, byDefault.c_str(), IPP_TAG_ZERO)) {
        char text[256];
        ippAttributeString(d, text, sizeof text);
        value = text;
    }
    ippDelete(attrs);
    return value;
}

bool ResolveOptions(pappl_job_t* job, pappl_printer_t* printer, const pappl_pr_options_t* options, JobState& s) {
    // Needs a default record that is not empty, which StartJob has checked before calling.
    const DriverSettings defaults = UnpackSettings(Vocab().defaults.data());
    for (const VendorOption& v : Vocab().vendor) {
        std::string choice, error;
        if (!VendorChoice(v, VendorValue(printer, options, v), choice, error))
            return Fail(job, PAPPL_JREASON_ABORTED_BY_SYSTEM, error);
        // Stored under the PPD keyword rather than the IPP name, because these values become the
        // page feed's options.
        s.values[v.ppdKeyword] = choice;
    }
    // An empty type means the job named none, and the default record's row is used. A name that
    // matches no row comes back negative and fails the job.
    const int type = options->media.type[0] != '\0' ? RowOfMediaType(options->media.type) : defaults.paperType;
    if (type < 0)
        return Fail(job, PAPPL_JREASON_ABORTED_BY_SYSTEM,
                    std::string("the media type '") + options->media.type + "' is not one the printer offers");
    s.values["MediaType"] = RowChoiceOf("MediaType", type);
    const int bin = options->output_bin[0] != '\0' ? RowOfOutputBin(options->output_bin) : defaults.outputBin;
    if (bin < 0)
        return Fail(job, PAPPL_JREASON_ABORTED_BY_SYSTEM,
                    std::string("the output bin '") + options->output_bin + "' is not one the printer has");
    s.values["WfOutputBin"] = RowChoiceOf("WfOutputBin", bin);
    // Only chooses the wording of StartJob's log line; the feed gets the language from the values
    // themselves.
    s.ntrx = s.values["WfLanguage"] == "NTRX";
    // PAPPL prints every copy of a JPEG or PNG image as a page of its own;
    // the copies of a raster document are the printer's.
    const char* format = papplJobGetFormat(job);
    const bool pagesAreCopies =
        format != nullptr && (std::strcmp(format, "image/jpeg") == 0 || std::strcmp(format, "image/png") == 0);
    // Three copies of a PNG arrive as three pages printed once each, while three copies of a PWG
    // raster page arrive as one page printed three times. A count of 0 or less becomes 1.
    s.copies = pagesAreCopies ? 1 : std::max(1, options->copies);
    return true;
}

// The sink of a job's pages: its device.
bool WriteToDevice(JobState& s, const uint8_t* bytes, size_t count) {
    // A count of 0 writes nothing and succeeds.
    for (size_t done = 0; done < count;) {
        const size_t n = std::min(DEVICE_WRITE_CHUNK, count - done);
        if (papplDeviceWrite(s.device, bytes + done, n) < 0) {
            s.deviceFailed = true;
            // Gives a reason only for the socket scheme; for other devices it is empty and the
            // general text below is used.
            s.deviceError = SocketDeviceError(s.device);
            if (s.deviceError.empty()) s.deviceError = "the device took no more of the job's bytes";
            return false;
        }
        done += n;
        // Counts only chunks the device accepted, so after a failure the total leaves out the
        // chunk that failed.
        s.bytes += static_cast<long long>(n);
    }
    return true;
}

bool StartJob(pappl_job_t* job, pappl_pr_options_t* options, pappl_device_t* device) {
    pappl_printer_t* printer = papplJobGetPrinter(job);
    // Clears away the state of an earlier job that never reached EndJob, whose page could still be
    // open, before this job opens its own feed.
    DropJobState(printer);
    StartReaper();
    if (Vocab().defaults.empty()) return Fail(job, PAPPL_JREASON_ABORTED_BY_SYSTEM, Vocab().problem);
    std::string reason;
    // The connection is made before options are resolved or a feed opened, so an unreachable
    // printer stops the job early and is marked offline; the mark is taken off once a connection
    // succeeds.
    if (!SocketDeviceReady(device, reason)) {
        papplPrinterSetReasons(printer, PAPPL_PREASON_OFFLINE, PAPPL_PREASON_NONE);
        return Fail(job, PAPPL_JREASON_ABORTED_BY_SYSTEM, reason);
    }
    papplPrinterSetReasons(printer, PAPPL_PREASON_NONE, PAPPL_PREASON_OFFLINE);
    auto state = std::make_unique<JobState>();
    // On this and later failures the unique_ptr frees the state, and neither gJobs nor the job's
    // data has seen it.
    if (!ResolveOptions(job, printer, options, *state)) return false;
    // Must be set before the feed is opened, since the sink writes to it.
    state->device = device;
    // Stays valid after the state moves into gJobs: the move hands over ownership, not the object.
    JobState* raw = state.get();
    PageJobSetup setup;
    setup.options = state->values;
    setup.copies = state->copies;
    setup.title = papplJobGetName(job) != nullptr ? papplJobGetName(job) : "";
    std::string error;
    state->feed = PageFeed::Open(
        setup, [raw](const uint8_t* bytes, size_t count) { return WriteToDevice(*raw, bytes, count); },
        [job] { return papplJobIsCanceled(job); }, error);
    if (!state->feed) return Fail(job, PAPPL_JREASON_ABORTED_BY_SYSTEM, error);
    papplLogJob(job, PAPPL_LOGLEVEL_INFO, "Job in %s, %s cop%s of each page", state->ntrx ? "NTRX+MMR" : "RTL/GL2",
                std::to_string(state->copies).c_str(), state->copies == 1 ? "y" : "ies");
    // Set only once everything has succeeded, so after a failed start StateOf gives null. It also
    // has to come before the move below, which leaves state empty.
    papplJobSetData(job, state.get());
    std::lock_guard<std::mutex> lock(gJobsMutex);
    gJobs[printer] = std::move(state);
    return true;
}

// The pixels of a page header; false for a form the driver does not take.
bool PixelsOf(const cups_page_header2_t& h, PagePixels& pixels, std::string& error) {
    // In the K space a higher value means more black; in the W and RGB spaces it means lighter.
    // The two are therefore given different pixel forms, which Threshold relies on.
    const unsigned bits = h.cupsBitsPerColor;
    const bool chunked = h.cupsColorOrder == CUPS_ORDER_CHUNKED;
    switch (h.cupsColorSpace) {
        case CUPS_CSPACE_K:
            // The comma expression stores the form and then returns true.
            if (chunked && bits == 1) return pixels = PagePixels::Black1, true;
            if (chunked && bits == 8) return pixels = PagePixels::Black8, true;
            break;
        case CUPS_CSPACE_W:
        case CUPS_CSPACE_SW:
            if (chunked && bits == 1) return pixels = PagePixels::White1, true;
            if (chunked && bits == 8) return pixels = PagePixels::Gray8, true;
            break;
        case CUPS_CSPACE_RGB:
        case CUPS_CSPACE_SRGB:
        case CUPS_CSPACE_ADOBERGB:
            // Exactly three bytes a pixel are required, matching the step of 3 that Threshold
            // takes along an RGB line.
            if (chunked && bits == 8 && h.cupsBitsPerPixel == 24) return pixels = PagePixels::Rgb24, true;
            break;
        default: break;
    }
    error = "the page's pixels (colour space " + std::to_string(h.cupsColorSpace) + ", " + std::to_string(bits) +
            " bits) are none the printer takes: grey or sRGB at 8 bits";
    return false;
}

// The form the lines arrive in and the page as the driver gets it.
bool PageFormatOf(const pappl_pr_options_t* options, JobState& s, std::string& error) {
    const cups_page_header2_t& h = options->header;
    if (!PixelsOf(h, s.arriving, error)) return false;
    // Lines that already have one bit a pixel pass through unchanged even when bi-level printing
    // is asked for.
    s.threshold = options->print_color_mode == PAPPL_COLOR_MODE_BI_LEVEL &&
                  (s.arriving == PagePixels::Gray8 || s.arriving == PagePixels::Black8 || s.arriving == PagePixels::Rgb24);
    PageFormat& f = s.format;
    f.pixels = s.threshold ? PagePixels::Black1 : s.arriving;
    f.width = h.cupsWidth;
    f.height = h.cupsHeight;
    // A thresholded line is packed eight pixels to a byte and rounded up: 1001 pixels take 126
    // bytes. Otherwise the line keeps the header's own length.
    f.bytesPerLine = s.threshold ? (h.cupsWidth + 7) / 8 : h.cupsBytesPerLine;
    f.dpiX = h.HWResolution[0];
    f.dpiY = h.HWResolution[1];
    // The size the pixels cover: a PWG raster header gives its size in whole
    // points only (up to 8 pixels off at 600 dpi).
    if (f.dpiX == 0 || f.dpiY == 0) return error = "the page header gives no resolution", false;
    // Computed from pixels and resolution in floating point: 5100 pixels at 600 dpi are 612
    // points, and 5101 are 612.12. The check above keeps the divisor from being 0.
    f.widthPoints = f.width * 72.0 / f.dpiX;
    f.lengthPoints = f.height * 72.0 / f.dpiY;
    f.sizeName = h.cupsPageSizeName;
    // Sized once per page; WriteLine reuses it for each line.
    if (s.threshold) s.line.assign(f.bytesPerLine, 0);
    return true;
}

bool StartPage(pappl_job_t* job, pappl_pr_options_t* options, pappl_device_t*, unsigned page) {
    JobState* s = StateOf(job);
    if (s == nullptr || !s->feed) return Fail(job, PAPPL_JREASON_ABORTED_BY_SYSTEM, "the job was not started");
    std::lock_guard<std::mutex> stage(s->m);
    s->lastStage = std::chrono::steady_clock::now();
    const std::string where = "page " + std::to_string(page) + ": ";
    std::string error;
    if (!PageFormatOf(options, *s, error)) return Fail(job, PAPPL_JREASON_DOCUMENT_UNPRINTABLE_ERROR, where + error);
    PagePlan plan;
    if (!s->feed->BeginPage(s->format, error, &plan))
        return Fail(job, PAPPL_JREASON_DOCUMENT_UNPRINTABLE_ERROR, where + error);
    // Set only after the feed has accepted the page, so a page that failed to begin is never
    // written to, ended or reaped.
    s->inPage = true;
    s->ended = s->endedWell = s->endCancelled = false;
    s->endError.clear();
    // Stamped again because BeginPage can take time. After a 40 second wait, the first stamp alone
    // would let the reaper end the page as soon as this stage let go of the mutex.
    s->lastStage = std::chrono::steady_clock::now();
    std::string detail = plan.customLengthMm > 0 ? ", " + std::to_string(plan.customLengthMm) + " mm" : "";
    for (const std::string& n : plan.notes) detail += "; " + n;
    papplLogJob(job, PAPPL_LOGLEVEL_INFO, "%s%s, paper row %d (%s), %ux%u pixels at %u dpi, printed at %d dpi%s%s",
                where.c_str(), plan.ntrx ? "NTRX+MMR" : "RTL/GL2", plan.paperRow, plan.paperName.c_str(),
                s->format.width, s->format.height, s->format.dpiX, plan.deviceDpi, s->threshold ? ", bi-level" : "",
                detail.c_str());
    return true;
}

// An 8-bit line as a bi-level one (1 = black), at the middle level.
void Threshold(PagePixels form, const uint8_t* in, int width, uint8_t* out) {
    // Cleared first because the loop only sets bits; otherwise black pixels of the previous line
    // would remain.
    std::fill(out, out + (width + 7) / 8, 0);
    for (int x = 0; x < width; ++x) {
        int level;
        switch (form) {
            // Ink turned into lightness: a value of 200 becomes 55, which prints black.
            case PagePixels::Black8: level = 255 - in[x]; break;
            // The weights add up to 1000, so the result stays within 0 to 255: full red gives 76
            // and prints black, full green gives 149 and stays white.
            case PagePixels::Rgb24: level = (299 * in[3 * x] + 587 * in[3 * x + 1] + 114 * in[3 * x + 2]) / 1000; break;
            default: level = in[x]; break;
        }
        // The leftmost pixel is the top bit of its byte: pixel 10 sets 0x20 in byte 1. A level of
        // 127 is black and 128 is white.
        if (level < 128) out[x >> 3] = static_cast<uint8_t>(out[x >> 3] | (0x80 >> (x & 7)));
    }
}

bool WriteLine(pappl_job_t* job, pappl_pr_options_t*, pappl_device_t*, unsigned, const unsigned char* line) {
    JobState* s = StateOf(job);
    if (s == nullptr) return false;
    std::lock_guard<std::mutex> stage(s->m);
    // Refuses lines once the page has ended, whether an earlier line or the reaper ended it.
    if (!s->inPage || s->ended) return false;
    s->lastStage = std::chrono::steady_clock::now();
    const uint8_t* fed = line;
    if (s->threshold) {
        Threshold(s->arriving, line, static_cast<int>(s->format.width), s->line.data());
        fed = s->line.data();
    }
    if (s->feed->WriteLine(fed)) return true;
    // The page takes no more lines: it ends now (PAPPL may not end it).
    EndPageNow(*s);
    return false;
}

bool EndPage(pappl_job_t* job, pappl_pr_options_t*, pappl_device_t*, unsigned page) {
    JobState* s = StateOf(job);
    if (s == nullptr) return Fail(job, PAPPL_JREASON_ABORTED_BY_SYSTEM, "no page was started");
    std::lock_guard<std::mutex> stage(s->m);
    if (!s->inPage) return Fail(job, PAPPL_JREASON_ABORTED_BY_SYSTEM, "no page was started");
    const std::string where = "page " + std::to_string(page) + ": ";
    const long long before = s->bytes;
    EndPageNow(*s);
    // Cleared however the end went, so a second EndPage without a new page is refused.
    s->inPage = false;
    if (s->endedWell) {
        papplLogJob(job, PAPPL_LOGLEVEL_INFO, "%s%s bytes sent", where.c_str(), std::to_string(s->bytes - before).c_str());
        return true;
    }
    // A cancelled job is not an error: the stage succeeds and no failure reason is set.
    if (s->endCancelled) {
        papplLogJob(job, PAPPL_LOGLEVEL_INFO, "%sthe job was cancelled; nothing of the page was sent", where.c_str());
        return true;
    }
    // Looked at before the feed's own error, so a lost device is reported as such and the printer
    // marked offline, instead of the document being blamed.
    if (s->deviceFailed) {
        papplPrinterSetReasons(papplJobGetPrinter(job), PAPPL_PREASON_OFFLINE, PAPPL_PREASON_NONE);
        return Fail(job, PAPPL_JREASON_ABORTED_BY_SYSTEM, where + s->deviceError);
    }
    // Depends on the wording of the feed's error: if that phrase changes, a document cut short is
    // reported as unprintable rather than as a format error.
    const bool cut = s->endError.find("page ended after") != std::string::npos;
    return Fail(job, cut ? PAPPL_JREASON_DOCUMENT_FORMAT_ERROR : PAPPL_JREASON_DOCUMENT_UNPRINTABLE_ERROR,
                where + s->endError + "; nothing of the page was sent");
}

bool EndJob(pappl_job_t* job, pappl_pr_options_t*, pappl_device_t* device) {
    pappl_printer_t* printer = papplJobGetPrinter(job);
    // Flushed before the error is asked for, so that bytes PAPPL still buffers reach the device
    // and a failure in writing them is seen.
    papplDeviceFlush(device);
    std::string error = SocketDeviceError(device);
    // Waits for the printer to take the last bytes only when no write has failed. The result is
    // not needed, as a failure fills in error.
    if (error.empty()) SocketDeviceDrained(device, error);
    // Cleared before the state is freed, so StateOf cannot hand out a dangling pointer.
    papplJobSetData(job, nullptr);
    DropJobState(printer);
    if (!error.empty()) {
        papplPrinterSetReasons(printer, PAPPL_PREASON_OFFLINE, PAPPL_PREASON_NONE);
        return Fail(job, PAPPL_JREASON_ABORTED_BY_SYSTEM, "end of job: " + error);
    }
    return true;
}

// A document PAPPL could not type as PWG raster, Apple raster, JPEG or PNG.
bool RawRefused(pappl_job_t* job, pappl_pr_options_t*, pappl_device_t*) {
    const char* format = papplJobGetFormat(job);
    return Fail(job, PAPPL_JREASON_DOCUMENT_FORMAT_ERROR,
                std::string("the document (") + (format ? format : "no format") +
                    ") is none of the formats the printer takes: PWG raster, Apple raster, JPEG, PNG");
}

void Identify(pappl_printer_t* printer, pappl_identify_actions_t, const char* message) {
    // The printer has no display or sound the driver reaches: the request
    // is shown in the log.
    papplLogPrinter(printer, PAPPL_LOGLEVEL_INFO, "Identify-Printer: %s", message ? message : "");
}

// Without this, gJobs could keep an entry keyed by a deleted printer, which the reaper would pass
// to papplLogPrinter.
void PrinterDeleted(pappl_printer_t* printer, pappl_pr_driver_data_t*) { DropJobState(printer); }

}  // namespace

const std::vector<pappl_pr_driver_t>& WideFormatDrivers() { return Vocab().drivers; }

bool WideFormatDriverCallback(pappl_system_t* system, const char* driver_name, const char*, const char*,
                              pappl_pr_driver_data_t* data, ipp_t** driver_attrs, void*) {
    const Vocabulary& v = Vocab();
    const Model* model = ModelOfDriver(driver_name);
    if (model == nullptr) {
        papplLog(system, PAPPL_LOGLEVEL_ERROR, "No driver named '%s'.", driver_name ? driver_name : "");
        return false;
    }
    if (v.defaults.empty()) {
        papplLog(system, PAPPL_LOGLEVEL_ERROR, "%s", v.problem.c_str());
        return false;
    }
    const DriverSettings defaults = UnpackSettings(v.defaults.data());

    data->printfile_cb = RawRefused;
    data->rstartjob_cb = StartJob;
    data->rstartpage_cb = StartPage;
    data->rwriteline_cb = WriteLine;
    data->rendpage_cb = EndPage;
    data->rendjob_cb = EndJob;
    data->identify_cb = Identify;
    data->delete_cb = PrinterDeleted;
    data->format = "application/octet-stream";
    Copy(data->make_and_model, sizeof data->make_and_model, model->description);
    data->ppm = 1;
    data->ppm_color = 0;
    data->kind = PAPPL_KIND_DOCUMENT | PAPPL_KIND_LARGE_FORMAT | PAPPL_KIND_ROLL;
    // Grey and colour pages are dithered by the driver with its tone curve;
    // bi-level pages are printed as they are.
    data->color_supported =
        PAPPL_COLOR_MODE_AUTO | PAPPL_COLOR_MODE_MONOCHROME | PAPPL_COLOR_MODE_COLOR | PAPPL_COLOR_MODE_BI_LEVEL;
    data->color_default = PAPPL_COLOR_MODE_MONOCHROME;
    data->raster_types = PAPPL_PWG_RASTER_TYPE_SGRAY_8 | PAPPL_PWG_RASTER_TYPE_SRGB_8;
    data->force_raster_type = PAPPL_PWG_RASTER_TYPE_NONE;
    data->duplex = PAPPL_DUPLEX_NONE;
    data->sides_supported = PAPPL_SIDES_ONE_SIDED;
    data->sides_default = PAPPL_SIDES_ONE_SIDED;
    data->finishings = PAPPL_FINISHINGS_NONE;
    // Without printer-resolution a job's resolution follows print-quality:
    // draft the lowest, normal the middle one, high (the default) the
    // highest, the driver's own default.
    data->quality_default = IPP_QUALITY_HIGH;
    data->identify_supported = PAPPL_IDENTIFY_ACTIONS_DISPLAY;
    data->identify_default = PAPPL_IDENTIFY_ACTIONS_DISPLAY;

    // PAPPL's arrays have a fixed size, so entries beyond it are dropped; the media, types, bins
    // and vendor options below are limited in the same way.
    data->num_resolution = static_cast<int>(std::min<size_t>(v.resolutions.size(), PAPPL_MAX_RESOLUTION));
    for (int i = 0; i < data->num_resolution; ++i) data->x_resolution[i] = data->y_resolution[i] = v.resolutions[static_cast<size_t>(i)];
    // Stands when the default record matches none of the resolutions; the list must hold at least
    // one.
    int defaultDpi = v.resolutions.back();
    for (int dpi : v.resolutions) {
        SettingsEdit e{};
        // Finds the default by asking, for each resolution, whether the record already holds the
        // settings that resolution would make. If several match, the last one wins.
        if (ResolutionEdit(dpi, e) && RecordHolds(e, v.defaults.data())) defaultDpi = dpi;
    }
    data->x_default = data->y_default = defaultDpi;

    // The driver plots to the sheet's edges (its own margin is a vendor option).
    data->borderless = false;
    data->left_right = 0;
    data->bottom_top = 0;
    data->num_media = static_cast<int>(std::min<size_t>(v.media.size(), PAPPL_MAX_MEDIA));
    // PAPPL's data keeps these pointers, which is sound because the vocabulary lives as long as
    // the program.
    for (int i = 0; i < data->num_media; ++i) data->media[i] = v.media[static_cast<size_t>(i)].c_str();
    data->media_default = MediaOfRecord(defaults);
    data->num_source = 1;
    data->source[0] = MEDIA_SOURCE;
    data->media_ready[0] = data->media_default;
    data->num_type = static_cast<int>(std::min<size_t>(v.types.size(), PAPPL_MAX_TYPE));
    for (int i = 0; i < data->num_type; ++i) data->type[i] = v.types[static_cast<size_t>(i)].c_str();
    data->num_bin = static_cast<int>(std::min<size_t>(v.bins.size(), PAPPL_MAX_BIN));
    for (int i = 0; i < data->num_bin; ++i) data->bin[i] = v.bins[static_cast<size_t>(i)].c_str();
    // With no bins the upper bound is 0 instead of -1, since std::clamp needs its bounds in order.
    data->bin_default = std::clamp<int>(defaults.outputBin, 0, std::max(0, data->num_bin - 1));

    data->num_vendor = static_cast<int>(std::min<size_t>(v.vendor.size(), PAPPL_MAX_VENDOR));
    // Only the names go here; VendorAttributes adds the values and defaults, and VendorValue looks
    // a job's choice up under the same names.
    for (int i = 0; i < data->num_vendor; ++i) data->vendor[i] = v.vendor[static_cast<size_t>(i)].name.c_str();
    *driver_attrs = VendorAttributes(v.defaults.data());
    // IPP Everywhere's description attributes that PAPPL leaves to the
    // driver: one-sided sheets, no colour management, no preferred values.
    ippAddString(*driver_attrs, IPP_TAG_PRINTER, IPP_CONST_TAG(IPP_TAG_KEYWORD), "pwg-raster-document-sheet-back",
                 nullptr, "normal");
    // IPP_CONST_TAG makes libcups keep the pointer instead of a copy, which suits literals such as
    // these but not the temporary strings in VendorAttributes.
    ippAddString(*driver_attrs, IPP_TAG_PRINTER, IPP_CONST_TAG(IPP_TAG_KEYWORD), "print-rendering-intent-default",
                 nullptr, "auto");
    ippAddString(*driver_attrs, IPP_TAG_PRINTER, IPP_CONST_TAG(IPP_TAG_KEYWORD), "print-rendering-intent-supported",
                 nullptr, "auto");
    ippAddBoolean(*driver_attrs, IPP_TAG_PRINTER, "preferred-attributes-supported", 0);
    papplLog(system, PAPPL_LOGLEVEL_DEBUG, "Driver '%s': %d media, %d vendor options.", driver_name, data->num_media,
             data->num_vendor);
    return true;
}

const char* WideFormatAutoAdd(const char*, const char*, const char* device_id, void*) {
    if (device_id == nullptr || *device_id == '\0') return nullptr;
    cups_option_t* pairs = nullptr;
    const int count = papplDeviceParseID(device_id, &pairs);
    // A device ID may use the long or the short form of a key, so each is tried in turn.
    const char* maker = cupsGetOption("MANUFACTURER", count, pairs);
    if (maker == nullptr) maker = cupsGetOption("MFG", count, pairs);
    const char* model = cupsGetOption("MODEL", count, pairs);
    if (model == nullptr) model = cupsGetOption("MDL", count, pairs);
    const char* driver = nullptr;
    if (maker != nullptr && model != nullptr && strcasecmp(maker, MAKER) == 0) {
        for (const Model& m : Vocab().models) {
            // Any of the model numbers the row names ("9150", "9130").
            std::string number;
            // Runs one step past the end, where a space stands in, so that a number at the very
            // end of the name is closed and compared too.
            for (size_t i = 0; i <= m.name.size() && driver == nullptr; ++i) {
                const char c = i < m.name.size() ? m.name[i] : ' ';
                if (std::isdigit(static_cast<unsigned char>(c))) {
                    number += c;
                    continue;
                }
                // A number may stand anywhere in the device's model: for "9130 Wide Format",
                // "9150" is not found but "9130" is, and the row's driver is chosen.
                if (!number.empty() && std::strstr(model, number.c_str()) != nullptr) driver = m.driverName.c_str();
                number.clear();
            }
        }
    }
    // Comes after the last use of maker and model, which point into pairs; driver points into the
    // vocabulary and outlives it.
    cupsFreeOptions(count, pairs);
    return driver;
}
