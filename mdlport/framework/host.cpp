#include "mdlport/framework/host.h"

#include <cstdarg>
#include <cstdio>
#include <unistd.h>
#include <vector>

namespace mdl {

int filterMessage(const char *format, ...) {
    char text[4096];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    // The text goes as it is: a '%' in a model's name is no format.
    return mBox(MB_ICONWARNING, "%s", text);
}

std::string currentDirectoryText() {
    std::vector<char> buffer(4097);
    if (!::getcwd(buffer.data(), buffer.size())) return {};
    return buffer.data();
}

} // namespace mdl
