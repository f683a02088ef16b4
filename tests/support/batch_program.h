// Runs the program on a diagram in batch mode (-b -re) in a directory of
// its own, with a settings file of the given lines, as a user would.
#pragma once

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace batchrun {

struct Result {
    int status = -1;    // exit status; -1 when a signal ended it
    std::string output; // standard output and error
    std::string log;    // sim.log
    std::string report() const { return output + "\n--- sim.log\n" + log; }
};

inline std::string readAll(const std::filesystem::path &path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// program -b -re diagram in work (which holds it) with settings lines.
inline Result run(const char *program, const std::filesystem::path &work, const std::string &diagram,
                  const std::string &settings) {
    std::ofstream(work / "tarnis.ini") << "[Tarnis]\n" << settings;
    Result result;
    pid_t pid = ::fork();
    if (pid == 0) {
        setenv("TARNIS_INI", (work / "tarnis.ini").c_str(), 1);
        unsetenv("DISPLAY");
        if (::chdir(work.c_str()) != 0) _exit(126);
        int out = ::open("out.txt", O_WRONLY | O_CREAT | O_TRUNC, 0600);
        ::dup2(out, 1);
        ::dup2(out, 2);
        ::execl(program, program, "-b", "-re", diagram.c_str(), static_cast<char *>(nullptr));
        _exit(127);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    result.output = readAll(work / "out.txt");
    result.log = readAll(work / "sim.log");
    return result;
}

} // namespace batchrun
