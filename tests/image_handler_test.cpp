// The raster image handler: the kept request and its derived values, the
// line requests, the command sequence around the raster in both languages,
// early ends, and images that are not drawn (failed lines, with their
// warning box, in tests/linux/image_row_failed_test.cpp).
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "base/alloc.h"
#include "base/bytes.h"
#include "plot/image_handler.h"
#include "raster/halftone.h"
#include "raster/raster_bands.h"
#include "tests/image_test_host.h"
#include "tests/plot_fixture.h"
#include "ui/dialogs.h"
#include "tests/settings_edit.h"

namespace {

using namespace imagetest;
namespace RQ = ImageRequestOffset;
namespace RR = ImageRowRequestOffset;

TEST_F(ImageHandlerTest, DerivedValuesOfTheRequest) {
    struct Case {
        const char* name;
        int32_t kind;
        int16_t colourCount, transparent, colourIndex;
        bool biLevel;
        int16_t transparency, index;
    };
    const Case cases[] = {
        {"bi-level, index 9 prints black", 0, 0, 1, 9, true, 1, 7},
        {"bi-level, index 0 is white", 0, 0, 0, 0, true, 0, 0},
        {"indexed with 2 colours: bi-level and opaque", 1, 2, 1, 3, true, 0, 3},
        {"indexed with 1 colour: bi-level, transparency kept", 1, 1, 1, 3, true, 1, 3},
        {"indexed with 3 colours: colour", 1, 3, 1, 3, false, 1, 3},
        {"another kind: colour", 5, 0, -1, 2, false, -1, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ImageArgs a;
        a.kind = c.kind;
        a.colourCount = c.colourCount;
        a.transparent = c.transparent;
        a.colourIndex = c.colourIndex;
        auto rec = ImageRecord(a);
        AcceptImage(rec.data());
        EXPECT_EQ(gImage.biLevel, c.biLevel);
        EXPECT_EQ(gImage.transparency, c.transparency);
        EXPECT_EQ(gImage.colourIndex, c.index);
        EXPECT_EQ(std::memcmp(gImage.request, rec.data(), IMAGE_REQUEST_SIZE), 0);
        EXPECT_TRUE(host.job.empty()) << "accepting writes nothing";
    }
    EXPECT_EQ(gImage.foreground.r, 255);  // the last case: index 2, yellow
    EXPECT_EQ(gImage.foreground.b, 0);
}

TEST_F(ImageHandlerTest, RtlSequenceAroundTheRaster) {
    // 508 x 254 host steps at 400 dpi: 200 x 100 pixels, lines along x.
    gFake.bytesPerLine = 200;
    const std::string out = Draw(ImageArgs{});
    ASSERT_EQ(gFake.requests.size(), 100u);
    std::string expectedStart = "TR0;PU1508,2000PA1508,2000IW2000,1000,2254,1508\x1b%1A\x1b&a0N\x1b*t400R";
    EXPECT_EQ(out.substr(0, expectedStart.size()), expectedStart);
    EXPECT_EQ(Count(out, "\x1b*r256S\x1b*r100T\x1b*r1A\x1b*b8M\x1b*b"), 1);
    const size_t end = out.find("\x1b*rC\x1b%0BTR0;PA1508,2000PU11,22PRPC1,");
    ASSERT_NE(end, std::string::npos);
    EXPECT_EQ(Count(out, "PC"), 255);
    const std::string tail = "PC255,";
    EXPECT_NE(out.find(tail), std::string::npos);
    EXPECT_EQ(out.substr(out.size() - std::strlen("IW0,0,9,9;SP3PW0.350LT")), "IW0,0,9,9;SP3PW0.350LT");
    EXPECT_EQ(gVec.vectorState, VS_CLOSED);
}

TEST_F(ImageHandlerTest, RowRequestsOfBothOrientations) {
    struct Case {
        const char* name;
        uint16_t flags;
        int32_t scanCode, lines, length;
    };
    const Case cases[] = {
        {"lines along x: rows", JOB_RES_400, SCAN_ROWS, 100, 200},
        {"lines along y: columns", JOB_RES_400 | JOB_LONG_SHEET, SCAN_COLUMNS, 200, 100},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        gFake = FakeImageHost{};
        gFake.bytesPerLine = c.length;
        EditSettings([&](DriverSettings& s) { s.jobFlags = c.flags; });
        ImageArgs a;
        a.colourIndex = 12;
        const std::string out = Draw(a);
        ASSERT_EQ(static_cast<int32_t>(gFake.requests.size()), c.lines);
        for (int32_t r : {0, 1, c.lines - 1}) {
            SCOPED_TRACE(r);
            const uint8_t* q = gFake.requests[r].data();
            const bool rows = c.scanCode == SCAN_ROWS;
            EXPECT_EQ(GetI32(q, RR::firstColumn), rows ? 0 : r);
            EXPECT_EQ(GetI32(q, RR::firstRow), rows ? r : 0);
            EXPECT_EQ(GetI32(q, RR::lastColumn), rows ? c.length - 1 : r);
            EXPECT_EQ(GetI32(q, RR::lastRow), rows ? r : c.length - 1);
            // 2.54 host steps per line, truncated.
            const int32_t from = static_cast<int32_t>((rows ? 2000 : 1000) + r * 2.54);
            const int32_t to = static_cast<int32_t>((rows ? 2000 : 1000) + (r + 1) * 2.54);
            EXPECT_EQ(GetI32(q, rows ? RR::plotYFrom : RR::plotXFrom), from);
            EXPECT_EQ(GetI32(q, rows ? RR::plotYTo : RR::plotXTo), to);
            EXPECT_EQ(GetI32(q, rows ? RR::plotXFrom : RR::plotYFrom), rows ? 1000 : 2000);
            EXPECT_EQ(GetI32(q, rows ? RR::plotXTo : RR::plotYTo), rows ? 1508 : 2254);
            EXPECT_EQ(GetI32(q, RR::hostTag), 0x1234);
            EXPECT_EQ(GetI32(q, RR::bitsPerSample), 1);
            EXPECT_EQ(GetI32(q, RR::scanCode), c.scanCode);
            EXPECT_EQ(GetI16(q, RR::bitsPerPixel), 1);
            EXPECT_EQ(GetI16(q, RR::background), 0);
            EXPECT_EQ(GetI16(q, RR::colourIndex), 7) << "index 12 clamped";
            EXPECT_EQ(GetI32(q, RR::clearedLong), 0);
            EXPECT_EQ(GetI16(q, RR::clearedWord), 0);
            EXPECT_EQ(GetI16(q, RR::unitWord), 1);
            EXPECT_EQ(q[RR::hostParams], 0xA0);
            EXPECT_EQ(q[RR::hostParams + 71], 0xA0 + 71);
        }
        if (c.scanCode == SCAN_COLUMNS) {
            EXPECT_NE(out.find("TR0;PU1000,2000PA1000,2000IW1000,2000,1508,2254"), std::string::npos);
        }
    }
}

TEST_F(ImageHandlerTest, ColourRequestsAndUnwrittenFieldsKeepTheirValues) {
    gFake.bytesPerLine = 600;  // 200 pixels of 3 bytes
    ImageArgs a;
    a.kind = 2;
    Draw(a);
    ASSERT_FALSE(gFake.requests.empty());
    const uint8_t* q = gFake.requests[0].data();
    EXPECT_EQ(GetI32(q, RR::bitsPerSample), 8);
    EXPECT_EQ(GetI16(q, RR::bitsPerPixel), 24);
    EXPECT_EQ(std::vector<uint8_t>(q + 48, q + 56), (std::vector<uint8_t>{255, 255, 255, 0, 0, 1, 2, 0}));
    EXPECT_EQ(GetI16(q, RR::colourIndex), 0) << "not written before any bi-level image";
    // A bi-level image afterwards writes 0 at 48-49 and keeps byte 50 and
    // the channel bytes of the colour image.
    gFake = FakeImageHost{};
    gFake.bytesPerLine = 200;
    a.kind = 0;
    a.colourIndex = 3;
    Draw(a);
    q = gFake.requests[0].data();
    EXPECT_EQ(std::vector<uint8_t>(q + 48, q + 58), (std::vector<uint8_t>{0, 0, 255, 0, 0, 1, 2, 0, 3, 0}));
}

TEST_F(ImageHandlerTest, At600DpiLineZeroIsNeverRequested) {
    EditSettings([&](DriverSettings& s) { s.jobFlags = JOB_RES_600; });
    gFake.bytesPerLine = 300;
    const std::string out = Draw(ImageArgs{});  // 300 x 150 pixels
    ASSERT_EQ(gFake.requests.size(), 149u);
    EXPECT_EQ(GetI32(gFake.requests[0].data(), RR::firstRow), 1);
    EXPECT_EQ(Count(out, "\x1b*r149T"), 1);
    EXPECT_EQ(Count(out, "\x1b*t600R"), 1);
}

TEST_F(ImageHandlerTest, EndOfImage) {
    struct Case {
        const char* name;
        int endAt;
        int requests;
        const char* framed;  // the raster's height command, or nullptr for none
    };
    const Case cases[] = {
        {"end at the first reply", 0, 1, nullptr},
        {"end after 40 lines", 40, 41, "\x1b*r40T"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        gFake = FakeImageHost{};
        gFake.bytesPerLine = 200;
        gFake.endAt = c.endAt;
        SetPlotDrawn(false);
        const std::string out = Draw(ImageArgs{});
        EXPECT_EQ(gVec.plotDrawn, c.framed ? 1 : 0) << "a raster on the sheet counts as drawn";
        EXPECT_EQ(static_cast<int>(gFake.requests.size()), c.requests);
        EXPECT_EQ(Count(out, "\x1b*b8M"), c.framed ? 1 : 0);
        if (c.framed) {
            EXPECT_EQ(Count(out, c.framed), 1);
        }
        // Raster mode is opened and left in order, and the state restored.
        EXPECT_EQ(Count(out, "\x1b%1A\x1b&a0N\x1b*t400R"), 1);
        EXPECT_EQ(Count(out, "\x1b*rC\x1b%0BTR0;PA1508,2000PU11,22PR"), 1);
    }
}

TEST_F(ImageHandlerTest, TransparencyCommand) {
    struct Case {
        const char* name;
        int16_t transparent;
        int32_t kind;
        int16_t colourCount;
        uint8_t plotDrawn;
        int16_t state;
        const char* expected;
    };
    const Case cases[] = {
        {"opaque, nothing drawn", 0, 0, 0, 0, VS_CLOSED, "TR0;PU"},
        {"transparent, nothing drawn", 1, 0, 0, 0, VS_CLOSED, "TR1;PU"},
        {"transparent after a drawing", 1, 0, 0, 1, VS_CLOSED, ";TR1;PU"},
        {"after moves alone a PE instruction is open", 0, 0, 0, 0, VS_MOVED, ";TR0;PU"},
        {"pen up in a PE instruction", 1, 0, 0, 0, VS_PEN_UP, ";TR1;PU"},
        {"two-colour indexed is always opaque", 1, 1, 2, 0, VS_CLOSED, "TR0;PU"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        gFake = FakeImageHost{};
        gFake.bytesPerLine = 200;
        SetPlotDrawn(c.plotDrawn != 0);
        SetState(c.state);
        ImageArgs a;
        a.transparent = c.transparent;
        a.kind = c.kind;
        a.colourCount = c.colourCount;
        const std::string out = Draw(a);
        EXPECT_EQ(out.substr(0, std::strlen(c.expected)), c.expected);
    }
}

TEST_F(ImageHandlerTest, NtrxSequence) {
    EditSettings([&](DriverSettings& s) { s.jobFlags = JOB_NTRX | JOB_RES_400; });
    gGeometry.coordScale = 0.5;
    gFake.bytesPerLine = 254;
    ImageArgs a;  // 508 x 254 host steps: 254 x 127 pixels at 400 dpi
    const std::string out = Draw(a);
    ASSERT_EQ(gFake.requests.size(), 127u);
    const std::vector<uint8_t> bytes(out.begin(), out.end());
    // The job trailer (the device block first) reaches the host before the
    // opaque mode record and the raster.
    const std::string opaque("\x9B\x5E\x00\x02\x00\x02", 6);
    const std::string resolution = std::string("\x9B\x52\x00\x02\x00\x01", 6);
    const size_t mode = out.find(std::string(opaque.data(), 6) + resolution);
    ASSERT_NE(mode, std::string::npos);
    EXPECT_GT(mode, 0u) << "the trailer comes first";
    // The image record: posX = trunc(x1 * 0.5), posY = trunc(y0 * 0.5).
    std::string record = std::string("\x9B\x5F\x00\x1A", 4) + std::string("\x00\x00\x02\xF2", 4) +
                         std::string("\x00\x00\x03\xE8", 4) + std::string("\x00\x00\x01\x20", 4) +
                         std::string("\x00\x00\x00\x7F", 4);
    EXPECT_EQ(Count(out, record), 1);
    // After the raster: the opaque mode record through the host; the set-up
    // records wait in the output buffer.
    const std::string end = std::string("\x9B\x5D\x00\x02\x02\x00\x9B\x52\x00\x02\x00\x01", 12) +
                            std::string(opaque.data(), 6);
    EXPECT_EQ(direct.substr(direct.size() - end.size()), end);
    EXPECT_GT(out.size(), direct.size()) << "the set-up records follow from the output buffer";
}

TEST_F(ImageHandlerTest, NtrxAtAnotherResolutionIsDrawnAt400Dpi) {
    for (uint16_t res : {JOB_RES_600, JOB_RES_300, uint16_t(0)}) {
        SCOPED_TRACE(res);
        gFake = FakeImageHost{};
        gFake.bytesPerLine = 254;
        EditSettings([&](DriverSettings& s) { s.jobFlags = JOB_NTRX | res; });
        const std::string out = Draw(ImageArgs{});
        EXPECT_EQ(gFake.requests.size(), 127u);
        EXPECT_EQ(gRaster.dpi, 400);
        EXPECT_EQ(Count(out, std::string("\x9B\x52\x00\x02\x00\x01", 6)), 3) << "open, erase, end";
    }
}

TEST_F(ImageHandlerTest, RtlResolutionNoneOfTheFour) {
    // Before any image: 600 dpi rather than a blank resolution text.
    EditSettings([&](DriverSettings& s) { s.jobFlags = 0; });
    gFake.bytesPerLine = 300;
    std::string out = Draw(ImageArgs{});
    EXPECT_EQ(Count(out, "\x1b*t600R"), 1);
    EXPECT_EQ(Count(out, "          "), 0);
    EXPECT_EQ(gFake.requests.size(), 149u);
    // After an image at 300 dpi the code keeps 300.
    EditSettings([&](DriverSettings& s) { s.jobFlags = JOB_RES_300; });
    gFake = FakeImageHost{};
    gFake.bytesPerLine = 150;
    Draw(ImageArgs{});
    EditSettings([&](DriverSettings& s) { s.jobFlags = 0; });
    gFake = FakeImageHost{};
    gFake.bytesPerLine = 150;
    out = Draw(ImageArgs{});
    EXPECT_EQ(Count(out, "\x1b*t300R"), 1);
    EXPECT_EQ(gFake.requests.size(), 75u);
}

TEST_F(ImageHandlerTest, ImagesThatAreNotDrawn) {
    struct Case {
        const char* name;
        ImageArgs args;
    };
    std::vector<Case> cases;
    ImageArgs a;
    a.srcWidth = 0;
    cases.push_back({"source width 0", a});
    a = ImageArgs{};
    a.srcHeight = -3;
    cases.push_back({"negative source height", a});
    a = ImageArgs{};
    a.x1 = a.x0;
    cases.push_back({"empty rectangle", a});
    a = ImageArgs{};
    a.y1 = a.y0 - 100;
    cases.push_back({"reversed rectangle", a});
    a = ImageArgs{};
    a.x1 = a.x0 + 1;
    cases.push_back({"under one pixel wide", a});
    a = ImageArgs{};
    a.colourIndex = -1;
    cases.push_back({"negative colour index", a});
    a = ImageArgs{};
    a.x0 = -2000000000;
    a.x1 = 2000000000;
    cases.push_back({"a line past 2^24 pixels", a});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        gFake = FakeImageHost{};
        SetState(VS_MOVED);
        EXPECT_EQ(Draw(c.args), "");
        EXPECT_TRUE(gFake.requests.empty());
        EXPECT_EQ(gVec.vectorState, VS_MOVED) << "the open instruction is left as it was";
    }
    // A negative index on a colour image is not read: the image is drawn.
    gFake = FakeImageHost{};
    gFake.bytesPerLine = 600;
    a = ImageArgs{};
    a.kind = 2;
    a.colourIndex = -1;
    EXPECT_NE(Draw(a), "");
    EXPECT_EQ(gFake.requests.size(), 100u);
}

TEST_F(ImageHandlerTest, ErrorLatchDropsThePendingImage) {
    SetLatch(LATCH_OUTPUT);
    gFake.bytesPerLine = 200;
    EXPECT_EQ(Draw(ImageArgs{}), "");
    EXPECT_TRUE(gFake.requests.empty());
}

// Outside a job (no buffer) and in a job that lost bytes, an image is
// dropped as one that cannot be drawn: no line asked, nothing written, the
// vector state untouched, nothing shown.
TEST_F(ImageHandlerTest, AnImageOutsideAJobOrInABrokenJobIsDropped) {
    struct Case {
        const char* name;
        bool ntrx;
        bool open;  // a job's buffer is held (then it lost bytes)
    };
    const Case cases[] = {
        {"RTL/GL2, no job", false, false},
        {"NTRX+MMR, no job", true, false},
        {"RTL/GL2, a job that lost bytes", false, true},
        {"NTRX+MMR, a job that lost bytes", true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SetNtrxFlag(c.ntrx);
        gFake = FakeImageHost{};
        gFake.bytesPerLine = 200;
        host.job.clear();
        if (c.open) {
            ASSERT_TRUE(OutAllocate());
            SetLatch(LATCH_CONFIG);
            EXPECT_EQ(OutWriteString("lost"), -1);
            ClearLatch();
        } else {
            OutRelease();
        }
        SetState(VS_MOVED);
        SetDevicePosition(11, 22);
        EXPECT_EQ(Draw(ImageArgs{}), "");
        EXPECT_TRUE(host.job.empty());
        EXPECT_TRUE(gFake.requests.empty());
        EXPECT_EQ(gVec.vectorState, VS_MOVED);
        EXPECT_EQ(gVec.deviceX, 11);
        EXPECT_EQ(gVec.plotDrawn, 0);
        EXPECT_TRUE(host.messages.empty());
    }
}

TEST_F(ImageHandlerTest, BufferFailureSkipsTheImageInOrder) {
    LoadMessages();
    for (int n : {1, 7}) {  // the image store; SendRaster's work area
        SCOPED_TRACE(n);
        host.messages.clear();
        gFake = FakeImageHost{};
        gFake.bytesPerLine = 200;
        SetAllocFailure(n);
        const std::string out = Draw(ImageArgs{});
        SetAllocFailure(0);
        EXPECT_EQ(Count(out, "\x1b*b8M"), 0);
        EXPECT_EQ(Count(out, "\x1b%1A"), n == 1 ? 0 : 1);
        EXPECT_EQ(Count(out, "\x1b*rC\x1b%0B"), n == 1 ? 0 : 1);
        EXPECT_EQ(Count(out, "TR0;PA1508,2000PU11,22PR"), 1) << "the vector state is restored";
        ASSERT_EQ(host.messages.size(), 1u);
        EXPECT_EQ(host.messages[0], std::string("\n") + MessageText(Msg::NoJobMemory) + "\n");
    }
}

TEST_F(ImageHandlerTest, BiLevelColourAndTheDefaultToneTable) {
    // Colour 0 (white) prints nothing; colour 7 (black) a solid block.
    for (int16_t index : {0, 7}) {
        SCOPED_TRACE(index);
        gFake = FakeImageHost{};
        gFake.bytesPerLine = 200;
        ImageArgs a;
        a.colourIndex = index;
        const std::string out = Draw(a);
        const size_t data = out.find("\x1b*b8M\x1b*b");
        ASSERT_NE(data, std::string::npos);
        const size_t w = out.find('W', data + 8);
        const int announced = std::stoi(out.substr(data + 8, w - data - 8));
        // 100 white lines: 100 V0 bits and EOFB, 124 bits: 16 bytes. 100
        // black lines of 200 pixels: 001, white 0, black make-up 192 and 8,
        // V0 (30 bits), 99 lines of V0 V0 V0 and EOFB: 351 bits, 44 bytes.
        EXPECT_EQ(announced, 4 + (index == 0 ? 16 : 44));
    }
}

TEST_F(ImageHandlerTest, EachImageIsDrawnAtTheNextPlotCommand) {
    gFake.bytesPerLine = 200;
    auto first = ImageRecord(ImageArgs{});
    auto second = ImageRecord(ImageArgs{});
    PutI32(second.data(), RQ::hostTag, 0x5678);
    Plot(first);
    EXPECT_TRUE(gFake.requests.empty()) << "plot command 52 only keeps the image";
    Plot(second);
    ASSERT_EQ(gFake.requests.size(), 100u);
    EXPECT_EQ(GetI32(gFake.requests.back().data(), RR::hostTag), 0x1234);
    EXPECT_EQ(gPlot.imagePending, IMAGE_PENDING_MARK);
    auto penUp = MakePlotCommand(8);
    Plot(penUp);
    ASSERT_EQ(gFake.requests.size(), 200u);
    EXPECT_EQ(GetI32(gFake.requests.back().data(), RR::hostTag), 0x5678);
    EXPECT_EQ(gPlot.imagePending, 0);
    EXPECT_TRUE(gFake.outstanding.empty());
}

// A host write that fails inside the image latches the output: the failure
// is shown once, nothing more of the image or the job is written, and the
// command that drew the image (here the end of the plot) answers -1. The
// write positions: the transparency, the raster mode's opening, the coded
// block, the raster mode's end, the first write of the vector state.
TEST_F(ImageHandlerTest, AFailedHostWriteEndsTheImageAndTheJob) {
    struct Case {
        const char* name;
        int failAt;            // the image's write that fails, counted from 1
        bool linesRequested;   // the host was asked for lines
    };
    const Case cases[] = {
        {"transparency", 1, false},
        {"raster mode opens", 5, false},
        {"raster data", 14, true},
        {"raster mode ends", 15, true},
        {"vector state restored", 17, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ResetDialogState();
        gFake = FakeImageHost{};
        gFake.bytesPerLine = 200;
        ClearLatch();
        host.job.clear();
        host.messages.clear();
        host.failWriteAt = host.writeCalls + c.failAt;
        const int before = host.writeCalls;
        auto image = ImageRecord(ImageArgs{});
        Plot(image);
        auto end = MakePlotCommand(2);
        EXPECT_EQ(Plot(end), -1);
        EXPECT_EQ(gCore.errorLatch, LATCH_OUTPUT);
        EXPECT_EQ(host.writeCalls - before, c.failAt) << "writes were made after the failed one";
        ASSERT_EQ(host.messages.size(), 1u);
        EXPECT_EQ(host.messages[0], "\nSi \xE8 verificato un errore durante l'uscita dal plotter. \n");
        EXPECT_EQ(gFake.requests.empty(), !c.linesRequested);
        EXPECT_TRUE(gFake.outstanding.empty());
        EXPECT_EQ(gHalftone.imageStore, nullptr) << "the raster buffers are freed";
        EXPECT_EQ(gVec.plotDrawn, 0) << "a broken job gets no epilogue";
        ASSERT_TRUE(OutAllocate());  // the end of the plot released the buffer
    }
}

}  // namespace
