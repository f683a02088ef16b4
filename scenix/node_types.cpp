/*
 * Turns a text table of node types into a lookup list and builds nodes from it. The table is
 * parsed once, on the first call that needs it, and stays unchanged afterwards, so pointers and
 * references into it remain valid. createNode asks the registered factories first and falls back
 * to a GenericNode, which makes its fields from the table entry and keeps a binding for the ones a
 * host can drive. For a USE instance those bindings are pointed at the shared fields again before
 * they are listed or looked up.
 */
#include "scenix/node_types.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <sstream>

namespace {

// The included file has to expand to string literals, which the compiler joins into one text. A
// line without a leading space names a type and the indented lines after it are its fields. Types
// must stand in ascending byte order, because findNodeType searches by halving.
const char *const kTable =
#include "scenix/node_table.inc"
    ;

const char *const kChildStatements[] = {"Anchor",
                                        "AudioClip",
                                        "Background",
                                        "Billboard",
                                        "Collision",
                                        "ColorInterpolator",
                                        "CoordinateInterpolator",
                                        "CylinderSensor",
                                        "DirectionalLight",
                                        "Fog",
                                        "FontStyle",
                                        "Group",
                                        "Inline",
                                        "LOD",
                                        "NavigationInfo",
                                        "NormalInterpolator",
                                        "OrientationInterpolator",
                                        "PlaneSensor",
                                        "PointLight",
                                        "PositionInterpolator",
                                        "ProximitySensor",
                                        "ScalarInterpolator",
                                        "Script",
                                        "Shape",
                                        "Sound",
                                        "SphereSensor",
                                        "SpotLight",
                                        "Switch",
                                        "TimeSensor",
                                        "TouchSensor",
                                        "Transform",
                                        "Viewpoint",
                                        "VisibilitySensor",
                                        "WorldInfo"};

// Any other word counts as a plain field, so a misspelt kind in the table raises no error.
FieldKind kindFromWord(const std::string &word) {
    if (word == "exposedField") return FieldKind::ExposedField;
    if (word == "eventIn") return FieldKind::EventIn;
    if (word == "eventOut") return FieldKind::EventOut;
    return FieldKind::Field;
}

// Reads the table line by line. A field line is added to the latest type, so a type line must come
// before the first field line.
std::vector<NodeTypeInfo> parseTable() {
    std::vector<NodeTypeInfo> types;
    std::istringstream in(kTable);
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty()) continue;
        if (line[0] != ' ') {
            types.push_back({line, {}, 0});
            continue;
        }
        std::istringstream words(line);
        std::string kind, type, name;
        words >> kind >> type >> name;
        // The first three words are fixed and what follows is the default plus an optional list.
        // From " exposedField SFNode geometry NULL : Box Cone" come the default "NULL" and the
        // allowed types Box and Cone.
        FieldSpec spec{kindFromWord(kind), typeFromName(type.c_str()), name, {}, {}, false};
        std::string rest;
        std::getline(words, rest);
        // The first colon ends the default, so a default in the table cannot contain one itself.
        // An "@" after it stands for the whole set of child statements and sets anyChild.
        size_t colon = rest.find(':');
        if (colon != std::string::npos) {
            std::istringstream allowed(rest.substr(colon + 1));
            for (std::string t; allowed >> t;) {
                if (t == "@")
                    spec.anyChild = true;
                else
                    spec.allowed.push_back(t);
            }
            rest.resize(colon);
        }
        // Only outer spaces are trimmed: " 2 2 2" becomes "2 2 2". A rest of nothing but spaces
        // gives an empty default.
        size_t b = rest.find_first_not_of(' '), e = rest.find_last_not_of(' ');
        spec.defaultText = b == std::string::npos ? "" : rest.substr(b, e - b + 1);
        NodeTypeInfo &node = types.back();
        node.longestName = std::max(node.longestName, int(name.size()));
        node.fields.push_back(std::move(spec));
    }
    return types;
}

// Being local to the function, the map is built on first use, so classes may register from static
// initialisers in any order. std::less<> lets createNode search with a string_view without
// building a string.
std::map<std::string, NodeFactory, std::less<>> &factories() {
    static std::map<std::string, NodeFactory, std::less<>> map;
    return map;
}

bool bindable(uint32_t type) {
    return bindingDataType(type) != 0;
}

} // namespace

const std::vector<NodeTypeInfo> &nodeTypes() {
    static const std::vector<NodeTypeInfo> types = parseTable();
    return types;
}

// lower_bound stops at the first name not less than the wanted one, which may be a neighbour,
// hence the comparison before returning. Null means the type is unknown.
const NodeTypeInfo *findNodeType(std::string_view name) {
    const auto &types = nodeTypes();
    auto it =
        std::lower_bound(types.begin(), types.end(), name,
                         [](const NodeTypeInfo &t, std::string_view n) { return t.name < n; });
    return it != types.end() && it->name == name ? &*it : nullptr;
}

const FieldSpec *findFieldSpec(const NodeTypeInfo &type, std::string_view fieldName) {
    for (auto &f : type.fields)
        if (f.name == fieldName) return &f;
    return nullptr;
}

bool isChildStatementType(std::string_view name) {
    for (const char *t : kChildStatements)
        if (name == t) return true;
    return false;
}

// Empty text leaves the field as makeField built it. The changed mark is cleared on every path
// that sets a value, so a default does not look like an edit.
void setDefaultValue(Field *field, const std::string &text) {
    if (!field || text.empty()) return;
    uint32_t element = elementTypeOf(field->getType());
    // Single values and SFImage take the text in one piece; other types are split at commas and
    // filled element by element.
    if (element == 0 || field->getType() == uint32_t(FieldType::SFImage)) {
        field->setValue(text.c_str());
        field->clearChanged();
        return;
    }
    auto *list = static_cast<MField *>(field);
    std::istringstream pieces(text);
    // "0 1 0, 1 0 0" gives two elements. The second piece keeps its leading space when it goes to
    // setValue.
    for (std::string piece; std::getline(pieces, piece, ',');) {
        Field *e = makeField(element);
        e->setValue(piece.c_str());
        e->clearChanged();
        list->add(e);
    }
    field->clearChanged();
}

// Registering a name again replaces the earlier factory. Erasing needs a real std::string, since
// erase by a string_view key is not available before C++23.
void registerNodeClass(const char *typeName, NodeFactory factory) {
    if (!typeName) return;
    if (factory)
        factories()[typeName] = factory;
    else
        factories().erase(std::string(typeName));
}

// A registered factory wins over the table, and its result is returned as it is, with no fallback
// to GenericNode.
VrmlNode *createNode(const char *typeName) {
    if (!typeName) return nullptr;
    auto &map = factories();
    if (auto it = map.find(std::string_view(typeName)); it != map.end()) return it->second();
    if (const NodeTypeInfo *info = findNodeType(typeName)) return new GenericNode(*info);
    return nullptr;
}

// Keeps a reference to type, which must outlive the node; entries from nodeTypes() do. Events get
// a field but no binding.
GenericNode::GenericNode(const NodeTypeInfo &type) : info_(type) {
    setType(type.name.c_str());
    size_t bound = 0;
    for (auto &spec : type.fields)
        if (spec.kind == FieldKind::ExposedField || spec.kind == FieldKind::Field)
            bound += bindable(spec.type);
    // The bool from bindable adds 0 or 1, so this is the upper limit of the bindings. Nothing is
    // appended after the constructor, so the addresses handed out later stay good while the node
    // lives.
    bindings_.reserve(bound);
    for (auto &spec : type.fields) {
        Field *field = makeField(spec.type);
        if (!field) continue; // children lists live in the child list
        setDefaultValue(field, spec.defaultText);
        addFieldOfKind(spec.kind, spec.name.c_str(), field, true);
        if ((spec.kind == FieldKind::ExposedField || spec.kind == FieldKind::Field) &&
            bindable(spec.type))
            bindings_.push_back({0, bindingDataType(spec.type), field, this});
    }
}

void GenericNode::shareBindings() {
    // A USE instance binds the fields it shares with its referent.
    if (!isInstance()) return;
    // Each binding is looked up again by the name of its present field, so repeated calls settle
    // on the same field. A name found in neither list keeps its old field.
    for (auto &b : bindings_) {
        std::string name = b.field->getName();
        if (Field *f = getExposedField(name.c_str()))
            b.field = f;
        else if (Field *g = getField(name.c_str()))
            b.field = g;
    }
}

void GenericNode::listFields(TreeSink *tree, TreeItem item) {
    shareBindings();
    for (auto &b : bindings_) {
        // The bounding-box hints are bound but not listed.
        if (std::strncmp(b.field->getName(), "bbox", 4) == 0) continue;
        std::string text = std::string(b.field->getName()) + " (" + b.field->getTypeName() + ")";
        // The tree item receives the address of the element inside bindings_, not of a copy. The
        // label reads like "size (SFVec3f)".
        insertFieldItem(text.c_str(), &b, tree, item);
    }
    // Types whose listing has no children label show their node fields here.
    static const char *const own[] = {"ElevationGrid",  "Shape",          "Sound", "PointSet",
                                      "IndexedFaceSet", "IndexedLineSet", "Text",  "Appearance"};
    bool listsOwn = false;
    for (const char *t : own)
        listsOwn |= isType(t);
    if (!listsOwn) return;
    // Goes through each kind until fieldAt returns null. Only SFNode fields are taken; MFNode
    // lists are passed over.
    for (int k = 0; k < kFieldKindCount; ++k)
        for (int i = 0; Field *f = fieldAt(FieldKind(k), i); ++i)
            if (f->getType() == uint32_t(FieldType::SFNode))
                insertChildNodeItem(static_cast<SFNode *>(f)->getValue(), f->getName(), tree, item);
}

char *GenericNode::getFieldPath(FieldBinding *binding, char *out, int size) {
    return buildFieldPath(binding, out, size, info_.longestName);
}

// Returns a pointer into bindings_, owned by the node. Names without a binding, such as events,
// give null.
FieldBinding *GenericNode::getFieldBinding(const char *fieldName) {
    if (!fieldName) return nullptr;
    shareBindings();
    for (auto &b : bindings_)
        if (std::strcmp(b.field->getName(), fieldName) == 0) return &b;
    return nullptr;
}

// Only the grouping types listed here pass the question on to groupingChild; other types refuse
// every candidate.
bool GenericNode::isChildNodeType(VrmlNode *candidate) {
    static const char *const grouping[] = {"Anchor",    "Billboard", "Collision", "Group",
                                           "Transform", "LOD",       "Switch"};
    for (const char *t : grouping)
        if (isType(t)) return groupingChild(candidate);
    return false;
}
