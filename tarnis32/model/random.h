// The program's pseudo-random generator: a twisted generalized feedback
// shift register of the Mersenne Twister family with a 351-word state and
// the program's own twist constant. Diagrams depend on its exact sequence.
#pragma once
#include <cstdint>

// Fills the state from seed; the next value refills.
void mtSeed(uint32_t seed);
// The next 32-bit value.
uint32_t mtRandom();
