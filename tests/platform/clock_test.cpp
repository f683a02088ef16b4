// The steady clock and the priority request.
#include "platform/core/clock.h"

#include <gtest/gtest.h>

namespace {

TEST(ClockTest, TicksNeverGoBackAndMatchTheMilliseconds) {
    int64_t a = readSteadyTicks();
    int64_t ms = readSteadyMs();
    sleepMs(2);
    int64_t b = readSteadyTicks();
    EXPECT_GE(b - a, 2 * getSteadyTicksPerSecond() / 1000);
    EXPECT_GE(readSteadyMs(), ms + 2);
}

TEST(ClockTest, NormalPriorityCanAlwaysBeRequested) {
    // Raising may be refused for an unprivileged process; going back never is.
    requestRaisedPriority(true);
    EXPECT_TRUE(requestRaisedPriority(false));
}

} // namespace
