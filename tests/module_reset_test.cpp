// The reset of the driver's module state (base/module_reset.h), which every
// test fixture runs: every module with state registers its reset beside the
// state, and after ResetAllModuleState a driver that earlier jobs, settings,
// failures and test seams left dirty behaves as one freshly loaded.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "base/alloc.h"
#include "base/driver_core.h"
#include "base/module_reset.h"
#include "base/output_buffer.h"
#include "entry/entry.h"
#include "host/host_emulator.h"
#include "host/image_source.h"
#include "plot/image_handler.h"
#include "plot/job.h"
#include "plot/output_language.h"
#include "plot/plot_geometry.h"
#include "plot/plot_state.h"
#include "plot/vector_state.h"
#include "raster/raster_bands.h"
#include "settings/driver_settings.h"
#include "settings/tone_lut.h"
#include "tests/module_reset_platform.h"
#include "tests/settings_edit.h"

namespace {

namespace fs = std::filesystem;

// ---- Which modules have state -------------------------------------------------------

constexpr const char* LAYERS[] = {"base", "settings", "raster", "plot", "ui", "entry"};

// The registry itself is filled before main and never changes: it is not
// module state and has no reset.
constexpr const char* NOT_MODULE_STATE[] = {"base/module_reset.cpp"};

std::string ReadSource(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// The names of the module state a source file defines: variables at
// namespace scope named gName (the driver's convention for module-wide
// state), constants left out.
std::vector<std::string> StateDefinedIn(const std::string& text) {
    static const std::regex definition(R"(^(?!const |constexpr |extern |return |using |typedef ))"
                                       R"([A-Za-z_][\w:]*(<[^;=()]*>)?[ *&]+(g[A-Z]\w*)\s*(\[[^\]]*\]\s*)*(=|;|\{))");
    std::vector<std::string> names;
    std::istringstream lines(text);
    std::string line;
    std::smatch m;
    while (std::getline(lines, line))
        if (std::regex_search(line, m, definition)) names.push_back(m[2]);
    return names;
}

// "FOLDER/FILE.cpp" of every driver source built on this platform that
// defines module state, with the names it defines.
std::map<std::string, std::vector<std::string>> ModulesWithState() {
    std::map<std::string, std::vector<std::string>> modules;
    for (const char* layer : LAYERS) {
        for (const fs::directory_entry& e : fs::directory_iterator(fs::path(WF_SOURCE_DIR) / layer)) {
            const std::string file = e.path().filename().string();
            if (e.path().extension() != ".cpp" || file.find(OTHER_PLATFORM_SUFFIX) != std::string::npos) continue;
            const std::string name = std::string(layer) + "/" + file;
            if (std::find(std::begin(NOT_MODULE_STATE), std::end(NOT_MODULE_STATE), name) != std::end(NOT_MODULE_STATE))
                continue;
            const std::vector<std::string> state = StateDefinedIn(ReadSource(e.path()));
            if (!state.empty()) modules[name] = state;
        }
    }
    return modules;
}

std::vector<std::string> RegisteredModules() {
    std::vector<std::string> names;
    for (int i = 0; i < ModuleResetCount(); ++i) {
        const char* name = ModuleResetName(i);
        names.push_back(name != nullptr ? name : "(beyond the table)");
    }
    return names;
}

TEST(ModuleReset, StateFinderSeesTheDefinitionsOfState) {
    struct Case {
        const char* line;
        const char* state;  // "" when the line defines none
    };
    const Case cases[] = {
        {"AllocState gAlloc = {0, 0, 0};", "gAlloc"},
        {"std::mutex gAllocLock;", "gAllocLock"},
        {"char gJobLabel[JOB_LABEL_MAX + 1] = {};", "gJobLabel"},
        {"std::array<uint8_t, TONE_LUT_SIZE> gToneLut = DefaultToneLut;", "gToneLut"},
        {"std::array<uint8_t, DESCRIPTOR_SIZE> gDescriptor = [] {", "gDescriptor"},
        {"const uint8_t* gTable = nullptr;", ""},  // a constant's address is no state of ours
        {"constexpr int gLimit = 4;", ""},
        {"extern DriverCoreState gCore;", ""},
        {"    int gLocal = 0;", ""},  // not at namespace scope
        {"void SetGeometry(PlotGeometry g) {", ""},
        {"const ModuleReset RESET_JOB(ResetJobState, __FILE__);", ""},
    };
    for (const Case& c : cases) {
        const std::vector<std::string> found = StateDefinedIn(c.line);
        EXPECT_EQ(found.empty() ? std::string() : found[0], c.state) << c.line;
    }
}

TEST(ModuleReset, EveryModuleWithStateRegistersItsReset) {
    const auto modules = ModulesWithState();
    ASSERT_GE(modules.size(), 15u) << "the sources were not found under " << WF_SOURCE_DIR;
    const std::vector<std::string> registered = RegisteredModules();
    EXPECT_LE(ModuleResetCount(), MODULE_RESETS_MAX) << "registrations beyond the table are not run";

    std::set<std::string> registeredSet(registered.begin(), registered.end());
    EXPECT_EQ(registeredSet.size(), registered.size()) << "a module registered twice";
    for (const auto& [module, state] : modules)
        EXPECT_TRUE(registeredSet.count(module)) << module << " defines " << state[0]
                                                 << " but registers no reset (base/module_reset.h)";
    for (const std::string& module : registered)
        EXPECT_TRUE(modules.count(module)) << module << " registers a reset but defines no module state";
    EXPECT_EQ(registered.size(), modules.size());
}

TEST(ModuleReset, ResetsRunFromTheTopLayerDown) {
    auto rank = [](const std::string& module) {
        const std::string folder = module.substr(0, module.find('/'));
        return static_cast<int>(std::find(std::begin(LAYERS), std::end(LAYERS), folder) - std::begin(LAYERS));
    };
    const std::vector<std::string> order = RegisteredModules();
    for (size_t i = 1; i < order.size(); ++i) {
        EXPECT_TRUE(rank(order[i - 1]) > rank(order[i]) ||
                    (rank(order[i - 1]) == rank(order[i]) && order[i - 1] < order[i]))
            << order[i - 1] << " runs before " << order[i];
    }
}

// ---- A dirty driver after the reset --------------------------------------------------

std::string Hex(const uint8_t* bytes, size_t n) {
    std::string text;
    char two[4];
    for (size_t i = 0; i < n; ++i) {
        std::snprintf(two, sizeof two, "%02X", bytes[i]);
        text += two;
    }
    return text;
}

template <class... T>
std::string Fields(const T&... values) {
    std::ostringstream text;
    ((text << values << ' '), ...);
    return text.str();
}

// What the modules hold that a test can read without calling the driver,
// module by module.
std::map<std::string, std::string> HeldState() {
    uint8_t settings[SETTINGS_SIZE];
    PackSettings(gSettings, settings);
    const PlotGeometry& g = gGeometry;
    std::map<std::string, std::string> state = {
        {"core", Fields(int(gCore.errorLatch), gCore.hostWindow, gCore.currentModel,
                        gCore.requestInProgress == nullptr)},
        {"host services", Fields(GetHostServices() == nullptr)},
        {"descriptor entries", Hex(DriverDescriptorBytes() + 410, 8)},
        {"messages", Fields(MessageText(Msg::OutputError))},
        {"output buffer", Fields(OutHeldBytes())},
        {"allocation seam", Fields(AllocCount(), AllocFailurePending())},
        {"settings", Hex(settings, SETTINGS_SIZE) + " " + gJobLabel},
        {"tone table", Hex(gToneLut.data(), gToneLut.size())},
        {"raster threads", Fields(RasterThreads())},
        {"geometry", Fields(g.margins[0], g.margins[1], g.margins[2], g.margins[3], g.areaX, g.areaY,
                            int(g.widthAlongX))},
        {"plot commands", Fields(gPlot.maxLineType, gPlot.copiesShown, gPlot.hostJobToken, gPlot.imagePending,
                                 gPlot.requestFlags, int(gPlot.paperNameListPending), gPlot.paperCount)},
        {"vectors", Fields(gVec.vectorState, gVec.previousVectorState, gVec.lastHostX, gVec.lastHostY,
                           gVec.deviceX, gVec.deviceY, gVec.prevDeviceX, gVec.prevDeviceY, gVec.linePen,
                           gVec.currentPen, int(gVec.penReselectPending), int(gVec.plotDrawn))},
        {"job", Fields(gJobExtents.plotExtentX, gJobExtents.plotExtentY, gJobExtents.marginUnits)},
        {"job language", Fields(gLanguage.job == nullptr)},
        {"image", Hex(gImage.request, sizeof gImage.request) + Fields(" ", gImage.lineCount, gImage.lineLength,
                                                                       gImage.posX, gImage.posY)},
    };
    AddPlatformState(state);
    return state;
}

void Send(HostEmulator& host, int code, std::vector<std::pair<int, int>> words = {}) {
    std::vector<uint8_t> rec = MakePlotCommand(code);
    for (const auto& [offset, value] : words) PutU16(rec.data(), offset, static_cast<uint16_t>(value));
    CallPlot(host, rec);
}

// Plot command 48 as a host sends it: the largest area (the driver answers
// its own), at the steps per inch of request 21's reply.
void SendArea(HostEmulator& host, const std::vector<uint8_t>& reply21) {
    std::vector<uint8_t> rec = MakePlotCommand(48);
    PutF64(rec.data(), 9, 1.0e9);
    PutF64(rec.data(), 17, 1.0e9);
    PutF64(rec.data(), 41, GetF64(reply21.data(), 24));
    PutF64(rec.data(), 49, GetF64(reply21.data(), 24));
    CallPlot(host, rec);
}

// A colour image over part of the sheet, drawn at the command after it.
void PlaceImage(HostEmulator& host) {
    PlacedImage image;
    image.x0 = 300;
    image.y0 = 400;
    image.x1 = 900;
    image.y1 = 700;
    image.width = 12;
    image.height = 6;
    image.kind = ImageKindCode::Colour;
    for (int i = 0; i < image.width * image.height * 3; ++i) image.pixels.push_back(static_cast<uint8_t>(37 * i));
    ASSERT_TRUE(HostPlaceImage(host, image));
}

// A host's whole session from the load: the opening, a plot of vectors, a
// filled polygon and an image, its end. Everything it saw, one line a kind.
std::map<std::string, std::string> Session() {
    HostEmulator host;
    HostInit(host);
    std::map<std::string, std::string> seen;
    if (!HostLoadDriver(host, &PLADI)) return {{"load", "no descriptor"}};
    const std::vector<uint8_t> reply = HostConfigure(host, true);
    seen["request 21"] = Hex(reply.data(), reply.size());
    if (reply.empty() || !HostBeginPlot(host)) return seen;
    Send(host, 29, {{4, 3}});
    Send(host, 46);
    SendArea(host, reply);
    Send(host, 30);
    Send(host, 5, {{4, 3}});
    Send(host, 3, {{4, 100}, {6, 100}});
    Send(host, 4, {{4, 2000}, {6, 1500}});
    std::vector<uint8_t> polygon = MakePlotCommand(33);
    PutU16(polygon.data(), 6, 9);
    PutU16(polygon.data(), 10, 3);
    const uint16_t points[] = {500, 500, 1500, 500, 1000, 1200};
    for (int i = 0; i < 6; ++i) PutU16(polygon.data(), 12 + 2 * i, points[i]);
    CallPlot(host, polygon);
    PlaceImage(host);
    Send(host, 8);
    Send(host, 4, {{4, 2500}, {6, 2500}});
    Send(host, 2);
    seen["job"] = Hex(host.job.data(), host.job.size());
    std::string sizes, messages, notify;
    for (int s : host.writeSizes) sizes += std::to_string(s) + " ";
    for (const std::string& m : host.messages) messages += m + "|";
    for (const auto& [a, b] : host.notifyCalls) notify += std::to_string(a) + "," + std::to_string(b) + " ";
    seen["write sizes"] = sizes;
    seen["messages"] = messages;
    seen["job notifications"] = notify;
    seen["store"] = Hex(host.storeMemory.data(), host.storeMemory.size());
    seen["anomalies"] = std::to_string(host.anomalies.size() + host.unexpectedCalls.size());
    seen["allocations"] = std::to_string(AllocCount());
    seen["image replies outstanding"] = std::to_string(ImageSourceOutstandingReplies());
    ResetImageSourceState();
    return seen;
}

// Leaves every module as jobs, settings, failures and the test seams can:
// an NTRX+MMR job with an image drawn and one pending, never ended, the
// settings, label and tone table changed, the allocation seam armed, the
// latch set.
void Dirty() {
    HostEmulator host;
    HostInit(host);
    ASSERT_TRUE(HostLoadDriver(host, &PLADI));
    const std::vector<uint8_t> reply = HostConfigure(host, true);
    ASSERT_FALSE(reply.empty());
    ASSERT_TRUE(HostBeginPlot(host));
    Send(host, 29, {{4, 3}});
    Send(host, 36, {{4, 3}});
    SendArea(host, reply);
    EditSettings([](DriverSettings& s) {
        s.jobFlags = static_cast<uint16_t>(s.jobFlags | JOB_NTRX);
        s.copies = 7;
        s.margin = 5;
    });
    Send(host, 30);
    Send(host, 5, {{4, 12}});
    Send(host, 3, {{4, 700}, {6, 800}});
    Send(host, 4, {{4, 900}, {6, 1800}});
    PlaceImage(host);
    Send(host, 8);  // draws it
    Send(host, 4, {{4, 1000}, {6, 1900}});
    PlaceImage(host);  // left pending
    std::strcpy(gJobLabel, "TAVOLA");
    ToneLutSet(100, 3);
    SetRasterThreads(3);
    SetAllocFailure(4);
    SetAllocLimit(1000);
    SetHostWindow(0x4321);
    SetLatch(LATCH_OUTPUT);
    DirtyPlatformState();
    ResetImageSourceState();
}

TEST(ModuleReset, DirtyModulesComeBackAsAFreshlyLoadedDriver) {
    ResetAllModuleState();
    const auto freshState = HeldState();
    const auto freshSession = Session();
    ASSERT_NE(freshSession.at("job").size(), 0u);
    ResetAllModuleState();

    Dirty();
    const auto dirty = HeldState();
    for (const auto& [module, value] : freshState)
        EXPECT_NE(dirty.at(module), value) << module << ": the dirty run left it as it was, so it tests nothing";

    ResetAllModuleState();
    const auto state = HeldState();
    for (const auto& [module, value] : freshState) EXPECT_EQ(state.at(module), value) << module;
    const auto session = Session();
    for (const auto& [kind, value] : freshSession) EXPECT_EQ(session.at(kind), value) << kind;
    ResetAllModuleState();
}

}  // namespace
