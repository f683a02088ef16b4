// The program's pseudo-random generator.
#pragma once
#include <cstdint>

// Fills the state from seed; the next value refills.
void mtSeed(uint32_t seed);
// The next 32-bit value.
uint32_t mtRandom();
