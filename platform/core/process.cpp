/*
 * Starts other programs through posix_spawn and reduces the way they end to a single int. The
 * shell command and the run with captured output block until the child ends, whereas startProcess
 * leaves the waiting to a detached thread, and replaceProcessImage gives up the current program
 * through execv.
 */
#include "platform/core/process.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <spawn.h>
#include <thread>
#include <sys/wait.h>
#include <unistd.h>

extern char **environ;

namespace {

// The pointers lead into the strings of args, so args must stay alive and unchanged until the
// spawn or exec call is done. The closing null marks the end of the list.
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
    // An exit status of 3 is returned as 3, while a child ended by signal 9 gives 137.
    if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
    return -1;
}

int spawnAndWait(const char *program, const std::vector<std::string> &args) {
    std::vector<char *> argv = argumentVector(args);
    pid_t pid;
    if (posix_spawn(&pid, program, nullptr, nullptr, argv.data(), environ)) return -1;
    return waitFor(pid);
}

// A program path with a directory part but relative is taken in dir, as
// the child sees it after changing there.
std::string inDirectory(const std::string &path, const std::string &dir) {
    if (path.empty() || path[0] == '/' || dir.empty()) return path;
    // A bare name stays as it is so that posix_spawnp can look it up on PATH.
    if (path.find('/') == std::string::npos) return path;
    return dir + "/" + path;
}

void readAll(int fd, std::string &out) {
    char buffer[4096];
    for (;;) {
        ssize_t n = read(fd, buffer, sizeof buffer);
        if (n > 0)
            out.append(buffer, size_t(n));
        else if (n < 0 && errno == EINTR)
            continue;
        else
            break;
    }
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
    // execv does not search PATH, so path must lead to the file itself.
    execv(path, argv.data());
    return -1;
}

int startProcess(const std::string &program, const std::vector<std::string> &args) {
    std::vector<std::string> words = args.empty() ? std::vector<std::string>{program} : args;
    std::vector<char *> argv = argumentVector(words);
    pid_t pid = -1;
    int failed = posix_spawnp(&pid, program.c_str(), nullptr, nullptr, argv.data(), environ);
    if (failed) {
        // posix_spawnp returns its error code instead of setting errno, where callers look for it.
        errno = failed;
        return -1;
    }
    // A detached waiter reaps the child so that no zombie stays behind.
    std::thread([pid] { waitpid(pid, nullptr, 0); }).detach();
    return int(pid);
}

int runProgramAndWait(const std::string &path, const std::vector<std::string> &args,
                      const std::string &dir, std::string *output) {
    std::vector<std::string> words = args.empty() ? std::vector<std::string>{path} : args;
    std::vector<char *> argv = argumentVector(words);
    int pipeFds[2] = {-1, -1};
    // Close-on-exec keeps the pipe's own descriptors out of the child; the copies dup2 makes as 1
    // and 2 do not inherit the flag and stay open.
    if (output && pipe2(pipeFds, O_CLOEXEC) != 0) return -1;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (output) {
        posix_spawn_file_actions_adddup2(&actions, pipeFds[1], 1);
        posix_spawn_file_actions_adddup2(&actions, pipeFds[1], 2);
    }
    if (!dir.empty()) posix_spawn_file_actions_addchdir_np(&actions, dir.c_str());
    std::string program = inDirectory(path, dir);
    pid_t pid = 0;
    int failed = posix_spawnp(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (output) {
        // While the parent holds a write end, reading would never reach the end of the pipe.
        close(pipeFds[1]);
        // Reading comes before waiting, since a child blocked on a full pipe would never exit.
        if (!failed) readAll(pipeFds[0], *output);
        close(pipeFds[0]);
    }
    if (failed) return -1;
    return waitFor(pid);
}
