// Starting other programs: a command line through the shell, and replacing
// the running program with another one. Arguments travel as vectors.
#pragma once

#include <string>
#include <vector>

// Runs command through /bin/sh -c and waits for it. Its exit status; 128
// plus the signal when a signal ended it; -1 when it could not be started.
int runShellCommand(const char *command);
// Replaces the running program with the one at path, run with args (args[0]
// being the name it sees; path when args is empty). Returns -1 only when
// that fails.
int replaceProcessImage(const char *path, const std::vector<std::string> &args);
