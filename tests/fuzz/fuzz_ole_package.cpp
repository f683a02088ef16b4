// Reads arbitrary bytes as an embedded package's stream: a package that
// reads holds no more than the stream did, and its file name is always one
// base name with no control characters.
#include "tarnis32/model/ole_package.h"

#include <cstdint>
#include <cstdlib>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    std::vector<uint8_t> stream(data, data + size);
    OlePackage package;
    std::string why;
    bool read = parseOlePackage(stream, package, &why);
    if (!read && why.empty()) std::abort();
    if (read && package.contents.size() > size) std::abort();
    std::string name = packageFileName(package);
    if (name.empty() || name == "." || name == ".." || name.size() > 200) std::abort();
    for (char c : name) {
        auto u = static_cast<unsigned char>(c);
        if (c == '/' || c == '\\' || u < 0x20 || u == 0x7f) std::abort();
    }
    return 0;
}
