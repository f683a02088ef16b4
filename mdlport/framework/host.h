// What the translator uses of the host: the plug-in interface, the box its
// fatal problems show, and the process's current directory.
#pragma once

#include "tnuser.h"

#include <string>

namespace mdl {

// A warning box (printf formatting); the title of the host's boxes is the
// program's, so the text is the whole message.
int filterMessage(const char *format, ...) __attribute__((format(printf, 1, 2)));

// The process's current directory, or "" when it cannot be read.
std::string currentDirectoryText();

} // namespace mdl
