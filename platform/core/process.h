// Starting other programs: a command line through the shell, and replacing
// the running program with another one. Arguments travel as vectors.
#pragma once

#include <string>
#include <vector>

// Runs command through /bin/sh -c and waits for it. Its exit status; 128
// plus the signal when a signal ended it; -1 when it could not be started.
int runShellCommand(const char *command);
// Starts the program (found on PATH when it has no '/') with args (args[0]
// its name) and does not wait for it. Its process id, or -1 when it could
// not be started (errno says why).
int startProcess(const std::string &program, const std::vector<std::string> &args);
// Runs the program at path (found on PATH when it has no '/'; a relative
// path with a directory part is taken in dir) with args (args[0] the name
// it sees) in the working directory dir (empty: the current one) and waits
// for it. Its exit status, 128 plus the signal when a signal ended it, -1
// when it could not be started. What it wrote to its standard output and
// error is appended to output when given.
int runProgramAndWait(const std::string &path, const std::vector<std::string> &args,
                      const std::string &dir, std::string *output = nullptr);
// Replaces the running program with the one at path, run with args (args[0]
// being the name it sees; path when args is empty). Returns -1 only when
// that fails.
int replaceProcessImage(const char *path, const std::vector<std::string> &args);
