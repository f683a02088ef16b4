// A counter that advances whenever something compiled execution lists rely
// on may have changed: a block destroyed (its address may come back as
// another block), inputs bound anew, conversions inserted. The engine keeps
// compiled lists only while the counter stands where it stood.
#pragma once

#include <cstdint>

void advanceExecutionGeneration();
uint64_t executionGeneration();
