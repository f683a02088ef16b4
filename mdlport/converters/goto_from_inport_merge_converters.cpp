// Blocks that route a signal without computing it: Goto and From carry it
// in a native variable named by the tag's visibility (the tag list binds
// them across systems), GotoTagVisibility only scopes a tag, Inport is a
// subsystem's compound input (at the top level an empty compound), and
// Merge, which has no native counterpart, passes its last input.
#include "mdlport/converters/converter_texts.h"
#include "mdlport/framework/tag_list.h"

#include <algorithm>
#include <cstdlib>

namespace mdl {

namespace {

// A count read from the file, kept to [low, high] (NaN as low).
int boundedCount(double v, int low, int high) {
    return v >= high ? high : v >= low ? int(v) : low;
}

bool inSystem() {
    ModelItem *system = SystemContainer::instance().currentSystem();
    return system && system->queryKind(KIND_SYSTEM);
}

// Adds the entry to the tag list; the list owns it unless memory ran out,
// when it is dropped.
TagEntry *listed(TagEntry *entry) {
    TagList &list = TagList::instance();
    int before = list.count();
    list.add(entry);
    if (list.count() == before) {
        delete entry;
        return nullptr;
    }
    return entry;
}

class FromConverter : public LeafBlockConverter {
  public:
    void registerInContainer() override {
        // Outside a system the block still belongs to the container (which
        // deletes it) but takes part in no tag binding.
        if (inSystem()) entry = listed(new TagEntry(TAG_FROM, getParameter("GotoTag"), depth, this));
        LeafBlockConverter::registerInContainer();
    }
    void analyse(int, int) override {
        ++analysisCount;
        sourceKnown = false;
        // Until its Goto is analysed the size is unknown, not missing, so
        // the blocks it feeds are analysed too.
        if (dimensions[P_OUT].size() > 0 && !dimensions[P_OUT].elementAt(0).isSet())
            setOutputDimensions(*this, unknownDimensions);
    }
    bool queryKind(int code) override {
        // Not yet analysed counts as known: the analysis takes the external
        // sources it finds when it starts on the block's system.
        if (code == KIND_EXTERNAL_SOURCE) return sourceKnown || analysisCount == 0;
        return BlockConverter::queryKind(code);
    }
    void generate() override {
        FilterStatusAccess().countConverted();
        std::string variable = entry ? entry->variable : std::string();
        nativeBlock = makeNodeWithParams("variable", x, y, 1, variable.c_str(), "From", nullptr);
        applyOrientation();
    }

    TagEntry *entry = nullptr;
    bool sourceKnown = false;
};

class GotoConverter : public LeafBlockConverter {
  public:
    // One output to record the input's size on, though a Goto has none.
    GotoConverter() { ports[P_OUT] = 1; }

    void registerInContainer() override {
        if (inSystem()) {
            std::string tag = getParameter("GotoTag"), visibility = getParameter("TagVisibility");
            int state = visibility == "global" ? TAG_GLOBAL : visibility == "local" ? TAG_LOCAL : TAG_SCOPED;
            variable = state == TAG_GLOBAL  ? "_G_" + tag
                       : state == TAG_LOCAL ? ":_L_" + tag
                                            : textf("_S_%s_%d", tag.c_str(), TagList::instance().nextScopedNumber());
            entry = listed(new TagEntry(TAG_GOTO, tag, depth, this, state, variable));
        }
        LeafBlockConverter::registerInContainer();
    }
    void analyse(int, int) override {
        ++analysisCount;
        DimensionPair d = dimensions[P_IN].size() > 0 ? dimensions[P_IN].elementAt(0) : unknownDimensions;
        setOutputDimensions(*this, d);
        if (variable.empty()) return;
        TagList &list = TagList::instance();
        for (int i = 0; i < list.count(); ++i) {
            TagEntry *e = list.entry(i);
            if (e->kind != TAG_FROM || e->variable != variable) continue;
            auto *from = dynamic_cast<FromConverter *>(e->owner);
            if (!from || from->dimensions[P_OUT].size() < 1) continue;
            setOutputDimensions(*from, d);
            from->sourceKnown = true;
        }
    }
    void generate() override {
        FilterStatusAccess().countConverted();
        nativeBlock = makeNodeWithParams("variable", x, y, 1, variable.c_str(), "Goto", nullptr);
        applyOrientation();
    }

    TagEntry *entry = nullptr;
    std::string variable;
};

class GotoTagVisibilityConverter : public LeafBlockConverter {
  public:
    void registerInContainer() override {
        if (inSystem()) entry = listed(new TagEntry(TAG_VISIBILITY, getParameter("GotoTag"), depth, this));
        LeafBlockConverter::registerInContainer();
    }
    void analyse(int, int) override { ++analysisCount; }
    void generate() override { FilterStatusAccess().countConverted(); }

    TagEntry *entry = nullptr;
};

// A size read from the file; one no signal can have (a damaged or hostile
// file) is unknown.
DimensionPair sizeOf(double rows, double columns) {
    if (!(rows >= 0 && columns >= 0 && rows * std::max(columns, 1.0) <= double(kMaxElements)))
        return unknownDimensions;
    return DimensionPair(int(rows), int(columns));
}

int portNumber(const BlockConverter &block) {
    std::string port = block.getParameter("Port");
    return port.empty() ? 1 : boundedCount(std::strtod(port.c_str(), nullptr), 0, kMaxPortCount + 1);
}

class InportConverter : public LeafBlockConverter {
  public:
    void registerInContainer() override {
        int port = portNumber(*this);
        auto *system = dynamic_cast<BlockConverter *>(SystemContainer::instance().currentSystem());
        if (system && port > system->ports[P_IN] && port <= kMaxPortCount) system->ports[P_IN] = port;
        LeafBlockConverter::registerInContainer();
    }
    bool queryKind(int code) override {
        if (code == KIND_SOURCE || code == KIND_INNER_INPORT) return true;
        return BlockConverter::queryKind(code);
    }
    void analyse(int, int system) override {
        ++analysisCount;
        systemIndex = system;
        if (dimensions[P_OUT].size() < 1) return;
        if (!portDimensions.hasTree() && !parsed) {
            MExprParser parser;
            parseParameter("PortDimensions", "-1", parser, portDimensions);
            parsed = true;
        }
        const double *v = portDimensions.evaluate(this);
        DimensionPair d = unknownDimensions;
        int values = v ? portDimensions.valueCount() : 0;
        if (values >= 2) {
            d = sizeOf(portDimensions.values[0], portDimensions.values[1]);
        } else if (values == 1 && portDimensions.values[0] != -1) {
            d = sizeOf(1, portDimensions.values[0]);
        } else if (values == 1) {
            d = system == 0 ? scalarDimensions : subsystemInput(system);
        }
        if (d == DimensionPair(1, 1)) d = scalarDimensions;
        setOutputDimensions(*this, d);
    }
    void generate() override {
        FilterStatusAccess().countConverted();
        // Inside a subsystem the line generation wires the compound's input.
        if (systemIndex != 0) return;
        const char *error = "Inport";
        std::string title = name.empty() ? std::string("In") : "In:" + unescapedName();
        Node *compound = makeCompoundNode(error, title.c_str(), x, y, 0, 1);
        ConversionLog().writeFormat(" - Inport at (%d, %d): empty compound block was created\r\n", x, y);
        makeLabelNode(100, 50, "This compound block was generated to implement a system-level inport.", error,
                      compound);
        makeLabelNode(100, 80,
                      "You can implement this block via one of the following blocks: the import, the map, "
                      "the variable",
                      error, compound);
        placeCompoundNode(compound, x, y, 0, 1);
        nativeBlock = compound;
        applyOrientation();
    }

  private:
    DimensionPair subsystemInput(int system) const {
        SystemContainer &container = SystemContainer::instance();
        if (system < 0 || system >= container.count()) return unknownDimensions;
        auto *owner = dynamic_cast<BlockConverter *>(container.item(system));
        int n = portNumber(*this);
        if (!owner || n < 1 || n > owner->dimensions[P_IN].size()) return unknownDimensions;
        return owner->dimensions[P_IN].elementAt(n - 1);
    }

    int systemIndex = -1;
    bool parsed = false;
    MExpression portDimensions;
};

class MergeConverter : public LeafBlockConverter {
  public:
    void analyse(int, int) override {
        ++analysisCount;
        if (dimensions[P_OUT].size() < 1) return;
        DimensionPair d = unknownDimensions;
        for (int i = 0; i < dimensions[P_IN].size(); ++i)
            d = DimensionPair::combine(dimensions[P_IN].elementAt(i), d);
        setOutputDimensions(*this, d);
    }
    void generate() override {
        FilterStatusAccess().countPlaceholder();
        MExpression inputs;
        MExprParser parser;
        parseParameter("Inputs", "2", parser, inputs);
        const double *v = inputs.evaluate(this);
        int n = v ? boundedCount(*v, 0, kMaxPortCount + 1) : 2;
        if (n < 1 || n > kMaxPortCount) n = ports[P_IN] > 0 ? ports[P_IN] : 1;
        const char *error = "Merge";
        Node *compound = makeCompoundNode(error, "Merge", x, y, n, 1);
        ConversionLog().writeFormat(" - merge at (%d, %d) can not be implemented properly\r\n", x, y);
        nodeConnect(compound, n, 1, compound, 1, 0);
        placeCompoundNode(compound, x, y, n, 1);
        nativeBlock = compound;
        applyOrientation();
    }
};

const ConverterRegistration fromRegistration({"From"}, makeConverter<FromConverter>);
const ConverterRegistration gotoRegistration({"Goto"}, makeConverter<GotoConverter>);
const ConverterRegistration gotoTagVisibilityRegistration({"GotoTagVisibility"},
                                                          makeConverter<GotoTagVisibilityConverter>);
const ConverterRegistration inportRegistration({"Inport"}, makeConverter<InportConverter>);
const ConverterRegistration mergeRegistration({"Merge"}, makeConverter<MergeConverter>);

} // namespace

} // namespace mdl
