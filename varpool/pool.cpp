/*
 * Keeps named doubles in a shared-memory table that several processes use at once. A process
 * attaches first, either creating and stamping the object or waiting for its creator's stamp, and
 * is counted so that the last one to detach removes it. Names, use counts and the attachment count
 * change under a mutex inside the object, while values are read and set without it as single
 * atomic copies. Slots are found by a linear search, and a freed slot keeps its place, so the
 * indexes of other names never shift.
 */
#include "varpool/pool.h"

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>

namespace {

VarpoolMessageFunction messageFunction = nullptr;

void showMessage(const char *text, const char *caption) {
    if (messageFunction)
        messageFunction(text, caption);
    else
        std::fprintf(stderr, "%s: %s", caption, text);
}

// The layout holds plain integers, so the atomic access is laid over the field. It is needed
// because index checks read this mark without holding the mutex.
std::atomic_ref<int32_t> slotsWord(VarpoolObject *object) {
    return std::atomic_ref<int32_t>(object->table.header.slotsInUse);
}

// getVal and setVal skip the mutex, and the atomic access keeps a reader from seeing half of a new
// double.
std::atomic_ref<double> valueWord(VarpoolEntry &entry) {
    return std::atomic_ref<double>(entry.value);
}

} // namespace

std::string varpoolObjectName() {
    return tn::core::userSharedMemoryName("TarnisIPCDataShare", static_cast<unsigned>(getuid()),
                                          std::getenv("XDG_RUNTIME_DIR"));
}

void setVarpoolMessageFunction(VarpoolMessageFunction show) {
    messageFunction = show;
}

// Polls every 2 ms for up to 2 seconds while the stamp is still 0, meaning the creator has not
// finished. The acquire load pairs with the release store in attach: whoever sees the stamp also
// sees the initialised mutex and the first attachment count.
bool VariablePool::waitForStamp() const {
    std::atomic_ref<uint32_t> stamp(object_->table.header.sizeStamp);
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    uint32_t seen;
    while ((seen = stamp.load(std::memory_order_acquire)) == 0 &&
           std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    return seen == kVarpoolSizeStamp;
}

bool VariablePool::attach(const std::string &name) {
    // An existing attachment is kept whatever name is passed.
    if (object_) return true;
    // A pool removed by its last user while we opened it is left for a new one.
    for (int attempt = 0; attempt < 20; ++attempt) {
        tn::core::SharedMemoryStatus status = memory_.open(name, sizeof(VarpoolObject));
        switch (status) {
        case tn::core::SharedMemoryStatus::failed:
            std::perror("_tnxClientInit: error creating shared memory segment\n");
            return false;
        case tn::core::SharedMemoryStatus::unmapped:
            std::perror("_tnxClientInit: error attaching to shared memory\n");
            return false;
        case tn::core::SharedMemoryStatus::mismatch:
            showMessage("Shared mem buffer mismatch!\n", "varpool");
            return false;
        case tn::core::SharedMemoryStatus::created: {
            auto *object = static_cast<VarpoolObject *>(memory_.data());
            if (!tn::core::initSharedMutex(&object->lock.mutex)) {
                memory_.close();
                // The name is removed too, so that later processes do not find an object whose
                // mutex was never set up.
                tn::core::removeSharedMemory(name);
                std::perror("_tnxClientInit: error creating shared memory segment\n");
                return false;
            }
            // The creator counts itself without the lock, since others wait for the stamp stored
            // next. Storing the stamp earlier would let them lock an unfinished mutex or have
            // their count overwritten.
            object->lock.attachments = 1;
            std::atomic_ref<uint32_t>(object->table.header.sizeStamp)
                .store(kVarpoolSizeStamp, std::memory_order_release);
            object_ = object;
            cursor_ = 0;
            attachedBy_ = getpid();
            return true;
        }
        case tn::core::SharedMemoryStatus::attached:
            break;
        }
        // Set before the checks because waitForStamp and lock work through object_. Every way out
        // that does not attach must put it back to null.
        object_ = static_cast<VarpoolObject *>(memory_.data());
        if (!waitForStamp()) {
            object_ = nullptr;
            memory_.close();
            showMessage("Shared mem buffer mismatch!\n", "varpool");
            return false;
        }
        if (!lock()) {
            object_ = nullptr;
            memory_.close();
            return false;
        }
        // The flag is read and the count raised under one lock, the same one detach holds while
        // removing. An object on its way out can therefore gain no new user, and the loop opens
        // the name again.
        bool removed = object_->lock.removed != 0;
        if (!removed) ++object_->lock.attachments;
        unlock();
        if (!removed) {
            cursor_ = 0;
            attachedBy_ = getpid();
            return true;
        }
        object_ = nullptr;
        memory_.close();
    }
    std::perror("_tnxClientInit: error creating shared memory segment\n");
    return false;
}

void VariablePool::detach() {
    if (!object_) return;
    // A forked child has another process id, so it only drops its mapping and leaves the parent's
    // count alone.
    if (attachedBy_ == getpid() && lock()) {
        if (--object_->lock.attachments <= 0) {
            // Processes that opened the object before its name went away learn from this flag that
            // they must retry.
            object_->lock.removed = 1;
            tn::core::removeSharedMemory(memory_.name());
        }
        unlock();
    }
    object_ = nullptr;
    memory_.close();
}

bool VariablePool::lock() {
    return tn::core::lockSharedMutex(&object_->lock.mutex);
}

void VariablePool::unlock() {
    tn::core::unlockSharedMutex(&object_->lock.mutex);
}

int VariablePool::slotsInUse() const {
    // The table is shared with other programs: never index past it.
    return std::clamp<int32_t>(slotsWord(object_).load(std::memory_order_relaxed), 0,
                               kVarpoolSlots);
}

// Callers hold the lock. Only the first 31 characters count, as in addVar, so a 40-character name
// finds the slot that was stored from it.
int VariablePool::find(const char *name) const {
    if (!name || !*name) return -1;
    int n = slotsInUse();
    for (int i = 0; i < n; ++i) {
        const char *slot = object_->table.entries[i].name;
        if (slot[0] && std::strncmp(slot, name, kVarpoolNameChars) == 0) return i;
    }
    return -1;
}

// Clears the name only. Value and use count stay until addVar reuses the slot.
void VariablePool::freeSlot(int index) {
    object_->table.entries[index].name[0] = 0;
}

int VariablePool::getVarEntry(const char *name) {
    if (!object_ || !lock()) return -1;
    int index = find(name);
    unlock();
    return index;
}

// A name already present returns its index with the use count unchanged. Otherwise the first free
// slot is taken: with three slots used and slot 1 empty, the index is 1 and the mark stays 3; with
// none empty, the index is 3 and the mark becomes 4.
int VariablePool::addVar(const char *name) {
    if (!name || !*name || !object_ || !lock()) return -1;
    int index = find(name);
    if (index < 0) {
        int n = slotsInUse();
        for (int i = 0; i < n && index < 0; ++i)
            if (!object_->table.entries[i].name[0]) index = i;
        if (index < 0 && n < kVarpoolSlots) {
            index = n;
            slotsWord(object_).store(n + 1, std::memory_order_relaxed);
        }
        if (index >= 0) {
            // A reused slot starts afresh, not with the deleted name's value and count.
            VarpoolEntry &entry = object_->table.entries[index];
            // The zero-filled buffer overwrites all 32 bytes, so nothing of a longer old name
            // remains and the last byte is zero.
            char stored[kVarpoolNameBytes] = {};
            std::memcpy(stored, name, strnlen(name, kVarpoolNameChars));
            valueWord(entry).store(0.0, std::memory_order_relaxed);
            entry.useCount = 1;
            std::memcpy(entry.name, stored, sizeof stored);
        } else {
            index = -2;
        }
    }
    unlock();
    return index;
}

int VariablePool::getVal(int index, double *value) {
    // In use means below the high-water mark, so a freed slot there still returns its last value.
    if (!object_ || !value || !inUse(index)) return 0;
    *value = valueWord(object_->table.entries[index]).load(std::memory_order_relaxed);
    return 1;
}

int VariablePool::setVal(int index, double value) {
    if (!object_ || !inUse(index)) return 0;
    valueWord(object_->table.entries[index]).store(value, std::memory_order_relaxed);
    return 1;
}

// Frees the slot whatever its use count. deleteVar passes -1 for an unknown name, which the range
// check turns into 0.
int VariablePool::deleteEntry(int index) {
    if (!object_ || !inUse(index) || !lock()) return 0;
    freeSlot(index);
    unlock();
    return 1;
}

int VariablePool::getNextVarName(char **name) {
    if (!object_ || !name || !lock()) return 0;
    int n = slotsInUse();
    // The cursor belongs to this attachment and not to the table, so it is fitted to the current
    // mark before use.
    cursor_ = std::clamp(cursor_, 0, n);
    int found = 0;
    for (; cursor_ < n; ++cursor_) {
        VarpoolEntry &entry = object_->table.entries[cursor_];
        if (!entry.name[0]) continue;
        // Handed out as a C string: it must end inside its bytes.
        entry.name[kVarpoolNameBytes - 1] = 0;
        *name = entry.name;
        // The break skips the loop's own increment, so the cursor steps past the returned slot
        // here. The caller gets a pointer into the pool, not a copy, and its text changes if the
        // slot is freed or reused.
        ++cursor_;
        found = 1;
        break;
    }
    unlock();
    return found;
}

int VariablePool::incUseCount(int index) {
    if (!object_ || !inUse(index) || !lock()) return 0;
    int count = ++object_->table.entries[index].useCount;
    unlock();
    return count;
}

int VariablePool::decUseCount(int index) {
    if (!object_ || !inUse(index) || !lock()) return 0;
    // The count is taken before the slot is freed and returned afterwards. Going from 2 to 1 keeps
    // the name, going from 1 to 0 frees it.
    int count = --object_->table.entries[index].useCount;
    if (count <= 0) freeSlot(index);
    unlock();
    return count;
}
