// The stored 40-byte settings block, whatever the host's store holds,
// followed by a small plot: the host's opening (request 20 and request 21,
// which restores the block), the plot set-up (plot command 29 restores it
// again), vectors, a filled polygon, a colour and a bi-level image, the end
// of the plot. The store can change between the three reads: requests 20
// and 21 and plot command 29 each find the block, or the block with a few
// bytes changed, as the bytes after it choose; they also choose a few
// details of the plot (now and then the driver's defaults instead of the
// block, or steps per inch of the input's own). Every raster block of the
// job must decode with libtiff, and a job that nothing failed must read
// back with wfview's reader.

#include "fuzz/fuzz_host.h"

namespace {

using namespace fuzzhost;

// The block as the next read finds it: the first block, or it with up to
// four bytes changed.
std::vector<uint8_t> NextBlock(FuzzedDataProvider& in, const uint8_t* first) {
    std::vector<uint8_t> block(first, first + SETTINGS_SIZE);
    if (!in.ConsumeBool()) return block;
    const int edits = in.ConsumeIntegralInRange<int>(1, 4);
    for (int i = 0; i < edits; ++i) {
        const size_t at = in.ConsumeIntegralInRange<size_t>(0, SETTINGS_SIZE - 1);
        block[at] = in.ConsumeIntegral<uint8_t>();
    }
    return block;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < SETTINGS_SIZE) return 0;
    FuzzedDataProvider in(data + SETTINGS_SIZE, size - SETTINGS_SIZE);
    HostEmulator host;
    // Settings can make the small image of the plot a large one (a fine
    // resolution, few host steps an inch): an 8 MB cap keeps such a run
    // short, the larger ones being exercised as refusals.
    if (!StartDriver(host, size_t{8} << 20)) return 0;
    const bool defaults = in.ConsumeIntegralInRange<int>(0, 7) == 7;
    const std::vector<uint8_t> forRequest21 = NextBlock(in, data);
    const std::vector<uint8_t> forPlot29 = NextBlock(in, data);

    // The host's opening, the store changing between request 20 and 21.
    std::vector<uint8_t> rec = MakeRequest(50);
    CallRequest(host, rec);
    rec = MakeAcceptedInitialise(false);
    CallRequest(host, rec);
    host.storeMemory.assign(data, data + SETTINGS_SIZE);
    rec = MakeRequest(20);
    CallRequest(host, rec);
    host.storeMemory = forRequest21;
    std::vector<uint8_t> reply = MakeRequest(21);
    PutI16(reply.data(), 6, defaults ? 1 : 0);
    const bool configured = CallRequest(host, reply) != RESULT_FAIL;
    rec = MakeRequest(47);
    CallRequest(host, rec);

    double steps = configured ? GetF64(reply.data(), 24) : 1016.0;
    if (in.ConsumeIntegralInRange<int>(0, 7) == 7) steps = in.ConsumeFloatingPoint<double>();
    SmallPlot(host, steps, nullptr, [&] { host.storeMemory = forPlot29; });
    // A plot that nothing failed (an image refused for its size included)
    // reads back with wfview's reader.
    if (!LatchSet() && !host.job.empty()) {
        const std::string problem = ReadBackProblem(host.job.data(), host.job.size());
        if (!problem.empty()) {
            SaveJobForLook(host.job);
            Finding("the job does not read back: " + problem + "; the stores at request 20, 21, plot command 29: " +
                    Hex(std::vector<uint8_t>(data, data + SETTINGS_SIZE)) + ", " + Hex(forRequest21) + ", " +
                    Hex(forPlot29));
        }
    }
    Finish(host);
    return 0;
}
