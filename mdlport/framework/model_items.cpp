/*
 * Turns the items read from a block-diagram model into native diagram nodes. The reader asks the
 * registry for an item by type name, and a name without a factory yields a placeholder, so an
 * unsupported block does not stop the conversion. Items share the SystemContainer singleton, which
 * supplies their depth and owner index and holds the default orientation. Analysis runs callbacks
 * and mask scripts to fill workspaces and marks open dimensions as unknown; generation then builds
 * nodes with the making services, which throw CSyntaxException when a node cannot be made.
 * Children have to be put into a compound before placeCompoundNode() closes its group.
 */
#include "mdlport/framework/model_items.h"

#include "mdlport/framework/host.h"
#include "mdlport/framework/lexer.h"
#include "mdlport/framework/mat_reader.h"
#include "mdlport/framework/mscript_reader.h"
#include "mdlport/framework/system_container.h"
#include "mdlport/framework/translator.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <cstdio>
#include <new>

namespace mdl {

namespace {

// lookupParameter() returns a reference, so a miss needs an empty string that outlives the call.
const std::string emptyText;

// Put into the parent: member of its list and of the compound group.
void putInto(Node *node, Node *parent) {
    // A null parent leaves the node as it was made, so the node-making services can pass their
    // parent argument through unchecked.
    if (!parent || !node) return;
    setParent(node, parent);
    addToCompoundGroup(node);
}

Node *makeTyped(const char *type, int x, int y, int inputs, int outputs, const char *error) {
    // An unknown type name and a failed creation both end in the same exception carrying the
    // caller's error text. Callers therefore use the result without a null check.
    NodeGenInfo *info = getNodeGenInfoFromNameIns(type, 0);
    if (!info) throw CSyntaxException{error};
    Node *node = makeNode(info, x, y, inputs, outputs);
    if (!node) throw CSyntaxException{error};
    return node;
}

// Positions travel in 16 bits each.
int clamp16(int v) {
    // An x of 40000 becomes 32767, the far edge; cut to 16 bits without the clamp it would wrap to
    // -25536 on the other side.
    return std::clamp(v, -32768, 32767);
}

std::string format(const char *pattern, const char *a, const char *b = "", const char *c = "") {
    std::string out;
    // The first call only measures. The second writes the terminator too, hence size() + 1, which
    // falls on the string's own terminator. Patterns with fewer than three placeholders are fine,
    // as surplus arguments are ignored.
    int n = std::snprintf(nullptr, 0, pattern, a, b, c);
    out.resize(size_t(n > 0 ? n : 0));
    std::snprintf(out.data(), out.size() + 1, pattern, a, b, c);
    return out;
}

} // namespace

// ---- Items -----------------------------------------------------------------------

ModelItem::ModelItem() : depth(SystemContainer::instance().depth) {}

void ModelItem::setOwner() {
    // Takes whichever item the container has open at this moment, so the time of the call decides
    // the owner.
    owner = SystemContainer::instance().openItemIndex();
}

const std::string &ParameterizedItem::lookupParameter(const std::string &name) const {
    // A parameter that is absent and one that is present but empty look the same to the caller.
    auto it = map.find(name);
    return it == map.end() ? emptyText : it->second;
}

BlockConverter::BlockConverter() = default;

void BlockConverter::resetPortDimensions() {
    // Gives each port kind one entry per port, so ports[] has to hold its final counts before this
    // runs.
    for (int k = 0; k < P_KINDS; ++k) {
        dimensions[k].setSize(0);
        dimensions[k].setSize(ports[k]);
    }
}

bool BlockConverter::queryKind(int code) {
    auto allSet = [this](int kind) {
        // A kind without ports passes the loop untouched and counts as set. A block with no inputs
        // is thus complete on the input side from the start.
        for (int i = 0; i < dimensions[kind].size(); ++i)
            if (!dimensions[kind].elementAt(i).isSet()) return false;
        return true;
    };
    auto inputsComplete = [&] {
        return allSet(P_IN) && allSet(P_ENABLE) && allSet(P_TRIGGER) && allSet(P_IFACTION);
    };
    switch (code) {
    case KIND_INPUTS_COMPLETE:
        return inputsComplete();
    case KIND_INPUTS_USABLE:
        if (inputsComplete()) return true;
        // One non-scalar signal input is enough here even while others are open. With input 1 a
        // 3-element vector and input 2 unset, KIND_INPUTS_COMPLETE answers false and
        // KIND_INPUTS_USABLE true. Control ports are not looked at in this second test.
        for (int i = 0; i < dimensions[P_IN].size(); ++i)
            if (dimensions[P_IN].elementAt(i).isNonScalar()) return true;
        return false;
    case KIND_OUTPUTS_COMPLETE:
        return allSet(P_OUT);
    default:
        return false;
    }
}

std::string BlockConverter::getParameter(const std::string &parameter) const {
    const std::string &own = lookupParameter(parameter);
    // The block's own text wins, and an empty one falls through to the defaults item. A block
    // therefore cannot override a default with an empty value.
    if (!own.empty() || !defaults) return own;
    return defaults->lookupParameter(parameter);
}

std::string BlockConverter::unescapeText(const std::string &text) {
    auto replaceAll = [](std::string s, const std::string &from, const std::string &to) {
        size_t at = 0;
        while ((at = s.find(from, at)) != std::string::npos) {
            s.replace(at, from.size(), to);
            // Goes on behind the inserted text, so four backslashes become two. Searching again
            // from the same place would shrink them to one.
            at += to.size();
        }
        return s;
    };
    std::string s = replaceAll(text, "\\\\", "\\");
    s = replaceAll(s, "\\n", "\n");
    s = replaceAll(s, "\\t", "\t");
    return replaceAll(s, "\\\"", "\"");
}

void BlockConverter::applyOrientation() {
    // generate() has to set nativeBlock before it calls this; without a node the call does
    // nothing.
    if (!nativeBlock) return;
    std::string orientation = getParameter("Orientation");
    bool left = SystemContainer::instance().defaultOrientationLeft;
    if ((left && orientation.empty()) || (!left && orientation == "left")) flipNode(nativeBlock);
}

// Merges rather than replaces the parameters: values of the other block win, and names that only
// this block has stay. Owner, depth and dimensions are not taken over, so the dimension lists keep
// their old sizes until resetPortDimensions() runs with the new port counts.
void BlockConverter::takeOver(const BlockConverter &from) {
    name = from.name;
    std::copy(std::begin(from.ports), std::end(from.ports), std::begin(ports));
    x = from.x;
    y = from.y;
    height = from.height;
    defaults = from.defaults;
    for (const auto &[key, value] : from.map) map[key] = value;
}

void LeafBlockConverter::registerInContainer() {
    SystemContainer::instance().addOpenItem(this);
}

void DefaultsItem::registerInContainer() {
    SystemContainer::instance().addItem(this);
}

void BlockDefaultsItem::registerInContainer() {
    SystemContainer &container = SystemContainer::instance();
    container.addItem(this);
    // The orientation is read at registration, so the item's parameters must be in its map by
    // then. A missing entry sets the flag to false, and a later BlockDefaults item overwrites the
    // earlier setting.
    container.defaultOrientationLeft = lookupParameter("Orientation") == "left";
}

// ---- The placeholder -------------------------------------------------------------

void DummyConverter::analyse(int, int) {
    ++analysisCount;
    for (int i = 0; i < dimensions[P_OUT].size(); ++i)
        dimensions[P_OUT].elementAt(i) = unknownDimensions;
}

void DummyConverter::generate() {
    FilterStatusAccess().countPlaceholder();
    // The native compound has just an input and an output side, so the other port kinds are folded
    // into these two. Two signal inputs and one enable port make three input connectors.
    int inputs = ports[P_IN] + ports[P_ENABLE] + ports[P_TRIGGER] + ports[P_LCONN] + ports[P_IFACTION];
    int outputs = ports[P_OUT] + ports[P_STATE] + ports[P_RCONN];
    const char *error = "'Dummy' block";
    Node *compound = makeCompoundNode(error, unescapedName().c_str(), x, y, inputs, outputs);
    makeLabelNode(100, 50,
                  format("This compound block was generated instead of original %s block.",
                         requestedType.c_str()).c_str(),
                  error, compound);
    makeLabelNode(100, 100,
                  format("You have to implement functionality of the %s block here.",
                         requestedType.c_str()).c_str(),
                  error, compound);
    char position[64];
    std::snprintf(position, sizeof position, "(%d, %d)", x, y);
    ConversionLog().write(format(" - dummy block with name %s at %s while generating %s\r\n",
                                 name.c_str(), position, requestedType.c_str())
                              .c_str());
    // Comes after both labels, because it closes the group that they were added to.
    placeCompoundNode(compound, x, y, inputs, outputs);
    nativeBlock = compound;
    applyOrientation();
}

// ---- Registry --------------------------------------------------------------------

BlockRegistry &BlockRegistry::instance() {
    // Built on first use, so static initializers in other source files can register blocks in
    // whatever order they run.
    static BlockRegistry registry;
    return registry;
}

bool BlockRegistry::registerBlock(const std::string &name, ItemFactory factory) {
    try {
        // Registering a name again replaces its earlier factory.
        map_[name] = factory;
        // The reader keeps the model's escapes: a line feed in a registered
        // name is written "\\n" in the type text.
        if (name.find('\n') != std::string::npos) {
            std::string escaped;
            for (char c : name) escaped += c == '\n' ? std::string("\\n") : std::string(1, c);
            map_[escaped] = factory;
        }
        return true;
    } catch (const std::bad_alloc &) {
        // Registration can run from a static initializer, where an escaping exception would end
        // the program before main(); running out of memory is therefore returned as false.
        return false;
    }
}

ModelItem *BlockRegistry::create(const std::string &name) {
    auto it = map_.find(name);
    if (it != map_.end()) return it->second();
    char line[32];
    std::snprintf(line, sizeof line, "%d", lexerLine());
    ConversionLog().write(format("Line %s : warning: the dummy block was created. Requested block [%s]\n",
                                 line, name.c_str())
                              .c_str());
    // An unknown type still gives an item that keeps the requested name for its labels and log
    // lines. Null here means that memory ran out.
    return new (std::nothrow) DummyConverter(name);
}

bool BlockRegistry::contains(const std::string &name) const {
    return map_.count(name) != 0;
}

namespace {

// Gives each item class a plain function that fits ItemFactory; null when the allocation fails.
template <class T> ModelItem *make() {
    return new (std::nothrow) T();
}

// The structural names; the converter units register the block types.
const bool structuralNames = [] {
    // Runs during static initialization, and the bool exists only to trigger it. SubSystem and
    // Model share one class, and SystemItem::analyse() tells the root apart by its item index 0.
    BlockRegistry &r = BlockRegistry::instance();
    r.registerBlock("AnnotationDefaults", make<AnnotationDefaultsItem>);
    r.registerBlock("BlockDefaults", make<BlockDefaultsItem>);
    r.registerBlock("BlockParameterDefaults", make<BlockParameterDefaultsItem>);
    r.registerBlock("Line", make<LineItem>);
    r.registerBlock("LineDefaults", make<LineDefaultsItem>);
    r.registerBlock("SubSystem", make<SystemItem>);
    r.registerBlock("Model", make<SystemItem>);
    return true;
}();

} // namespace

// ---- Request wrappers ------------------------------------------------------------

void setNodePos(Node *node, int x, int y) {
    // x goes into the low half and y into the high half: x = -1, y = 2 gives 0x0002FFFF. The cast
    // to uint16_t matters for negative x, whose sign bits would otherwise overwrite y.
    uint32_t packed = uint32_t(uint16_t(clamp16(x))) | (uint32_t(uint16_t(clamp16(y))) << 16);
    tarnisRequest(TRQ_SET_BLOCK_POSITION, node, intptr_t(int32_t(packed)));
}

void setNodeText(Node *node, const char *text) {
    // Callers pass temporaries and buffers they reuse at once, such as variable in
    // makeParameterSource(), so the pointer is good only for the duration of the request.
    tarnisRequest(TRQ_SET_BLOCK_NAME, node, reinterpret_cast<intptr_t>(text));
}

void setNodeConnectorCounts(Node *node, int inputs, int outputs) {
    // Inputs in the low half, outputs in the high half: three inputs and one output give
    // 0x00010003.
    uint32_t packed = uint32_t(uint16_t(inputs)) | (uint32_t(uint16_t(outputs)) << 16);
    tarnisRequest(TRQ_SET_CONNECTOR_COUNT, node, intptr_t(int32_t(packed)));
}

void setConnectorChar(Node *node, int connector, int character) {
    // The character takes the low byte and the connector number the high half: connector 2 with
    // 'x' gives 0x00020078.
    uint32_t packed = uint32_t(character & 0xFF) | (uint32_t(uint16_t(connector)) << 16);
    tarnisRequest(TRQ_SET_CONNECTOR_ATTR, node, intptr_t(int32_t(packed)));
}

void flipNode(Node *node) {
    tarnisRequest(TRQ_FLIP_BLOCK, node, 0);
}

void applyNodeScript(Node *node, const char *text) {
    tarnisRequest(TRQ_READ_DIAGRAM_TEXT, node, reinterpret_cast<intptr_t>(text));
}

// ---- Node-making services --------------------------------------------------------

Node *BlockConverter::makeNodeWithParams(const char *type, int x0, int y0, int inputs,
                                         const char *params, const char *error, Node *parent) {
    Node *node = makeTyped(type, x0, y0, inputs, 1, error);
    setNodeText(node, params);
    putInto(node, parent);
    return node;
}

Node *BlockConverter::makeNodeWithPortChars(const char *type, int x0, int y0, int n,
                                            const char *chars, const char *error, Node *parent) {
    Node *node = makeTyped(type, x0, y0, n, 1, error);
    // Connectors count from 1 and characters from 0. The loop also stops at the end of the string,
    // so "bx" with n = 3 sets connectors 1 and 2 and leaves the third as made.
    for (int i = 1; i <= n && chars && chars[i - 1]; ++i) setConnectorChar(node, i, chars[i - 1]);
    putInto(node, parent);
    return node;
}

Node *BlockConverter::makePlainNode(const char *type, int x0, int y0, int inputs, const char *error,
                                    Node *parent, int outputs) {
    Node *node = makeTyped(type, x0, y0, inputs, outputs, error);
    putInto(node, parent);
    return node;
}

Node *BlockConverter::makeLabelNode(int x0, int y0, const char *text, const char *error,
                                    Node *parent) {
    Node *node = makeTyped("label", x0, y0, 0, 0, error);
    // A label shows its node name, so its text goes there and not through setNodeText() like block
    // parameters.
    setNodeName(node, text);
    putInto(node, parent);
    return node;
}

// Only makes and names the node. The caller then puts the children in and finishes with
// placeCompoundNode().
Node *BlockConverter::makeCompoundNode(const char *error, const char *compoundName, int x0, int y0,
                                       int inputs, int outputs) {
    Node *node = makeTyped("compound", clamp16(x0), clamp16(y0), inputs, outputs, error);
    setNodeName(node, compoundName);
    return node;
}

void BlockConverter::placeCompoundNode(Node *compound, int x0, int y0, int inputs, int outputs) {
    setNodePos(compound, x0, y0);
    // Hands the compound the group that putInto() has been filling, then resets it so that the
    // next compound starts with its own. A child put in after this point would land in the wrong
    // group.
    setCompoundGroup(compound);
    resetCompoundGroup();
    setNodeConnectorCounts(compound, inputs, outputs);
}

Node *BlockConverter::makeParameterNode(const char *error, const char *value, Node *parent, int x0,
                                        int y0, const char *label, bool variable) {
    // A variable node has an input connector and a const node has none, so the flag also decides
    // whether the result can be wired to a source.
    Node *first = variable ? makeTyped("variable", x0, y0, 1, 1, error)
                           : makeTyped("const", x0, y0, 0, 1, error);
    setNodeText(first, value);
    putInto(first, parent);
    makeLabelNode(x0, y0 + 20, format("SIMULINK parameter\n%s = %s", label, value).c_str(), error,
                  parent);
    return first;
}

Node *BlockConverter::makeParameterVariable(const char *error, const char *value, Node *parent,
                                            const char *variableName, int x0, int y0,
                                            const char *label, bool variable) {
    Node *first = variable ? makeTyped("variable", x0, y0, 1, 1, error)
                           : makeTyped("const", x0, y0, 0, 1, error);
    setNodeText(first, value);
    putInto(first, parent);
    Node *named = makeTyped("variable", x0 + 200, y0, 1, 1, error);
    setNodeText(named, variableName);
    putInto(named, parent);
    makeLabelNode(x0, y0 + 20,
                  format("SIMULINK parameter  %s = %s\n          is assigned to variable '%s'", label,
                         value, variableName)
                      .c_str(),
                  error, parent);
    // In these calls the number after each connector is 0 for the output side and 1 for the input
    // side. The second node is returned, so callers go on from the named variable and not from its
    // source.
    nodeConnect(first, 1, 0, named, 1, 1);
    return named;
}

Node *BlockConverter::makeSampleTimeSource(int x0, int y0, const char *period, const char *error,
                                           Node *parent, const char *holdParams) {
    Node *pulse = makeTyped("pulseTrain", x0, y0, 0, 1, error);
    setNodeText(pulse, period);
    putInto(pulse, parent);
    Node *hold = makeTyped("sampleHold", x0 + 150, y0, 2, 1, error);
    setConnectorChar(hold, 1, 'b');
    setConnectorChar(hold, 2, 'x');
    setNodeText(hold, holdParams);
    putInto(hold, parent);
    makeLabelNode(x0 - 50, y0 + 20,
                  "SIMULINK'S Sample Time\n   assigned to pulseTrain's\n  Time between pulses", error,
                  parent);
    // Only the pulse is wired, to connector 1. Connector 2 is left for the caller's signal, and
    // the returned hold node delivers the sampled value.
    nodeConnect(pulse, 1, 0, hold, 1, 1);
    return hold;
}

namespace {

// The text after the first non-blank with its outer brackets dropped, commas
// as blanks (the least of the value services the parameter sources need).
std::string withoutVectorBrackets(const std::string &text) {
    size_t f = text.find_first_not_of(' ');
    if (f == std::string::npos) return {};
    size_t l = text.find_last_not_of(' ');
    std::string out;
    // "[1,2,3]" becomes "1 2 3" and the unbracketed "2,5" becomes "2 5"; a blank text gives an
    // empty one.
    if (text[f] == '[' && text[l] == ']') {
        for (size_t i = f + 1; i < text.size(); ++i)
            if (text[i] != ']') out += text[i];
    } else {
        out = text.substr(f);
    }
    std::replace(out.begin(), out.end(), ',', ' ');
    return out;
}

} // namespace

void BlockConverter::makeParameterSource(Node *parent, const char *value,
                                         const DimensionPair &dims, const char *error, int k,
                                         const char *label) {
    // The index k sets both the row in the diagram and the variable names. With k = 2 the source
    // sits at y = 600 and its label at 620, and element 3 is stored in "::_par2_3" at y = 640.
    // Each k has to be used once per block, or names and positions collide.
    int y0 = (k + 4) * 100;
    char variable[64];
    std::string labelText = format("SIMULINK parameter\n  %s = %s", label, value);
    if (dims.isNonScalar()) {
        Node *source = makeTyped("const", 200, y0, 0, 1, error);
        // The text keeps its brackets here, since the constant must stay a vector or matrix until
        // vecToScalar takes it apart; the scalar case below drops them.
        setNodeText(source, value);
        putInto(source, parent);
        makeLabelNode(200, k * 100 + 420, labelText.c_str(), error, parent);
        int n = dims.elementCount();
        Node *split = makeTyped("vecToScalar", 500, y0, 1, n, error);
        putInto(split, parent);
        nodeConnect(source, 1, 0, split, 1, 1);
        for (int e = 1; e <= n; ++e) {
            Node *v = makeTyped("variable", 650, y0 + 20 * (e - 1), 1, 1, error);
            std::snprintf(variable, sizeof variable, "::_par%d_%d", k, e);
            setNodeText(v, variable);
            putInto(v, parent);
            nodeConnect(split, e, 0, v, 1, 1);
        }
        return;
    }
    Node *source = makeTyped("const", 200, y0, 0, 1, error);
    setNodeText(source, withoutVectorBrackets(value).c_str());
    putInto(source, parent);
    makeLabelNode(200, k * 100 + 420, labelText.c_str(), error, parent);
    Node *v = makeTyped("variable", 650, y0, 1, 1, error);
    // A scalar gets the suffix _1 as well, so code that reads the parameter can use the same
    // naming for both cases.
    std::snprintf(variable, sizeof variable, "::_par%d_%d", k, 1);
    setNodeText(v, variable);
    putInto(v, parent);
    nodeConnect(source, 1, 0, v, 1, 1);
}

void BlockConverter::connectWithAdapters(Node *compound, const std::vector<Node *> &elements,
                                         const char *error, const DimensionPair &dims, int nIn,
                                         int nOut) {
    // Applies a scalar block element by element, with one node in elements per component. For dims
    // of 1 by 3 there are three nodes: component e of a vector input goes to node e, a scalar
    // input goes to all three, and each output is joined again with the shape "1;3". The number of
    // nodes must match rows times columns, because the join takes its input count from one and its
    // shape from the other.
    int n = int(elements.size());
    int inputs = std::min(ports[P_IN], nIn);
    for (int i = 1; i <= inputs; ++i) {
        // An input beyond the dimension list is treated as a scalar, which also keeps elementAt()
        // inside its range.
        bool vector = i <= dimensions[P_IN].size() && dimensions[P_IN].elementAt(i - 1).isNonScalar();
        if (vector) {
            Node *split = makeTyped("vecToScalar", 100, 80 * i, 1, n, error);
            putInto(split, compound);
            // Seen from inside, a compound's input connector is a source, so both ends carry side
            // 1 here. The outputs below use side 0 on both ends for the same reason.
            nodeConnect(compound, i, 1, split, 1, 1);
            for (int e = 1; e <= n; ++e) nodeConnect(split, e, 0, elements[size_t(e - 1)], i, 1);
        } else {
            for (Node *element : elements) nodeConnect(compound, i, 1, element, i, 1);
        }
    }
    // The elements enter the compound here, so they can be made with a null parent.
    for (Node *element : elements) putInto(element, compound);
    char shape[32];
    std::snprintf(shape, sizeof shape, "%d;%d", dims.rows, dims.columns);
    for (int j = 1; j <= nOut; ++j) {
        Node *join = makeTyped("scalarToVec", 400, 100 * j, n, 1, error);
        setNodeText(join, shape);
        putInto(join, compound);
        nodeConnect(join, 1, 0, compound, j, 0);
        for (int e = 1; e <= n; ++e) nodeConnect(elements[size_t(e - 1)], j, 0, join, e, 1);
    }
}

// ---- Systems (the least the reader needs) ----------------------------------------

void SystemItem::registerInContainer() {
    SystemContainer::instance().addOpenItem(this);
}

bool SystemItem::queryKind(int code) {
    if (code == KIND_SOURCE) return ports[P_IN] + ports[P_ENABLE] + ports[P_TRIGGER] == 0;
    if (code == KIND_SYSTEM) return true;
    // The port questions are answered by the base class; only the two codes above depend on being
    // a system.
    return BlockConverter::queryKind(code);
}

namespace {

std::string trimmedText(const std::string &s) {
    size_t b = s.find_first_not_of(" \t\r\n"), e = s.find_last_not_of(" \t\r\n");
    return b == std::string::npos ? std::string() : s.substr(b, e - b + 1);
}

} // namespace

// A model callback that assigns, loads a MAT file or names an M-file fills
// the root's workspace; files are taken in the model's folder.
void SystemItem::translateModelCallback(const char *parameter, const char *description) {
    std::string text = getParameter(parameter);
    if (text.empty()) return;
    ConversionLog log;
    log.writeFormat("- Model %s function: %s\r\n", description, text.c_str());
    // A text ending in a semicolon with an assignment in it, such as "a=1;", is run as a script
    // directly. Otherwise the last semicolon is dropped and the rest names a file: "load data;"
    // reads data.mat and "setup;" reads setup.m.
    if (text.back() == ';') {
        if (text.find('=') != std::string::npos) {
            MScriptReader().read(text, {}, *this);
            checkAll(this);
            return;
        }
        text.pop_back();
    }
    text = trimmedText(text);
    auto inModelFolder = [](const std::string &name) {
        std::filesystem::path file(name);
        // Joining with an absolute name yields that name alone, so only relative names are taken
        // in the model's folder.
        return modelDirectory().empty() ? file : std::filesystem::path(modelDirectory()) / file;
    };
    std::string file, problem;
    if (text.compare(0, 4, "load") == 0) {
        file = trimmedText(text.substr(4));
        // Looks for a dot four characters from the end: "data.mat" stays, "data" becomes
        // "data.mat". The length test comes first to keep the index in range.
        if (file.size() < 4 || file[file.size() - 4] != '.') file += ".mat";
        log.writeFormat("  i.e. load the file %s\r\n", file.c_str());
        // Cleared so that an old error is not reported for this file. If opening fails without
        // setting errno, the message falls back to ENOENT.
        errno = 0;
        switch (readMatWorkspace(inModelFolder(file).string(), *this)) {
        case MAT_READ: break;
        case MAT_NOT_OPENED: problem = std::strerror(errno ? errno : ENOENT); break;
        case MAT_NOT_MAT: problem = "The file is no MAT file of level 4 or 5"; break;
        case MAT_HDF5: problem = "MAT files of version 7.3 are not read; save the variables with -v7"; break;
        }
        checkAll(this);
    } else {
        file = text + ".m";
        std::FILE *f = std::fopen(inModelFolder(file).string().c_str(), "rb");
        if (f) {
            MScriptReader().read(f, {}, *this);
            std::fclose(f);
            checkAll(this);
        } else {
            problem = std::strerror(errno);
        }
    }
    // A failed callback is reported and the conversion goes on with whatever the workspace holds.
    if (!problem.empty())
        filterMessage("Could not translate model's %s function or file\nCurrent directory: %s\nFile or "
                      "function: %s\n%s",
                      description, currentDirectoryText().c_str(), file.c_str(), problem.c_str());
}

void SystemItem::analyse(int itemIndex, int) {
    if (itemIndex == 0) {
        // All three write to the root's workspace, so the order counts: a later callback can use
        // or overwrite variables set by an earlier one.
        translateModelCallback("PreLoadFcn", "pre-load");
        translateModelCallback("InitFcn", "initialization");
        translateModelCallback("StartFcn", "simulation start");
    }
    if (itemIndex != 0) {
        ++analysisCount;
        // The mask's script defines the subsystem's variables from the dialog's values.
        std::string variables = getParameter("MaskVariables");
        if (!variables.empty()) {
            // The variable definitions come first, so the initialization code can use them.
            // Without MaskVariables the initialization is not run at all.
            std::string script = unescapeText(variables + getParameter("MaskInitialization"));
            std::map<std::string, std::string> values;
            LeafBlockConverter::splitMaskValues(getParameter("MaskValueString"), values);
            MScriptReader().read(script, values, *this);
            checkAll(this);
        }
        // Inputs still open are marked unknown before the members are analysed; dimensions that
        // are already set stay.
        for (int i = 0; i < dimensions[P_IN].size(); ++i)
            if (!dimensions[P_IN].elementAt(i).isSet()) dimensions[P_IN].elementAt(i) = unknownDimensions;
    }
    // Has to come last, so that the variables of callbacks and mask are in the workspace when the
    // members are analysed.
    SystemContainer::instance().analyseSystem(itemIndex, depth + 2);
}

void SystemItem::generate() {
    FilterStatusAccess().countConverted();
    int n = ports[P_IN] + ports[P_ENABLE] + ports[P_TRIGGER] + ports[P_LCONN] + ports[P_IFACTION];
    int m = ports[P_OUT] + ports[P_STATE] + ports[P_RCONN];
    // A node that is already set was made along with the members and only needs its position. The
    // comment in the empty case is added before placeCompoundNode(), which closes the group.
    if (!nativeBlock) {
        // A subsystem without members: its span made nothing.
        Node *compound = makeCompoundNode("SubSystem", unescapedName().c_str(), x, y, n, m);
        nativeBlock = compound;
        makeOpenFunctionComment(compound);
        placeCompoundNode(compound, x, y, n, m);
    } else {
        setNodePos(nativeBlock, x, y);
    }
    applyOrientation();
}

} // namespace mdl
