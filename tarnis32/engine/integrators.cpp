#include "integrators.h"
#include "builtin_blocks.h"

namespace {
void noIntegration() {}
}

IntegratorFn selectIntegrator() { return noIntegration; }
void setupIntegrationMethod() {}
void releaseIntegrationMethod() {}
void startIntegration(double) {}
void setPulseEdgeRequest(double) {}
void latchStateDerivatives() {}
void clampLimitedIntegrators() {}
void resetIntegratorsAtStart() {}
void setIntegratorState(Node *, double) {}
int getStateIndex(Node *) { return 0; }

void registerIntegratorBlocks() {}
