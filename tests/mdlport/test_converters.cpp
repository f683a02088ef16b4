/*
 * Gives the tests block converters simple enough to predict, so that what the framework does with
 * a model can be read off afterwards. registerTestConverters ties block type names to them and has
 * to run before a model using those types is read. During the read, registering in the container
 * creates the tag entries, analyse sets output sizes, and generate makes plain nodes. Results
 * leave through the analysis order and the tag results, two shared stores that keep their content
 * until a test clears them, and through the framework's own shared state.
 */
#include "tests/mdlport/test_converters.h"

#include "mdlport/framework/converter.h"
#include "mdlport/framework/translator.h"

#include <cstdio>

namespace mdltest {

std::vector<std::string> &analysisOrder() {
    static std::vector<std::string> order;
    return order;
}

void TestConverter::analyse(int, int) {
    using namespace mdl;
    ++analysisCount;
    analysisOrder().push_back(name);
    // The run is already counted and noted here, so a lazy block shows up in the order although
    // its output sizes stay as they were.
    if (kind == "TLazy") return;
    DimensionPair out = scalarDimensions;
    if (kind == "TSource") {
        // These stay in force for whatever sscanf cannot read: "2,3" gives (2,3), "2" gives (2,1)
        // and a text without a number gives (0,1).
        int r = 0, c = 1;
        std::sscanf(getParameter("Size").c_str(), "%d,%d", &r, &c);
        out = {r, c};
    } else if (kind == "TPass" || kind == "TMatrix" || kind == "Test Mask") {
        // The first input replaces the scalar default instead of being combined with it. With no
        // inputs the loop does nothing and the outputs become scalar.
        for (int i = 0; i < dimensions[P_IN].size(); ++i) {
            const DimensionPair &in = dimensions[P_IN].elementAt(i);
            out = i == 0 ? in : DimensionPair::combine(out, in);
        }
    }
    for (int i = 0; i < dimensions[P_OUT].size(); ++i) dimensions[P_OUT].elementAt(i) = out;
}

void TestConverter::generate() {
    mdl::FilterStatusAccess().countConverted();
    nativeBlock = makePlainNode("gain", x, y, 1, "Test block", nullptr, 1);
    applyOrientation();
}

bool TestConverter::queryKind(int code) {
    if (code == mdl::KIND_SOURCE) return kind == "TSource";
    if (code == mdl::KIND_SINK) return kind == "TSink";
    if (code == mdl::KIND_DELAY) return kind == "TDelay";
    if (code == mdl::KIND_EXTERNAL_SOURCE) return kind == "TExternal";
    if (code == mdl::KIND_NEEDS_ALL_INPUTS) return kind == "TMatrix";
    return BlockConverter::queryKind(code);
}

void ExpandingConverter::analyse(int, int) {
    ++analysisCount;
    mdl::parseParameters(*this, maskValues, {{"Value", "1", &value}});
    mdl::setOutputDimensions(*this, value.analysedDimensions);
}

void ExpandingConverter::generate() {
    using namespace mdl;
    FilterStatusAccess().countConverted();
    parseParameters(*this, maskValues, {{"Value", "1", &value}});
    std::string text = parameterText(*this, maskValues, 1, "Value", "1");
    DimensionPair size = knownOrScalar(value.analysedDimensions);
    ElementExpansion expand(*this, size, 200, 100, -5, 40);
    for (int j = 1; j <= expand.count(); ++j) {
        // An expanded value gives each node its own element expression, with j counting from 1;
        // otherwise the node takes the whole text without its brackets.
        std::string element = expand.expanded() ? expand.parameter(1, size, text, j) : stripVectorBrackets(text);
        expand.add(makeNodeWithParams("const", expand.x(j), expand.y(j), 0, element.c_str(), "TVector", nullptr));
    }
    expand.addParameterSource(1, text, size, "Value");
    expand.finish(unescapedName().c_str(), "TVector", 0, ports[P_OUT]);
    applyOrientation();
}

bool ExpandingConverter::queryKind(int code) {
    return code == mdl::KIND_SOURCE || BlockConverter::queryKind(code);
}

void FailingConverter::generate() {
    mdl::FilterStatusAccess().countPartial();
    // Half made: a compound with a member, never placed.
    Node *compound = makeCompoundNode("Failing block", "Half made", x, y, 0, 0);
    makeLabelNode(10, 10, "left behind", "Failing block", compound);
    // Thrown after the partial count and both nodes are made but before nativeBlock is set, so
    // this converter holds no pointer to the compound it leaves behind.
    throw mdl::CSyntaxException{"Failing block"};
}

void EnablePortTestConverter::generate() {
    mdl::FilterStatusAccess().countConverted();
    nativeBlock = makePlainNode("gain", x, y, 1, "Enable Port", nullptr, 1);
    mdl::ControlPorts::instance().enablePort = nativeBlock;
    mdl::ControlPorts::instance().enableConverter = this;
}

Node *EnablePortTestConverter::makeEnableAdapter() {
    return makePlainNode("gain", 100, 300, 1, "Enable Port", nullptr, 1);
}

Node *EnablePortTestConverter::makeEnableTriggerAdapter(Node *outer) {
    return makePlainNode("and", 200, 300, 2, "Enable Port", outer, 1);
}

void TriggerPortTestConverter::generate() {
    mdl::FilterStatusAccess().countConverted();
    nativeBlock = makePlainNode("gain", x, y, 1, "Trigger Port", nullptr, 1);
    mdl::ControlPorts::instance().triggerPort = nativeBlock;
    mdl::ControlPorts::instance().triggerConverter = this;
}

Node *TriggerPortTestConverter::makeTriggerAdapter() {
    return makePlainNode("gain", 100, 400, 1, "Trigger Port", nullptr, 1);
}

std::map<std::string, std::string> &tagResults() {
    static std::map<std::string, std::string> results;
    return results;
}

void TagConverter::registerInContainer() {
    using namespace mdl;
    LeafBlockConverter::registerInContainer();
    // The position in this array is cast to TagKind below, so the order here must stay that of the
    // enumerators.
    static const char *const kinds[] = {"TGoto", "TGotoTagVisibility", "TDataStoreMemory",
                                        "TDataStoreRead", "TDataStoreWrite", "TFrom"};
    // Only a match ends the loop: kind must be one of the six names, which are the ones registered
    // with makeTag.
    int k = 0;
    while (kind != kinds[k]) ++k;
    bool store = k >= TAG_MEMORY && k <= TAG_WRITE;
    std::string tag = getParameter(store ? "DataStoreName" : "GotoTag");
    // Visibility, memory, read and From entries start open with an empty variable; a block that
    // nothing binds still reports "0 " when it generates.
    int state = TAG_OPEN;
    std::string variable;
    if (k == TAG_GOTO) {
        std::string visibility = getParameter("TagVisibility");
        // A visibility other than "global" or "scoped" counts as local. Only scoped Gotos draw a
        // number, so the others leave no gaps in the sequence.
        state = visibility == "global" ? TAG_GLOBAL : visibility == "scoped" ? TAG_SCOPED : TAG_LOCAL;
        variable = state == TAG_SCOPED ? "scoped" + std::to_string(TagList::instance().nextScopedNumber())
                                       : "goto_" + name;
    } else if (k == TAG_WRITE) {
        state = TAG_SCOPED;
        variable = "store_" + name;
    }
    // The list and this converter point to the same entry, so a binding made through the list is
    // what generate reads here. The entry must live until then.
    entry = new TagEntry(TagKind(k), tag, depth, this, state, variable);
    TagList::instance().add(entry);
}

void TagConverter::generate() {
    tagResults()[name] = std::to_string(entry->state) + " " + entry->variable;
    TestConverter::generate();
}

namespace {
// A template argument of this type must point to an object with static storage, not to a string
// literal, hence the named arrays below. Each name yields its own plain factory function.
template <const char *K> mdl::ModelItem *make() {
    return new TestConverter(K);
}
template <const char *K> mdl::ModelItem *makeTag() {
    return new TagConverter(K);
}
constexpr char tgoto[] = "TGoto", tvisibility[] = "TGotoTagVisibility", tmemory[] = "TDataStoreMemory",
               tread[] = "TDataStoreRead", twrite[] = "TDataStoreWrite", tfrom[] = "TFrom";
constexpr char tsource[] = "TSource", tpass[] = "TPass", tsink[] = "TSink", tdelay[] = "TDelay",
               texternal[] = "TExternal", tmatrix[] = "TMatrix", tmask[] = "Test Mask",
               tlazy[] = "TLazy";
} // namespace

void registerTestConverters() {
    // The four static registrations are constructed on the first call only and last until the
    // program ends, while the registerBlock calls below run again on every call.
    static const mdl::ConverterRegistration vector({"TVector", "Test\nVector"},
                                                   mdl::makeConverter<ExpandingConverter>);
    static const mdl::ConverterRegistration failing({"TFails"}, mdl::makeConverter<FailingConverter>);
    static const mdl::ConverterRegistration enable({"TEnablePort"}, mdl::makeConverter<EnablePortTestConverter>);
    static const mdl::ConverterRegistration trigger({"TTriggerPort"}, mdl::makeConverter<TriggerPortTestConverter>);
    mdl::BlockRegistry &r = mdl::BlockRegistry::instance();
    r.registerBlock(tsource, make<tsource>);
    r.registerBlock(tpass, make<tpass>);
    r.registerBlock(tsink, make<tsink>);
    r.registerBlock(tdelay, make<tdelay>);
    r.registerBlock(texternal, make<texternal>);
    r.registerBlock(tmatrix, make<tmatrix>);
    r.registerBlock(tmask, make<tmask>);
    r.registerBlock(tlazy, make<tlazy>);
    r.registerBlock(tgoto, makeTag<tgoto>);
    r.registerBlock(tvisibility, makeTag<tvisibility>);
    r.registerBlock(tmemory, makeTag<tmemory>);
    r.registerBlock(tread, makeTag<tread>);
    r.registerBlock(twrite, makeTag<twrite>);
    r.registerBlock(tfrom, makeTag<tfrom>);
}

} // namespace mdltest
