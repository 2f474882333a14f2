// Opening and closing a printer job, what both languages share: plot
// command 30, the copies and label the headers carry, the job's extents.
// Each language's own prologue and epilogue are in its table's file
// (plot/gl2_language.cpp, plot/ntrx_language.cpp).

#include "plot/job.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "base/driver_core.h"
#include "base/module_reset.h"
#include "base/output_buffer.h"
#include "plot/output_language.h"
#include "plot/plot_geometry.h"
#include "plot/plot_state.h"
#include "plot/vector_state.h"
#include "settings/driver_settings.h"
#include "settings/media_tables.h"

JobExtents gJobExtents = {0, 0, 0};
const ModuleReset RESET_JOB(ResetJobState, __FILE__);

namespace {

// Copies as the job header carries them: the NTRX record has room for two
// hexadecimal digits, and the settings dialog offers 1..99; a stored value
// outside that range is brought to its nearest end, for both languages.
constexpr int32_t COPIES_MIN = 1;
constexpr int32_t COPIES_MAX = 99;

}  // namespace

int32_t JobCopies() {
    if (gSettings.copies < COPIES_MIN) return COPIES_MIN;
    if (gSettings.copies > COPIES_MAX) return COPIES_MAX;
    return gSettings.copies;
}

size_t JobLabelLength() { return strnlen(gJobLabel, JOB_LABEL_MAX); }

namespace {

// A header extent or margin in device units. A host area beyond any sheet
// is held at 2^28 - 1 units (about 6.7 km), so that the header's sums of an
// extent and two margins stay in int32.
constexpr int32_t JOB_EXTENT_LIMIT = (1 << 28) - 1;
int32_t JobUnits(double v) {
    const int32_t u = ToDeviceUnits(v);
    return u > JOB_EXTENT_LIMIT ? JOB_EXTENT_LIMIT : (u < -JOB_EXTENT_LIMIT ? -JOB_EXTENT_LIMIT : u);
}

}  // namespace

// The products are IEEE double products, rounded to double before the floor
// (a 5 mm margin is 199.99999999999997 steps at 1016 a inch: m = 199).
void ComputeJobExtents() {
    // A plot area of no extent (the host began the job without choosing
    // one) is one device unit: a page and a scale of no extent are not
    // HP-GL/2.
    gJobExtents.plotExtentX =
        std::max(1, JobUnits(std::floor(gGeometry.stepsPerInchX * gGeometry.areaX * gGeometry.coordScale)));
    gJobExtents.plotExtentY =
        std::max(1, JobUnits(std::floor(gGeometry.stepsPerInchY * gGeometry.areaY * gGeometry.coordScale)));
    // The four margins are equal: one value serves all sides.
    gJobExtents.marginUnits =
        JobUnits(std::floor(gGeometry.margins[0] * gGeometry.stepsPerInchX) * gGeometry.coordScale);
}

void BeginJob(uint8_t* record) {
    SetImagePending(false);
    PutI16(record, REC_CODE, RESULT_OK);
    BeginVectorJob();
    StartJobLanguage(gSettings, gGeometry);
    JobLanguage().beginJob();
    // A job that was never ended gives its buffer up to the new one.
    OutRelease();
    if (!OutAllocate()) {
        ShowMessage("\n%s", MessageText(Msg::NoJobMemory));
        SetLatch(LATCH_OUTPUT);
        PutI16(record, REC_CODE, RESULT_FAIL);
        return;
    }
    SetHostJobToken(HostJobNotify(30, 1));
    if (WriteJobPrologue() < 0) {
        PutI16(record, REC_CODE, RESULT_FAIL);
        return;
    }
    SetImagePending(false);
}

int WriteJobPrologue() { return JobLanguage().writePrologue(); }

int WriteJobEpilogue() { return JobLanguage().writeEpilogue(); }

void ResetJobState() { gJobExtents = {0, 0, 0}; }
