// A host image service of the tests' own and a fixture around the image
// handler, shared by the image handler tests.
#pragma once

#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "base/bytes.h"
#include "plot/gl2_encoder.h"
#include "plot/image_handler.h"
#include "raster/halftone.h"
#include "tests/plot_fixture.h"
#include "tests/settings_edit.h"

namespace imagetest {

namespace RQ = ImageRequestOffset;
namespace RR = ImageRowRequestOffset;

// A host image service of our own: every line is `pixels` bytes of one
// value, and the service logs what it was asked.
struct FakeImageHost {
    int32_t bytesPerLine = 0;  // byte count of each reply
    uint8_t value = 1;         // every pixel byte
    int endAt = -1;            // the request number (from 0) answered with endOfImage
    int failAt = -1;           // the request number answered with rowFailed
    bool nullAt0 = false;      // answer the first request with no reply at all
    std::vector<std::vector<uint8_t>> requests;  // copies of the 144-byte requests
    std::map<uint8_t*, std::vector<uint8_t>> outstanding;  // reply -> its pixels
    int releases = 0, badReleases = 0;
};
inline FakeImageHost gFake;

inline void* WF_CDECL FakeGetRow(void* request) {
    auto* q = static_cast<uint8_t*>(request);
    const int n = static_cast<int>(gFake.requests.size());
    gFake.requests.emplace_back(q, q + IMAGE_ROW_REQUEST_SIZE);
    if (gFake.nullAt0 && n == 0) return nullptr;
    auto* reply = new uint8_t[IMAGE_ROW_REPLY_SIZE]();
    auto& pixels = gFake.outstanding[reply];
    pixels.assign(static_cast<size_t>(gFake.bytesPerLine), gFake.value);
    PutPtr(reply, ImageRowReplyOffset::pixels, pixels.data());
    PutI32(reply, ImageRowReplyOffset::byteCount, gFake.bytesPerLine);
    if (n == gFake.endAt) PutI16(reply, ImageRowReplyOffset::endOfImage, 1);
    if (n == gFake.failAt) PutI16(reply, ImageRowReplyOffset::rowFailed, 1);
    return reply;
}

inline void WF_CDECL FakeReleaseRow(void* reply) {
    auto it = gFake.outstanding.find(static_cast<uint8_t*>(reply));
    if (it == gFake.outstanding.end()) {
        ++gFake.badReleases;
        return;
    }
    delete[] it->first;
    gFake.outstanding.erase(it);
    ++gFake.releases;
}

struct ImageArgs {
    int32_t x0 = 1000, y0 = 2000, x1 = 1508, y1 = 2254;  // 508 x 254 host steps
    int32_t kind = 0, srcWidth = 50, srcHeight = 25;
    int16_t transparent = 0, colourCount = 0, colourIndex = 7;
};

inline std::vector<uint8_t> ImageRecord(const ImageArgs& a) {
    std::vector<uint8_t> rec(2056, 0);
    uint8_t* r = rec.data();
    PutI16(r, 0, 52);
    PutPtr(r, RQ::getImageRow, reinterpret_cast<const void*>(&FakeGetRow));
    PutPtr(r, RQ::releaseImageRow, reinterpret_cast<const void*>(&FakeReleaseRow));
    PutI32(r, RQ::hostTag, 0x1234);
    PutI32(r, RQ::x0, a.x0);
    PutI32(r, RQ::y0, a.y0);
    PutI32(r, RQ::x1, a.x1);
    PutI32(r, RQ::y1, a.y1);
    PutI32(r, RQ::imageKind, a.kind);
    PutI32(r, RQ::srcWidth, a.srcWidth);
    PutI32(r, RQ::srcHeight, a.srcHeight);
    PutI16(r, RQ::transparent, a.transparent);
    PutI16(r, RQ::colourCount, a.colourCount);
    PutI16(r, RQ::colourIndex, a.colourIndex);
    for (int i = 0; i < HOST_PARAMS_SIZE; ++i) r[RQ::hostParams + i] = static_cast<uint8_t>(0xA0 + i);
    return rec;
}

inline int Count(const std::string& hay, const std::string& needle) {
    int n = 0;
    for (size_t at = hay.find(needle); at != std::string::npos; at = hay.find(needle, at + 1)) ++n;
    return n;
}

class ImageHandlerTest : public PlotTest {
protected:
    void SetUp() override {
        PlotTest::SetUp();
        gFake = FakeImageHost{};
        EditSettings([](DriverSettings& s) { s.jobFlags = JOB_RES_400; });  // RTL/GL2, lines along x
        gGeometry.stepFactor = 1;
        gGeometry.coordScale = 1.0;
        SetHostWindow(0x777);
        SetDevicePosition(11, 22);
        std::strcpy(gGl2.resumeWindow, "IW0,0,9,9;");
        std::strcpy(gGl2.resumePen, "SP3");
        std::strcpy(gGl2.resumeWidth, "PW0.350");
        std::strcpy(gGl2.resumeLineType, "LT");
    }
    void TearDown() override {
        for (auto& [reply, pixels] : gFake.outstanding) delete[] reply;
        gFake.outstanding.clear();
        PlotTest::TearDown();
    }
    // Keeps the image and draws it; what the host received.
    std::string Draw(const ImageArgs& a) {
        auto rec = ImageRecord(a);
        AcceptImage(rec.data());
        EXPECT_EQ(GetI16(rec.data(), RQ::accepted), 1);
        EXPECT_EQ(gPlot.imagePending, IMAGE_PENDING_MARK);
        DrawPendingImage();
        direct.assign(host.job.begin(), host.job.end());
        EXPECT_EQ(gPlot.imagePending, 0);
        EXPECT_TRUE(gFake.outstanding.empty()) << "every reply is released";
        EXPECT_EQ(gFake.badReleases, 0);
        EXPECT_EQ(gHalftone.imageStore, nullptr) << "the raster buffers are freed";
        return Take();
    }
    std::string direct;  // what reached the host itself, before the output buffer was flushed
};

}  // namespace imagetest
