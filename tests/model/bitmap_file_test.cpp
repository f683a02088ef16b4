/*
 * Loads bitmap fixtures through loadBitmapFile and checks the packed block it returns: a 40-byte
 * header, the palette, then the pixel rows. Expected pixels come from simple formulas in x and y,
 * and pixelOf reads the actual ones back for each depth. A recorder collects the message boxes, so
 * the tests can tell a quiet null from a reported refusal. Each returned block belongs to the
 * test, which releases it with gfree or gfreeIfSet.
 */
#include "test_support.h"

#include "tarnis32/model/bitmap_file.h"
#include "tnuser.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

namespace {

namespace fs = std::filesystem;

std::string bitmapPath(const char *name) {
    return (fs::path(TN_TEST_DATA) / "bitmaps" / name).string();
}

// The fixtures' pixel (x, y) from the top-left corner, as the generator
// (tools/make-bitmap-fixtures.py) wrote it: a palette index, or for 24 bits
// the blue, green and red bytes packed as 0xRRGGBB.
unsigned pixelOf(const unsigned char *packed, int x, int y) {
    // The header is copied out because a byte buffer should not be read through a struct pointer.
    BITMAPINFOHEADER h;
    std::memcpy(&h, packed, sizeof h);
    int height = h.biHeight < 0 ? -h.biHeight : h.biHeight;
    // A positive height means the rows are stored bottom-up: with 3 rows, y = 0 lies in stored row
    // 2. A negative height means top-down, and y is used as it is.
    int row = h.biHeight < 0 ? y : height - 1 - y;
    // Rows are padded to whole 4-byte units. Five pixels of 24 bits are 120 bits; (120 + 31) / 32
    // = 4 units, so 16 bytes.
    int stride = ((h.biWidth * h.biBitCount + 31) / 32) * 4;
    const unsigned char *bits = packed + 40 + 4 * bitmapColorCount(&h) + row * stride;
    switch (h.biBitCount) {
    case 24:
        return bits[3 * x] | bits[3 * x + 1] << 8 | bits[3 * x + 2] << 16;
    case 8:
        return bits[x];
    case 4:
        // The left pixel of each pair sits in the high half of the byte, so even x shifts by 4.
        return (bits[x / 2] >> (x % 2 ? 0 : 4)) & 0xF;
    default:
        // The leftmost pixel is the highest bit: x = 0 shifts by 7, x = 4 by 3.
        return (bits[x / 8] >> (7 - x % 8)) & 1;
    }
}

class BitmapFileTest : public TempDirTest, public ::testing::Test {
  protected:
    ScopedRecorder services;
    const std::vector<RecordingAppServices::Box> &boxes() { return services.recorder.boxes; }
};

TEST_F(BitmapFileTest, PicturesOfEveryDepthLoadWithTheirPixels) {
    struct Case {
        const char *name;
        int bits;
        int colours;
    } cases[] = {
        {"mono_1bit.bmp", 1, 2},      {"mono_1bit_clrused.bmp", 1, 2},
        {"sixteen_4bit.bmp", 4, 16},  {"short_table_4bit.bmp", 4, 5},
        {"indexed_8bit.bmp", 8, 256}, {"short_table_8bit.bmp", 8, 3},
        {"true_24bit.bmp", 24, 0},    {"top_down_24bit.bmp", 24, 0},
        {"v5_header_8bit.bmp", 8, 4}, {"gap_before_bits_4bit.bmp", 4, 16},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        auto *packed = static_cast<unsigned char *>(loadBitmapFile(bitmapPath(c.name).c_str()));
        ASSERT_NE(packed, nullptr);
        BITMAPINFOHEADER h;
        std::memcpy(&h, packed, sizeof h);
        // The size is 40 even for the fixture with the longer v5 header, so palette and pixels
        // start at fixed distances in every result.
        EXPECT_EQ(h.biSize, 40u);
        EXPECT_EQ(h.biWidth, 5);
        EXPECT_EQ(h.biBitCount, c.bits);
        EXPECT_EQ(bitmapColorCount(&h), c.colours);
        int stride = ((5 * c.bits + 31) / 32) * 4;
        // The block may be larger than needed but not smaller. For 24 bits that is 40 + 0 + 3 * 16
        // = 88 bytes.
        EXPECT_EQ(gsize(packed) >= int(40 + 4 * c.colours + 3 * stride), true);
        for (int y = 0; y < 3; ++y)
            for (int x = 0; x < 5; ++x) {
                // At x = 1, y = 2 the 24-bit value is 33, 40 and 10, packed as 0x21280A. With a
                // 3-colour table, x = 4, y = 2 gives 8 % 3 = 2, so the index stays inside the
                // short table.
                unsigned want = c.bits == 24 ? unsigned((30 + x + y) << 16 | (20 * y) << 8 | 10 * x)
                                             : unsigned((x + 2 * y) % c.colours);
                EXPECT_EQ(pixelOf(packed, x, y), want) << x << "," << y;
            }
        if (c.colours > 1) { // palette entry 1 as written: (7, 11, 13, 0)
            // Offset 44 skips the 40-byte header and the 4 bytes of entry 0.
            EXPECT_EQ(0, std::memcmp(packed + 44, "\x07\x0b\x0d\x00", 4));
        }
        gfree(packed);
    }
    EXPECT_TRUE(boxes().empty());
}

TEST_F(BitmapFileTest, DamagedFilesAreRefusedWithAMessage) {
    for (const char *name :
         {"bad_truncated_bits.bmp", "bad_offset_past_end.bmp", "bad_offset_in_header.bmp",
          "bad_colour_count.bmp", "bad_huge_width.bmp", "bad_zero_width.bmp", "bad_magic.bmp",
          "bad_short_header.bmp", "bad_header_size.bmp"}) {
        SCOPED_TRACE(name);
        // Emptied for each file, so that a count of 1 means exactly one message for this one.
        services.recorder.boxes.clear();
        EXPECT_EQ(loadBitmapFile(bitmapPath(name).c_str()), nullptr);
        ASSERT_EQ(boxes().size(), 1u);
        EXPECT_NE(boxes()[0].text.find("is damaged"), std::string::npos) << boxes()[0].text;
    }
    services.recorder.boxes.clear();
    EXPECT_EQ(loadBitmapFile(bitmapPath("bad_16bit.bmp").c_str()), nullptr);
    ASSERT_EQ(boxes().size(), 1u);
    // An unsupported depth gets its own message instead of "is damaged"; the count is 2 to the
    // power of 16.
    EXPECT_EQ(boxes()[0].text, "Unknown bitmap color count, 65536");
}

TEST_F(BitmapFileTest, NamesAndExtensions) {
    fs::copy_file(bitmapPath("mono_1bit.bmp"), dir / "plain.bmp");
    // A name without an extension gets .bmp added.
    void *found = loadBitmapFile((dir / "plain").string().c_str());
    EXPECT_NE(found, nullptr);
    // A failed EXPECT does not end the test, so the pointer may be null here.
    gfreeIfSet(found);
    void *upper = nullptr;
    fs::copy_file(bitmapPath("mono_1bit.bmp"), dir / "UPPER.BMP");
    upper = loadBitmapFile((dir / "UPPER.BMP").string().c_str());
    EXPECT_NE(upper, nullptr);
    gfreeIfSet(upper);
    EXPECT_TRUE(boxes().empty());

    // A missing file gives nothing, quietly; so does a dotted name without .bmp.
    EXPECT_EQ(loadBitmapFile((dir / "missing").string().c_str()), nullptr);
    EXPECT_EQ(loadBitmapFile((dir / "missing.bmp").string().c_str()), nullptr);
    EXPECT_EQ(loadBitmapFile((dir / "archive.tar.longext").string().c_str()), nullptr);
    EXPECT_TRUE(boxes().empty());

    std::string gif = bitmapPath("picture.gif");
    EXPECT_EQ(loadBitmapFile(gif.c_str()), nullptr);
    ASSERT_EQ(boxes().size(), 1u);
    // A file of another type is reported by its full path, unlike a missing one, which stays
    // quiet.
    EXPECT_EQ(boxes()[0].text, "Error: File " + gif + " is not a .bmp file");
}

} // namespace
