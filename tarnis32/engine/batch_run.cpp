/*
 * Turns SIGINT and SIGTERM into an orderly stop: the handler stores the signal number, and the run
 * loop's later check logs it and stops the simulation from ordinary code.
 */
#include "tarnis32/engine/batch_run.h"

#include "tarnis32/engine/run_control.h"
#include "tarnis32/model/app_services.h"
#include "tarnis32/model/messages.h"

#include <csignal>

volatile std::sig_atomic_t caughtStopSignal = 0;

namespace {
bool stopRequested = false;

extern "C" void onStopSignal(int number) {
    // Only a store happens here, since logging or stopping the run is not async-signal-safe.
    caughtStopSignal = number;
}
} // namespace

bool autoRestartEndsWithRun() {
    if (!(AppOptions & AO_EXIT_AFTER_RUN)) return false;
    logMsg("Automatic restart ends after the first run: the program exits after the run.\n");
    return true;
}

void installRunStopSignals() {
    struct sigaction action {};
    action.sa_handler = onStopSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESETHAND;
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
}

int runStopSignal() {
    return int(caughtStopSignal);
}

void checkRunStopSignal() {
    // stopRequested lets the first check act and makes later ones return until clearRunStopSignal.
    if (!caughtStopSignal || stopRequested) return;
    stopRequested = true;
    double time = 0;
    getSimTime(&time);
    logMsg("Run stopped by signal %d at sim time = %g.\n", int(caughtStopSignal), time);
    stopSimulation(2);
}

void clearRunStopSignal() {
    caughtStopSignal = 0;
    stopRequested = false;
}
