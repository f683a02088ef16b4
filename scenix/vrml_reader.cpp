/*
 * Turns VRML text into a scene and then serves that scene: it owns the node tree under root_, the
 * prototypes and the routes. A read goes from load to loadFromMemory, which runs a VrmlParser over
 * the bytes and turns its exceptions into stored error state. During a read, new nodes go under
 * the node on top of stack_ and names resolve through defs_; outside a read, nodes go to the top
 * level and names are searched for in the tree. Routes join fields of two nodes, and sendEvent
 * passes events along them.
 */
#include "scenix/vrml_reader.h"

#include "scenix/vrml_parser.h"

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <unordered_set>

VrmlReader::VrmlReader() {
    routes_.makeHead();
    protos_.makeHead();
    root_.setSceneGraph(this);
}

VrmlReader::~VrmlReader() {
    // Routes go before the nodes because they hold pointers to nodes and fields. The loop ends
    // only because deleting a link takes it out of the list.
    while (routes_.linked())
        delete static_cast<Route *>(routes_.next);
    stack_.clear();
    while (protos_.linked())
        delete static_cast<Proto *>(protos_.next);
    // The nodes leave the scene first, so that deleting them does not search it.
    root_.setSceneGraph(nullptr);
    while (VrmlNode *n = root_.firstChild())
        delete n;
}

// ---- Reading -----------------------------------------------------------------

void VrmlReader::load(const char *path, ReadProgress progress, void *user) {
    std::ifstream in(path ? path : "", std::ios::binary);
    if (!path || !in) {
        std::fprintf(stderr, "Cannot open data file %s\n", path ? path : "");
        result_ = false;
        reading_ = false;
        errorLine_ = 0;
        errorToken_.clear();
        errorLineText_.clear();
        errorMessage_ = std::string("Cannot open data file ") + (path ? path : "");
        fileName_ = path ? path : "";
        return;
    }
    std::string data;
    std::error_code ec;
    // Opening a folder can succeed on some platforms, so the file type is checked separately. The
    // error_code overload reports failure as false instead of throwing.
    bool regular = std::filesystem::is_regular_file(path, ec);
    if (regular) data.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    if (!regular || in.bad()) {
        // A folder or a file that cannot be read to its end.
        std::fprintf(stderr, "input in flex scanner failed\n");
        result_ = false;
        reading_ = false;
        errorLine_ = 0;
        errorToken_.clear();
        errorLineText_.clear();
        errorMessage_ = "input in flex scanner failed";
        fileName_ = path;
        return;
    }
    loadFromMemory(data.data(), data.size(), path, progress, user);
}

// Adds to the scene already held: nodes and routes of earlier reads stay, while prototypes,
// warnings and error state start afresh. After a fault nothing here takes back nodes that were
// already added.
void VrmlReader::loadFromMemory(const char *data, size_t size, const char *name,
                                ReadProgress progress, void *user) {
    if (reading_) {
        // One read per reader at a time; a nested read uses a reader of its own.
        errorMessage_ = "a read is already running on this scene";
        return;
    }
    stack_.clear();
    while (protos_.linked())
        delete static_cast<Proto *>(protos_.next);
    pendingDef_.clear();
    errorLine_ = 0;
    errorToken_.clear();
    errorLineText_.clear();
    errorMessage_.clear();
    warnings_.clear();
    fileName_ = name ? name : "";
    // Names defined by an earlier read stay usable, the first one winning.
    defs_.clear();
    // The walk is depth first and registerDef keeps the first entry, so of two nodes with the same
    // name the earlier in the tree is the one a USE finds.
    for (VrmlNode *n = root_.firstChild(); n; n = VrmlNode::nextDepthFirst(n))
        if (!n->isInstance()) registerDef(n);

    // Null data is read as empty input whatever size says. The parser is declared outside the try
    // block because the handlers still ask it for the line and its text.
    VrmlParser parser(*this, data ? data : "", data ? size : 0, progress, user);
    reading_ = true;
    result_ = false;
    try {
        parser.parseWorld();
        result_ = true;
    } catch (const VrmlParser::ParseError &e) {
        // ParseError does not derive from std::exception, so it needs this handler of its own.
        errorMessage_ = e.message;
        errorLine_ = e.line;
        // A runaway token, such as an unclosed string, is cut: 300 characters become the first 256
        // plus three dots.
        errorToken_ = e.token.size() > 256 ? e.token.substr(0, 256) + "..." : e.token;
        errorLineText_ = parser.currentLineText();
    } catch (const std::bad_alloc &) {
        errorMessage_ = "out of dynamic memory in yy_create_buffer()";
        errorLine_ = parser.line();
    } catch (const std::exception &e) {
        // Nothing may leave the library as an exception.
        errorMessage_ = e.what();
        errorLine_ = parser.line();
    }
    reading_ = false;
    // Both hold plain node pointers, which would dangle once a caller deletes a node after the
    // read.
    stack_.clear();
    defs_.clear();
}

// Gives, for example, a.wrl:12: message at "token". The line is left out when it is 0, as after a
// failed open, and the token when it is empty.
std::string VrmlReader::describeError() const {
    if (errorMessage_.empty()) return {};
    std::string text = fileName_;
    if (errorLine_ > 0) text += ":" + std::to_string(errorLine_);
    text += ": " + errorMessage_;
    if (!errorToken_.empty()) text += " at \"" + errorToken_ + "\"";
    return text;
}

void VrmlReader::warn(int line, const std::string &text) {
    // Caps the memory a faulty file can use up; warnings past the first 1000 are dropped.
    if (warnings_.size() < 1000)
        warnings_.push_back(fileName_ + ":" + std::to_string(line) + ": " + text);
}

// ---- Nodes -------------------------------------------------------------------

VrmlNode *VrmlReader::findNodeByDefName(const char *name) const {
    if (!name || !*name) return nullptr;
    VrmlNode *n = root_.findNodeByDefName(name);
    return n ? n->chainEnd() : nullptr;
}

VrmlNode *VrmlReader::findNodeByType(const char *typeName) const {
    if (!typeName || !*typeName) return nullptr;
    VrmlNode *n = root_.findNodeByType(typeName);
    return n ? n->chainEnd() : nullptr;
}

VrmlNode *VrmlReader::lookupDef(const std::string &written) const {
    // A USE or ROUTE finds the node under the name its DEF was stored with.
    std::string name = VrmlNode::storedName(written.c_str());
    if (name.empty()) return nullptr;
    // defs_ is filled only while a read runs, so a route added by name afterwards has to search
    // the tree.
    if (!reading_) return findNodeByDefName(name.c_str());
    auto it = defs_.find(name);
    return it == defs_.end() ? nullptr : it->second;
}

void VrmlReader::registerDef(VrmlNode *node) {
    // emplace leaves an existing entry alone, so the first node registered under a name wins.
    if (node->hasName()) defs_.emplace(node->getName(), node);
}

// The node is linked into the tree before initialize runs. Passing false leaves that call to the
// caller.
void VrmlReader::addNode(VrmlNode *node, bool initialize) {
    if (!node) return;
    if (reading_ && !stack_.empty())
        stack_.back().node->addChild(node, false);
    else
        root_.appendTopLevel(node);
    if (initialize) node->initialize();
}

void VrmlReader::pushNode(VrmlNode *node, int32_t context) {
    stack_.push_back({node, context});
}

void VrmlReader::popNode() {
    if (!stack_.empty()) stack_.pop_back();
}

VrmlNode *VrmlReader::currentNode() const {
    return stack_.empty() ? nullptr : stack_.back().node;
}

int32_t VrmlReader::currentContext() const {
    return stack_.empty() ? -1 : stack_.back().context;
}

// With contexts 3 and then 7 pushed, currentContext gives 7 and this gives 3. With fewer than two
// entries it gives -1.
int32_t VrmlReader::previousContext() const {
    return stack_.size() < 2 ? -1 : stack_[stack_.size() - 2].context;
}

// ---- Prototypes ----------------------------------------------------------------

void VrmlReader::addProto(Proto *proto) {
    // Linking before the list head appends at the end, so findProto meets prototypes in the order
    // they were added and returns the earliest of equal names.
    if (proto) proto->linkBefore(&protos_);
}

Proto *VrmlReader::findProto(const char *name) const {
    if (!name || !*name) return nullptr;
    for (Proto *p : ListRange<Proto>{const_cast<ListLink *>(&protos_)})
        if (std::strcmp(p->getName(), name) == 0) return p;
    return nullptr;
}

Proto *VrmlReader::firstProto() const {
    return protos_.linked() ? static_cast<Proto *>(protos_.next) : nullptr;
}

Proto *VrmlReader::nextProto(const Proto *proto) const {
    // The list is circular: reaching the link marked as head means the end. The given prototype
    // must still be linked, so fetch its successor before deleting it.
    return proto && !proto->next->head ? static_cast<Proto *>(proto->next) : nullptr;
}

// ---- Routes ------------------------------------------------------------------

void VrmlReader::addRoute(const char *fromNode, const char *fromField, const char *toNode,
                          const char *toField) {
    addRouteAt(fromNode, fromField, toNode, toField, 0);
}

void VrmlReader::addRouteAt(const char *fromNode, const char *fromField, const char *toNode,
                            const char *toField, int line) {
    VrmlNode *src = lookupDef(fromNode ? fromNode : "");
    VrmlNode *dst = lookupDef(toNode ? toNode : "");
    // An eventOut takes precedence over an exposedField of the same name; the destination does
    // likewise with eventIn.
    Field *sf = src ? src->getEventOut(fromField) : nullptr;
    if (src && !sf) sf = src->getExposedField(fromField);
    Field *df = dst ? dst->getEventIn(toField) : nullptr;
    if (dst && !df) df = dst->getExposedField(toField);
    std::string what = std::string(fromNode ? fromNode : "") + "." + (fromField ? fromField : "") +
                       " TO " + (toNode ? toNode : "") + "." + (toField ? toField : "");
    if (!src || !dst) {
        warn(line, "ROUTE " + what + " names a node not defined before it");
        return;
    }
    if (!sf || !df) {
        warn(line, "ROUTE " + what + " names no event of its node");
        return;
    }
    auto *route = new Route(src, sf, dst, df);
    // The list takes ownership only when addRoute returns true. A duplicate or a route from a node
    // to itself is dropped here without a warning.
    if (!addRoute(route)) delete route;
}

bool VrmlReader::addRoute(Route *route) {
    if (!route || route->sourceNode == route->destinationNode) return false;
    std::array<const void *, 4> key = {route->sourceNode, route->sourceField,
                                       route->destinationNode, route->destinationField};
    // A key may outlive a route its owner deleted: the list has the last word.
    if (!routeKeys_.insert(key).second &&
        findRoute(route->sourceNode, route->sourceField, route->destinationNode,
                  route->destinationField))
        return false;
    route->linkBefore(&routes_);
    return true;
}

Route *VrmlReader::findRoute(VrmlNode *fromNode, Field *fromField, VrmlNode *toNode,
                             Field *toField) const {
    for (Route *r : ListRange<Route>{const_cast<ListLink *>(&routes_)})
        if (r->sourceNode == fromNode && r->sourceField == fromField &&
            r->destinationNode == toNode && r->destinationField == toField)
            return r;
    return nullptr;
}

Route *VrmlReader::firstRoute() const {
    return routes_.linked() ? static_cast<Route *>(routes_.next) : nullptr;
}

Route *VrmlReader::nextRoute(const Route *route) const {
    return route && !route->next->head ? static_cast<Route *>(route->next) : nullptr;
}

void VrmlReader::deleteRoutesOf(VrmlNode *node) {
    deleteRoutesOf(std::unordered_set<const VrmlNode *>{node});
}

// One pass over the list serves the whole set, so removing many nodes at once costs no more walks
// than removing one.
void VrmlReader::deleteRoutesOf(const std::unordered_set<const VrmlNode *> &nodes) {
    for (ListLink *l = routes_.next; l != &routes_;) {
        auto *r = static_cast<Route *>(l);
        // Step on before the delete, which frees the link the loop stands on.
        l = l->next;
        if (nodes.count(r->sourceNode) || nodes.count(r->destinationNode)) {
            // The key is built from the route's own fields, so it must be erased while the route
            // still exists.
            routeKeys_.erase(
                {r->sourceNode, r->sourceField, r->destinationNode, r->destinationField});
            delete r;
        }
    }
}

// ---- Events --------------------------------------------------------------------

void VrmlReader::sendEvent(VrmlNode *, Field *field) {
    // Only the field selects the routes; the node argument is ignored.
    if (!field) return;
    // Breadth first, each field once: a cascade that comes back to a field
    // already on its way stops there.
    std::vector<Field *> work{field};
    std::unordered_set<const Field *> seen{field};
    // The loop uses an index because push_back may move the vector's storage. With routes A to B
    // and B to A, sending A delivers to B and queues it, then B delivers to A, which is already in
    // seen and is not queued again.
    for (size_t i = 0; i < work.size(); ++i) {
        Field *f = work[i];
        for (Route *r = firstRoute(); r; r = nextRoute(r)) {
            if (r->sourceField != f) continue;
            r->deliver();
            if (r->destinationNode) r->destinationNode->update();
            if (r->destinationField && seen.insert(r->destinationField).second)
                work.push_back(r->destinationField);
        }
    }
}

// Binding and unbinding have no effect here.
void VrmlReader::bindNode(VrmlNode *, bool) {}

void VrmlReader::unbindNode(VrmlNode *) {}
