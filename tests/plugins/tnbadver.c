/* A library built against another plug-in interface version. */
#include "tnuser.h"

TNAPI const int32_t tnxInterfaceVersion = TNX_INTERFACE_VERSION + 998;

TNAPI int32_t tnxInit(void) {
    return 0;
}
