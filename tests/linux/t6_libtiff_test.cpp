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

#include "driver/driver_core.h"
#include "raster/t6_encoder.h"
#include "tests/t6_test_support.h"

namespace {

using t6test::StoredImage;

// ---- A TIFF file in memory ---------------------------------------------------
struct MemFile {
    std::vector<uint8_t> data;
    toff_t position = 0;
};

tsize_t MemRead(thandle_t h, tdata_t buf, tsize_t size) {
    auto* f = static_cast<MemFile*>(h);
    if (f->position >= f->data.size()) return 0;
    const tsize_t n = std::min<tsize_t>(size, static_cast<tsize_t>(f->data.size() - f->position));
    std::memcpy(buf, f->data.data() + f->position, n);
    f->position += n;
    return n;
}
tsize_t MemWrite(thandle_t h, tdata_t buf, tsize_t size) {
    auto* f = static_cast<MemFile*>(h);
    if (f->position + size > f->data.size()) f->data.resize(f->position + size);
    std::memcpy(f->data.data() + f->position, buf, size);
    f->position += size;
    return size;
}
toff_t MemSeek(thandle_t h, toff_t off, int whence) {
    auto* f = static_cast<MemFile*>(h);
    if (whence == SEEK_SET) f->position = off;
    else if (whence == SEEK_CUR) f->position += off;
    else f->position = f->data.size() + off;
    return f->position;
}
int MemClose(thandle_t) { return 0; }
toff_t MemSize(thandle_t h) { return static_cast<MemFile*>(h)->data.size(); }
int MemMap(thandle_t, tdata_t*, toff_t*) { return 0; }
void MemUnmap(thandle_t, tdata_t, toff_t) {}

TIFF* OpenMem(MemFile& f, const char* mode) {
    return TIFFClientOpen("memory", mode, &f, MemRead, MemWrite, MemSeek, MemClose, MemSize, MemMap,
                          MemUnmap);
}

// libtiff's complaints, collected by the handlers; a test fails on any.
std::vector<std::string> gTiffMessages;
void CollectMessage(const char* module, const char* fmt, va_list ap) {
    char text[512];
    std::vsnprintf(text, sizeof text, fmt, ap);
    gTiffMessages.push_back(std::string(module ? module : "") + ": " + text);
}

void PutShort(std::vector<uint8_t>& b, uint16_t v) {
    b.push_back(v & 0xFF);
    b.push_back(v >> 8);
}
void PutLong(std::vector<uint8_t>& b, uint32_t v) {
    for (int i = 0; i < 4; ++i) b.push_back((v >> (8 * i)) & 0xFF);
}

// A little-endian TIFF: header, one IFD, then the block as the one strip.
std::vector<uint8_t> WrapBlock(const std::vector<uint8_t>& block, uint32_t width, uint32_t height) {
    struct Entry {
        uint16_t tag, type;
        uint32_t value;
    };
    const uint16_t SHORT = 3, LONG = 4;
    const uint32_t entries = 11;
    const uint32_t stripOffset = 8 + 2 + entries * 12 + 4;
    const Entry ifd[entries] = {
        {256, LONG, width},                             // ImageWidth = P
        {257, LONG, height},                            // ImageLength = h
        {258, SHORT, 1},                                // BitsPerSample
        {259, SHORT, 4},                                // Compression: CCITT T.6
        {262, SHORT, 0},                                // Photometric: WhiteIsZero
        {266, SHORT, 1},                                // FillOrder: most significant bit first
        {273, LONG, stripOffset},                       // StripOffsets
        {277, SHORT, 1},                                // SamplesPerPixel
        {278, LONG, height},                            // RowsPerStrip = h
        {279, LONG, static_cast<uint32_t>(block.size())},  // StripByteCounts
        {293, LONG, 0},                                 // T6Options
    };
    std::vector<uint8_t> t = {'I', 'I', 42, 0};
    PutLong(t, 8);
    PutShort(t, entries);
    for (const Entry& e : ifd) {
        PutShort(t, e.tag);
        PutShort(t, e.type);
        PutLong(t, 1);
        if (e.type == SHORT) {
            PutShort(t, static_cast<uint16_t>(e.value));
            PutShort(t, 0);
        } else {
            PutLong(t, e.value);
        }
    }
    PutLong(t, 0);
    t.insert(t.end(), block.begin(), block.end());
    return t;
}

// Decodes the block with libtiff; the lines as rows of P / 8 bytes.
std::vector<std::vector<uint8_t>> DecodeBlock(const std::vector<uint8_t>& block, uint32_t width,
                                              uint32_t height) {
    MemFile f;
    f.data = WrapBlock(block, width, height);
    std::vector<std::vector<uint8_t>> rows;
    TIFF* tif = OpenMem(f, "rm");
    if (tif == nullptr) return rows;
    for (uint32_t y = 0; y < height; ++y) {
        std::vector<uint8_t> row(TIFFScanlineSize(tif));
        if (TIFFReadScanline(tif, row.data(), y, 0) < 0) break;
        rows.push_back(row);
    }
    TIFFClose(tif);
    return rows;
}

// libtiff's Group 4 coding of the same lines: the strip's bytes.
std::vector<uint8_t> LibtiffEncode(const StoredImage& img) {
    MemFile f;
    TIFF* tif = OpenMem(f, "w");
    if (tif == nullptr) return {};
    TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, static_cast<uint32_t>(img.width));
    TIFFSetField(tif, TIFFTAG_IMAGELENGTH, static_cast<uint32_t>(img.height));
    TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, 1);
    TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, 1);
    TIFFSetField(tif, TIFFTAG_COMPRESSION, COMPRESSION_CCITTFAX4);
    TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISWHITE);
    TIFFSetField(tif, TIFFTAG_FILLORDER, FILLORDER_MSB2LSB);
    TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, static_cast<uint32_t>(img.height));
    TIFFSetField(tif, TIFFTAG_GROUP4OPTIONS, 0);
    std::vector<uint8_t> row(img.width / 8);
    for (int32_t y = 0; y < img.height; ++y) {
        for (int32_t x = 0; x < img.width / 8; ++x) {
            uint8_t b = 0;
            for (int bit = 0; bit < 8; ++bit) b = static_cast<uint8_t>((b << 1) | img.Pixel(8 * x + bit, y));
            row[x] = b;
        }
        TIFFWriteScanline(tif, row.data(), y, 0);
    }
    TIFFClose(tif);
    // The strip as written, read back raw.
    f.position = 0;
    tif = OpenMem(f, "rm");
    if (tif == nullptr) return {};
    std::vector<uint8_t> strip(static_cast<size_t>(TIFFRawStripSize(tif, 0)));
    if (TIFFReadRawStrip(tif, 0, strip.data(), static_cast<tmsize_t>(strip.size())) < 0) strip.clear();
    TIFFClose(tif);
    return strip;
}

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
