// Reads arbitrary text as a mask or callback M-script: only assignments are
// kept, and every value they leave is worked out without end or crash.
#include "mdlport/framework/model_items.h"
#include "mdlport/framework/mscript_reader.h"

#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    std::string text(reinterpret_cast<const char *>(data), size);
    mdl::SystemItem scope;
    mdl::MScriptReader().read(text, {{"@1", "[1 2]"}, {"@2", "@1"}}, scope);
    scope.checkAll(&scope);
    std::string name, value;
    for (int cursor = 0; scope.nextPair(cursor, name, value);) scope.findEntry(name)->expression.evaluate(&scope);
    return 0;
}
