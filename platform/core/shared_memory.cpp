/*
 * Lets processes of one user share a named memory object and guard it with a mutex placed inside.
 * Opening settles who creates the object: the creator sizes it, and the others wait for that size,
 * check it and map the same bytes. The mutex helpers work on memory that is already mapped, and
 * the name helper derives the same name from the same inputs, so that the processes meet at one
 * object.
 */
#include "platform/core/shared_memory.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <thread>

namespace tn::core {

namespace {

// Size of an open object once its creator has sized it; 0 while waiting ran
// out, -1 on error (EACCES: the object is not the user's alone, so another
// user could read or change it).
long long waitForSize(int fd, int waitMs) {
    auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(waitMs);
    for (;;) {
        struct stat st {};
        if (fstat(fd, &st) != 0) return -1;
        if (st.st_uid != geteuid() || (st.st_mode & 077) != 0) {
            errno = EACCES;
            return -1;
        }
        // A new object is empty, so size 0 means its creator has not reached ftruncate yet. The
        // size is looked at before the deadline, so even a waitMs of 0 gets one check.
        if (st.st_size != 0) return st.st_size;
        if (std::chrono::steady_clock::now() >= until) return 0;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
}

} // namespace

SharedMemory::~SharedMemory() {
    close();
}

void SharedMemory::close() {
    if (data_) munmap(data_, size_);
    data_ = nullptr;
    size_ = 0;
}

SharedMemoryStatus SharedMemory::open(const std::string &name, size_t size, int waitMs) {
    close();
    name_ = name;
    // The name may go between a failed exclusive create and the open (its
    // last user removing it): then it is created again.
    for (int attempt = 0; attempt < 20; ++attempt) {
        // O_EXCL lets just one process create the name; the others get EEXIST and take the
        // attaching path.
        int fd = shm_open(name.c_str(), O_RDWR | O_CREAT | O_EXCL, 0600);
        bool created = fd >= 0;
        if (!created) {
            if (errno != EEXIST) return SharedMemoryStatus::failed;
            fd = shm_open(name.c_str(), O_RDWR, 0600);
            if (fd < 0) {
                if (errno == ENOENT) continue;
                return SharedMemoryStatus::failed;
            }
        }
        if (created) {
            if (ftruncate(fd, static_cast<off_t>(size)) != 0) {
                // The cleanup calls may change errno, so the code of the real failure is kept for
                // the caller.
                int saved = errno;
                ::close(fd);
                shm_unlink(name.c_str());
                errno = saved;
                return SharedMemoryStatus::failed;
            }
        } else {
            long long have = waitForSize(fd, waitMs);
            if (have < 0) {
                int saved = errno;
                ::close(fd);
                errno = saved;
                return SharedMemoryStatus::failed;
            }
            // For a nonzero size, a wait that ran out also ends here, as have is then 0.
            if (static_cast<unsigned long long>(have) != size) {
                ::close(fd);
                return SharedMemoryStatus::mismatch;
            }
        }
        void *at = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
        int saved = errno;
        ::close(fd);
        if (at == MAP_FAILED) {
            if (created) shm_unlink(name.c_str());
            errno = saved;
            return SharedMemoryStatus::unmapped;
        }
        data_ = at;
        size_ = size;
        return created ? SharedMemoryStatus::created : SharedMemoryStatus::attached;
    }
    errno = EAGAIN;
    return SharedMemoryStatus::failed;
}

void removeSharedMemory(const std::string &name) {
    shm_unlink(name.c_str());
}

bool initSharedMutex(pthread_mutex_t *mutex) {
    pthread_mutexattr_t attr;
    if (pthread_mutexattr_init(&attr) != 0) return false;
    // Process-shared lets other processes lock it through their own mappings; robust makes a lock
    // whose owner died report that instead of blocking forever.
    bool ok = pthread_mutexattr_setpshared(&attr, PTHREAD_PROCESS_SHARED) == 0 &&
              pthread_mutexattr_setrobust(&attr, PTHREAD_MUTEX_ROBUST) == 0 &&
              pthread_mutex_init(mutex, &attr) == 0;
    pthread_mutexattr_destroy(&attr);
    return ok;
}

bool lockSharedMutex(pthread_mutex_t *mutex) {
    int rc = pthread_mutex_lock(mutex);
    // EOWNERDEAD means the caller now holds the lock but its last owner died with it. Unless the
    // mutex is marked consistent before unlocking, it becomes unusable for good. The data it
    // guards may be half changed.
    if (rc == EOWNERDEAD) rc = pthread_mutex_consistent(mutex);
    return rc == 0;
}

void unlockSharedMutex(pthread_mutex_t *mutex) {
    pthread_mutex_unlock(mutex);
}

std::string userSharedMemoryName(const std::string &base, unsigned uid, const char *runtimeDir) {
    std::string name = "/" + base + "." + std::to_string(uid);
    std::string standard = "/run/user/" + std::to_string(uid);
    // With base "x" and uid 1000, an unset directory or "/run/user/1000" gives "/x.1000". Another
    // directory adds a dot and 16 hex digits, which keeps sessions with different runtime
    // directories apart.
    if (!runtimeDir || !*runtimeDir || standard == runtimeDir) return name;
    uint64_t hash = 14695981039346656037ull; // FNV-1a
    for (const char *p = runtimeDir; *p; ++p) {
        hash ^= static_cast<unsigned char>(*p);
        // The product wraps modulo 2^64, as this hash expects.
        hash *= 1099511628211ull;
    }
    char text[17];
    std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(hash));
    return name + "." + text;
}

} // namespace tn::core
