// The image handler when the host fails a line: the warning box (recorded
// on Linux; on Windows it is a real message box), nothing of the image
// sent, raster mode left in order and the vector state restored.
#include "tests/image_test_host.h"
#include "ui/dialogs.h"

namespace {

using namespace imagetest;

TEST_F(ImageHandlerTest, FailedLines) {
    struct Case {
        const char* name;
        int failAt;
        bool nullAt0;
        int requests;
        const char* box;
    };
    const Case cases[] = {
        {"line 7 fails", 7, false, 8, "image faile=7 200 200"},
        {"no reply at all", -1, true, 1, "image faile=0 200 0"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ResetDialogState();
        gFake = FakeImageHost{};
        gFake.bytesPerLine = 200;
        gFake.failAt = c.failAt;
        gFake.nullAt0 = c.nullAt0;
        const std::string out = Draw(ImageArgs{});
        EXPECT_EQ(static_cast<int>(gFake.requests.size()), c.requests);
        EXPECT_EQ(Count(out, "\x1b*b8M"), 0) << "nothing of the image is sent";
        EXPECT_EQ(Count(out, "\x1b%1A\x1b&a0N\x1b*t400R"), 1);
        EXPECT_EQ(Count(out, "\x1b*rC\x1b%0BTR0;PA1508,2000PU11,22PR"), 1);
        ASSERT_EQ(WarningBoxCount(), 1);
        EXPECT_STREQ(WarningBoxAt(0)->text, c.box);
        EXPECT_STREQ(WarningBoxAt(0)->caption, "ADI4.3");
        EXPECT_EQ(WarningBoxAt(0)->owner, 0x777u);
    }
}

}  // namespace
