// Running a diagram: the Go, Single Step and Continue commands, the run loop
// that advances simulated time inside them, stopping, the run-start
// initialisation of the blocks and the run-state queries blocks and plug-ins
// make.
#pragma once
#include "tnuser.h"

extern "C" {
// Raises the stop level (never lowers it): 1 ends this run, 2 and more end
// a multi-run too.
TNAPI void stopSimulation(int level);
TNAPI void getSimTime(double *out);
TNAPI void getSimTimeStep(double *out);
}

int getStopLevel();
int isSingleStepping();
// The step a block runs with: its enclosing subsystem's local step, else the
// step in use.
double getNodeTimeStep(Node *block);

// One evaluation pass of the main list, with the pending delay updates.
void runEvaluationPass();
// The next sample instant of the running loop.
double getNextSampleTime();
// 1 in the sample instants in which displays refresh.
int isDisplayUpdateDue();
// The implicit solver is solving (latches and delay updates wait).
bool isImplicitSolving();

// Full run-start initialisation of one block; the result of the activity
// test of its enclosing compounds.
int initNodeForRun(Node *block);
