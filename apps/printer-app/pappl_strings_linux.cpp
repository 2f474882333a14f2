// The application's texts before PAPPL's own, for PAPPL 1.3 as Debian 12
// ships it.
//
// PAPPL keeps the first text it loads for a key, and it loads its own
// texts first: a key of both (media-type.stationery-fine, output-bin.tray-1,
// ...) showed PAPPL's text ("Vellum paper", "Tray 1") instead of the
// driver's ("Quality paper", "Bin 1"). The application defines libpappl's
// papplLocGetString, which the dynamic linker hands to libpappl in place of
// its own (libpappl calls it through its PLT): for the localisations of the
// application's languages it answers a key of the application's with the
// application's text, and everything else as libpappl does.
#include <pappl/pappl.h>

#include "apps/printer-app/pappl_mend.h"

#include <atomic>
#include <map>
#include <string>

#include "apps/printer-app/app_strings.h"
#include "apps/printer-app/pappl_strings.h"

namespace {

using GetStringFn = const char* (*)(pappl_loc_t*, const char*);

struct AppTexts {
    std::map<const pappl_loc_t*, std::map<std::string, std::string>> byLoc;
};

// Written once before the system runs, read only afterwards.
std::atomic<const AppTexts*> gTexts{nullptr};

}  // namespace

void PreferAppStrings(pappl_system_t* system) {
    auto* texts = new AppTexts;  // lives as long as the program
    for (const std::string& language : StringsLanguages()) {
        pappl_loc_t* loc = papplSystemFindLoc(system, language.c_str());
        if (loc == nullptr) continue;
        auto& map = texts->byLoc[loc];
        for (auto& [key, text] : StringPairs(language)) map.emplace(key, text);
    }
    gTexts.store(texts, std::memory_order_release);
}

extern "C" const char* papplLocGetString(pappl_loc_t* loc, const char* key) {
    static const GetStringFn real = LibraryDefinition<GetStringFn>("papplLocGetString");
    if (key == nullptr) return key;
    if (const AppTexts* texts = gTexts.load(std::memory_order_acquire)) {
        const auto l = texts->byLoc.find(loc);
        if (l != texts->byLoc.end()) {
            const auto t = l->second.find(key);
            if (t != l->second.end()) return t->second.c_str();
        }
    }
    return real != nullptr ? real(loc, key) : key;
}
