// The raster coder's worker threads live only inside SendRaster: the
// process has as many threads after the call as before it.
#include <dirent.h>

#include <vector>

#include "raster/halftone.h"
#include "raster/raster_bands.h"
#include "settings/driver_settings.h"
#include "tests/driver_fixture.h"

namespace {

// Counts the entries of /proc/self/task, one per live thread, skipping "." and ".."; -1 when the
// directory cannot be opened.
int ThreadCount() {
    DIR* tasks = opendir("/proc/self/task");
    if (tasks == nullptr) return -1;
    int n = 0;
    while (dirent* e = readdir(tasks)) n += e->d_name[0] != '.';
    closedir(tasks);
    return n;
}

class RasterWorkersTest : public DriverTest {};

TEST_F(RasterWorkersTest, NoWorkerOutlivesSendRaster) {
    const int before = ThreadCount();
    // Without this, two failed counts of -1 would compare equal below and the test would pass.
    ASSERT_GT(before, 0);
    for (int threads : {2, 8}) {
        SetRasterThreads(threads);
        SelectResolution(JOB_RES_600, RtlRasterFraming);
        ASSERT_EQ(RasterBegin(8160, 5000, false, RtlRasterFraming, 0, 0, 1, false), 0);
        std::vector<uint8_t> row(8160, 0);
        for (int32_t y = 0; y < 5000; ++y) {
            row[static_cast<size_t>(y * 7) % row.size()] = 1;
            ConvertImageRow(8160, row.data(), true, 0, 0, 0);
        }
        ASSERT_EQ(SendRaster(), 0);
        // Counted before RasterEnd, so that its cleanup cannot hide a worker left by SendRaster.
        EXPECT_EQ(ThreadCount(), before) << threads << " threads";
        RasterEnd();
    }
}

}  // namespace
