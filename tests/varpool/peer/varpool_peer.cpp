// A separate program using the pool through the library's exports, as the
// blocks and controls of other processes do. Commands:
//   churn ID N       add, set, count and delete N names of its own and
//                    shared ones
//   set NAME VALUE   add NAME and store VALUE
//   get NAME         print NAME's index and value
//   unattached       print the no-pool answers
//   init             print VarlinkInitialize's answer
//   die-locked       attach, take the pool's lock and die holding it
//   fork-exit        attach, let a forked child end normally, then print
//                    whether the pool is still there
#include <fcntl.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "varpool/pool.h"
#include "varpool/varpool.h"

namespace {

int churn(int id, int count) {
    for (int i = 0; i < count; ++i) {
        std::string own = "own" + std::to_string(id) + "_" + std::to_string(i);
        int slot = VarlinkAddVar(own.c_str(), 0.0);
        if (slot < 0 || !VarlinkSetVal(slot, id * 1000.0 + i)) return 3;
        std::string shared = "shared" + std::to_string(i % 50);
        int common = VarlinkAddVar(shared.c_str(), 0.0);
        if (common < 0 || VarlinkIncUseCount(common) < 2) return 4;
        if (i % 2 == 0 && !VarlinkDeleteVar(own.c_str())) return 5;
    }
    return 0;
}

} // namespace

int main(int argc, char **argv) {
    if (argc < 2) return 2;
    std::string command = argv[1];
    if (command == "unattached") {
        double v = 0;
        std::printf("%d %d %d\n", VarlinkGetVarEntry("x"), VarlinkAddVar("x"),
                    VarlinkGetVal(0, &v));
        return 0;
    }
    int attached = VarlinkInitialize();
    if (command == "init") {
        std::printf("%d\n", attached);
        return 0;
    }
    if (!attached) return 1;
    if (command == "churn" && argc == 4) return churn(std::atoi(argv[2]), std::atoi(argv[3]));
    if (command == "set" && argc == 4) {
        int slot = VarlinkAddVar(argv[2], 0.0);
        return slot >= 0 && VarlinkSetVal(slot, std::strtod(argv[3], nullptr)) ? 0 : 3;
    }
    if (command == "get" && argc == 3) {
        int slot = VarlinkGetVarEntry(argv[2]);
        double v = 0;
        VarlinkGetVal(slot, &v);
        std::printf("%d %g\n", slot, v);
        return 0;
    }
    if (command == "fork-exit") {
        pid_t child = fork();
        if (child == 0) std::exit(0);
        int status = 0;
        waitpid(child, &status, 0);
        int fd = shm_open(varpoolObjectName().c_str(), O_RDONLY, 0);
        std::printf("%d\n", fd >= 0 ? 1 : 0);
        return 0;
    }
    if (command == "die-locked") {
        tn::core::SharedMemory raw;
        if (raw.open(varpoolObjectName(), sizeof(VarpoolObject)) !=
            tn::core::SharedMemoryStatus::attached)
            return 3;
        auto *object = static_cast<VarpoolObject *>(raw.data());
        tn::core::lockSharedMutex(&object->lock.mutex);
        std::printf("locked\n");
        std::fflush(stdout);
        raise(SIGKILL);
    }
    return 2;
}
