// Reads arbitrary bytes as a MAT file a model callback loads, then works out
// every variable it left in the workspace.
#include "mdlport/framework/mat_reader.h"
#include "mdlport/framework/model_items.h"

#include <cstdio>
#include <string>
#include <unistd.h>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    static std::string path = "fuzz-" + std::to_string(getpid()) + ".mat";
    std::FILE *file = std::fopen(path.c_str(), "wb");
    if (!file) return 0;
    std::fwrite(data, 1, size, file);
    std::fclose(file);
    mdl::SystemItem scope;
    mdl::readMatWorkspace(path, scope);
    scope.checkAll(&scope);
    std::string name, value;
    for (int cursor = 0; scope.nextPair(cursor, name, value);) scope.findEntry(name)->expression.evaluate(&scope);
    std::remove(path.c_str());
    return 0;
}
