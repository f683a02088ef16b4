/* The simulator's pseudo-random generator, word for word: a twisted
   feedback shift register of 351 words with the simulator's constants, so
   that a generated program draws the simulator's sequence from the same
   seed. One generator for the program, as the simulator has one. */
#include "cgen.h"

#define kStateWords 351
#define kShift 175

static const uint32_t kUpperMask = 0xFFF80000u;
static const uint32_t kLowerMask = 0x0007FFFFu;
static const uint32_t kTwist = 0xEABD75F5u;

static uint32_t state[kStateWords];
static int next = kStateWords;

static uint32_t twist(uint32_t word, uint32_t following, uint32_t partner) {
    uint32_t y = (word & kUpperMask) | (following & kLowerMask);
    return partner ^ (y >> 1) ^ ((y & 1u) ? kTwist : 0u);
}

static void refill(void) {
    int i, last = kStateWords - 1;
    for (i = 0; i < last; ++i)
        state[i] = twist(state[i], state[i + 1], state[(i + kShift) % kStateWords]);
    state[last] = twist(state[last], state[0], state[(last + kShift) % kStateWords]);
    next = 0;
}

void cgRandomSeed(uint32_t seed) {
    uint32_t x = seed;
    int i;
    for (i = 0; i < kStateWords; ++i) {
        x = x * 29943829u - 1u;
        state[i] = x;
    }
    next = kStateWords;
}

uint32_t cgRandom32(void) {
    uint32_t y;
    if (next >= kStateWords) refill();
    y = state[next++];
    y ^= y >> 11;
    y ^= (y & 0xCABCA5u) << 7;
    y ^= (y & ~0x54u) << 15;
    y ^= y >> 17;
    return y;
}

/* (r + 0.5) / 2^32: never exactly 0 or 1. */
CGDOUBLE cgRandomUniform(void) {
    return ((double)cgRandom32() + 0.5) * 2.3283064365386963e-10;
}

/* A run's seed: the diagram's for the first run, then one drawn from the
   generator as the last run left it. */
void cgRandomRunStart(SIM_STATE *s) {
    uint32_t seed;
    if (s->runCount <= 1) {
        CGDOUBLE v = s->randomSeed;
        seed = v == v && v < 9.2e18 && v > -9.2e18 ? (uint32_t)(int64_t)v : 0u;
    } else {
        seed = cgRandom32();
    }
    cgRandomSeed(seed);
    s->randomSeed = (CGDOUBLE)seed;
}
