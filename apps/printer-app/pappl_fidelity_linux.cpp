// ipp-attribute-fidelity for PAPPL 1.3 as Debian 12 ships it.
//
// PAPPL 1.3 takes a job whose media, print-color-mode, printer-resolution
// and so on the printer does not support and ignores them: it answers
// successful-ok-ignored-or-substituted-attributes, names them in the
// unsupported group and prints with the printer's defaults, also when the
// client asked for ipp-attribute-fidelity. With fidelity IPP wants the job
// refused: client-error-attributes-or-values-not-supported, the attributes
// in the unsupported group, no job.
//
// The application defines three of libpappl's functions; the dynamic linker
// hands them to libpappl in place of its own (libpappl calls them through
// its PLT), and each goes on to libpappl's:
//  - _papplClientRespondIPPIgnored(client, attr), PAPPL's answer for an
//    ignored attribute: when the request asks for fidelity, the answer is
//    papplClientRespondIPPUnsupported's and the request is marked;
//  - _papplJobCreate(...): for the marked request of the calling thread's
//    client, no job is made;
//  - papplClientRespondIPP(...): PAPPL answers a job it could not make with
//    server-error-busy; the marked request keeps its own answer.
// A client's request is handled on one thread from its validation to its
// job, so the marks are per thread.
#include <pappl/pappl.h>

#include <cstdarg>
#include <cstdio>

#include "apps/printer-app/pappl_mend.h"

namespace {

constexpr const char* MARK = "wfdrv-refused-for-fidelity";

using IgnoredFn = void (*)(pappl_client_t*, ipp_attribute_t*);
using JobCreateFn = pappl_job_t* (*)(void*, void*, void*, void*, void*, void*);
using RespondFn = ipp_t* (*)(pappl_client_t*, ipp_status_t, const char*, ...);

thread_local pappl_client_t* tRefused = nullptr;  // its request marked
thread_local pappl_client_t* tNoJob = nullptr;    // no job made for it

bool AsksFidelity(ipp_t* request) {
    ipp_attribute_t* fidelity = ippFindAttribute(request, "ipp-attribute-fidelity", IPP_TAG_BOOLEAN);
    return fidelity != nullptr && ippGetBoolean(fidelity, 0);
}

}  // namespace

extern "C" void _papplClientRespondIPPIgnored(pappl_client_t* client, ipp_attribute_t* attr) {
    static const IgnoredFn real = LibraryDefinition<IgnoredFn>("_papplClientRespondIPPIgnored");
    ipp_t* request = client != nullptr ? papplClientGetRequest(client) : nullptr;
    if (request == nullptr || !AsksFidelity(request)) {
        if (real != nullptr) real(client, attr);
        return;
    }
    papplClientRespondIPPUnsupported(client, attr);
    if (ippFindAttribute(request, MARK, IPP_TAG_BOOLEAN) == nullptr)
        ippAddBoolean(request, IPP_TAG_OPERATION, MARK, 1);
    tRefused = client;
}

// The arguments are passed on as they came (the printer, the job id, the
// user, the format, the job name, the attributes: six words on i386).
extern "C" pappl_job_t* _papplJobCreate(void* a, void* b, void* c, void* d, void* e, void* f) {
    static const JobCreateFn real = LibraryDefinition<JobCreateFn>("_papplJobCreate");
    if (tRefused != nullptr) {
        pappl_client_t* client = tRefused;
        tRefused = nullptr;
        ipp_t* request = papplClientGetRequest(client);
        if (request != nullptr && ippFindAttribute(request, MARK, IPP_TAG_BOOLEAN) != nullptr) {
            papplLogClient(client, PAPPL_LOGLEVEL_ERROR,
                           "Job refused: the request asks for ipp-attribute-fidelity and names values the printer "
                           "does not support.");
            tNoJob = client;
            return nullptr;
        }
    }
    return real != nullptr ? real(a, b, c, d, e, f) : nullptr;
}

extern "C" ipp_t* papplClientRespondIPP(pappl_client_t* client, ipp_status_t status, const char* message, ...) {
    static const RespondFn real = LibraryDefinition<RespondFn>("papplClientRespondIPP");
    if (client != nullptr && client == tNoJob && status == IPP_STATUS_ERROR_BUSY) {
        tNoJob = nullptr;
        return papplClientGetResponse(client);
    }
    if (real == nullptr) return nullptr;
    if (message == nullptr) return real(client, status, nullptr);
    char text[2048];
    va_list ap;
    va_start(ap, message);
    std::vsnprintf(text, sizeof text, message, ap);
    va_end(ap);
    return real(client, status, "%s", text);
}
