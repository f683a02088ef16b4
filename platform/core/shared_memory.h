// Named memory shared between processes: a POSIX shared-memory object of
// the user's (mode 0600) mapped whole, and the process-shared robust mutex
// that guards what lives in it.
#pragma once

#include <pthread.h>

#include <cstddef>
#include <string>

namespace tn::core {

enum class SharedMemoryStatus {
    created,  // a new object, zero-filled; the caller initialises it
    attached, // an existing object of the size asked for
    mismatch, // an object of another size under the name
    failed,   // the object could not be created or opened (errno says why)
    unmapped, // it could not be mapped (errno says why)
};

// One mapping of a named object. Unmapped when it goes; the object itself
// stays until removeSharedMemory.
class SharedMemory {
  public:
    SharedMemory() = default;
    ~SharedMemory();
    SharedMemory(const SharedMemory &) = delete;
    SharedMemory &operator=(const SharedMemory &) = delete;

    // Creates the object (exclusively, mode 0600, size bytes) or opens the
    // one there, which must be the user's and closed to others; an object
    // still being sized by its creator is waited for up to waitMs. On
    // failure nothing stays mapped.
    SharedMemoryStatus open(const std::string &name, size_t size, int waitMs = 2000);
    // Unmaps (the object stays).
    void close();
    void *data() const { return data_; }
    size_t size() const { return size_; }
    const std::string &name() const { return name_; }

  private:
    void *data_ = nullptr;
    size_t size_ = 0;
    std::string name_;
};

// Removes the name; mappings stay valid until they go.
void removeSharedMemory(const std::string &name);

// A mutex usable by every process mapping it, which a process dying while
// holding it does not block: the next locker takes it over.
bool initSharedMutex(pthread_mutex_t *mutex);
// Locks; the state a dead holder left is taken as it is. False only when
// the mutex is unusable.
bool lockSharedMutex(pthread_mutex_t *mutex);
void unlockSharedMutex(pthread_mutex_t *mutex);

// A name for a per-user shared object: "/<base>.<uid>", with a hash of the
// runtime folder appended when that is not the user's standard one, so
// that sessions with a folder of their own (tests, containers) do not meet.
std::string userSharedMemoryName(const std::string &base, unsigned uid, const char *runtimeDir);

} // namespace tn::core
