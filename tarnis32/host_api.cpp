// The shared library every plug-in links against: the host API of the
// model and the engine. The functions live in the libraries linked in
// whole; this file only gives the library its identity.
#include "tarnis32/model/app_services.h"

extern "C" TNAPI const char *tarnisVersion(void) { return getVersionString(); }
