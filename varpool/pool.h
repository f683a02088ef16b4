// One process's attachment to a shared variable pool: the operations of the
// library's exports over a named object.
#pragma once

#include <string>

#include "platform/core/shared_memory.h"
#include "varpool/pool_layout.h"

// The object's name for this user and session.
std::string varpoolObjectName();

// Shows a message of the pool (the host's message box, else standard error).
using VarpoolMessageFunction = void (*)(const char *text, const char *caption);
void setVarpoolMessageFunction(VarpoolMessageFunction show);

class VariablePool {
  public:
    VariablePool() = default;
    ~VariablePool() { detach(); }
    VariablePool(const VariablePool &) = delete;
    VariablePool &operator=(const VariablePool &) = delete;

    // Attaches to (or creates) the pool named; true when attached.
    bool attach(const std::string &name);
    // Leaves the pool; the last process to leave removes the object.
    void detach();
    bool attached() const { return object_ != nullptr; }

    int getVarEntry(const char *name);
    int addVar(const char *name);
    int getVal(int index, double *value);
    int setVal(int index, double value);
    int deleteEntry(int index);
    int deleteVar(const char *name) { return deleteEntry(getVarEntry(name)); }
    void resetGetVarList() { cursor_ = 0; }
    int getNextVarName(char **name);
    int incUseCount(int index);
    int decUseCount(int index);
    // Slots in use as the table says, clamped to the table.
    int slotsInUse() const;

  private:
    bool waitForStamp() const;
    bool lock();
    void unlock();
    bool inUse(int index) const { return index >= 0 && index < slotsInUse(); }
    int find(const char *name) const;
    void freeSlot(int index);

    tn::core::SharedMemory memory_;
    VarpoolObject *object_ = nullptr;
    int cursor_ = 0;
    // A child forked off inherits the mapping but was never counted.
    long attachedBy_ = 0;
};
