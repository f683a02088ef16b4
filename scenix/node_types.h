// The 54 VRML97 node types: each field's kind, type, name and default, and
// for node fields the types a world may put there. A type whose class is not
// registered reads into a GenericNode that keeps these fields.
#pragma once

#include "scenix/vrml_node.h"

#include <string>
#include <string_view>
#include <vector>

struct FieldSpec {
    FieldKind kind;
    uint32_t type;
    std::string name;
    // The default as field text; multi-value elements separated by ','.
    std::string defaultText;
    // Node fields: the node types allowed there (the child statements when
    // anyChild is set).
    std::vector<std::string> allowed;
    bool anyChild = false;
};

struct NodeTypeInfo {
    std::string name;
    std::vector<FieldSpec> fields;
    // Length of the longest field name (the path reserve of the listing).
    int longestName = 0;
};

const std::vector<NodeTypeInfo> &nodeTypes();
const NodeTypeInfo *findNodeType(std::string_view name);
const FieldSpec *findFieldSpec(const NodeTypeInfo &type, std::string_view fieldName);
// Node types a world, a children list, level and choice may hold.
bool isChildStatementType(std::string_view name);
// Fills field with the text of a default (elements separated by ',').
void setDefaultValue(Field *field, const std::string &text);

// Node classes register themselves by type name; createNode makes the
// registered class, else a GenericNode from the table, else null. A null
// factory takes a registration back.
using NodeFactory = VrmlNode *(*)();
void registerNodeClass(const char *typeName, NodeFactory factory);
VrmlNode *createNode(const char *typeName);

// A node of a type that has no class of its own: the table's fields, owned,
// and bindings for every field the host can drive.
class GenericNode : public VrmlNode {
  public:
    explicit GenericNode(const NodeTypeInfo &type);
    void listFields(TreeSink *tree, TreeItem item) override;
    char *getFieldPath(FieldBinding *binding, char *out, int size) override;
    FieldBinding *getFieldBinding(const char *fieldName) override;
    bool isChildNodeType(VrmlNode *candidate) override;

  private:
    void shareBindings();
    const NodeTypeInfo &info_;
    std::vector<FieldBinding> bindings_;
};
