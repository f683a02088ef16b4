// Nonlinear, routing and transcendental blocks: what the integrators call.
#pragma once
#include "tnuser.h"

// A crossDetect block's state before an adaptive trial step, and back after
// a rejected one.
void crossDetectSave(Node *block);
void crossDetectRestore(Node *block);
