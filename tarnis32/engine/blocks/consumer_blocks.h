// The consuming blocks the engine owns: display, light, stop and error, the
// animate and lineDraw blocks, the real-time I/O blocks and the button's run
// start.
#pragma once

#include "tnuser.h"

// The light's state for value v: 0 below Lower Bound, 1 up to Upper Bound,
// 2 above (working values).
int getLightState(Node *block, double v);
// Run start of a display: shows its stored value when unfed, records the
// shape of a matrix input and sizes its output matrix to it.
void displayInit(Node *block);

// The real-time-error-tolerance setting: on, a real-time channel that fails
// to configure at run start does not stop the run. Off at start.
void setRealTimeErrorTolerance(int on);
int getRealTimeErrorTolerance();

void displayStep(Node *block);
void lightStep(Node *block);
void stopStep(Node *block);
void errorStep(Node *block);
void animateStep(Node *block);
void lineDrawStep(Node *block);
void rtDataInStep(Node *block);
void rtDataOutStep(Node *block);
