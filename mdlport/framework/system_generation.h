// The parts of system generation that are not members: control-port
// adapters, comments, mask and initialization blocks, spreading.
#pragma once

#include "mdlport/framework/model_items.h"

#include <string>
#include <vector>

namespace mdl {

// What the enable-port and trigger-port converters offer the generator of
// their subsystem; each returns the native block it made (no parent).
class EnableAdapterMaker {
  public:
    virtual ~EnableAdapterMaker() = default;
    virtual Node *makeEnableAdapter() = 0;
    // Put into outer; input 1 the enable adapter's output, input 2 the
    // trigger adapter's.
    virtual Node *makeEnableTriggerAdapter(Node *outer) = 0;
};
class TriggerAdapterMaker {
  public:
    virtual ~TriggerAdapterMaker() = default;
    virtual Node *makeTriggerAdapter() = 0;
};

// The control ports of the system being generated: the port converters set
// their native blocks and themselves while they generate; cleared for every
// system.
struct ControlPorts {
    static ControlPorts &instance();
    void clearNodes();
    Node *enablePort = nullptr;
    Node *triggerPort = nullptr;
    EnableAdapterMaker *enableConverter = nullptr;
    TriggerAdapterMaker *triggerConverter = nullptr;
};

// A "comment" block whose text is applied as its diagram record.
Node *makeCommentNode(BlockConverter &maker, int x, int y, const std::string &text, const char *error,
                      Node *parent);

// Pushes right and down the members that stand on one another.
void spreadOverlappingBlocks(const std::vector<BlockConverter *> &members);

// The enabled, triggered or action subsystem: inner (its members made) is
// placed at (400, 100) with an enable tab, inside an outer compound at the
// system's place that feeds it and its adapters; the outer one becomes the
// system's native block and is returned.
Node *wrapControlledSystem(SystemItem &system, Node *inner, int n, int m);

} // namespace mdl
