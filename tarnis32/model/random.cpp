// The generator's state is process-wide and used from the user-interface
// thread only.
#include "random.h"

namespace {

constexpr int kStateWords = 351;
constexpr int kShift = 175;
constexpr uint32_t kUpperMask = 0xFFF80000u; // upper 13 bits
constexpr uint32_t kLowerMask = 0x0007FFFFu; // lower 19 bits
constexpr uint32_t kTwist = 0xEABD75F5u;

uint32_t state[kStateWords];
int next = kStateWords; // kStateWords: refill before the next value

uint32_t twist(uint32_t word, uint32_t following, uint32_t partner) {
    uint32_t y = (word & kUpperMask) | (following & kLowerMask);
    return partner ^ (y >> 1) ^ ((y & 1u) ? kTwist : 0u);
}

// The partner index wraps to words already replaced in this refill, as in
// the classic formulation.
void refill() {
    for (int i = 0; i < kStateWords - 1; ++i)
        state[i] = twist(state[i], state[i + 1], state[(i + kShift) % kStateWords]);
    int last = kStateWords - 1;
    state[last] = twist(state[last], state[0], state[(last + kShift) % kStateWords]);
    next = 0;
}

uint32_t temper(uint32_t y) {
    y ^= y >> 11;
    y ^= (y & 0xCABCA5u) << 7;
    y ^= (y & ~0x54u) << 15;
    y ^= y >> 17;
    return y;
}

} // namespace

void mtSeed(uint32_t seed) {
    uint32_t x = seed;
    for (uint32_t &word : state) {
        x = x * 29943829u - 1u;
        word = x;
    }
    next = kStateWords;
}

uint32_t mtRandom() {
    if (next >= kStateWords) refill();
    return temper(state[next++]);
}
