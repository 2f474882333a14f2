// One job at a time on a printer, oldest first, for PAPPL 1.3 as Debian 12
// ships it.
//
// PAPPL starts a printer's next job from every thread that ends a request
// or a job (_papplPrinterCheckJobs): it looks whether the printer is
// processing a job, takes its lock, and starts a thread (_papplJobProcess)
// for the first pending job; that thread marks the job as the printer's
// job when it runs. Two requests that end at once both find the printer
// idle: two threads then print one job twice, or two jobs at once on the
// one device (seen with five clients sending jobs together: a device
// closed under a job's feet, free(): invalid size). And its list of active
// jobs is sorted newest first, so the first pending job is the newest one:
// jobs that wait print last in, first out.
//
// The application defines two of libpappl's functions, which the dynamic
// linker hands to libpappl in place of its own (the thread is started
// through libpappl's GOT, the streamed raster job called through its PLT):
//  - _papplJobProcess(job): the threads of one printer take turns; when its
//    turn comes, a thread prints the printer's oldest pending job (it was
//    started for the newest), or ends when none is pending (another thread
//    printed its job, or the job was cancelled);
//  - _papplJobProcessRaster(job, client), a PWG or Apple raster job printed
//    while it arrives: it takes the printer's turn as well.
#include <pappl/pappl.h>

#include <map>
#include <memory>
#include <mutex>

#include "apps/printer-app/pappl_mend.h"

namespace {

using ProcessFn = void* (*)(pappl_job_t*);
using ProcessRasterFn = int (*)(pappl_job_t*, pappl_client_t*);

std::mutex gTurnsLock;
std::map<pappl_printer_t*, std::unique_ptr<std::recursive_mutex>> gTurns;  // a printer's turn

std::recursive_mutex& TurnOf(pappl_printer_t* printer) {
    std::lock_guard<std::mutex> lock(gTurnsLock);
    std::unique_ptr<std::recursive_mutex>& turn = gTurns[printer];
    if (!turn) turn = std::make_unique<std::recursive_mutex>();
    return *turn;
}

// The pending job of the smallest id among a printer's active jobs.
void OldestPending(pappl_job_t* job, void* data) {
    pappl_job_t*& oldest = *static_cast<pappl_job_t**>(data);
    if (papplJobGetState(job) != IPP_JSTATE_PENDING) return;
    if (oldest == nullptr || papplJobGetID(job) < papplJobGetID(oldest)) oldest = job;
}

}  // namespace

extern "C" void* _papplJobProcess(pappl_job_t* job) {
    static const ProcessFn real = LibraryDefinition<ProcessFn>("_papplJobProcess");
    if (real == nullptr || job == nullptr) return nullptr;
    // The job is pending now (the thread was just started for it); after
    // the wait only the printer's list is read.
    pappl_printer_t* printer = papplJobGetPrinter(job);
    const int startedFor = papplJobGetID(job);
    std::lock_guard<std::recursive_mutex> turn(TurnOf(printer));
    pappl_job_t* oldest = nullptr;
    papplPrinterIterateActiveJobs(printer, OldestPending, &oldest, 1, 0);
    if (oldest == nullptr) {
        papplLogPrinter(printer, PAPPL_LOGLEVEL_DEBUG, "Job %d is no longer pending and no other job is.", startedFor);
        return nullptr;
    }
    if (papplJobGetID(oldest) != startedFor)
        papplLogPrinter(printer, PAPPL_LOGLEVEL_DEBUG, "Job %d is pending since before job %d: it prints first.",
                        papplJobGetID(oldest), startedFor);
    return real(oldest);
}

extern "C" int _papplJobProcessRaster(pappl_job_t* job, pappl_client_t* client) {
    static const ProcessRasterFn real = LibraryDefinition<ProcessRasterFn>("_papplJobProcessRaster");
    if (real == nullptr || job == nullptr) return 0;
    std::lock_guard<std::recursive_mutex> turn(TurnOf(papplJobGetPrinter(job)));
    return real(job, client);
}
