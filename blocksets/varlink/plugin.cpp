// The plug-in's own part: the interface version the program checks before
// it takes any other entry point, and the pool attached while it is loaded.
#include "tnuser.h"
#include "varpool/varpool.h"

TNX_DECLARE_INTERFACE_VERSION;

namespace {
// The attachment lasts from load to unload; its answer is not needed here
// (an unattached pool refuses every index, and run start says so).
struct PoolAttachment {
    PoolAttachment() { VarlinkInitialize(); }
} attachment;
} // namespace
