// The reset of the driver's module state (tests): each module registers,
// beside its state, the function that brings that state back to what it is
// when the library has just been loaded, and ResetAllModuleState runs every
// registered one.
//
// A .cpp file that defines module state (a variable at namespace scope the
// driver changes) defines in the same file one registrar for it:
//
//     const ModuleReset RESET_JOB(ResetJobState, __FILE__);
//
// The registrar lives in the file of the state, so a program holds it
// exactly when it holds the state: the linker keeps or drops both with
// their object file, in the DLL and in the static library alike.
#pragma once

using ModuleResetFn = void (*)();

// The registrations the table keeps; more are counted, not kept.
constexpr int MODULE_RESETS_MAX = 48;

struct ModuleReset {
    // Registers `reset` for the state of source file `file` (__FILE__), at
    // static initialisation, before main and before any test.
    ModuleReset(ModuleResetFn reset, const char* file);
};

// Brings every registered module back to its load-time state (tests, the
// fuzz targets and the benchmarks only). The resets run from the top layer
// down (entry, ui, plot, raster, settings, base), by file name within a
// layer: a module's reset may release what it holds through the modules
// below it (DriverFree, HalftoneRelease), which are reset after it.
void ResetAllModuleState();

// The registrations made, those beyond MODULE_RESETS_MAX included.
int ModuleResetCount();
// The module of registration `index` in the order ResetAllModuleState runs
// them, named by the last two parts of its file's path ("plot/job.cpp");
// nullptr for an index outside the kept registrations.
const char* ModuleResetName(int index);
