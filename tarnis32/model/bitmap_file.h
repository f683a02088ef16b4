// Loading .bmp files into packed bitmaps: one host-heap block holding the
// 40-byte information header, the colour table (4 bytes a colour) and the
// pixel bits, in this order (the layout of a packed DIB).
#pragma once

#include <cstddef>
#include <cstdint>

// The information header at the start of a packed bitmap.
struct BITMAPINFOHEADER {
    uint32_t biSize; // 40
    int32_t biWidth;
    int32_t biHeight; // negative: rows from the top down
    uint16_t biPlanes;
    uint16_t biBitCount;
    uint32_t biCompression; // 0 plain, 1 RLE8, 2 RLE4
    uint32_t biSizeImage;   // bytes of pixel bits that follow the colour table
    int32_t biXPelsPerMeter;
    int32_t biYPelsPerMeter;
    uint32_t biClrUsed;
    uint32_t biClrImportant;
};
static_assert(sizeof(BITMAPINFOHEADER) == 40);

// Colours in the table of a packed bitmap (what the header's count gives).
int bitmapColorCount(const BITMAPINFOHEADER *header);

// Loads the .bmp file path (path macros expanded) into a packed bitmap on
// the host heap, or null. A name whose extension is not .bmp gives "Error:
// File %s is not a .bmp file"; a missing name without a dot is tried again
// with ".bmp" appended; a missing file gives null without a message. Every
// header field, offset, colour count and dimension is checked against the
// file's real size: a file they do not fit is refused with a message.
void *loadBitmapFile(const char *path);

// The checks and packing of loadBitmapFile on the bytes of a file already
// read; name is used in the messages.
void *packBitmapBytes(const unsigned char *bytes, size_t size, const char *name);
