// Reads a VRML97 world (.wrl) into a node tree, its routes and prototypes.
// Every read starts from a clean state held by the reader itself, so a read
// started inside another one (an Inline's) leaves the outer one intact.
#pragma once

#include "scenix/list_link.h"
#include "scenix/proto.h"
#include "scenix/route.h"
#include "scenix/vrml_node.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <set>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

struct ReaderStackEntry {
    VrmlNode *node;
    int32_t context;
};

// Called with the new line number as the read moves on.
using ReadProgress = void (*)(int line, void *user);

class VrmlReader : public ListLink {
  public:
    // The context of a node's own entry on the reader stack.
    static constexpr int32_t kNodeContext = 0;

    VrmlReader();
    virtual ~VrmlReader();
    VrmlReader(const VrmlReader &) = delete;
    VrmlReader &operator=(const VrmlReader &) = delete;

    // Reads and parses the file; the outcome is getResult and the error members.
    void load(const char *path, ReadProgress progress = nullptr, void *user = nullptr);
    // The same for a world held in memory; name stands for the file in messages.
    void loadFromMemory(const char *data, size_t size, const char *name,
                        ReadProgress progress = nullptr, void *user = nullptr);

    bool getResult() const { return result_; }
    bool isReading() const { return reading_; }
    int getErrorLine() const { return errorLine_; }
    const char *getErrorToken() const { return errorToken_.c_str(); }
    const char *getErrorLineText() const { return errorLineText_.c_str(); }
    // What went wrong ("" after a good read).
    const char *getErrorMessage() const { return errorMessage_.c_str(); }
    // "file:line: message at "token"", or "" after a good read.
    std::string describeError() const;
    // Things read past without failing (a USE or ROUTE naming nothing), each
    // with its file and line.
    const std::vector<std::string> &getWarnings() const { return warnings_; }
    // A warning that belongs to no line (a refused Inline file).
    void addWarning(const std::string &text) { warnings_.push_back(text); }
    // The file of the last read, as it was given.
    const std::string &getFileName() const { return fileName_; }

    RootNode *getRoot() { return &root_; }
    const RootNode *getRoot() const { return &root_; }
    VrmlNode *findNodeByDefName(const char *name) const;
    VrmlNode *findNodeByType(const char *typeName) const;

    void addNode(VrmlNode *node, bool initialize);
    void pushNode(VrmlNode *node, int32_t context);
    void popNode();
    VrmlNode *currentNode() const;
    int32_t currentContext() const;
    int32_t previousContext() const;

    void addProto(Proto *proto);
    Proto *findProto(const char *name) const;
    Proto *firstProto() const;
    Proto *nextProto(const Proto *proto) const;

    // Resolves the four names into a route; nothing when one is unknown.
    void addRoute(const char *fromNode, const char *fromField, const char *toNode,
                  const char *toField);
    // Takes the route unless it loops on one node or repeats one already there.
    bool addRoute(Route *route);
    Route *findRoute(VrmlNode *fromNode, Field *fromField, VrmlNode *toNode, Field *toField) const;
    Route *firstRoute() const;
    Route *nextRoute(const Route *route) const;
    void deleteRoutesOf(VrmlNode *node);
    // Deletes every route from or to one of the nodes.
    void deleteRoutesOf(const std::unordered_set<const VrmlNode *> &nodes);

    // Event propagation and the bindable stacks belong to the scene; the
    // reader delivers the routes leaving the field and updates their ends.
    virtual void sendEvent(VrmlNode *source, Field *field);
    virtual void bindNode(VrmlNode *node, bool bind);
    virtual void unbindNode(VrmlNode *node);

  private:
    friend class VrmlParser;

    void addRouteAt(const char *fromNode, const char *fromField, const char *toNode,
                    const char *toField, int line);
    VrmlNode *lookupDef(const std::string &name) const;
    void registerDef(VrmlNode *node);
    void warn(int line, const std::string &text);

    RootNode root_;
    ListLink routes_;
    std::vector<ReaderStackEntry> stack_;
    ListLink protos_;
    std::string pendingDef_;
    int errorLine_ = 0;
    std::string errorToken_;
    std::string errorLineText_;
    std::string errorMessage_;
    bool result_ = false;
    bool reading_ = false;

    std::string fileName_;
    std::vector<std::string> warnings_;
    std::unordered_map<std::string, VrmlNode *> defs_;
    std::set<std::array<const void *, 4>> routeKeys_;
    int eventDepth_ = 0;
};
