// What each block family adds to the run's phases: the run-start, further-run,
// continue and run-end hooks of one block kind. The run-start code calls the
// hook of a block's kind; kinds without one take the default treatment.
#pragma once
#include "tnuser.h"

// How initNodeForRun goes on after a kind's start hook.
enum StartHookNext : int {
    START_THEN_DEFAULT = 0, // default treatment (outputs cleared, working parameters), then the tail
    START_THEN_TAIL = 1,    // the tail only (matrix sizing, the one evaluation)
    START_RETURN = 2,       // the call ends; *answer is its result
};

struct KindRunHooks {
    int (*start)(Node *block, int *answer) = nullptr; // START_*; null: default
    void (*rerun)(Node *block) = nullptr;             // further run of a multi-run
    void (*resume)(Node *block) = nullptr;            // Continue
    void (*finish)(Node *block) = nullptr;            // run end
    // The message with which the block's start would stop the run, asked
    // without starting it (its inputs as the run start left them); null
    // when it would not.
    const char *(*startRefusal)(Node *block) = nullptr;
};

// Installs (replaces) the hooks of a kind code (0-255).
void setKindRunHooks(int kind, const KindRunHooks &hooks);
// The hooks of a kind; an empty record for kinds without.
const KindRunHooks &getKindRunHooks(int kind);
