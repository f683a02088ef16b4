// Starting another program with an argument vector (never through a shell)
// and waiting for it.
#pragma once

#include <string>
#include <vector>

// Runs the program at path with args (args[0] is the name it sees) in the
// working directory dir (empty: the current one). Its exit status, 128
// plus the signal when a signal ended it, -1 when it could not be started. What it wrote to its
// standard output and error is appended to output when given.
int runProgramAndWait(const std::string &path, const std::vector<std::string> &args,
                      const std::string &dir, std::string *output = nullptr);
