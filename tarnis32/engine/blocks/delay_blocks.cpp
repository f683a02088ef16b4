#include "tarnis32/engine/blocks/delay_blocks.h"
#include "tarnis32/engine/builtin_blocks.h"

namespace {
bool unitDelaySampled = false;
bool reEvaluate = false;
}

void unitDelayLatch(Node *) {}
void unitDelaySave(Node *) {}
void unitDelayRestore(Node *) {}
void timeDelayStep(Node *) {}
void timeDelayShift(Node *) {}
void sampleHoldSave(Node *) {}
void sampleHoldRestore(Node *) {}
void derivativeStep(Node *) {}
void derivativeSave(Node *) {}
void derivativeRestore(Node *) {}
bool getUnitDelaySampled() { return unitDelaySampled; }
void setUnitDelaySampled(bool on) { unitDelaySampled = on; }
bool getReEvaluateFlag() { return reEvaluate; }
void setReEvaluateFlag(bool on) { reEvaluate = on; }

void registerDelayBlocks() {}
