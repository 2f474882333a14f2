// The T.6 coder against libtiff: every block, wrapped as a one-strip TIFF in
// memory, is decoded by libtiff's Group 4 reader and compared bit for bit
// with the lines that went in; and libtiff's own Group 4 coder, given the
// same lines, must produce the same code bits (the two may differ only in
// the fill after EOFB).
#include <gtest/gtest.h>
#include <tiffio.h>

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "base/driver_core.h"
#include "entry/entry.h"
#include "raster/t6_encoder.h"
#include "tests/linux/t6_tiff_support.h"
#include "tests/t6_test_support.h"

namespace {

using t6test::StoredImage;
using namespace tifftest;

class T6LibtiffTest : public ::testing::Test {
protected:
    void SetUp() override {
        ResetAllModuleState();
        gTiffMessages.clear();
        previousError = TIFFSetErrorHandler(CollectMessage);
        previousWarning = TIFFSetWarningHandler(CollectMessage);
    }
    void TearDown() override {
        TIFFSetErrorHandler(previousError);
        TIFFSetWarningHandler(previousWarning);
    }
    TIFFErrorHandler previousError = nullptr;
    TIFFErrorHandler previousWarning = nullptr;
};

TEST_F(T6LibtiffTest, EveryBlockDecodesToItsLines) {
    for (const auto& c : t6test::RoundTripCases()) {
        SCOPED_TRACE(c.name);
        gTiffMessages.clear();
        const StoredImage img = t6test::MakeImage(c.width, c.height, c.black);
        const auto coded = t6test::EncodeImage(img);
        ASSERT_EQ(coded.encodeResult, 0);
        ASSERT_EQ(coded.finishResult, 0);
        ASSERT_EQ(coded.bytes.size() % 2, 0u) << "blocks have an even length";

        const auto rows = DecodeBlock(coded.bytes, c.width, c.height);
        for (const auto& m : gTiffMessages) ADD_FAILURE() << "libtiff: " << m;
        ASSERT_EQ(rows.size(), static_cast<size_t>(c.height));
        int mismatches = 0;
        for (int32_t y = 0; y < c.height && mismatches < 5; ++y) {
            for (int32_t x = 0; x < c.width; ++x) {
                const bool decoded = (rows[y][x / 8] >> (7 - x % 8)) & 1;
                if (decoded != img.Pixel(x, y)) {
                    ADD_FAILURE() << "pixel (" << x << ", " << y << ") decodes as " << decoded;
                    if (++mismatches == 5) break;
                }
            }
        }

        // libtiff's coder: the same bits up to its byte-aligned end, and
        // nothing but zero fill after them in ours.
        const auto theirs = LibtiffEncode(img);
        for (const auto& m : gTiffMessages) ADD_FAILURE() << "libtiff: " << m;
        ASSERT_FALSE(theirs.empty());
        ASSERT_LE(theirs.size(), coded.bytes.size());
        EXPECT_TRUE(std::equal(theirs.begin(), theirs.end(), coded.bytes.begin()))
            << "code bits differ from libtiff's";
        for (size_t i = theirs.size(); i < coded.bytes.size(); ++i)
            EXPECT_EQ(coded.bytes[i], 0) << "fill byte " << i;
        EXPECT_LT(coded.bytes.size() - theirs.size(), 4u);
    }
}

TEST_F(T6LibtiffTest, ABlockCodedInASmallGrowingAreaDecodes) {
    const StoredImage img = t6test::MakeImage(
        4096, 24, [](int32_t x, int32_t y) { return y % 2 == 0 ? x % 2 == 0 : t6test::Hash(x, y, 9) & 1u; });
    const auto coded = t6test::EncodeImage(img, 128, true);
    ASSERT_EQ(coded.encodeResult, 0);
    const auto rows = DecodeBlock(coded.bytes, img.width, img.height);
    for (const auto& m : gTiffMessages) ADD_FAILURE() << "libtiff: " << m;
    ASSERT_EQ(rows.size(), 24u);
    for (int32_t y = 0; y < img.height; ++y)
        for (int32_t x = 0; x < img.width; ++x)
            ASSERT_EQ(((rows[y][x / 8] >> (7 - x % 8)) & 1) != 0, img.Pixel(x, y)) << x << "," << y;
}

}  // namespace
