#include "platform/core/process.h"

#include <cerrno>
#include <thread>
#include <cstring>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char **environ;

namespace {

std::vector<char *> argumentVector(const std::vector<std::string> &args) {
    std::vector<char *> argv;
    argv.reserve(args.size() + 1);
    for (const std::string &a : args)
        argv.push_back(const_cast<char *>(a.c_str()));
    argv.push_back(nullptr);
    return argv;
}

int waitFor(pid_t pid) {
    int status = 0;
    while (waitpid(pid, &status, 0) < 0)
        if (errno != EINTR) return -1;
    if (WIFEXITED(status)) return WEXITSTATUS(status);
    if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
    return -1;
}

int spawnAndWait(const char *program, const std::vector<std::string> &args) {
    std::vector<char *> argv = argumentVector(args);
    pid_t pid;
    if (posix_spawn(&pid, program, nullptr, nullptr, argv.data(), environ)) return -1;
    return waitFor(pid);
}

} // namespace

int runShellCommand(const char *command) {
    if (!command) return -1;
    return spawnAndWait("/bin/sh", {"sh", "-c", command});
}

int replaceProcessImage(const char *path, const std::vector<std::string> &args) {
    if (!path || !*path) return -1;
    std::vector<std::string> full = args.empty() ? std::vector<std::string>{path} : args;
    std::vector<char *> argv = argumentVector(full);
    execv(path, argv.data());
    return -1;
}

int startProcess(const std::string &program, const std::vector<std::string> &args) {
    std::vector<std::string> words = args.empty() ? std::vector<std::string>{program} : args;
    std::vector<char *> argv;
    for (std::string &w : words)
        argv.push_back(w.data());
    argv.push_back(nullptr);
    pid_t pid = -1;
    int failed = posix_spawnp(&pid, program.c_str(), nullptr, nullptr, argv.data(), environ);
    if (failed) {
        errno = failed;
        return -1;
    }
    // A detached waiter reaps the child so that no zombie stays behind.
    std::thread([pid] { waitpid(pid, nullptr, 0); }).detach();
    return int(pid);
}
