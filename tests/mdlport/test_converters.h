// Converters of the tests' own block types, registered the way converter
// units register theirs; they record the order of analysis.
#pragma once

#include "mdlport/framework/model_items.h"
#include "mdlport/framework/system_generation.h"
#include "mdlport/framework/tag_list.h"

#include <map>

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

// "TGoto", "TGotoTagVisibility", "TDataStoreMemory", "TDataStoreRead",
// "TDataStoreWrite" and "TFrom": each adds a tag entry when it registers (a
// Goto or write names its variable after itself, a scoped Goto by the
// list's counter) and records what its entry holds when it generates.
class TagConverter : public TestConverter {
  public:
    using TestConverter::TestConverter;
    void registerInContainer() override;
    void generate() override;
    mdl::TagEntry *entry = nullptr;
};

// Block name to "state variable" of its entry, from the last generation.
std::map<std::string, std::string> &tagResults();

// "TVector": a source of its parameter "Value", one "const" element per
// element read from the globals of the element-wise expansion; "TFails":
// counts itself, makes part of a compound and then cannot go on.
class ExpandingConverter : public mdl::LeafBlockConverter {
  public:
    void analyse(int itemIndex, int systemIndex) override;
    void generate() override;
    bool queryKind(int code) override;
    mdl::MExpression value;
    std::map<std::string, std::string> maskValues;
};
class FailingConverter : public mdl::LeafBlockConverter {
  public:
    void analyse(int, int) override { ++analysisCount; }
    void generate() override;
};

// "TEnablePort" and "TTriggerPort": control ports whose native block is a
// gain; their adapters are gains too, the enable-and-trigger one an "and".
class EnablePortTestConverter : public mdl::LeafBlockConverter, public mdl::EnableAdapterMaker {
  public:
    void analyse(int, int) override { ++analysisCount; }
    void generate() override;
    bool queryKind(int code) override { return code == mdl::KIND_SOURCE || BlockConverter::queryKind(code); }
    Node *makeEnableAdapter() override;
    Node *makeEnableTriggerAdapter(Node *outer) override;
};
class TriggerPortTestConverter : public mdl::LeafBlockConverter, public mdl::TriggerAdapterMaker {
  public:
    void analyse(int, int) override { ++analysisCount; }
    void generate() override;
    bool queryKind(int code) override { return code == mdl::KIND_SOURCE || BlockConverter::queryKind(code); }
    Node *makeTriggerAdapter() override;
};

void registerTestConverters();

} // namespace mdltest
