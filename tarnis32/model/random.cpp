#include "random.h"

void mtSeed(uint32_t) {}
uint32_t mtRandom() { return 0; }
