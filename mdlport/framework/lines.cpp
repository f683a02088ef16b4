// Lines: found by block name in the current system, they widen the port
// counts of their blocks and leave one connection record per destination.
#include "mdlport/framework/model_items.h"
#include "mdlport/framework/system_container.h"

#include <algorithm>

namespace mdl {

namespace {

// Raises counts and never lowers them: a line to input 3 makes the count 3, and a later one to
// input 2 leaves it. The named ports are only marked as present. Both connection ranges are open
// upwards, so the order of their tests matters.
void widen(BlockConverter *block, int code, bool destination) {
    if (code == PORT_STATE) {
        if (!destination) block->ports[P_STATE] = 1;
    } else if (code == PORT_ENABLE) {
        block->ports[P_ENABLE] = 1;
    } else if (code == PORT_TRIGGER) {
        block->ports[P_TRIGGER] = 1;
    } else if (code == PORT_IFACTION) {
        block->ports[P_IFACTION] = 1;
    } else if (code > PORT_RCONN) {
        block->ports[P_RCONN] = std::max(block->ports[P_RCONN], code - PORT_RCONN);
    } else if (code > PORT_LCONN) {
        block->ports[P_LCONN] = std::max(block->ports[P_LCONN], code - PORT_LCONN);
    } else if (code >= 1 && code <= kMaxDataPort) {
        int kind = destination ? P_IN : P_OUT;
        block->ports[kind] = std::max(block->ports[kind], code);
    }
}

} // namespace

void LineItem::registerInContainer() {
    SystemContainer &container = SystemContainer::instance();
    BlockConverter *from = nullptr;
    if (hasSource) {
        // An item that is not a block gives null, as a missing one does; the destinations are
        // still widened then.
        from = dynamic_cast<BlockConverter *>(container.findItem(source.block));
        if (from) widen(from, source.port, false);
    }
    for (const LineEnd &end : destinations) {
        int index = -1;
        auto *to = dynamic_cast<BlockConverter *>(container.findItem(end.block, &index));
        if (!to) continue;
        widen(to, end.port, true);
        // The record is kept by the source block and carries the destination with its index from
        // findItem. Without a source, only port counts change.
        if (from) from->addConnection({end.port, source.port, to, index});
    }
}

} // namespace mdl
