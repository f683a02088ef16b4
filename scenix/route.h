// A ROUTE: carries the value of a source node's field to a destination
// node's field when the scene propagates an event.
#pragma once

#include "scenix/list_link.h"
#include "scenix/tree_sink.h"

#include <cstdint>

class Field;
class VrmlNode;

// Copies src's value into dst as a route delivers it: setters for the
// single-value types, element copies for the multi-value ones; nothing for
// SFImage, SFNode and mismatched types. True when the types allowed a copy.
bool copyFieldValue(Field *dst, const Field *src);

class Route : public ListLink {
  public:
    Route(VrmlNode *sourceNode, Field *sourceField, VrmlNode *destinationNode,
          Field *destinationField);
    ~Route();

    // Delivers the source's value (nothing twice over for an unchanged
    // single value); binds or unbinds a bindable destination by set_bind.
    void deliver();
    // "ROUTE %s.%s TO %s.%s", image 4, when all four parts are there.
    void insertRouteItem(TreeSink *tree, TreeItem parentItem) const;

    VrmlNode *sourceNode;
    VrmlNode *destinationNode;
    Field *sourceField;
    Field *destinationField;
    uint8_t delivered = 0;
};
