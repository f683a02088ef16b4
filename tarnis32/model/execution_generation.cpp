/*
 * Keeps one process-wide count, starting at 1, raised by each advance.
 */
#include "tarnis32/model/execution_generation.h"

namespace {
uint64_t generation = 1;
}

void advanceExecutionGeneration() {
    ++generation;
}

uint64_t executionGeneration() {
    return generation;
}
