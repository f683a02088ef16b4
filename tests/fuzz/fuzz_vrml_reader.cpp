// Reads arbitrary bytes as a VRML97 world, lists what was read into a tree
// sink, sends an event through every route and takes the world apart again.
#include "scenix/vrml_reader.h"

#include <cstdint>
#include <cstring>

namespace {

TreeItem countItem(void *user, TreeItem, const char *text, int, void *) {
    auto *count = static_cast<size_t *>(user);
    *count += std::strlen(text) + 1;
    return reinterpret_cast<TreeItem>(*count);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    VrmlReader reader;
    reader.loadFromMemory(reinterpret_cast<const char *>(data), size, "fuzz.wrl");
    (void)reader.describeError();
    size_t count = 0;
    TreeSink sink{&count, countItem};
    for (VrmlNode *n = reader.getRoot()->firstChild(); n; n = n->nextSibling())
        n->listNode(&sink, nullptr);
    for (Route *r = reader.firstRoute(); r; r = reader.nextRoute(r)) {
        r->insertRouteItem(&sink, nullptr);
        r->sourceNode->sendEvent(r->sourceField);
    }
    // Deleting a node from a live scene takes its routes and instances along.
    if (VrmlNode *first = reader.getRoot()->firstChild()) delete first;
    return 0;
}
