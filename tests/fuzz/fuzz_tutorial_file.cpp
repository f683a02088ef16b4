// Tutorial files are outside input: the reader and the document it fills
// take any bytes, and what they read writes and reads back.
#include "mentor/tutorial.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    std::string bytes(reinterpret_cast<const char *>(data), size);
    CTutorial t;
    if (!t.loadBytes(bytes, nullptr)) return 0;
    CTutorial back;
    if (!back.loadBytes(t.toXml("1/1/2000"), nullptr)) std::abort();
    if (back.messageCount() != t.messageCount()) std::abort();
    return 0;
}
