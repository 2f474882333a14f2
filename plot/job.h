// Opening and closing a printer job.
#pragma once

#include <cstdint>

struct JobExtents {
    int32_t plotExtentX, plotExtentY;  // device units
    int32_t marginUnits;               // m, device units
};
// The extents of the job in progress, computed by its prologue.
extern JobExtents gJobExtents;

void BeginJob(uint8_t* record);  // plot command 30
int WriteJobPrologue();
int WriteJobEpilogue();
void ComputeJobExtents();

void ResetJobState();
