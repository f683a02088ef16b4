/* The run loop of a generated program and the helpers its expressions call.
   The integration methods do the simulator's arithmetic in the simulator's
   order, so that a generated program reproduces a simulated run. */
#include "cgen.h"

#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

CGDOUBLE Zed = 0.0;
int noIntegrationUsed = 0;

/* The record the run loop drives. */
static SIM_STATE *cgSim = 0;
static FILE *traceFile = 0;

/* The end of the run, with the simulator's allowance for rounding. */
static const double kEndLimitFactor = 1.00000000000001;
static const double kNoClockYet = -1e300;

SIM_STATE *cgCurrentSim(void) { return cgSim; }

static void *zeroed(size_t count, size_t size) {
    void *p = calloc(count ? count : 1, size);
    if (!p) {
        fputs("out of memory\n", stderr);
        exit(2);
    }
    return p;
}

/* Every state, delay and sample-and-hold back at its initial value. */
static void resetRun(SIM_STATE *s) {
    int i;
    s->T = s->startTime;
    s->stepInUse = s->timeStep;
    for (i = 0; i < s->stateCount; ++i) {
        s->integOut[i] = s->x0[i] = s->integIC ? s->integIC[i] : 0.0;
        s->derivIn[i] = s->prevDeriv[i] = 0.0;
    }
    for (i = 0; i < s->delayCount; ++i) {
        s->delayOut[i] = s->delayHeld[i] = s->delayIC->v[i];
        s->delayLastClock[i] = kNoClockYet;
        s->delayPending[i] = 0;
    }
    for (i = 0; i < s->shCount; ++i) s->shBuf[i] = s->SHBufIC->v[i];
    s->firstPass = 1;
    s->lastPass = 0;
    s->tickCount = 0;
    s->integState = 0;
    s->timeStart = s->startTime;
    s->timeEnd = s->endTime;
}

void simInit(SIM_STATE *s) {
    int n = s->stateCount;
    cgSim = s;
    s->integOut = zeroed((size_t)n, sizeof(CGDOUBLE));
    s->derivIn = zeroed((size_t)n, sizeof(CGDOUBLE));
    s->integLimit = zeroed((size_t)n, sizeof(INTEG_LIMIT));
    s->x0 = zeroed((size_t)n, sizeof(CGDOUBLE));
    s->prevDeriv = zeroed((size_t)n, sizeof(CGDOUBLE));
    s->stage = zeroed((size_t)n * 4, sizeof(CGDOUBLE));
    s->delayCount = s->delayIC ? s->delayIC->n : 0;
    s->delayOut = zeroed((size_t)s->delayCount, sizeof(CGDOUBLE));
    s->delayHeld = zeroed((size_t)s->delayCount, sizeof(CGDOUBLE));
    s->delayLastClock = zeroed((size_t)s->delayCount, sizeof(CGDOUBLE));
    s->delayPending = zeroed((size_t)s->delayCount, 1);
    s->shCount = s->SHBufIC ? s->SHBufIC->n : 0;
    s->shBuf = zeroed((size_t)s->shCount, sizeof(CGDOUBLE));
    s->shSaved = zeroed((size_t)s->shCount, sizeof(CGDOUBLE));
    s->runCount = 1;
    s->stopRequested = 0;
    resetRun(s);
    {
        const char *path = getenv("TARNIS_STEP_TRACE");
        if (path && *path && !traceFile) traceFile = fopen(path, "w");
    }
}

void cgInitSubsystem(SIM_STATE *handle, SIM_STATE *state) {
    simInit(handle ? handle : state);
}

void rtInit(void) {}

void stopSimulation(void) {
    if (cgSim) cgSim->stopRequested = 2;
}

void display(CGDOUBLE value, ...) { (void)value; }

/* ---- Block helpers ---------------------------------------------------------- */

/* A clocked sample shows the value held since the previous one; the value
   on the data input is held when the step ends. Stages of a step hold. */
CGDOUBLE cgUnitDelay(SIM_STATE *s, int index, CGDOUBLE clock) {
    if (index < 0 || index >= s->delayCount) return 0.0;
    if ((int)clock == 0 || s->integState) return s->delayOut[index];
    if (0.49 * s->timeStep + s->delayLastClock[index] > s->T) return s->delayOut[index];
    s->delayLastClock[index] = s->T;
    s->delayPending[index] = 1;
    s->delayOut[index] = s->delayHeld[index];
    return s->delayOut[index];
}

void cgLatchUnitDelay(SIM_STATE *s, int index, CGDOUBLE value) {
    if (index < 0 || index >= s->delayCount || !s->delayPending[index]) return;
    s->delayHeld[index] = value;
    s->delayPending[index] = 0;
}

/* fmod's remainder moved to the nearer side of zero. */
static double remainderNearest(double a, double b) {
    double c = fmod(a, b);
    if (fabs(c) <= fabs(fabs(c) - fabs(b))) return c;
    return c - copysign(fabs(b), c);
}

/* 1 in the step nearest to each multiple of the interval after the delay. */
CGDOUBLE pulseTrain(CGDOUBLE delay, CGDOUBLE interval) {
    SIM_STATE *s = cgSim;
    double t, h, m, u, v, w;
    if (!s || s->integState) return 0.0;
    t = s->T;
    h = s->stepInUse;
    m = 0.999999999999999 * h;
    if (t - delay < s->startTime - m) return 0.0;
    if (1.00000000000001 * h >= interval) return 1.0;
    if (s->firstPass && s->runCount > 1) return 0.0;
    u = remainderNearest(t - delay, interval);
    v = remainderNearest(t - delay - m, interval);
    w = remainderNearest(t - delay + m, interval);
    if (!(fabs(v) > fabs(u) && fabs(u) <= fabs(w))) return 0.0;
    return 1.0;
}

void resetIntegState(int index, CGDOUBLE value) {
    if (!cgSim || index < 0 || index >= cgSim->stateCount) return;
    cgSim->integOut[index] = cgSim->x0[index] = value;
}

/* ---- Integration ------------------------------------------------------------ */

static void stagePass(SIM_STATE *s) {
    ++s->integState;
    if (s->limitFunc) s->limitFunc();
    s->stepFunc();
}

static void eulerStep(SIM_STATE *s) {
    int i;
    for (i = 0; i < s->stateCount; ++i) s->integOut[i] += s->derivIn[i] * s->timeStep;
}

static void trapezoidalStep(SIM_STATE *s) {
    double t = s->T, h = s->timeStep;
    int i;
    for (i = 0; i < s->stateCount; ++i) {
        if (s->firstPass) s->prevDeriv[i] = s->derivIn[i];
        s->integOut[i] = (s->derivIn[i] + s->prevDeriv[i]) * h * 0.5 + s->x0[i];
    }
    s->T = t + h;
    stagePass(s);
    for (i = 0; i < s->stateCount; ++i) {
        s->integOut[i] = s->x0[i] = (s->derivIn[i] + s->prevDeriv[i]) * h * 0.5 + s->x0[i];
        s->prevDeriv[i] = s->derivIn[i];
    }
    s->T = t;
}

/* The midpoint rule. */
static void rungeKutta2Step(SIM_STATE *s) {
    double t = s->T, h = s->timeStep;
    int i;
    for (i = 0; i < s->stateCount; ++i) {
        s->stage[4 * i] = s->derivIn[i];
        s->integOut[i] = s->x0[i] + s->derivIn[i] * h * 0.5;
    }
    s->T = t + h * 0.5;
    stagePass(s);
    for (i = 0; i < s->stateCount; ++i) s->integOut[i] = s->x0[i] = s->x0[i] + h * s->derivIn[i];
    s->T = t;
}

static void rungeKutta4Step(SIM_STATE *s) {
    double t = s->T, h = s->timeStep;
    int i;
    CGDOUBLE *k = s->stage;
    for (i = 0; i < s->stateCount; ++i) {
        k[4 * i] = h * 0.5 * s->derivIn[i];
        s->integOut[i] = s->x0[i] + k[4 * i];
    }
    s->T = t + h * 0.5;
    stagePass(s);
    for (i = 0; i < s->stateCount; ++i) {
        k[4 * i + 1] = h * s->derivIn[i];
        s->integOut[i] = s->x0[i] + k[4 * i + 1] * 0.5;
    }
    stagePass(s);
    for (i = 0; i < s->stateCount; ++i) {
        k[4 * i + 2] = h * s->derivIn[i];
        s->integOut[i] = s->x0[i] + k[4 * i + 2];
    }
    s->T = t + h;
    stagePass(s);
    for (i = 0; i < s->stateCount; ++i) {
        k[4 * i + 3] = h * 0.5 * s->derivIn[i];
        s->integOut[i] = s->x0[i] + (k[4 * i] + k[4 * i + 1] + k[4 * i + 2] + k[4 * i + 3]) / 3.0;
    }
    if (s->limitFunc) s->limitFunc();
    for (i = 0; i < s->stateCount; ++i) s->x0[i] = s->integOut[i];
    s->T = t;
}

static void integrate(SIM_STATE *s) {
    int i;
    /* Stage passes see the sample-and-hold values of the sample instant. */
    for (i = 0; i < s->shCount; ++i) s->shSaved[i] = s->shBuf[i];
    switch (s->method) {
    case 1: trapezoidalStep(s); break;
    case 2: rungeKutta2Step(s); break;
    case 3: rungeKutta4Step(s); break;
    default: eulerStep(s); break;
    }
    for (i = 0; i < s->shCount; ++i) s->shBuf[i] = s->shSaved[i];
    s->integState = 0;
    if (s->limitFunc) s->limitFunc();
}

/* One line per sample instant: time, states, delay buffers, sample-and-holds. */
static void traceStep(const SIM_STATE *s) {
    int i;
    if (!traceFile) return;
    fprintf(traceFile, "%.17g", s->T);
    for (i = 0; i < s->stateCount; ++i) fprintf(traceFile, " %.17g", s->integOut[i]);
    for (i = 0; i < s->delayCount; ++i) fprintf(traceFile, " %.17g", s->delayHeld[i]);
    for (i = 0; i < s->shCount; ++i) fprintf(traceFile, " %.17g", s->shBuf[i]);
    fputc('\n', traceFile);
}

void startSim(void) {
    SIM_STATE *s = cgSim;
    double t0, endLimit;
    long sampleCounter = 0;
    int lastPass = 0;
    if (!s || !s->stepFunc) return;
    if (s->timeStep == 0) {
        fputs("Need non-zero time step\n", stderr);
        return;
    }
    resetRun(s);
    t0 = s->startTime;
    endLimit = s->endTime * kEndLimitFactor;
    s->nextSampleTime = t0;
    while (s->T <= endLimit && s->stopRequested == 0) {
        if (endLimit < s->T + s->timeStep) s->lastPass = lastPass = 1;
        s->stepFunc();
        if (s->nextSampleTime <= s->T) {
            traceStep(s);
            ++sampleCounter;
            s->nextSampleTime = (double)sampleCounter * s->stepInUse + t0;
            if (lastPass && s->stopRequested == 0) break;
        }
        if (s->stateCount > 0) integrate(s);
        s->T = s->nextSampleTime;
        ++s->tickCount;
        s->firstPass = 0;
    }
    if (traceFile) fflush(traceFile);
}
