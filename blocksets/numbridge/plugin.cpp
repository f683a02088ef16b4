// The plug-in's own part: the interface version the program checks before
// it takes any other entry point, and the session ended as it unloads.
#include "blocksets/numbridge/numbridge.h"

TNX_DECLARE_INTERFACE_VERSION;

namespace {
struct SessionEnd {
    ~SessionEnd() { numbridge::closeSession(); }
} sessionEnd;
} // namespace
