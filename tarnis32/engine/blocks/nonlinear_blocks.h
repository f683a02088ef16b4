// Nonlinear, routing and transcendental blocks: their step functions, the
// run-start parts of merge, limit, crossDetect and delayedSwitch, and what
// the integrators and the matrix sizing call.
#pragma once
#include "tnuser.h"

// A crossDetect block's state before an adaptive trial step, and back after
// a rejected one.
void crossDetectSave(Node *block);
void crossDetectRestore(Node *block);

// ---- Routing ------------------------------------------------------------------

// Output := input i + 2, i being input 1's integer (1 when out of range).
void caseStep(Node *block);
// Output := input 2 when input 1's integer is non-zero, else input 3.
void mergeStep(Node *block);
// Run start: a scaled merge takes the widest format of its two cases; a
// number merge starts at 0.
void mergeInit(Node *block);
// A scaled block with several inputs takes the largest radix point and word
// length of its scaled inputs 2..n.
void multiInputFixedFormat(Node *block);

// ---- Nonlinear ------------------------------------------------------------------

// 1 on an upward crossing of the Cross Point, -1 on a downward one, else 0;
// its state moves once per time step.
void crossDetectStep(Node *block);
void deadbandStep(Node *block);
// Follows its control input after it has held for On Delay (off: Off Delay).
void delayedSwitchStep(Node *block);
// Run start: parameters loaded, the switch off with no time accumulated.
void delayedSwitchInit(Node *block);
void limitStep(Node *block);
// Run start: reports bounds that are not in increasing order.
void limitCheck(Node *block);
void quantizeStep(Node *block);
void relayStep(Node *block);

// ---- Transcendental -------------------------------------------------------------

void sqrtStep(Node *block);
void expStep(Node *block);
void lnStep(Node *block);
void log10Step(Node *block);
// The sin block, and the sinusoid producer (a block without inputs):
// sin((t - P1) x P2) x P3.
void sinStep(Node *block);
void cosStep(Node *block);
void tanStep(Node *block);
void tanhStep(Node *block);
void asinStep(Node *block);
void acosStep(Node *block);
void atan2Step(Node *block);
void besselStep(Node *block);
void coshStep(Node *block);
void sinhStep(Node *block);
