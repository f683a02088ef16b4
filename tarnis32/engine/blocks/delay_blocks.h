// unitDelay, timeDelay, sampleHold and derivative blocks: the parts of them
// the run loop and the integrators call between evaluation passes.
#pragma once
#include "tnuser.h"

void unitDelayLatch(Node *block);
void unitDelaySave(Node *block);
void unitDelayRestore(Node *block);
void timeDelayStep(Node *block);
void timeDelayShift(Node *block);
void sampleHoldSave(Node *block);
void sampleHoldRestore(Node *block);
void derivativeStep(Node *block);
// The input a derivative block had before an adaptive trial step.
void derivativeSave(Node *block);
void derivativeRestore(Node *block);

// Raised when a unitDelay took a clock sample in the pass, and (re-evaluate)
// when such a block closes a loop; the run loop clears them.
bool getUnitDelaySampled();
void setUnitDelaySampled(bool on);
bool getReEvaluateFlag();
void setReEvaluateFlag(bool on);
