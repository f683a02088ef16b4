// Execution lists compiled into one contiguous array of steps: each step
// holds its block, the cells its inputs read (already resolved through
// compounds, variables and vector splits), the decoded input signs and its
// output cell. The blocks that dominate diagrams run from these records
// directly; every other block calls its step function as before. A compiled
// list is made from a list on first use and made again whenever its blocks,
// their bindings or their types may have changed: every change of that kind
// advances a generation counter, and a list compiled in an older generation
// never runs.
#pragma once

#include "tarnis32/engine/signal_access.h"
#include "tnuser.h"

#include <cstddef>
#include <cstdint>

struct IntegratorRecord;

// Runs one pass over list from its compiled form. False when the list must
// go the generic way instead (the generic path is forced, or the list is
// too short to be worth compiling); nothing ran then.
bool runCompiledList(List *list);

// A block of a compiled state list: those with an integrator record, in
// list order, as the integration methods visit them.
struct CompiledState {
    Node *node;
    IntegratorRecord *record;
    const SIGNAL *rate; // the cell input 1 reads; null reads 0
};
// The state list's compiled blocks (count in *count), made anew when stale;
// null when the generic path is forced or there is no list. Valid until the
// next change of what the list was made from.
const CompiledState *compiledStateEntries(const List *states, size_t *count);

// As compiledStateEntries, but only when every block is a plain integrator
// and no rate input reads a state of the list: then latching one state's
// derivative and updating it before the next state is latched gives what
// latching all first gives. Null otherwise.
const CompiledState *fusableStateEntries(const List *states, size_t *count);
// The derivative a plain integrator latches: its rate input's value.
inline double compiledRateValue(const CompiledState &state) {
    const SIGNAL *rate = state.rate;
    if (!rate) return 0.0;
    return rate->type == T_DOUBLE ? rate->v.d : signalToDouble(rate);
}

// A plain state list's working arrays, one slot per compiled state in the
// order of its entries: the integration methods keep the step-start states
// and the stage values here while a step runs, and hand them to the blocks'
// records when it ends. The slots hold nothing between steps.
struct PlainStates {
    const CompiledState *states;
    size_t count;
    bool fusable;   // as fusableStateEntries
    double *x0;     // the state at the start of the step
    double *rate;   // the derivatives latched last
    double *stage[4];
};
// The state list's working arrays when every block of it is a plain
// integrator and the generic path is not forced; null otherwise. The same
// pointer comes back for as long as the list's compiled form stands, so a
// caller that finds another one after a pass knows the list was compiled
// anew meanwhile.
PlainStates *plainStates(const List *states);
// While one lives, working arrays found by plainStates stay readable even
// when their list is compiled anew.
struct PlainStatesHold {
    PlainStatesHold();
    ~PlainStatesHold();
    PlainStatesHold(const PlainStatesHold &) = delete;
    PlainStatesHold &operator=(const PlainStatesHold &) = delete;
};

// The state list's derivatives latched from its compiled form, when every
// block of it is a plain integrator (no limits, no reset) and the generic
// path is not forced; false when the caller must latch them itself.
bool latchCompiledStates(const List *states);
// Every block of the state list is a plain integrator (and the generic path
// is not forced): nothing is ever held at a reset value or a limit.
bool statesArePlain(const List *states);

// Anything a compiled list was made from may have changed: bindings,
// conversions, data types, the lists themselves.
void invalidateCompiledLists();
uint64_t compiledListGeneration();

// How many blocks of the list's current compiled form run from their
// records rather than their step functions (0 when it has none).
int compiledFastSteps(const List *list);

// Forces (on) or lifts (off) the generic path for every list. At start the
// environment decides: TARNIS_GENERIC_STEPS set to anything but "0" or ""
// forces it. Returns the previous setting.
bool setGenericExecution(bool on);
bool isGenericExecution();
