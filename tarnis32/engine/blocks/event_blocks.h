// eventLog and eventDisplay blocks: the step function and the run hooks.
#pragma once

#include "tnuser.h"

void execEventLog(Node *block);
// Run start: clears the diagram's events at the first run when asked to.
void clearEventLogAtStart(Node *block);
// Run end: the events into the block's log file; the file's contents stay
// when runCount is below 2, else it is rewritten.
void saveEventLogAtEnd(Node *block, int runCount);
void registerEventBlocks();
