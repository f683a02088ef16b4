// Simulink data stores as native global variables: each DataStoreWrite
// samples its input into a variable named after the store, each
// DataStoreRead reads it, and DataStoreMemory becomes a note naming the
// variable and its initial value. The tag list binds the three by store
// name and nesting before the analysis.
#include "mdlport/converters/converter_texts.h"
#include "mdlport/framework/tag_list.h"

namespace mdl {

namespace {

// A block registered with no current system, or in a container that is not a KIND_SYSTEM, keeps a
// null entry, and the later steps have to cope with that.
bool inSystem() {
    ModelItem *system = SystemContainer::instance().currentSystem();
    return system && system->queryKind(KIND_SYSTEM);
}

// The list owns the entry unless memory ran out, when it is dropped.
TagEntry *listed(TagEntry *entry) {
    TagList &list = TagList::instance();
    // The count is the sign of a refused entry: an add that failed leaves it unchanged.
    int before = list.count();
    list.add(entry);
    if (list.count() == before) {
        delete entry;
        return nullptr;
    }
    return entry;
}

class DataStoreReadConverter : public LeafBlockConverter {
  public:
    void registerInContainer() override {
        if (inSystem()) entry = listed(new TagEntry(TAG_READ, getParameter("DataStoreName"), depth, this));
        LeafBlockConverter::registerInContainer();
    }
    void analyse(int, int) override {
        ++analysisCount;
        // Cleared on each pass and set again by DataStoreMemoryConverter::analyse, so the flag
        // stands for a memory that reached this read after its own latest analysis.
        storeKnown = false;
        // Without a memory reaching it the read stays scalar; its memory
        // sets the size when analysed.
        if (dimensions[P_OUT].size() > 0 && !dimensions[P_OUT].elementAt(0).isSet())
            setOutputDimensions(*this, scalarDimensions);
    }
    bool queryKind(int code) override {
        // Not yet analysed counts as known: the analysis takes the external
        // sources it finds when it starts on the block's system.
        if (code == KIND_EXTERNAL_SOURCE) return storeKnown || analysisCount == 0;
        return BlockConverter::queryKind(code);
    }
    void generate() override {
        FilterStatusAccess().countConverted();
        // The name is fetched this late because the tag list fills it in after registration. A
        // read without an entry gets an empty name instead of a null access.
        std::string variable = entry ? entry->variable : std::string();
        nativeBlock = makeNodeWithParams("variable", x, y, 1, variable.c_str(), "Data Store Read", nullptr);
        applyOrientation();
    }

    TagEntry *entry = nullptr;
    bool storeKnown = false;
};

class DataStoreMemoryConverter : public SourceConverter {
  public:
    void registerInContainer() override {
        if (inSystem()) entry = listed(new TagEntry(TAG_MEMORY, getParameter("DataStoreName"), depth, this));
        LeafBlockConverter::registerInContainer();
    }
    // Pushes the size of the initial value to the reads bound to this memory, replacing the scalar
    // size they took for themselves.
    void analyse(int, int) override {
        ++analysisCount;
        MExprParser parser;
        parseParameter("InitialValue", "0", parser, initialValue);
        // Unbound entries share the empty name, so going on with one would size reads that have no
        // tie to this memory.
        if (!entry || entry->variable.empty()) return;
        TagList &list = TagList::instance();
        for (int i = 0; i < list.count(); ++i) {
            TagEntry *e = list.entry(i);
            // Matching goes by variable, not by store name, because two stores of the same name at
            // different nesting can have different variables.
            if (e->kind != TAG_READ || e->variable != entry->variable) continue;
            auto *read = dynamic_cast<DataStoreReadConverter *>(e->owner);
            if (!read || read->dimensions[P_OUT].size() < 1) continue;
            setOutputDimensions(*read, initialValue.analysedDimensions);
            read->storeKnown = true;
        }
    }
    // Leaves no storage node behind: the write's sample-and-hold carries the initial value, and
    // this block becomes a compound without ports around one label, such as "Initial value for
    // _M_speed_3 :0".
    void generate() override {
        FilterStatusAccess().countConverted();
        const char *error = "Data Store Memory";
        std::string value = resolveVariables(settingText(*this, "InitialValue", "0"), false);
        std::string variable = entry ? entry->variable : std::string();
        Node *compound = makeCompoundNode(error, "Mem", x, y, 0, 0);
        makeLabelNode(100, 100, textf("Initial value for %s :%s", variable.c_str(), value.c_str()).c_str(), error,
                      compound);
        placeCompoundNode(compound, x, y, 0, 0);
        nativeBlock = compound;
        applyOrientation();
    }

    TagEntry *entry = nullptr;
    MExpression initialValue;
};

class DataStoreWriteConverter : public SinkConverter {
  public:
    void registerInContainer() override {
        if (inSystem()) {
            std::string store = getParameter("DataStoreName");
            // Store "speed" with scoped number 3 becomes "_M_speed_3". The number keeps writes to
            // equally named stores in different scopes on separate variables.
            variable = textf("_M_%s_%d", store.c_str(), TagList::instance().nextScopedNumber());
            entry = listed(new TagEntry(TAG_WRITE, store, depth, this, TAG_SCOPED, variable));
        }
        LeafBlockConverter::registerInContainer();
    }
    void analyse(int, int) override { ++analysisCount; }

    // Builds one sample-and-hold compound per element. A scalar write stores from inside it; a
    // vector write adds an outer compound that splits the input, joins the held values and stores
    // them as one vector.
    void generate() override {
        FilterStatusAccess().countConverted();
        const char *error = "Data Store Write";
        // The memory the tag list bound to this write gives the size.
        BlockConverter *memory = nullptr;
        TagList &list = TagList::instance();
        // The first memory with this variable ends the search. An empty name skips it, as it would
        // match memories that were bound to nothing.
        for (int i = 0; i < list.count() && !memory && !variable.empty(); ++i) {
            TagEntry *e = list.entry(i);
            if (e->kind == TAG_MEMORY && e->variable == variable) memory = e->owner;
        }
        std::string initialText = "0";
        MExpression initial;
        DimensionPair l = scalarDimensions;
        if (memory) {
            initialText = settingText(*memory, "InitialValue", "0");
            MExprParser parser;
            parser.parse(initialText, initial);
            // Checked against the memory block, because the initial value is that block's setting
            // and not this one's. A size that is not taken element by element falls back to
            // scalar.
            l = knownOrScalar(initial.checkDimensions(memory));
            if (!elementWise(l)) l = scalarDimensions;
        } else {
            logBlockWarningFormat(*this, "Data Store Write",
                                  "writes %s; no Data Store Memory of the store is visible, the value is scalar",
                                  variable.c_str());
        }
        initial.analysedDimensions = l;
        bool vector = l.isNonScalar();
        int n = l.elementCount();
        std::vector<Node *> elements;
        for (int k = 1; k <= n; ++k) {
            // Vector elements sit in a staggered column, (200, 50), (195, 100), (190, 150) and so
            // on, while a scalar's compound is the final node and takes the block's own position.
            int ex = vector ? 200 - 5 * (k - 1) : x, ey = vector ? 50 + 50 * (k - 1) : y;
            std::string start = vector ? parameterVariableName(l, l, initialText, 0, k)
                                       : stripVectorBrackets(initialText);
            Node *c = makeCompoundNode(error, "Data\nWrite", ex, ey, 1, 1);
            Node *step = makeNodeWithParams("step", 100, 100, 0, "$timeStep;1", error, c);
            Node *hold = makeNodeWithParams("sampleHold", 250, 200, 2, start.c_str(), error, c);
            setConnectorChar(hold, 1, 'b');
            setConnectorChar(hold, 2, 'x');
            nodeConnect(step, 1, 0, hold, 1, 1);
            // In nodeConnect the last number of each end picks the side, 1 for inputs and 0 for
            // outputs. Seen from inside, the compound's input is therefore a source.
            nodeConnect(c, 1, 1, hold, 2, 1);
            if (!vector) {
                Node *store = makeNodeWithParams("variable", 480, 230, 1, variable.c_str(), error, c);
                nodeConnect(hold, 1, 0, store, 1, 1);
            } else {
                nodeConnect(hold, 1, 0, c, 1, 0);
            }
            placeCompoundNode(c, ex, ey, 1, 1);
            elements.push_back(c);
        }
        if (vector) {
            Node *outer = makeCompoundNode(error, "Data\nWrite", x, y, 1, 0);
            // Number 0 has to match the one given to parameterVariableName above, which names the
            // globals the elements start from.
            makeParameterSource(outer, initialText.c_str(), l, error, 0, "Initial value");
            Node *split = makePlainNode("vecToScalar", 50, 200, 1, error, outer, n);
            nodeConnect(outer, 1, 1, split, 1, 1);
            Node *join = makeNodeWithParams("scalarToVec", 400, 200, n, shapeText(l).c_str(), error, outer);
            for (int k = 1; k <= n; ++k) {
                Node *element = elements[size_t(k - 1)];
                // The elements were made before the outer compound existed, so each is moved into
                // it before being wired to its neighbours.
                setParent(element, outer);
                addToCompoundGroup(element);
                nodeConnect(split, k, 0, element, 1, 1);
                nodeConnect(element, 1, 0, join, k, 1);
            }
            Node *store = makeNodeWithParams("variable", 480, 230, 1, variable.c_str(), error, outer);
            nodeConnect(join, 1, 0, store, 1, 1);
            placeCompoundNode(outer, x, y, 1, 0);
            nativeBlock = outer;
        } else {
            nativeBlock = elements.front();
        }
        applyOrientation();
    }

    TagEntry *entry = nullptr;
    std::string variable;
};

// These objects register the factories while they are constructed at start-up; the string is the
// block type each converter answers to.
const ConverterRegistration memoryRegistration({"DataStoreMemory"}, makeConverter<DataStoreMemoryConverter>);
const ConverterRegistration readRegistration({"DataStoreRead"}, makeConverter<DataStoreReadConverter>);
const ConverterRegistration writeRegistration({"DataStoreWrite"}, makeConverter<DataStoreWriteConverter>);

} // namespace

} // namespace mdl
