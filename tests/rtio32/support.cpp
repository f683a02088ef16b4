// The host's message functions, recorded instead of shown.
#include "support.h"

#include <cstdarg>
#include <cstdio>

// Created on the first call and kept for the whole process, so messages pile up across tests until
// one clears them.
std::vector<std::string> &hostMessages() {
    static std::vector<std::string> messages;
    return messages;
}

namespace {

// Longer texts are cut to 1023 characters, as vsnprintf() keeps room for the terminating zero.
int record(const char *text, va_list args) {
    char buffer[1024];
    std::vsnprintf(buffer, sizeof buffer, text, args);
    hostMessages().push_back(buffer);
    return 1;
}

} // namespace

extern "C" int debMsg(const char *text, ...) {
    va_list args;
    va_start(args, text);
    record(text, args);
    va_end(args);
    return 0;
}

extern "C" int winMsg(const char *text, ...) {
    va_list args;
    va_start(args, text);
    record(text, args);
    va_end(args);
    return 1;
}
