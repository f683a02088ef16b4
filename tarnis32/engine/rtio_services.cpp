#include "tarnis32/engine/rtio_services.h"

int RTPreConfig() { return 1; }

// Without drivers nothing is started, so no board paces the run.
int RTStartUp(const RtStartRecord *) { return 0; }

int RTTimeStep() { return 0; }

int RTShutDown() { return 0; }
