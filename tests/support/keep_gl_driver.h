// Mesa unloads its driver when the display closes, before the leak check
// runs at exit, so what the driver keeps for the process would be reported
// without a frame to name or suppress. Held open here, the driver stays
// mapped to the end and its blocks stay reachable from it.
#pragma once

#include <dlfcn.h>

inline void keepSoftwareGlDriverLoaded() {
    for (const char *path : {"/usr/lib/x86_64-linux-gnu/dri/swrast_dri.so", "swrast_dri.so"})
        if (dlopen(path, RTLD_NOW | RTLD_GLOBAL | RTLD_NODELETE)) return;
}
