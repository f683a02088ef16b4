#include "run_control.h"
#include "builtin_blocks.h"

void stopSimulation(int) {}
void getSimTime(double *) {}
void getSimTimeStep(double *) {}
int getStopLevel() { return 0; }
int isSingleStepping() { return 0; }
double getNodeTimeStep(Node *) { return 0; }
void runEvaluationPass() {}
double getNextSampleTime() { return 0; }
int isDisplayUpdateDue() { return 0; }
bool isImplicitSolving() { return false; }
int initNodeForRun(Node *) { return 1; }

void registerRunControlBlocks() {}
