// Opening and closing a printer job.
#pragma once

#include <cstdint>

struct JobExtents {
    int32_t plotExtentX, plotExtentY;  // device units
    int32_t marginUnits;               // m, device units
};
// The extents of the job in progress, computed by its prologue.
extern JobExtents gJobExtents;

// Plot command 30. Every job starts with the encoder state of a new plot:
// nothing of an earlier job is re-sent after this job's images.
void BeginJob(uint8_t* record);
int WriteJobPrologue();
int WriteJobEpilogue();
void ComputeJobExtents();

void ResetJobState();
