// The plug-in's own part: the interface version the program checks before
// it takes any other entry point.
#include "tnuser.h"

TNX_DECLARE_INTERFACE_VERSION;
