// Packs arbitrary bytes as the bytes of a .bmp file: every picture accepted
// must fit the block it was packed into.
#include "tarnis32/model/app_services.h"
#include "tarnis32/model/bitmap_file.h"
#include "tnuser.h"

#include <cstring>

namespace {

class SilentServices : public BatchAppServices {
  public:
    int messageBox(const char *, const char *, unsigned) override { return IDOK; }
};

SilentServices services;

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    static bool ready = [] {
        setAppServices(&services);
        AppOptions &= ~uint32_t(AO_QUIET);
        return true;
    }();
    (void)ready;
    auto *packed = static_cast<unsigned char *>(packBitmapBytes(data, size, "fuzz.bmp"));
    if (!packed) return 0;
    BITMAPINFOHEADER h;
    std::memcpy(&h, packed, sizeof h);
    size_t need = sizeof h + 4 * size_t(bitmapColorCount(&h)) + h.biSizeImage;
    if (h.biSize != 40 || size_t(gsize(packed)) < need) __builtin_trap();
    // Plain bits hold every row the header declares.
    if (h.biCompression == 0) {
        size_t stride = ((size_t(h.biWidth) * h.biBitCount + 31) / 32) * 4;
        size_t rows = size_t(h.biHeight < 0 ? -int64_t(h.biHeight) : h.biHeight);
        if (h.biSizeImage < stride * rows) __builtin_trap();
    }
    gfree(packed);
    return 0;
}
