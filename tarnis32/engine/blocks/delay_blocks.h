// unitDelay, timeDelay, sampleHold and derivative blocks: the parts of them
// the run loop and the integrators call between evaluation passes.
#pragma once
#include "tnuser.h"

struct TimeDelayRecord;

void unitDelayLatch(Node *block);
void unitDelaySave(Node *block);
void unitDelayRestore(Node *block);
void timeDelayStep(Node *block);
void timeDelayShift(Node *block);
void sampleHoldSave(Node *block);
void sampleHoldRestore(Node *block);
void derivativeStep(Node *block);
// The run loop's call at each sample instant of an adaptive run, which is
// when a derivative block updates under the adaptive methods.
void derivativeSampleStep(Node *block);
// The input a derivative block had before an adaptive trial step.
void derivativeSave(Node *block);
void derivativeRestore(Node *block);

// Raised when a unitDelay took a clock sample in the pass, and (re-evaluate)
// when such a block closes a loop; the run loop clears them.
bool getUnitDelaySampled();
void setUnitDelaySampled(bool on);
bool getReEvaluateFlag();
void setReEvaluateFlag(bool on);

// ---- Step functions and run-start parts -------------------------------------

// Input 1 the clock, input 2 the data: a clock sample (at most one per
// step, never in an intermediate stage) outputs the value latched at the
// previous sample and asks for a latch after the pass.
void unitDelayStep(Node *block);
// Input 1 the hold control, input 2 the signal: a non-zero control outside
// intermediate stages passes input 2 through, otherwise the output holds.
void sampleHoldStep(Node *block);
// Run start: the output from the initial condition (matrix and scaled
// blocks take their input's size and format).
void sampleHoldInit(Node *block);
// Run start: the output from the initial condition (the checkpoint state
// when the run starts from a checkpoint); no input remembered yet.
void derivativeInit(Node *block);

// ---- The timeDelay ring -------------------------------------------------------

// Resizes the ring for delay (seconds) at the block's step (0: the step in
// use) with at most maxSlots slots: a longer delay than maxSlots steps is
// kept at a coarser slot interval, the samples held being resampled to it;
// new slots hold initial. Nothing changes when the ring length would stay
// the same.
void timeDelaySetDelay(TimeDelayRecord *record, double delay, SIGNAL initial, int maxSlots,
                       double step = 0);
// Keeps every factor-th slot (those in step with the write position).
void timeDelayDecimate(TimeDelayRecord *record, int factor);
// Repeats every slot factor times, the newest kept when the capacity cannot
// hold them all.
void timeDelayExpand(TimeDelayRecord *record, int factor);
// Keeps the newest slots samples, oldest first; the write position is the
// last of them.
void timeDelayCompact(TimeDelayRecord *record, int slots);
