// Reads arbitrary bytes through a string slot with every reading call.
#include "tarnis32/model/file_slots.h"

#include <string>

// Walks a string slot to its end or for 20000 characters, while the input picks the side steps: an
// odd first byte turns on ffileEncrypt, 'u' is pushed back and reread, 'r' calls resetFileP.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    std::string text(reinterpret_cast<const char *>(data), size);
    FileSlot *slot = ffileOpen(text.c_str(), -2, nullptr);
    if (!slot) return 0;
    bool scrambled = size > 0 && (data[0] & 1);
    if (scrambled) ffileEncrypt(slot, 1, 1);
    for (int i = 0, c; (c = fgetC(slot)) != -1 && i < 20000; ++i) {
        if (c == 'u') {
            fungetC(c, slot);
            fgetC(slot);
        }
        if (c == 'r') resetFileP(slot, i & 1);
    }
    ffileClose(slot);
    return 0;
}
