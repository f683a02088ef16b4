/*
 * Runs one program to its end with posix_spawnp, optionally collecting its output through a pipe.
 * The order is fixed: spawn, close the parent's write end, drain the pipe, then wait for the child
 * and turn its status into the result.
 */
#include "platform/core/process_runner.h"

#include <cerrno>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char **environ;

namespace {

// A program path with a directory part but relative is taken in dir, as
// the child sees it after changing there.
std::string resolved(const std::string &path, const std::string &dir) {
    if (path.empty() || path[0] == '/' || dir.empty()) return path;
    // Left without a directory so that posix_spawnp searches PATH for it.
    if (path.find('/') == std::string::npos) return path;
    return dir + "/" + path;
}

} // namespace

int runProgramAndWait(const std::string &path, const std::vector<std::string> &args,
                      const std::string &dir, std::string *output) {
    std::vector<char *> argv;
    std::string first = args.empty() ? path : args[0];
    argv.push_back(first.data());
    // args[0] is already in argv through first, so rest starts after it. argv points into first
    // and rest, which must not change before the spawn.
    std::vector<std::string> rest(args.begin() + (args.empty() ? 0 : 1), args.end());
    for (std::string &a : rest)
        argv.push_back(a.data());
    argv.push_back(nullptr);

    int pipeFds[2] = {-1, -1};
    if (output && pipe2(pipeFds, O_CLOEXEC) != 0) return -1;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (output) {
        posix_spawn_file_actions_adddup2(&actions, pipeFds[1], 1);
        // Standard output and error share one pipe, so their text arrives mixed in the order
        // written.
        posix_spawn_file_actions_adddup2(&actions, pipeFds[1], 2);
    }
    if (!dir.empty()) posix_spawn_file_actions_addchdir_np(&actions, dir.c_str());
    std::string program = resolved(path, dir);
    pid_t pid = 0;
    int failed = posix_spawnp(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (output) {
        // The read loop ends only when no write end is left open, the parent's included.
        close(pipeFds[1]);
        if (!failed) {
            char buffer[4096];
            for (;;) {
                ssize_t n = read(pipeFds[0], buffer, sizeof buffer);
                if (n > 0) {
                    output->append(buffer, size_t(n));
                } else if (n < 0 && errno == EINTR) {
                    continue;
                } else {
                    break;
                }
            }
        }
        close(pipeFds[0]);
    }
    if (failed) return -1;
    int status = 0;
    while (waitpid(pid, &status, 0) < 0)
        if (errno != EINTR) return -1;
    if (WIFEXITED(status)) return WEXITSTATUS(status);
    // Signal 15, for example, gives 143.
    if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
    return -1;
}
