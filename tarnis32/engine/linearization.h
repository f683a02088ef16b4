// Linearization services of the analysis add-on: the state and derivative
// lists of a diagram and the central-difference Jacobians around the
// current operating point (the exports are declared in tnuser.h).
#pragma once

#include "tnuser.h"

// What the linear blocks (transfer functions, state space) offer the
// linearization; unset entries: no linear block contributes states.
struct LinearizationHooks {
    // Analyze mode of the linear blocks (1 while linearizing, 0 at run start).
    void (*setAnalyzeMode)(int on) = nullptr;
    // The block's state count, with states[i] and derivatives[i] the
    // addresses of its state values and state-derivative values (last state
    // first). 0 for a block without a state vector.
    int (*stateVector)(Node *block, double **states, double **derivatives, int capacity) = nullptr;
    // A block whose direct feed-through term is non-zero and that is flagged
    // as an output of the linearized system: marks it and gives the
    // addresses of its output value and output-derivative slot.
    bool (*feedThroughOutput)(Node *block, double **output, double **derivative) = nullptr;
};
LinearizationHooks &linearizationHooks();
