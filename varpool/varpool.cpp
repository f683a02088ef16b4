// The library's exports: one attachment per process, left when the library
// is unloaded or the process ends normally.
#include "varpool/varpool.h"

#include "varpool/pool.h"

namespace {

// Built on the first call of any export, but not attached until VarlinkInitialize succeeds. Until
// then the other calls find no object and return their failure values.
VariablePool &processPool() {
    static VariablePool pool;
    return pool;
}

} // namespace

extern "C" {

int VarlinkInitialize(void) {
    return processPool().attach(varpoolObjectName()) ? 1 : 0;
}
int VarlinkGetVarEntry(const char *name) {
    return processPool().getVarEntry(name);
}
// The variable arguments are never read, so a new name starts at 0.0 whatever else is passed.
int VarlinkAddVar(const char *name, ...) {
    return processPool().addVar(name);
}
int VarlinkGetVal(int index, double *value) {
    return processPool().getVal(index, value);
}
int VarlinkSetVal(int index, double value) {
    return processPool().setVal(index, value);
}
int VarlinkDeleteEntry(int index) {
    return processPool().deleteEntry(index);
}
int VarlinkDeleteVar(const char *name) {
    return processPool().deleteVar(name);
}
void VarlinkResetGetVarList(void) {
    processPool().resetGetVarList();
}
// The whole process shares one cursor, so two enumerations running at once would each miss the
// names handed to the other.
int VarlinkGetNextVarName(char **name) {
    return processPool().getNextVarName(name);
}
int VarlinkIncUseCount(int index) {
    return processPool().incUseCount(index);
}
int VarlinkDecUseCount(int index) {
    return processPool().decUseCount(index);
}
void VarlinkSetMessageFunction(void (*show)(const char *text, const char *caption)) {
    setVarpoolMessageFunction(show);
}
}
