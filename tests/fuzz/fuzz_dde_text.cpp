// Reads arbitrary bytes as the text another program sends to a DDE block
// and as an item's range: values go only to the outputs there are.
#include "tarnis32/model/dde_text.h"

#include <cstdint>
#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    const char *text = reinterpret_cast<const char *>(data);
    int count = size ? data[0] % 17 : 0;
    DdeParseResult r = parseDdeReceivedText(text, size, count, [count](int i, double) {
        if (i < 0 || i >= count) std::abort();
    });
    if (r.stored > count || (r.badNumber && r.badAt >= size)) std::abort();
    std::string range(text, size);
    int rows = 0, columns = 0;
    if (parseRcRange(range.c_str(), &rows, &columns) && (rows < 1 || columns < 1)) std::abort();
    return 0;
}
