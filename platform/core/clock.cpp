#include "platform/core/clock.h"

#include <chrono>
#include <thread>

#include <sys/resource.h>

namespace {
using SteadyClock = std::chrono::steady_clock;

int normalNice = 0;
bool raised = false;
} // namespace

int64_t readSteadyTicks() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(SteadyClock::now().time_since_epoch())
        .count();
}

int64_t getSteadyTicksPerSecond() { return 1000000000; }

int64_t readSteadyMs() { return readSteadyTicks() / 1000000; }

void sleepMs(double ms) {
    if (ms <= 0) ms = 0;
    std::this_thread::sleep_for(std::chrono::microseconds(int64_t(ms * 1000.0)));
}

bool requestRaisedPriority(bool raise) {
    if (raise == raised) return true;
    if (raise) {
        // A lower nice value; an unprivileged process is refused, which
        // leaves it as it was. Never a real-time class: a paced run that
        // spins could starve the machine.
        normalNice = getpriority(PRIO_PROCESS, 0);
        if (setpriority(PRIO_PROCESS, 0, normalNice - 5) != 0) return false;
        raised = true;
        return true;
    }
    setpriority(PRIO_PROCESS, 0, normalNice);
    raised = false;
    return true;
}
