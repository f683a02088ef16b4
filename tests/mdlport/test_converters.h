// Converters of the tests' own block types, registered the way converter
// units register theirs; they record the order of analysis.
#pragma once

#include "mdlport/framework/model_items.h"

#include <string>
#include <vector>

namespace mdltest {

// Names of the blocks in the order their analyse ran.
std::vector<std::string> &analysisOrder();

// "TSource" (a source whose output size is its parameter "Size", "r,c"),
// "TPass" (output 1 is the element-wise size of its inputs), "TSink",
// "TDelay" (may run with unknown inputs), "TExternal" (answers code 15),
// "TMatrix" (needs all inputs), "TLazy" (never sets its outputs) and the mask type "Test Mask".
class TestConverter : public mdl::LeafBlockConverter {
  public:
    explicit TestConverter(std::string k) : kind(std::move(k)) {}
    void analyse(int itemIndex, int systemIndex) override;
    void generate() override;
    bool queryKind(int code) override;
    std::string kind;
};

void registerTestConverters();

} // namespace mdltest
