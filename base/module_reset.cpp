// The registered resets of the driver's module state.

#include "base/module_reset.h"

#include <cstring>

namespace {

struct Registration {
    ModuleResetFn reset;
    const char* name;  // "FOLDER/FILE.cpp"
    int rank;          // the folder's place in the run: 0 first
};

// Filled by the registrars during static initialisation; being zero-filled
// from the start (constant initialisation), it is ready before the first of
// them runs, whatever the order of the files. It is not module state: it
// does not change once the program runs.
struct Registry {
    int count;                               // registrations made
    bool ordered;                            // rows are in the order of the run
    Registration rows[MODULE_RESETS_MAX];    // the first MODULE_RESETS_MAX of them
};
Registry gRegistry;

// The layers from the top down, the order the resets run in; a file of any
// other folder runs before them all.
constexpr const char* LAYERS_TOP_DOWN[] = {"entry", "ui", "plot", "raster", "settings", "base"};

// The last two parts of a path, with either separator.
const char* ModuleName(const char* file) {
    if (file == nullptr) return "";
    const char* last = nullptr;
    const char* before = nullptr;
    for (const char* p = file; *p != '\0'; ++p) {
        if (*p == '/' || *p == '\\') {
            before = last;
            last = p;
        }
    }
    return before != nullptr ? before + 1 : file;
}

int RankOf(const char* name) {
    const char* slash = std::strchr(name, '/');
    if (slash == nullptr) slash = std::strchr(name, '\\');
    const size_t length = slash != nullptr ? static_cast<size_t>(slash - name) : 0;
    int rank = 1;
    for (const char* layer : LAYERS_TOP_DOWN) {
        if (std::strlen(layer) == length && std::strncmp(layer, name, length) == 0) return rank;
        ++rank;
    }
    return 0;
}

bool RunsBefore(const Registration& a, const Registration& b) {
    if (a.rank != b.rank) return a.rank < b.rank;
    return std::strcmp(a.name, b.name) < 0;
}

int KeptCount() { return gRegistry.count < MODULE_RESETS_MAX ? gRegistry.count : MODULE_RESETS_MAX; }

// Sorts the kept rows into the order of the run (once: the table is
// complete before main).
void Order() {
    if (gRegistry.ordered) return;
    const int n = KeptCount();
    for (int i = 1; i < n; ++i) {
        const Registration row = gRegistry.rows[i];
        int j = i;
        for (; j > 0 && RunsBefore(row, gRegistry.rows[j - 1]); --j) gRegistry.rows[j] = gRegistry.rows[j - 1];
        gRegistry.rows[j] = row;
    }
    gRegistry.ordered = true;
}

}  // namespace

ModuleReset::ModuleReset(ModuleResetFn reset, const char* file) {
    if (gRegistry.count < MODULE_RESETS_MAX) {
        const char* name = ModuleName(file);
        gRegistry.rows[gRegistry.count] = Registration{reset, name, RankOf(name)};
    }
    ++gRegistry.count;
    gRegistry.ordered = false;
}

void ResetAllModuleState() {
    Order();
    const int n = KeptCount();
    for (int i = 0; i < n; ++i)
        if (gRegistry.rows[i].reset != nullptr) gRegistry.rows[i].reset();
}

int ModuleResetCount() { return gRegistry.count; }

const char* ModuleResetName(int index) {
    Order();
    if (index < 0 || index >= KeptCount()) return nullptr;
    return gRegistry.rows[index].name;
}
