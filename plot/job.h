// Opening and closing a printer job.
#pragma once

#include <cstdint>

struct JobExtents {
    int32_t plotExtentX, plotExtentY;  // device units
    int32_t marginUnits;               // m, device units
};
// The extents of the job in progress, computed by its prologue.
extern JobExtents gJobExtents;

// Plot command 30 (the dispatcher answers it -1 while the latch is set):
// starts the vector state of a new job (BeginVectorJob), chooses the job's
// output language and keeps the settings and plot geometry for the job
// (StartJobLanguage; the language's beginJob empties what an image
// re-sends, so nothing of an earlier job follows this job's images), opens
// the output buffer and writes the prologue.
void BeginJob(uint8_t* record);
// The prologue and epilogue in the job's language (JobLanguage()); 0, or
// -1 when a write failed.
int WriteJobPrologue();
int WriteJobEpilogue();
// The two languages' own.
int WriteRtlPrologue();
int WriteRtlEpilogue();
int WriteNtrxPrologue();
int WriteNtrxEpilogue();
void ComputeJobExtents();

void ResetJobState();
