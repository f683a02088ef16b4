/*
 * Turns .bmp files into packed bitmaps on the host heap. loadBitmapFile settles the name and reads
 * the file into memory, then packBitmapBytes checks the headers against the bytes that really
 * arrived and builds the block. Header fields are put together byte by byte, so reading them
 * depends neither on alignment nor on the machine's byte order. A null result means failure; a
 * block that is returned belongs to the caller.
 */
#include "tarnis32/model/bitmap_file.h"

#include "platform/core/file_io.h"
#include "tarnis32/model/file_slots.h"
#include "tarnis32/model/path_macros.h"
#include "tnuser.h"

#include <cstring>
#include <string>
#include <strings.h>
#include <vector>

namespace {

constexpr size_t kFileHeaderSize = 14;
constexpr size_t kInfoHeaderSize = 40;
// Larger information headers (the V4 and V5 forms that desktop tools write)
// begin with the 40-byte one; the rest is passed over.
constexpr uint32_t kLargestInfoHeader = 124;
// Nothing the program shows needs more; a header asking for more is damaged.
constexpr int64_t kMaxDimension = 1 << 16;
constexpr int64_t kMaxFileSize = int64_t(1) << 30;

uint32_t le32(const unsigned char *p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}
uint16_t le16(const unsigned char *p) {
    return uint16_t(p[0] | p[1] << 8);
}

// Returns a null pointer so that a failed check can report and leave in one statement.
void *refuse(const char *name) {
    winMsg("Error: Bitmap file %s is damaged", name);
    return nullptr;
}

BITMAPINFOHEADER decodeInfoHeader(const unsigned char *p) {
    BITMAPINFOHEADER h;
    h.biSize = le32(p);
    h.biWidth = int32_t(le32(p + 4));
    h.biHeight = int32_t(le32(p + 8));
    h.biPlanes = le16(p + 12);
    h.biBitCount = le16(p + 14);
    h.biCompression = le32(p + 16);
    h.biSizeImage = le32(p + 20);
    h.biXPelsPerMeter = int32_t(le32(p + 24));
    h.biYPelsPerMeter = int32_t(le32(p + 28));
    h.biClrUsed = le32(p + 32);
    h.biClrImportant = le32(p + 36);
    return h;
}

// True when the extension (dot included) is at most 4 characters and is
// not ".bmp".
bool hasOtherExtension(const std::string &name) {
    size_t slash = name.find_last_of('/');
    size_t dot = name.find_last_of('.');
    // A dot before the last slash belongs to a directory, so "a.b/logo" has no extension.
    // "logo.gif" gives true, while "logo.jpeg" gives false because its extension has 5 characters.
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return false;
    std::string ext = name.substr(dot);
    return ext.size() <= 4 && strcasecmp(ext.c_str(), ".bmp") != 0;
}

bool readWholeFile(const std::string &path, std::vector<unsigned char> &bytes) {
    IoFile *file = openIoFile(path.c_str(), IoAccess::Read, IoCreate::MustExist);
    if (!file) return false;
    int64_t size = seekIoFile(file, 0, IoWhence::End);
    bool ok = size >= 0 && size <= kMaxFileSize && seekIoFile(file, 0, IoWhence::Begin) == 0;
    if (ok) {
        bytes.resize(size_t(size));
        size_t done = 0;
        while (done < bytes.size()) {
            long n = readIoFile(file, bytes.data() + done, bytes.size() - done);
            if (n <= 0) break;
            done += size_t(n);
        }
        // A read that stops early still counts as success: the vector shrinks to what arrived, and
        // packBitmapBytes checks against that length.
        bytes.resize(done);
    }
    closeIoFile(file);
    return ok;
}

} // namespace

int bitmapColorCount(const BITMAPINFOHEADER *h) {
    if (h->biBitCount == 24) return 0;
    return h->biClrUsed ? int(h->biClrUsed) : 1 << h->biBitCount;
}

void *packBitmapBytes(const unsigned char *bytes, size_t size, const char *name) {
    if (size < kFileHeaderSize + kInfoHeaderSize || bytes[0] != 'B' || bytes[1] != 'M')
        return refuse(name);
    uint32_t bitsOffset = le32(bytes + 10);
    BITMAPINFOHEADER h = decodeInfoHeader(bytes + kFileHeaderSize);
    if (h.biBitCount != 1 && h.biBitCount != 4 && h.biBitCount != 8 && h.biBitCount != 24) {
        // A bit count of 62 or more is reported as 0 instead of being shifted; 16 gives 65536.
        long colours = h.biBitCount < 62 ? long(1) << h.biBitCount : 0;
        winMsg("Unknown bitmap color count, %ld", colours);
        return nullptr;
    }
    if (h.biSize < kInfoHeaderSize || h.biSize > kLargestInfoHeader || h.biPlanes != 1)
        return refuse(name);
    // Widening before the negation keeps the most negative 32-bit height from overflowing.
    int64_t width = h.biWidth, height = h.biHeight < 0 ? -int64_t(h.biHeight) : h.biHeight;
    if (width <= 0 || height == 0 || width > kMaxDimension || height > kMaxDimension)
        return refuse(name);

    int64_t colours = 0;
    if (h.biBitCount != 24) {
        int64_t most = int64_t(1) << h.biBitCount;
        // A zero count in the header stands for the full table, 256 colours at 8 bits; a count
        // above the full table is refused.
        colours = h.biClrUsed ? int64_t(h.biClrUsed) : most;
        if (colours > most) return refuse(name);
    }
    int64_t tableStart = int64_t(kFileHeaderSize) + h.biSize;
    int64_t tableEnd = tableStart + colours * 4;
    if (int64_t(bitsOffset) < tableEnd || int64_t(bitsOffset) > int64_t(size)) return refuse(name);

    // Rows are padded to 4 bytes: 10 pixels at 24 bits are 240 bits, (240 + 31) / 32 = 8 words, so
    // 32 bytes. The product with the height can pass 32 bits, hence the 64-bit arithmetic.
    int64_t stride = ((width * h.biBitCount + 31) / 32) * 4;
    int64_t available = int64_t(size) - bitsOffset;
    int64_t bitsSize;
    if (h.biCompression == 0) {
        bitsSize = stride * height;
        if (bitsSize > available) return refuse(name);
    } else if ((h.biCompression == 1 && h.biBitCount == 8) ||
               (h.biCompression == 2 && h.biBitCount == 4)) {
        // Run-length bits: as many as the header says, all of them there.
        bitsSize = h.biSizeImage ? int64_t(h.biSizeImage) : available;
        if (bitsSize <= 0 || bitsSize > available) return refuse(name);
    } else {
        return refuse(name);
    }

    // The checks above keep this below size, since the table and the bits lie one after the other
    // in the file, behind headers of at least 54 bytes.
    int64_t packed = int64_t(kInfoHeaderSize) + colours * 4 + bitsSize;
    auto *out = static_cast<unsigned char *>(galloc(unsigned(packed)));
    if (!out) return nullptr;
    // The header has to describe the packed layout: a longer one is cut to 40 bytes, and a palette
    // bitmap's zero colour count becomes the full count.
    h.biSize = kInfoHeaderSize;
    h.biSizeImage = uint32_t(bitsSize);
    h.biClrUsed = uint32_t(colours);
    std::memcpy(out, &h, kInfoHeaderSize);
    std::memcpy(out + kInfoHeaderSize, bytes + tableStart, size_t(colours * 4));
    std::memcpy(out + kInfoHeaderSize + colours * 4, bytes + bitsOffset, size_t(bitsSize));
    return out;
}

void *loadBitmapFile(const char *path) {
    if (!path || !*path) return nullptr;
    std::string name = expandPathMacros(path);
    if (hasOtherExtension(name)) {
        winMsg("Error: File %s is not a .bmp file", name.c_str());
        return nullptr;
    }
    if (!fileExists(name.c_str())) {
        size_t slash = name.find_last_of('/');
        std::string base = slash == std::string::npos ? name : name.substr(slash + 1);
        // Looks at the last path part alone, so a dot in a directory name does not stop the retry.
        if (base.find('.') != std::string::npos) return nullptr;
        name += ".bmp";
        if (!fileExists(name.c_str())) return nullptr;
    }
    std::vector<unsigned char> bytes;
    if (!readWholeFile(name, bytes)) return nullptr;
    // An empty file gets here with size 0 and is refused by the size test before a byte is
    // touched.
    return packBitmapBytes(bytes.data(), bytes.size(), name.c_str());
}
