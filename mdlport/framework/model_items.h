// Model items: everything the model-file reader makes (blocks, lines, the
// model and its subsystems, the defaults sections), the block registry that
// makes block items by name, and the services that make native blocks.
#pragma once

#include "mdlport/framework/dimensions.h"
#include "mdlport/framework/workspace.h"
#include "tnuser.h"

#include <functional>
#include <list>
#include <map>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

namespace mdl {

// The translator's one exception type: parsers and generation services
// throw it with a static message (or a block kind's label).
struct CSyntaxException {
    const char *message;
};

// queryKind codes.
enum KindCode {
    KIND_SOURCE = 0,
    KIND_SINK = 1,
    KIND_DELAY = 2,
    KIND_SYSTEM = 3,
    KIND_INNER_INPORT = 4,
    KIND_INPUTS_COMPLETE = 5,
    KIND_NEEDS_ALL_INPUTS = 6,
    KIND_INNER_OUTPORT = 7,
    KIND_INPUTS_USABLE = 8,
    KIND_OUTPUTS_COMPLETE = 9,
    KIND_EXTERNAL_SOURCE = 15,
    KIND_NOT_A_BLOCK = 16,
};

// Port codes of line ends.
enum PortCode {
    PORT_STATE = 1001,
    PORT_ENABLE = 1002,
    PORT_TRIGGER = 1003,
    PORT_IFACTION = 1004,
    PORT_LCONN = 2000,
    PORT_RCONN = 3000,
};
// Data ports 1 to kMaxDataPort; physical ports LConn and RConn 1 to 999.
constexpr int kMaxDataPort = 1000;
// Most ports of one kind a block may have.
constexpr int kMaxPortCount = 1024;

// Port kinds, in the order of Simulink's Ports vector.
enum PortKind { P_IN, P_OUT, P_ENABLE, P_TRIGGER, P_STATE, P_LCONN, P_RCONN, P_IFACTION, P_KINDS };

class ModelItem {
  public:
    ModelItem();
    virtual ~ModelItem() = default;
    virtual void analyse(int itemIndex, int systemIndex) = 0;
    virtual void generate() = 0;
    virtual void registerInContainer() = 0;
    virtual bool hasName(const std::string &name) const = 0;
    virtual void resetPortDimensions() = 0;
    virtual bool queryKind(int code) = 0;
    // The name findItem finds the item by, or null (not a block).
    virtual const std::string *lookupName() const { return nullptr; }

    // Owner = the container index on top of the open-item stack.
    void setOwner();

    int depth;
    Node *nativeBlock = nullptr;
    int owner = -1;
};

// Name/value pairs of a section, in name order.
using ParameterMap = std::map<std::string, std::string>;

class ParameterizedItem : public ModelItem {
  public:
    bool hasName(const std::string &) const override { return false; }
    bool queryKind(int) override { return false; }
    void setParameter(const std::string &name, const std::string &value) { map[name] = value; }
    // The stored value, or "".
    const std::string &lookupParameter(const std::string &name) const;

    ParameterMap map;
};

class BlockParameterDefaultsItem;
class BlockConverter;

// One line end, kept by its source block.
struct ConnectionRecord {
    int destinationPort;
    int sourcePort;
    BlockConverter *destination;
    int destinationIndex;
};

class BlockConverter : public ParameterizedItem {
  public:
    BlockConverter();
    bool hasName(const std::string &text) const override { return text == name; }
    const std::string *lookupName() const override { return &name; }
    void resetPortDimensions() override;
    bool queryKind(int code) override;

    // The block's own value, else its BlockParameterDefaults value, else "".
    std::string getParameter(const std::string &parameter) const;
    // Replaces "\\\\", then "\\n", "\\t" and "\\\"" by what they stand for.
    static std::string unescapeText(const std::string &text);
    std::string unescapedName() const { return unescapeText(name); }
    // Flips the native block by the block's and the model's Orientation.
    void applyOrientation();
    // The port counts, name, position, defaults item and parameters of
    // another block (a masked subsystem translated as its mask type).
    void takeOver(const BlockConverter &from);

    // Node-making services (error: the text thrown when the host cannot).
    Node *makeNodeWithParams(const char *type, int x, int y, int inputs, const char *params,
                             const char *error, Node *parent);
    Node *makeNodeWithPortChars(const char *type, int x, int y, int n, const char *chars,
                                const char *error, Node *parent);
    Node *makePlainNode(const char *type, int x, int y, int inputs, const char *error, Node *parent,
                        int outputs);
    Node *makeLabelNode(int x, int y, const char *text, const char *error, Node *parent);
    Node *makeCompoundNode(const char *error, const char *compoundName, int x, int y, int inputs,
                           int outputs);
    void placeCompoundNode(Node *compound, int x, int y, int inputs, int outputs);
    Node *makeParameterNode(const char *error, const char *value, Node *parent, int x, int y,
                            const char *label, bool variable);
    Node *makeParameterVariable(const char *error, const char *value, Node *parent,
                                const char *variableName, int x, int y, const char *label,
                                bool variable);
    Node *makeSampleTimeSource(int x, int y, const char *period, const char *error, Node *parent,
                               const char *holdParams);
    void makeParameterSource(Node *parent, const char *value, const DimensionPair &dimensions,
                             const char *error, int k, const char *label);
    void connectWithAdapters(Node *compound, const std::vector<Node *> &elements, const char *error,
                             const DimensionPair &dimensions, int nIn, int nOut);

    // Parameter values and texts.
    // Parses the parameter's text (or the default) into an expression that
    // has no tree yet and dimensions it in this block's scope.
    void parseParameter(const std::string &parameter, const std::string &defaultText, MExprParser &parser,
                        MExpression &expression);
    // Workspace variables of the text as "::name" (or their value, inline).
    std::string resolveVariables(const std::string &text, bool inlineValues);
    static std::string stripVectorBrackets(const std::string &text);
    static std::string parameterVariableName(const DimensionPair &dimensions, const DimensionPair &elementDimensions,
                                             const std::string &value, int k, int e);

    // Line ends that start here.
    void addConnection(const ConnectionRecord &record) { connections.push_back(record); }

    std::string name;
    int ports[P_KINDS] = {};
    int x = 0, y = 0, height = 0;
    int analysisCount = 0;
    DimensionArray dimensions[P_KINDS];
    std::vector<ConnectionRecord> connections;
    BlockParameterDefaultsItem *defaults = nullptr;
};

class LeafBlockConverter : public BlockConverter {
  public:
    void registerInContainer() override;

    void readParameterText(std::string &text, DimensionPair &dims, const std::string &parameter,
                           const std::string &defaultText);
    static void splitMaskValues(const std::string &text, std::map<std::string, std::string> &map);
    DimensionPair textDimensions(const std::string &value);
    // The dimensions of a value text and, when wanted, the text of element
    // (row, column) of it.
    void scanValueText(DimensionPair &dims, const std::string &value, bool elementWanted, DimensionPair position,
                       std::string &element);
    void rowVectorText(const std::string &value, int row, std::string &out, bool bare);
    std::string complexPairsText(const std::string &value, const DimensionPair &dims);
    static bool isNumericText(const std::string &text);
    std::string uniqueNodeName();
    // The sample time's text, the host's step for one that is not positive.
    static std::string sampleTimeText(const double *sampleTime, const std::string &defaultText);
};

// What an unregistered block type becomes: a placeholder compound.
class DummyConverter : public LeafBlockConverter {
  public:
    explicit DummyConverter(std::string requested) : requestedType(std::move(requested)) {}
    void analyse(int itemIndex, int systemIndex) override;
    void generate() override;

    std::string requestedType;
};

// The model root and every subsystem, each with its workspace.
class SystemItem : public BlockConverter, public WorkspaceList {
  public:
    void translateModelCallback(const char *parameter, const char *description);
    // "MaskVariables" followed by "MaskInitialization" is not empty.
    bool hasMask() const;
    // Every "::name" not followed by a word character becomes name.
    static std::string stripOwnGlobalPrefix(const std::string &text, const std::string &name);
    // The const, variable "::name" and label of mask variable i in compound.
    void makeMaskParameterNode(int i, const std::string &name, const std::string &value, Node *compound);
    // The label "M" and one mask parameter node per workspace entry.
    void makeMaskNodes(Node *compound);
    // The root's workspace as const and variable pairs, in compounds of at
    // most 150 rows.
    void makeInitializationCompound();
    // The root's comment naming its callbacks, and the initialization compound.
    void makeCallbackComment();
    // The log line and comment of a subsystem's "OpenFcn", in compound.
    void makeOpenFunctionComment(Node *compound);
    void analyse(int itemIndex, int systemIndex) override;
    void generate() override;
    void registerInContainer() override;
    bool queryKind(int code) override;
};

struct LineEnd {
    std::string block;
    int port = 0;
};

// A line while it is read: on registration it finds its blocks, widens their
// port counts and leaves one connection record per destination.
class LineItem : public ModelItem {
  public:
    void analyse(int, int) override {}
    void generate() override {}
    void registerInContainer() override;
    bool hasName(const std::string &) const override { return false; }
    void resetPortDimensions() override {}
    bool queryKind(int) override { return false; }
    void addDestination(const std::string &block, int port) { destinations.push_back({block, port}); }

    LineEnd source;
    bool hasSource = false;
    std::vector<LineEnd> destinations;
};

// The four defaults sections.
class DefaultsItem : public ParameterizedItem {
  public:
    void analyse(int, int) override {}
    void generate() override {}
    void resetPortDimensions() override {}
    bool queryKind(int code) override { return code == KIND_NOT_A_BLOCK; }
    void registerInContainer() override;
};
class AnnotationDefaultsItem : public DefaultsItem {};
class LineDefaultsItem : public DefaultsItem {};
class BlockDefaultsItem : public DefaultsItem {
  public:
    void registerInContainer() override;
};
class BlockParameterDefaultsItem : public DefaultsItem {
  public:
    void registerInContainer() override {}
    std::string blockType;
};

using ItemFactory = ModelItem *(*)();

// Simulink block names (BlockType or mask type) to the factories of their
// items; filled by static registrations before any translation.
class BlockRegistry {
  public:
    static BlockRegistry &instance();
    bool registerBlock(const std::string &name, ItemFactory factory);
    // The registered item, else a dummy converter built from the name (with a
    // log warning); null only when memory ran out.
    ModelItem *create(const std::string &name);
    bool contains(const std::string &name) const;

  private:
    std::unordered_map<std::string, ItemFactory> map_;
};

// Request wrappers.
void setNodePos(Node *node, int x, int y);
void setNodeText(Node *node, const char *text);
void setNodeConnectorCounts(Node *node, int inputs, int outputs);
void setConnectorChar(Node *node, int connector, int character);
void flipNode(Node *node);
void applyNodeScript(Node *node, const char *text);

} // namespace mdl
