/* The run loop of a generated program and the helpers its expressions call.
   The integration methods do the simulator's arithmetic in the simulator's
   order, so that a generated program reproduces a simulated run. */
#include "cgen.h"

#include <dlfcn.h>
#include <errno.h>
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
static const double kNoSampleYet = -1e50;
static const int kMinBufferSize = 2;
static const int kMaxBufferSize = 4000000;

SIM_STATE *cgCurrentSim(void) { return cgSim; }

/* Transfer functions (cgen_xfer.c). */
void cgXferReset(SIM_STATE *s);
void cgXferShowHeld(SIM_STATE *s);
/* Integer delays and holds, fixed-point transfer functions (cgen_fixed.c). */
void cgFixedPrepare(SIM_STATE *s);
void cgFixedRelease(SIM_STATE *s);
void cgFixedReset(SIM_STATE *s);
void cgFixedSaveHolds(SIM_STATE *s);
void cgFixedRestoreHolds(SIM_STATE *s);
CGDOUBLE cgHoldValue(const SIM_STATE *s, int index);
/* Derivative and crossing-detector rows (cgen_state_blocks.c). */
void cgStateBlocksReset(SIM_STATE *s);
void cgStateBlocksRelease(SIM_STATE *s);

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
    s->lastActivation = s->startTime;
    s->stepInUse = s->timeStep;
    for (i = 0; i < s->stateCount; ++i) {
        s->integOut[i] = s->x0[i] = s->integIC ? s->integIC[i] : 0.0;
        s->derivIn[i] = s->deriv[i] = s->prevDeriv[i] = 0.0;
        /* Only limited integrators get limits from their inputs. */
        s->integLimit[i].high = HUGE_VAL;
        s->integLimit[i].low = -HUGE_VAL;
        s->resetHeld[i] = 0;
    }
    s->resetsHeld = 0;
    s->limitsUsed = 0;
    if (s->outIC && s->outSig)
        for (i = 0; i < s->outCount; ++i) s->outSig[i] = s->outIC[i];
    for (i = 0; i < s->delayCount; ++i) {
        s->delayOut[i] = s->delayHeld[i] = s->delayIC->v[i];
        s->delayLastClock[i] = kNoClockYet;
        s->delayPending[i] = 0;
    }
    for (i = 0; i < s->shCount; ++i) s->shBuf[i] = s->SHBufIC->v[i];
    /* The ring's slot interval and reserve stay from the run before, as in
       the simulator; an empty ring makes them count only once refilled. */
    for (i = 0; i < s->timeDelayCount; ++i) {
        TIME_DELAY_INFO *d = &s->timeDelayInfo[i];
        if (d->size < kMinBufferSize) d->size = kMinBufferSize;
        if (d->size > kMaxBufferSize) d->size = kMaxBufferSize;
        d->out = CGCPLX(d->ic, d->icIm);
        d->delay = 0.0;
        d->lastTime = kNoSampleYet;
        d->head = 0;
        d->length = 0;
        /* Nothing waits to enter the ring before its first sample (a
           subsystem may first run after the run's first instants). */
        d->shifted = 1;
    }
    /* A matrix delay's held matrix starts from its initial value again,
       made anew at its first call. */
    for (i = 0; s->delayMatrices && i < s->delayCount; ++i) {
        free(s->delayMatrices[i]);
        s->delayMatrices[i] = 0;
    }
    s->firstPass = 1;
    s->lastPass = 0;
    /* A restarted run starts unstopped. */
    s->stopRequested = 0;
    s->tickCount = 0;
    s->passCount = 0;
    s->integPending = 0;
    s->integState = 0;
    s->timeStart = s->startTime;
    s->timeEnd = s->endTime;
    cgXferReset(s);
    cgFixedReset(s);
    cgBufferReset();
    cgStateBlocksReset(s);
}

static void evaluate(SIM_STATE *s);
static void shiftTimeDelays(SIM_STATE *s);
static void latchDerivatives(SIM_STATE *s);
static void integrate(SIM_STATE *s);

/* Subsystem records, reset with the run. */
#define kMaxSubsystems 1024
static SIM_STATE *subsystems[kMaxSubsystems];
static int subsystemCount = 0;

static void prepareRecord(SIM_STATE *s) {
    int n = s->stateCount;
    s->integOut = zeroed((size_t)n, sizeof(CGDOUBLE));
    s->derivIn = zeroed((size_t)n, sizeof(CGDOUBLE));
    s->integLimit = zeroed((size_t)n, sizeof(INTEG_LIMIT));
    s->x0 = zeroed((size_t)n, sizeof(CGDOUBLE));
    s->deriv = zeroed((size_t)n, sizeof(CGDOUBLE));
    s->resetHeld = zeroed((size_t)n, 1);
    s->resetValue = zeroed((size_t)n, sizeof(CGDOUBLE));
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
    s->timeDelayCount = 0;
    if (s->timeDelayInfo)
        while (s->timeDelayInfo[s->timeDelayCount].size != 0) ++s->timeDelayCount;
    s->runCount = 1;
    s->stopRequested = 0;
    s->outSig = zeroed((size_t)(s->outCount > 0 ? s->outCount : 1), sizeof(CGDOUBLE));
    s->inSig = zeroed((size_t)(s->inCount > 0 ? s->inCount : 1), sizeof(CGDOUBLE));
    /* A copy of a record starts with rows of its own. */
    s->derivatives = 0;
    s->delayFollowers = 0;
    s->delayFollowerCount = 0;
    s->crossings = 0;
    s->randomRows = 0;
    s->derivativeCount = s->crossingCount = s->randomRowCount = 0;
    cgFixedPrepare(s);
    resetRun(s);
}

/* Everything prepareRecord made for the record (and a plug-in's held inputs). */
static void releaseRecord(SIM_STATE *s) {
    free(s->integOut);
    free(s->derivIn);
    free(s->integLimit);
    free(s->x0);
    free(s->deriv);
    free(s->resetHeld);
    free(s->resetValue);
    free(s->prevDeriv);
    free(s->stage);
    free(s->delayOut);
    free(s->delayHeld);
    free(s->delayLastClock);
    free(s->delayPending);
    free(s->shBuf);
    free(s->shSaved);
    free(s->delayFollowers);
    s->delayFollowers = 0;
    s->delayFollowerCount = 0;
    free(s->outSig);
    free(s->inSig);
    free(s->heldIn);
    if (s->delayMatrices) {
        int i;
        for (i = 0; i < 2 * s->delayCount; ++i) free(s->delayMatrices[i]);
        free(s->delayMatrices);
        s->delayMatrices = 0;
    }
    cgFixedRelease(s);
    cgStateBlocksRelease(s);
}

void simInit(SIM_STATE *s) {
    cgSim = s;
    prepareRecord(s);
    {
        const char *path = getenv("TARNIS_STEP_TRACE");
        if (path && *path && !traceFile) traceFile = fopen(path, "w");
    }
}

SIM_STATE *cgInitSubsystem(SIM_STATE *handle, SIM_STATE *state) {
    if (handle) {
        /* A further run start makes the record's parts anew: the last
           run's go first. */
        if (handle->x0) {
            releaseRecord(handle);
            handle->heldIn = 0;
        }
        simInit(handle);
        return handle;
    }
    if (subsystemCount >= kMaxSubsystems) {
        fputs("too many subsystems\n", stderr);
        exit(2);
    }
    prepareRecord(state);
    subsystems[subsystemCount++] = state;
    return state;
}

void cgExecuteSubsystem(SIM_STATE **current, SIM_STATE *subsystem) {
    SIM_STATE *caller = *current, *running = cgSim;
    /* Its outputs are read from its states as they stand. */
    if (!subsystem || !subsystem->stepFunc || caller->outputsOnly) return;
    /* Passes of one caller step follow each other a local step apart; each
       stage of the caller's method starts again at its own time (called
       holds 1 + the caller's stage of the last pass). */
    if (subsystem->lastCallerTime == caller->T && subsystem->called == caller->integState + 1)
        subsystem->T += subsystem->timeStep;
    else
        subsystem->T = caller->T;
    subsystem->lastCallerTime = caller->T;
    subsystem->called = caller->integState + 1;
    subsystem->integState = caller->integState;
    subsystem->firstPass = caller->firstPass;
    subsystem->lastPass = caller->lastPass;
    subsystem->tickCount = caller->tickCount;
    subsystem->runCount = caller->runCount;
    subsystem->randomSeed = caller->randomSeed;
    *current = subsystem;
    cgSim = subsystem;
    /* What its last pass left to move moves now, so that between its
       passes its time delays show what that pass computed. */
    if (caller->integState == 0) shiftTimeDelays(subsystem);
    /* Its states move a local step at the caller's sample instants only,
       from its previous pass to this one; its method's stages evaluate it
       alone. */
    if (subsystem->integPending && caller->integState == 0) {
        CGDOUBLE now = subsystem->T;
        subsystem->integPending = 0;
        subsystem->T = subsystem->pendingT;
        integrate(subsystem);
        subsystem->T = now;
    }
    evaluate(subsystem);
    if (subsystem->stateCount > 0 && caller->integState == 0) {
        latchDerivatives(subsystem);
        subsystem->integPending = 1;
        subsystem->pendingT = subsystem->T;
    }
    /* Its time delays move between its passes of one caller step; after
       the last, and after the one its caller's consumers see, at its next
       pass. */
    if (caller->integState == 0 && !subsystem->lastOfStep && !subsystem->sinksDue)
        shiftTimeDelays(subsystem);
    if (caller->integState == 0) ++subsystem->passCount;
    *current = caller;
    cgSim = running;
}

int cgSubsystemDue(SIM_STATE *subsystem, CGDOUBLE now) {
    CGDOUBLE since, slack;
    if (!subsystem) return 0;
    since = now - subsystem->lastActivation;
    slack = 1e-9 * fabs(subsystem->timeStep) + 1e-12;
    if (since >= subsystem->timeStep - slack) {
        subsystem->lastActivation = now;
        return 1;
    }
    return fabs(since) <= 1e-8 + slack;
}

void rtInit(void) {}

/* A machine without boards: every read gives 0, every write is accepted. */
#define CG_RT_READ(name, ...) CGDOUBLE name(__VA_ARGS__, ...) { return 0.0; }
#define CG_RT_WRITE(name, ...) void name(__VA_ARGS__, ...) {}
CG_RT_READ(rtReadAnalogVal, int board, int channel)
CG_RT_READ(rtReadDigitalVal, int board, int channel)
CG_RT_READ(rtReadFreqVal, int board, int channel)
CG_RT_READ(rtReadMuxAnalogVal, int board, int channel, int mux)
CG_RT_READ(rtReadMuxDigitalVal, int board, int channel, int mux)
CG_RT_READ(rtReadMuxFreqVal, int board, int channel, int mux)
CG_RT_READ(rtReadMuxTempVal, int board, int channel, int mux, int type, int flags)
CG_RT_WRITE(rtWriteAnalogVal, int board, int channel)
CG_RT_WRITE(rtWriteDigitalVal, int board, int channel)
CG_RT_WRITE(rtWriteFreqVal, int board, int channel)
CG_RT_WRITE(rtWriteMuxAnalogVal, int board, int channel, int mux)
CG_RT_WRITE(rtWriteMuxDigitalVal, int board, int channel, int mux)
CG_RT_WRITE(rtWriteMuxFreqVal, int board, int channel, int mux)
CG_RT_WRITE(rtWriteMuxTempVal, int board, int channel, int mux, int type, int flags)

void startSimDsp(void) { startSim(); }
void dspWait(void) {}
void dspWaitStandAlone(void) {}
void tnxHotLinkInit(void) {}

void *cgUserEntry(const char *library, const char *name) {
    /* Bound at their first call: the host services a block's library
       names are there only in the program. */
    void *handle = dlopen(library, RTLD_LAZY | RTLD_LOCAL);
    void *entry = handle ? dlsym(handle, name) : 0;
    if (!entry) {
        const char *why = dlerror();
        fprintf(stderr, "Can't load %s from %s: %s\n", name, library, why ? why : "no such entry");
        exit(2);
    }
    return entry;
}

void stopSimulation(void) {
    if (cgSim) cgSim->stopRequested = 2;
}

static int32_t truncatedLevel(CGDOUBLE x) {
    if (x != x) return 0;
    if (x >= 2147483647.0) return 2147483647;
    if (x <= -2147483648.0) return INT32_MIN;
    return (int32_t)x;
}

static void stopAtLevel(int32_t level) {
    if (!cgSim || level <= cgSim->stopRequested) return;
    cgSim->stopRequested = level;
    cgSim->lastPass = level;
}

void cgStopBlock(CGDOUBLE value) {
    int32_t level = truncatedLevel(value);
    if (!cgSim || cgSim->integState || cgSim->nextSampleTime > cgSim->T) return;
    if (level > 0 && cgSim->stopRequested == 0) stopAtLevel(level);
}

void cgErrorBlock(CGDOUBLE value) {
    if (!cgSim || cgSim->integState || cgSim->nextSampleTime > cgSim->T) return;
    if (truncatedLevel(value) != 0) stopAtLevel(2);
}

void display(CGDOUBLE value, ...) { (void)value; }

/* ---- Block helpers ---------------------------------------------------------- */

CGDOUBLE simAtan2(CGDOUBLE y, CGDOUBLE x) {
    /* Either sign of zero in both gives 0, not +-pi. */
    return y == 0 && x == 0 ? 0.0 : atan2(y, x);
}

CGDOUBLE deadband(CGDOUBLE x, CGDOUBLE width) {
    CGDOUBLE b = fabs(x) - width / 2;
    return b >= 0 ? copysign(b, x) : 0.0;
}

CGDOUBLE relay(CGDOUBLE x, CGDOUBLE width) {
    CGDOUBLE half = width / 2;
    return x > half ? 1.0 : x >= -half ? 0.0 : -1.0;
}

CGDOUBLE quantize(CGDOUBLE x, CGDOUBLE resolution) {
    CGDOUBLE f;
    if (resolution == 0) return x;
    /* Values a rounding error below a level stay on it. */
    f = x * resolution >= 0 ? 1.00000000000001 : 0.99999999999998;
    return resolution * floor(x * f / resolution);
}

CGDOUBLE cgSquareWave(CGDOUBLE s, CGDOUBLE f) {
    return f != 0 && s >= 0 && fmod(s, 1.0 / f) >= 0.5 / f ? 1.0 : 0.0;
}

CGDOUBLE cgTriangleWave(CGDOUBLE s, CGDOUBLE f, CGDOUBLE a) {
    double period, r, folded;
    if (f == 0 || s < 0) return 0.0;
    period = 1.0 / f;
    r = fmod(s, period);
    folded = r >= period / 2 ? period - r : r;
    return f * a * folded * 2;
}

CGDOUBLE cgSawtooth(CGDOUBLE s, CGDOUBLE f, CGDOUBLE a) {
    double r, x;
    int samples;
    if (f == 0 || s < 0 || !cgSim) return 0.0;
    r = fmod(s, 1.0 / f);
    x = 1.0 / f / cgSim->stepInUse + 0.5;
    /* Truncated as an int; out of range or NaN held to its ends (0). */
    samples = x != x ? 0 : x >= 2147483647.0 ? 2147483647 : x <= -2147483648.0 ? INT32_MIN : (int)x;
    /* With one sample per period every sample lies at the period's start. */
    if (samples == 1) return 0.0;
    return f * r * a * samples / (samples - 1);
}

CGDOUBLE sign(CGDOUBLE x) {
    return x > 0.0 ? 1 : x == 0.0 ? 0 : -1;
}

CGDOUBLE cgSimCase(int count, CGDOUBLE index, ...) {
    va_list args;
    CGDOUBLE value = 0;
    CGDOUBLE whole = trunc(index);
    int i, k;
    if (whole != whole)
        i = 0; /* NaN counts as 0 */
    else if (whole < 0 || whole >= count)
        i = 1;
    else
        i = (int)whole;
    va_start(args, index);
    for (k = 0; k < count && k <= i; ++k) value = va_arg(args, CGDOUBLE);
    va_end(args);
    return k > i ? value : 0.0;
}

/* Whether a delay last clocked at lastClock takes a sample at s's time. */
static int delayClockDue(const SIM_STATE *s, CGDOUBLE clock, CGDOUBLE lastClock) {
    return cgTruncInt(clock) != 0 && !(0.49 * s->timeStep + lastClock > s->T);
}

/* A clocked sample shows the value held since the previous one; the value
   on the data input is held when the step ends. Stages of a step hold. */
CGDOUBLE cgUnitDelay(SIM_STATE *s, int index, CGDOUBLE clock) {
    if (index < 0 || index >= s->delayCount) return 0.0;
    if (s->outputsOnly)
        return delayClockDue(s, clock, s->delayLastClock[index]) ? s->delayHeld[index]
                                                                  : s->delayOut[index];
    if (cgTruncInt(clock) == 0 || s->integState) return s->delayOut[index];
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

/* Matrix delays hold their value in a matrix of the output's shape, filled
   with the initial value when the delay first runs, as the simulator's.
   Each record holds its own: a subsystem's delays are numbered apart from
   its caller's, and instances of a simulation object step apart. */
static int elementCount(const MATRIX *m);

/* A matrix delay's rows: the matrix it holds, then (delayCount on) the
   matrix it showed before its sample of the instant. */
static MATRIX *heldMatrixOf(SIM_STATE *s, int index, const MATRIX *shape) {
    MATRIX **held;
    if (index < 0 || index >= s->delayCount) return 0;
    if (!s->delayMatrices) s->delayMatrices = zeroed((size_t)(2 * s->delayCount), sizeof(MATRIX *));
    held = &s->delayMatrices[index];
    if (!*held && shape) {
        int i, n;
        *held = matDecl(shape->rows, shape->cols);
        n = elementCount(*held);
        for (i = 0; i < n; ++i) (*held)->data[i] = s->delayIC ? s->delayIC->v[index] : 0.0;
        /* Its scalar slot stays 0, as the simulator's. */
        s->delayHeld[index] = 0.0;
    }
    return *held;
}

MATRIX *cgVUnitDelayShown(SIM_STATE *s, int index) {
    static MATRIX_DECL(1) none = {0, 1, 0, 0, {0}};
    MATRIX *shown = index >= 0 && index < s->delayCount && s->delayMatrices
                        ? s->delayMatrices[s->delayCount + index]
                        : 0;
    return shown ? shown : (MATRIX *)&none;
}

void cgVUnitDelay(SIM_STATE *s, int index, CGDOUBLE clock, MATRIX *out) {
    MATRIX *held = heldMatrixOf(s, index, out);
    if (held && out) {
        /* What the blocks before it in the step read, for their readers
           written after it. */
        MATRIX **shown = &s->delayMatrices[s->delayCount + index];
        if (!*shown) *shown = matDecl(out->rows, out->cols);
        matCopy(*shown, out);
    }
    if (held && s->outputsOnly) {
        if (delayClockDue(s, clock, s->delayLastClock[index])) matCopy(out, held);
        return;
    }
    if (!held || cgTruncInt(clock) == 0 || s->integState) return;
    if (0.49 * s->timeStep + s->delayLastClock[index] > s->T) return;
    s->delayLastClock[index] = s->T;
    s->delayPending[index] = 1;
    matCopy(out, held);
}

void cgVUnitDelayStart(SIM_STATE *s, int index, const MATRIX *initial, MATRIX *out) {
    MATRIX *held = heldMatrixOf(s, index, out);
    if (held) matCopy(held, initial);
    if (out) matCopy(out, initial);
}

void cgVLatchUnitDelay(SIM_STATE *s, int index, const MATRIX *value) {
    MATRIX *held = heldMatrixOf(s, index, value);
    if (!held || !s->delayPending[index]) return;
    matCopy(held, value);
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

/* ---- Time delays: a ring of samples taken every slot interval ------------------ */

/* A count from a quotient, saturating instead of wrapping. */
static int toCount(double x) {
    if (!(x > 0)) return 0;
    if (x >= 2147483647.0) return 2147483647;
    return (int)x;
}

static void reserveSlots(TIME_DELAY_INFO *d, int slots) {
    if (slots > d->capacity || !d->buf) {
        int n = slots > d->capacity ? slots : d->capacity;
        CGCOMPLEX *grown = realloc(d->buf, sizeof(CGCOMPLEX) * (size_t)(n > 0 ? n : 1));
        if (!grown) {
            fputs("out of memory\n", stderr);
            exit(2);
        }
        d->buf = grown;
        d->capacity = n;
    }
}

/* Keeps every factor-th slot, those in step with the write position. */
static void decimateSlots(TIME_DELAY_INFO *d, int v) {
    int first = d->head % v, length = d->length / v, index = d->head / v, j;
    /* The write position holds the newest sample: it stays. */
    if (index >= length) length = index + 1;
    for (j = 0; j < length; ++j) d->buf[j] = d->buf[first + j * v];
    d->length = length;
    d->head = index;
}

/* Keeps the newest n slots, oldest first. */
static void compactSlots(TIME_DELAY_INFO *d, int n) {
    int length = d->length, start, i;
    CGCOMPLEX *copy;
    if (n >= length) return;
    if (n <= 0) {
        d->length = 0;
        d->head = 0;
        return;
    }
    start = ((d->head - n + 1) % length + length) % length;
    copy = zeroed((size_t)length, sizeof(CGCOMPLEX));
    for (i = 0; i < length; ++i) copy[i] = d->buf[(start + i) % length];
    memcpy(d->buf, copy, sizeof(CGCOMPLEX) * (size_t)length);
    free(copy);
    d->length = n;
    d->head = n - 1;
}

/* Repeats every slot factor times, the newest kept when the reserve is short. */
static void expandSlots(TIME_DELAY_INFO *d, int v) {
    int length, i, k;
    if (d->capacity < v * d->length) compactSlots(d, d->capacity / v);
    length = d->length;
    if (length == 0) return;
    for (i = length - 1; i >= 0; --i) {
        CGCOMPLEX value = d->buf[i];
        for (k = v - 1; k >= 0; --k) d->buf[i * v + k] = value;
    }
    d->length = v * length;
    d->head = v * (d->head + 1) - 1;
}

static void resizeSlots(TIME_DELAY_INFO *d, int n, CGCOMPLEX fill, int maxSlots) {
    int length = d->length, i;
    if (length < n) {
        int want = 2 * length > n ? 2 * length : n;
        reserveSlots(d, d->capacity < n ? (want < maxSlots ? want : maxSlots) : n);
        if (length == 0) {
            for (i = 0; i < n; ++i) d->buf[i] = fill;
            d->head = 0;
            return;
        }
        {
            int after = d->head + 1, added = n - length;
            memmove(d->buf + after + added, d->buf + after,
                    sizeof(CGCOMPLEX) * (size_t)(length - after));
            for (i = after; i < after + added; ++i) d->buf[i] = fill;
        }
    } else if (n > 0 && n < length) {
        compactSlots(d, n);
    } else if (n == 0) {
        d->head = 0;
    }
}

/* A new delay: a delay longer than the buffer's slots at the step is kept
   at a coarser slot interval, the samples held resampled to it. */
static void setDelay(SIM_STATE *s, TIME_DELAY_INFO *d, double delay, CGCOMPLEX fill) {
    double h = s->stepInUse, sl;
    int maxSlots = d->size, k, m, n;
    if (!(h > 0) || maxSlots < 1) return;
    k = toCount(delay / h + 0.4999999);
    m = k > 0 ? (int)((unsigned)(k - 1) / (unsigned)maxSlots) + 1 : 1;
    sl = h * m;
    n = toCount(delay / sl + 0.49);
    if (n > 0) --n;
    if (n == d->length) return;
    if (n > maxSlots) n = maxSlots;
    if (d->length > 0 && d->slotInterval > 0) {
        double old = d->slotInterval;
        if (sl > old) {
            int v = toCount(sl / old + 0.5);
            if (v > 1 && d->length > 0) decimateSlots(d, v);
        } else if (sl < old) {
            int v = toCount(old / sl);
            if (v > 1 && d->length > 0) expandSlots(d, v);
        }
    }
    resizeSlots(d, n, fill, maxSlots);
    d->slotInterval = sl;
    d->delay = delay;
    d->length = n;
}

/* Every pass: the delay may change; at a slot instant outside the stages
   of a step the signal waits to enter the ring when the step's passes end. */
void simTimeDelayC(int index, CGDOUBLE delay, CGCOMPLEX data) {
    SIM_STATE *s = cgSim;
    TIME_DELAY_INFO *d;
    CGCOMPLEX fill = data;
    int changed;
    if (!s || index < 0 || index >= s->timeDelayCount) return;
    d = &s->timeDelayInfo[index];
    if (delay < 0) delay = 0.0;
    /* The stages of a step see the ring as the step's instant left it. */
    changed = delay != d->delay && !s->integState;
    if (changed) {
        if (s->firstPass) fill = CGCPLX(d->ic, d->icIm);
        setDelay(s, d, delay, fill);
    }
    if (0.9999 * d->slotInterval + d->lastTime > s->T || s->integState) return;
    d->lastTime = s->T;
    d->shifted = 0;
    d->pending = changed && s->firstPass ? fill : data;
}

void simTimeDelay(int index, CGDOUBLE delay, CGDOUBLE data) {
    simTimeDelayC(index, delay, CGCPLX(data, 0.0));
}

CGCOMPLEX getTimeDelayValC(int index) {
    SIM_STATE *s = cgSim;
    if (!s || index < 0 || index >= s->timeDelayCount) return CGCPLX(0.0, 0.0);
    return s->timeDelayInfo[index].out;
}

CGDOUBLE getTimeDelayVal(int index) {
    return __real__ getTimeDelayValC(index);
}

/* The simulator's integrator reads a time delay it is wired to when it
   integrates, after the instant's shift; the pair is kept so that the
   shift hands the state its new output. */
CGDOUBLE simDerivFromTimeDelay(int state, int delay) {
    SIM_STATE *s = cgSim;
    int k;
    if (!s || state < 0 || state >= s->stateCount || delay < 0 || delay >= s->timeDelayCount)
        return getTimeDelayVal(delay);
    for (k = 0; k < s->delayFollowerCount; ++k)
        if (s->delayFollowers[2 * k] == state) break;
    if (k == s->delayFollowerCount) {
        int32_t *grown = (int32_t *)realloc(s->delayFollowers, sizeof(int32_t) * 2 * (size_t)(k + 1));
        if (grown) {
            s->delayFollowers = grown;
            grown[2 * k] = state;
            grown[2 * k + 1] = delay;
            s->delayFollowerCount = k + 1;
        }
    }
    return getTimeDelayVal(delay);
}

/* The waiting sample enters the ring; the oldest leaves it as the output. */
static void shiftTimeDelays(SIM_STATE *s) {
    int k;
    for (k = 0; k < s->timeDelayCount; ++k) {
        TIME_DELAY_INFO *d = &s->timeDelayInfo[k];
        int i;
        if (d->shifted) continue;
        reserveSlots(d, 1);
        if (d->length == 0) d->buf[0] = d->pending;
        i = d->head + 1;
        if (i >= d->length) i = 0;
        d->out = d->buf[i];
        d->buf[i] = d->pending;
        d->head = i;
        d->shifted = 1;
    }
    for (k = 0; k < s->delayFollowerCount; ++k)
        s->derivIn[s->delayFollowers[2 * k]] = __real__ s->timeDelayInfo[s->delayFollowers[2 * k + 1]].out;
}


/* Called by the step function while a reset input holds: the state is set
   when the derivatives are latched and again when the step ends. */
void resetIntegState(int index, CGDOUBLE value) {
    if (!cgSim || index < 0 || index >= cgSim->stateCount) return;
    cgSim->resetHeld[index] = 1;
    cgSim->resetValue[index] = value;
    ++cgSim->resetsHeld;
}

/* ---- Matrices ----------------------------------------------------------------- */

static int elementCount(const MATRIX *m) {
    return m ? m->rows * (m->cols > 0 ? m->cols : 1) * (m->planes > 0 ? m->planes : 1) : 0;
}

MATRIX *matDecl(int rows, int cols) {
    size_t n = (size_t)(rows > 0 ? rows : 0) * (size_t)(cols > 0 ? cols : 1);
    MATRIX *m = zeroed(1, sizeof(MATRIX) + n * sizeof(CGDOUBLE));
    m->rows = rows > 0 ? rows : 0;
    m->cols = cols > 0 ? cols : 0;
    return m;
}

/* Element-wise operations stop at the smaller of the matrices. */
static int common(const MATRIX *a, const MATRIX *b) {
    int n = elementCount(a), k = elementCount(b);
    return n < k ? n : k;
}

void matCopy(MATRIX *dst, const MATRIX *src) {
    int i, n = common(dst, src);
    for (i = 0; i < n; ++i) dst->data[i] = src->data[i];
}

void matNeg(MATRIX *dst, const MATRIX *src) {
    int i, n = common(dst, src);
    for (i = 0; i < n; ++i) dst->data[i] = -src->data[i];
}

void matTranspose2(MATRIX *dst, const MATRIX *src) {
    int r, c, rows = src->rows, cols = src->cols > 0 ? src->cols : 1;
    if (dst->rows != cols || (dst->cols > 0 ? dst->cols : 1) != rows) return;
    if (dst == src) {
        /* Square here: swap across the diagonal. */
        for (c = 1; c < cols; ++c)
            for (r = 0; r < c; ++r) {
                CGDOUBLE t = dst->data[r + c * rows];
                dst->data[r + c * rows] = dst->data[c + r * rows];
                dst->data[c + r * rows] = t;
            }
        return;
    }
    for (c = 0; c < cols; ++c)
        for (r = 0; r < rows; ++r) dst->data[c + r * cols] = src->data[r + c * rows];
}

void matAbs(MATRIX *dst, const MATRIX *src) {
    int i, n = common(dst, src);
    for (i = 0; i < n; ++i) dst->data[i] = fabs(src->data[i]);
}

void matMul3(MATRIX *dst, const MATRIX *a, const MATRIX *b) {
    int i, j, k, n = a->rows, m = a->cols > 0 ? a->cols : 1, p = b->cols > 0 ? b->cols : 1;
    if (dst == a || dst == b) return;
    if (m != b->rows || dst->rows < n || (dst->cols > 0 ? dst->cols : 1) < p) return;
    for (i = 0; i < p; ++i)
        for (j = 0; j < n; ++j) {
            CGDOUBLE sum = 0;
            for (k = 0; k < m; ++k) sum += a->data[j + k * a->rows] * b->data[k + i * b->rows];
            dst->data[j + i * dst->rows] = sum;
        }
}

void matDotDivSV(MATRIX *dst, CGDOUBLE x, const MATRIX *src) {
    int i, n = common(dst, src);
    for (i = 0; i < n; ++i) dst->data[i] = x / src->data[i];
}

/* The element-wise operations below compute as the simulator's matrix
   library does, operand for operand, so that both round alike. */
static int sameShape(const MATRIX *a, const MATRIX *b) {
    return a->rows == b->rows && (a->cols > 0 ? a->cols : 1) == (b->cols > 0 ? b->cols : 1);
}

void matElementMul(MATRIX *dst, const MATRIX *a, const MATRIX *b) {
    int i, n = elementCount(a);
    if (!sameShape(a, b) || elementCount(dst) < n) return;
    for (i = 0; i < n; ++i) dst->data[i] = a->data[i] * b->data[i];
}

void matDotDivVV(MATRIX *dst, const MATRIX *a, const MATRIX *b) {
    int i, n = elementCount(a);
    if (!sameShape(a, b) || elementCount(dst) < n) return;
    for (i = 0; i < n; ++i) dst->data[i] = a->data[i] / b->data[i];
}

/* The simulator divides a matrix by a scalar as a product with the
   scalar's reciprocal: written the same way, the quotients round alike. */
void matDotDivVS(MATRIX *dst, const MATRIX *a, CGDOUBLE x) {
    matMulS(dst, a, 1.0 / x);
}

void matPowVV(MATRIX *dst, const MATRIX *a, const MATRIX *b) {
    int i, n = elementCount(a);
    if (!sameShape(a, b) || elementCount(dst) < n) return;
    for (i = 0; i < n; ++i) dst->data[i] = pow(a->data[i], b->data[i]);
}

void matPowVS(MATRIX *dst, const MATRIX *a, CGDOUBLE x) {
    int i, n = common(dst, a);
    for (i = 0; i < n; ++i) dst->data[i] = pow(a->data[i], x);
}

void matPowSV(MATRIX *dst, CGDOUBLE x, const MATRIX *b) {
    int i, n = common(dst, b);
    for (i = 0; i < n; ++i) dst->data[i] = pow(x, b->data[i]);
}

CGDOUBLE matSum(const MATRIX *m) {
    int i, n = elementCount(m);
    CGDOUBLE sum = 0;
    for (i = 0; i < n; ++i) sum += m->data[i];
    return sum;
}

void matMulS(MATRIX *dst, const MATRIX *src, CGDOUBLE x) {
    int i, n = common(dst, src);
    for (i = 0; i < n; ++i) dst->data[i] = x * src->data[i];
}

void matAdd(MATRIX *dst, const MATRIX *a, const MATRIX *b) {
    int i, n = common(a, b);
    if (elementCount(dst) < n) n = elementCount(dst);
    for (i = 0; i < n; ++i) dst->data[i] = a->data[i] + b->data[i];
}

void matSub(MATRIX *dst, const MATRIX *a, const MATRIX *b) {
    int i, n = common(a, b);
    if (elementCount(dst) < n) n = elementCount(dst);
    for (i = 0; i < n; ++i) dst->data[i] = a->data[i] - b->data[i];
}

void matAddS(MATRIX *dst, const MATRIX *a, CGDOUBLE x) {
    int i, n = common(dst, a);
    for (i = 0; i < n; ++i) dst->data[i] = a->data[i] + x;
}

void matSubS(MATRIX *dst, const MATRIX *a, CGDOUBLE x) {
    int i, n = common(dst, a);
    for (i = 0; i < n; ++i) dst->data[i] = a->data[i] - x;
}

/* A row vector along its columns, any other along its first column, as the
   simulator's dot product takes them. */
CGDOUBLE matDotProd(const MATRIX *a, const MATRIX *b) {
    int i, n;
    int ac = a->cols ? a->cols : 1, bc = b->cols ? b->cols : 1;
    CGDOUBLE sum = 0;
    if (a->rows != b->rows || ac != bc) return 0;
    n = a->rows == 1 ? ac : a->rows;
    for (i = 0; i < n; ++i) sum += a->data[i] * b->data[i];
    return sum;
}

/* ---- Matrix inverse ------------------------------------------------------------- */

/* The simulator's invert block takes the pseudo-inverse V W^-1 U' of a
   Golub-Reinsch singular value decomposition, a zero singular value giving
   zero; these steps are the simulator's, in its order, so that a generated
   program rounds as the run does. Indexes are 1-based as there. */
#define EL(m, ld, i, j) ((m)->data[(size_t)((i) - 1) + (size_t)((j) - 1) * (size_t)(ld)])

static CGDOUBLE pythag(CGDOUBLE a, CGDOUBLE b) {
    CGDOUBLE absa = fabs(a), absb = fabs(b);
    if (absa > absb) return absa * sqrt(1.0 + (absb / absa) * (absb / absa));
    return absb == 0.0 ? 0.0 : absb * sqrt(1.0 + (absa / absb) * (absa / absb));
}

static CGDOUBLE copySign(CGDOUBLE a, CGDOUBLE b) {
    return b >= 0 ? fabs(a) : -fabs(a);
}

static CGDOUBLE bidiagonalize(MATRIX *a, int m, int n, CGDOUBLE *w, CGDOUBLE *rv1) {
    CGDOUBLE g = 0.0, scale = 0.0, anorm = 0.0, s, f, h;
    int i, j, k, l;
    for (i = 1; i <= n; ++i) {
        l = i + 1;
        rv1[i] = scale * g;
        g = scale = 0.0;
        s = 0.0;
        if (i <= m) {
            for (k = i; k <= m; ++k) scale += fabs(EL(a, m, k, i));
            if (scale != 0.0) {
                for (k = i; k <= m; ++k) {
                    EL(a, m, k, i) /= scale;
                    s += EL(a, m, k, i) * EL(a, m, k, i);
                }
                f = EL(a, m, i, i);
                g = -copySign(sqrt(s), f);
                h = f * g - s;
                EL(a, m, i, i) = f - g;
                for (j = l; j <= n; ++j) {
                    s = 0.0;
                    for (k = i; k <= m; ++k) s += EL(a, m, k, i) * EL(a, m, k, j);
                    f = s / h;
                    for (k = i; k <= m; ++k) EL(a, m, k, j) += f * EL(a, m, k, i);
                }
                for (k = i; k <= m; ++k) EL(a, m, k, i) *= scale;
            }
        }
        w[i] = scale * g;
        g = s = scale = 0.0;
        if (i <= m && i != n) {
            for (k = l; k <= n; ++k) scale += fabs(EL(a, m, i, k));
            if (scale != 0.0) {
                for (k = l; k <= n; ++k) {
                    EL(a, m, i, k) /= scale;
                    s += EL(a, m, i, k) * EL(a, m, i, k);
                }
                f = EL(a, m, i, l);
                g = -copySign(sqrt(s), f);
                h = f * g - s;
                EL(a, m, i, l) = f - g;
                for (k = l; k <= n; ++k) rv1[k] = EL(a, m, i, k) / h;
                for (j = l; j <= m; ++j) {
                    s = 0.0;
                    for (k = l; k <= n; ++k) s += EL(a, m, j, k) * EL(a, m, i, k);
                    for (k = l; k <= n; ++k) EL(a, m, j, k) += s * rv1[k];
                }
                for (k = l; k <= n; ++k) EL(a, m, i, k) *= scale;
            }
        }
        f = fabs(w[i]) + fabs(rv1[i]);
        if (f > anorm) anorm = f;
    }
    return anorm;
}

static void accumulateRight(const MATRIX *a, int m, int n, MATRIX *v, int ld, const CGDOUBLE *rv1) {
    CGDOUBLE g = 0.0, s;
    int i, j, k, l = n + 1;
    for (i = n; i >= 1; --i) {
        if (i < n) {
            if (g != 0.0) {
                for (j = l; j <= n; ++j) EL(v, ld, j, i) = (EL(a, m, i, j) / EL(a, m, i, l)) / g;
                for (j = l; j <= n; ++j) {
                    s = 0.0;
                    for (k = l; k <= n; ++k) s += EL(a, m, i, k) * EL(v, ld, k, j);
                    for (k = l; k <= n; ++k) EL(v, ld, k, j) += s * EL(v, ld, k, i);
                }
            }
            for (j = l; j <= n; ++j) EL(v, ld, i, j) = EL(v, ld, j, i) = 0.0;
        }
        EL(v, ld, i, i) = 1.0;
        g = rv1[i];
        l = i;
    }
}

static void accumulateLeft(MATRIX *a, int m, int n, const CGDOUBLE *w) {
    int i, j, k, l;
    CGDOUBLE g, s, f;
    for (i = m < n ? m : n; i >= 1; --i) {
        l = i + 1;
        g = w[i];
        for (j = l; j <= n; ++j) EL(a, m, i, j) = 0.0;
        if (g != 0.0) {
            g = 1.0 / g;
            for (j = l; j <= n; ++j) {
                s = 0.0;
                for (k = l; k <= m; ++k) s += EL(a, m, k, i) * EL(a, m, k, j);
                f = (s / EL(a, m, i, i)) * g;
                for (k = i; k <= m; ++k) EL(a, m, k, j) += f * EL(a, m, k, i);
            }
            for (j = i; j <= m; ++j) EL(a, m, j, i) *= g;
        } else {
            for (j = i; j <= m; ++j) EL(a, m, j, i) = 0.0;
        }
        ++EL(a, m, i, i);
    }
}

/* 0 when a singular value does not converge within 30 sweeps. */
static int diagonalize(MATRIX *a, int m, int n, CGDOUBLE *w, MATRIX *v, int ld, CGDOUBLE *rv1,
                       CGDOUBLE anorm) {
    int i, j, jj, k, l, nm, its, cancel;
    CGDOUBLE c, s, f, g, h, x, y, z;
    for (k = n; k >= 1; --k) {
        for (its = 1;; ++its) {
            cancel = 1;
            nm = 0;
            for (l = k; l >= 1; --l) {
                nm = l - 1;
                if (fabs(rv1[l]) + anorm == anorm) {
                    cancel = 0;
                    break;
                }
                if (fabs(w[nm]) + anorm == anorm) break;
            }
            if (cancel) {
                c = 0.0;
                s = 1.0;
                for (i = l; i <= k; ++i) {
                    f = s * rv1[i];
                    rv1[i] = c * rv1[i];
                    if (fabs(f) + anorm == anorm) break;
                    g = w[i];
                    h = pythag(f, g);
                    w[i] = h;
                    h = 1.0 / h;
                    c = g * h;
                    s = -f * h;
                    for (j = 1; j <= m; ++j) {
                        y = EL(a, m, j, nm);
                        z = EL(a, m, j, i);
                        EL(a, m, j, nm) = y * c + z * s;
                        EL(a, m, j, i) = z * c - y * s;
                    }
                }
            }
            z = w[k];
            if (l == k) {
                if (z < 0.0) {
                    w[k] = -z;
                    for (j = 1; j <= n; ++j) EL(v, ld, j, k) = -EL(v, ld, j, k);
                }
                break;
            }
            if (its == 30) return 0;
            x = w[l];
            nm = k - 1;
            y = w[nm];
            g = rv1[nm];
            h = rv1[k];
            f = ((y - z) * (y + z) + (g - h) * (g + h)) / (2.0 * h * y);
            g = pythag(f, 1.0);
            f = ((x - z) * (x + z) + h * ((y / (f + copySign(g, f))) - h)) / x;
            c = s = 1.0;
            for (j = l; j <= nm; ++j) {
                i = j + 1;
                g = rv1[i];
                y = w[i];
                h = s * g;
                g = c * g;
                z = pythag(f, h);
                rv1[j] = z;
                c = f / z;
                s = h / z;
                f = x * c + g * s;
                g = g * c - x * s;
                h = y * s;
                y *= c;
                for (jj = 1; jj <= n; ++jj) {
                    CGDOUBLE vx = EL(v, ld, jj, j), vz = EL(v, ld, jj, i);
                    EL(v, ld, jj, j) = vx * c + vz * s;
                    EL(v, ld, jj, i) = vz * c - vx * s;
                }
                z = pythag(f, h);
                w[j] = z;
                if (z != 0.0) {
                    z = 1.0 / z;
                    c = f * z;
                    s = h * z;
                }
                f = c * g + s * y;
                x = c * y - s * g;
                for (jj = 1; jj <= m; ++jj) {
                    CGDOUBLE ay = EL(a, m, jj, j), az = EL(a, m, jj, i);
                    EL(a, m, jj, j) = ay * c + az * s;
                    EL(a, m, jj, i) = az * c - ay * s;
                }
            }
            rv1[l] = 0.0;
            rv1[k] = f;
            w[k] = x;
        }
    }
    return 1;
}

/* Work storage, grown as needed and kept between steps. */
static CGDOUBLE *invW, *invRv1;
static MATRIX *invV, *invT;
static int invRoom;

void matInverse(MATRIX *dst, const MATRIX *src) {
    int i, j, n = src->rows, cols = src->cols > 0 ? src->cols : 1;
    /* A square matrix into a dst of its shape; anything else leaves dst. */
    if (n <= 0 || cols != n || dst->rows != n || (dst->cols > 0 ? dst->cols : 1) != n) return;
    if (dst != src) matCopy(dst, src);
    if (invRoom < n) {
        free(invW);
        free(invRv1);
        free(invV);
        free(invT);
        invW = zeroed((size_t)n + 1, sizeof(CGDOUBLE));
        invRv1 = zeroed((size_t)n + 1, sizeof(CGDOUBLE));
        invV = matDecl(n, n);
        invT = matDecl(n, n);
        invRoom = n;
    }
    invV->rows = invT->rows = n;
    invV->cols = invT->cols = n;
    for (i = 0; i < n * n; ++i) invV->data[i] = 0.0;
    for (i = 0; i <= n; ++i) invW[i] = invRv1[i] = 0.0;
    {
        CGDOUBLE anorm = bidiagonalize(dst, n, n, invW, invRv1);
        accumulateRight(dst, n, n, invV, n, invRv1);
        accumulateLeft(dst, n, n, invW);
        /* Not converged: dst keeps the partly transformed factor, as the
           simulator's output does. */
        if (!diagonalize(dst, n, n, invW, invV, n, invRv1, anorm)) return;
    }
    for (j = 1; j <= n; ++j)
        for (i = 1; i <= n; ++i) {
            CGDOUBLE *e = &EL(invV, n, i, j);
            *e = invW[j] != 0.0 ? *e / invW[j] : 0.0;
        }
    matTranspose2(invT, dst);
    matMul3(dst, invV, invT);
}
#undef EL

/* ---- Integration ------------------------------------------------------------ */

static void setState(SIM_STATE *s, int i, CGDOUBLE value) {
    s->integOut[i] = s->x0[i] = value;
    int n = s->stateCount;
    s->stage[i] = s->stage[n + i] = s->stage[2 * n + i] = s->stage[3 * n + i] = 0.0;
    s->prevDeriv[i] = 0.0;
    s->deriv[i] = 0.0;
}

/* A state held to its limits: 1 at or above the upper one, -1 below the
   lower one, 0 inside. Between steps the step-start state follows. */
static int clampState(SIM_STATE *s, int i) {
    CGDOUBLE *x = &s->integOut[i];
    int answer;
    if (*x >= s->integLimit[i].high) {
        *x = s->integLimit[i].high;
        answer = 1;
    } else if (*x < s->integLimit[i].low) {
        *x = s->integLimit[i].low;
        answer = -1;
    } else {
        return 0;
    }
    if (s->integState == 0) s->x0[i] = *x;
    return answer;
}

static void clampStates(SIM_STATE *s) {
    int i;
    if (!s->limitsUsed) return;
    for (i = 0; i < s->stateCount; ++i) clampState(s, i);
}

/* The derivatives of the pass just evaluated; a state held at a limit in
   the direction of its rate gets none, a reset state none either. */
static void latchDerivatives(SIM_STATE *s) {
    int i;
    if (!s->limitsUsed && !s->resetsHeld) {
        memcpy(s->deriv, s->derivIn, sizeof(CGDOUBLE) * (size_t)s->stateCount);
        return;
    }
    for (i = 0; i < s->stateCount; ++i) {
        CGDOUBLE rate = s->derivIn[i];
        if (s->resetHeld[i]) {
            setState(s, i, s->resetValue[i]);
            s->prevDeriv[i] = s->method < 3 ? rate : rate * s->timeStep;
        } else {
            int side = clampState(s, i);
            s->deriv[i] = (rate >= 0 ? 1 : -1) * side > 0 ? 0.0 : rate;
        }
    }
}

static void holdResetStates(SIM_STATE *s) {
    int i;
    if (!s->resetsHeld) return;
    for (i = 0; i < s->stateCount; ++i)
        if (s->resetHeld[i]) setState(s, i, s->resetValue[i]);
}

/* One evaluation of the model at the current time. */
static void evaluate(SIM_STATE *s) {
    int i;
    if (!s->firstPass) clampStates(s);
    if (s->resetsHeld) {
        for (i = 0; i < s->stateCount; ++i) s->resetHeld[i] = 0;
        s->resetsHeld = 0;
    }
    cgXferShowHeld(s);
    s->stepFunc();
    /* Limits come from the inputs of limited integrators, set in every pass. */
    if (s->firstPass && !s->limitsUsed)
        for (i = 0; i < s->stateCount; ++i)
            if (s->integLimit[i].high != HUGE_VAL || s->integLimit[i].low != -HUGE_VAL) {
                s->limitsUsed = 1;
                break;
            }
}

static void stagePass(SIM_STATE *s) {
    ++s->integState;
    evaluate(s);
    latchDerivatives(s);
}

static void eulerStep(SIM_STATE *s) {
    int i;
    for (i = 0; i < s->stateCount; ++i) s->integOut[i] += s->deriv[i] * s->timeStep;
    holdResetStates(s);
}

static void trapezoidalStep(SIM_STATE *s) {
    double t = s->T, h = s->timeStep;
    int i;
    for (i = 0; i < s->stateCount; ++i) {
        if (s->firstPass) s->prevDeriv[i] = s->deriv[i];
        s->integOut[i] = (s->deriv[i] + s->prevDeriv[i]) * h * 0.5 + s->x0[i];
    }
    s->T = t + h;
    stagePass(s);
    for (i = 0; i < s->stateCount; ++i) {
        CGDOUBLE v = (s->deriv[i] + s->prevDeriv[i]) * h * 0.5 + s->x0[i];
        /* Held at the limit the predictor reached. */
        if (s->limitsUsed && s->deriv[i] == 0 && clampState(s, i) != 0) v = s->integOut[i];
        s->integOut[i] = s->x0[i] = v;
        s->prevDeriv[i] = s->deriv[i];
    }
    s->T = t;
    s->integState = 0;
    holdResetStates(s);
}

/* The midpoint rule. */
static void rungeKutta2Step(SIM_STATE *s) {
    double t = s->T, h = s->timeStep;
    int i;
    for (i = 0; i < s->stateCount; ++i) {
        s->stage[i] = s->deriv[i];
        s->integOut[i] = s->x0[i] + s->deriv[i] * h * 0.5;
    }
    s->T = t + h * 0.5;
    stagePass(s);
    for (i = 0; i < s->stateCount; ++i) s->integOut[i] = s->x0[i] = s->x0[i] + h * s->deriv[i];
    s->T = t;
    s->integState = 0;
    holdResetStates(s);
}

static void rungeKutta4Step(SIM_STATE *s) {
    double t = s->T, h = s->timeStep;
    int i, n = s->stateCount;
    CGDOUBLE *k1 = s->stage, *k2 = k1 + n, *k3 = k2 + n, *k4 = k3 + n;
    CGDOUBLE *x = s->integOut, *x0 = s->x0, *d = s->deriv;
    for (i = 0; i < n; ++i) {
        k1[i] = h * 0.5 * d[i];
        x[i] = x0[i] + k1[i];
    }
    s->T = t + h * 0.5;
    stagePass(s);
    for (i = 0; i < n; ++i) {
        k2[i] = h * d[i];
        x[i] = x0[i] + k2[i] * 0.5;
    }
    stagePass(s);
    for (i = 0; i < n; ++i) {
        k3[i] = h * d[i];
        x[i] = x0[i] + k3[i];
    }
    s->T = t + h;
    stagePass(s);
    for (i = 0; i < n; ++i) {
        k4[i] = h * 0.5 * d[i];
        x[i] = x0[i] + (k1[i] + k2[i] + k3[i] + k4[i]) / 3.0;
        if (s->limitsUsed) clampState(s, i);
    }
    for (i = 0; i < n; ++i) x0[i] = x[i];
    s->T = t;
    s->integState = 0;
    holdResetStates(s);
}

static void integrate(SIM_STATE *s) {
    int i;
    /* Stage passes see the sample-and-hold values of the sample instant. */
    for (i = 0; i < s->shCount; ++i) s->shSaved[i] = s->shBuf[i];
    cgFixedSaveHolds(s);
    switch (s->method) {
    case 1: trapezoidalStep(s); break;
    case 2: rungeKutta2Step(s); break;
    case 3: rungeKutta4Step(s); break;
    default: eulerStep(s); break;
    }
    for (i = 0; i < s->shCount; ++i) s->shBuf[i] = s->shSaved[i];
    cgFixedRestoreHolds(s);
    s->integState = 0;
    clampStates(s);
}

/* One line per sample instant: time, states, delay buffers, sample-and-holds. */
static void traceStep(const SIM_STATE *s) {
    int i;
    if (!traceFile) return;
    fprintf(traceFile, "%.17g", s->T);
    for (i = 0; i < s->stateCount; ++i) fprintf(traceFile, " %.17g", s->integOut[i]);
    for (i = 0; i < s->delayCount; ++i) fprintf(traceFile, " %.17g", s->delayHeld[i]);
    for (i = 0; i < s->iDelayCount; ++i) fprintf(traceFile, " %.17g", (CGDOUBLE)s->iDelayHeld[i]);
    for (i = 0; i < s->shCount; ++i) fprintf(traceFile, " %.17g", cgHoldValue(s, i));
    for (i = 0; i < s->timeDelayCount; ++i) {
        const TIME_DELAY_INFO *d = &s->timeDelayInfo[i];
        fprintf(traceFile, " %.17g", __real__ d->out);
        if (d->wide) fprintf(traceFile, " %.17g", __imag__ d->out);
    }
    fputc('\n', traceFile);
}

void startSim(void) {
    SIM_STATE *s = cgSim;
    double t0, endLimit;
    long sampleCounter = 0;
    int lastPass = 0, i;
    if (!s || !s->stepFunc) return;
    if (s->timeStep == 0) {
        fputs("Need non-zero time step\n", stderr);
        return;
    }
    resetRun(s);
    cgRandomRunStart(s);
    for (i = 0; i < subsystemCount; ++i) {
        subsystems[i]->randomSeed = s->randomSeed;
        resetRun(subsystems[i]);
        subsystems[i]->called = 0;
    }
    t0 = s->startTime;
    endLimit = s->endTime * kEndLimitFactor;
    s->nextSampleTime = t0;
    while (s->T <= endLimit && s->stopRequested == 0) {
        int sampled = 0;
        if (endLimit < s->T + s->timeStep) s->lastPass = lastPass = 1;
        evaluate(s);
        if (s->nextSampleTime <= s->T) {
            traceStep(s);
            ++sampleCounter;
            s->nextSampleTime = (double)sampleCounter * s->stepInUse + t0;
            if (lastPass && s->stopRequested == 0) break;
            shiftTimeDelays(s);
            sampled = 1;
        }
        if (s->stateCount > 0) {
            latchDerivatives(s);
            integrate(s);
        }
        s->T = s->nextSampleTime;
        ++s->tickCount;
        s->firstPass = 0;
    }
    if (traceFile) fflush(traceFile);
}

void cgEventLogFile(const char *path, int keep) {
    FILE *f = fopen(path, keep ? "a" : "w");
    if (!f || fclose(f) != 0)
        fprintf(stderr, "The event log file %s cannot be written: %s\n", path, strerror(errno));
}

void cgStopAtStart(const char *messages) {
    if (messages && *messages) fputs(messages, stderr);
    if (cgSim) cgSim->stopRequested = 2;
}

/* ---- Simulation objects ------------------------------------------------------ */

void cgXferCopyTables(SIM_STATE *s);
void cgXferFreeTables(SIM_STATE *s);
void cgFixedCopyTables(SIM_STATE *s);
void cgFixedFreeTables(SIM_STATE *s);
void cgDataFilesRelease(SIM_STATE *s);

/* The record's own time-delay rows and their end row; each ring is made
   when the delay first runs. */
static void copyTimeDelays(SIM_STATE *s) {
    TIME_DELAY_INFO *rows;
    int n = 0, i;
    if (!s->timeDelayInfo) return;
    while (s->timeDelayInfo[n].size != 0) ++n;
    rows = zeroed((size_t)n + 1, sizeof *rows);
    memcpy(rows, s->timeDelayInfo, (size_t)n * sizeof *rows);
    for (i = 0; i < n; ++i) {
        rows[i].buf = 0;
        rows[i].capacity = 0;
    }
    s->timeDelayInfo = rows;
}

static void freeTimeDelays(SIM_STATE *s) {
    int i;
    if (!s->timeDelayInfo) return;
    for (i = 0; s->timeDelayInfo[i].size != 0; ++i) free(s->timeDelayInfo[i].buf);
    free(s->timeDelayInfo);
    s->timeDelayInfo = 0;
}

/* A record of an instance and everything it made, its tables too. */
static void freeInstanceRecord(SIM_STATE *s) {
    releaseRecord(s);
    if (!s->ownTables) return;
    cgXferFreeTables(s);
    cgFixedFreeTables(s);
    freeTimeDelays(s);
}

SIM_STATE *cgNewSimObject(const SIM_STATE *templateRecord) {
    SIM_STATE *s;
    if (!templateRecord) return 0;
    s = (SIM_STATE *)malloc(sizeof *s);
    if (!s) return 0;
    /* The generated record is never run itself: its own parts are still zero. */
    memcpy(s, templateRecord, sizeof *s);
    /* Instances stepped in turn must not move each other's states: each
       steps its own copies of the file's tables. */
    cgXferCopyTables(s);
    cgFixedCopyTables(s);
    copyTimeDelays(s);
    s->ownTables = 1;
    prepareRecord(s);
    return s;
}

void cgInitSimObjectSubsystem(SIM_STATE *object, SIM_STATE **templates) {
    int n = 0, i;
    if (!object || object->hSubsystem) return;
    while (templates && templates[n]) ++n;
    object->hSubsystem = zeroed((size_t)(n > 0 ? n : 1), sizeof(SIM_STATE *));
    for (i = 0; i < n; ++i) {
        SIM_STATE *copy = cgNewSimObject(templates[i]);
        if (!copy) {
            fputs("out of memory\n", stderr);
            exit(2);
        }
        /* A nested subsystem is reached from the record of its caller. */
        copy->hSubsystem = object->hSubsystem;
        object->hSubsystem[i] = copy;
    }
    object->subsystemCount = n;
}

void cgSimObjectLocals(SIM_STATE *object, int count) {
    int i;
    if (!object || object->locals || count <= 0) return;
    object->locals = zeroed((size_t)count, sizeof(CG_LOCAL));
    object->localCount = count;
    for (i = 0; object->hSubsystem && i < object->subsystemCount; ++i)
        object->hSubsystem[i]->locals = object->locals;
}

void cgSimObjectMatrices(SIM_STATE *object, int count) {
    int i;
    if (!object || object->matrices || count <= 0) return;
    object->matrices = zeroed((size_t)count, sizeof(MATRIX *));
    object->matrixCount = count;
    for (i = 0; object->hSubsystem && i < object->subsystemCount; ++i) {
        object->hSubsystem[i]->matrices = object->matrices;
        object->hSubsystem[i]->matrixCount = count;
    }
}

void cgSimObjectBuffers(SIM_STATE *object, int count) {
    int i;
    if (!object || object->bufferInfos || count <= 0) return;
    object->bufferInfos = zeroed((size_t)count, sizeof(BUFFER_INFO));
    object->bufferInfoCount = count;
    /* Left off the list that every run's start empties: an instance's
       buffers start empty with it, and another instance's start must not
       empty them. */
    for (i = 0; i < count; ++i) object->bufferInfos[i].listed = 1;
    for (i = 0; object->hSubsystem && i < object->subsystemCount; ++i) {
        object->hSubsystem[i]->bufferInfos = object->bufferInfos;
        object->hSubsystem[i]->bufferInfoCount = count;
    }
}

int cgSimObjectStep(SIM_STATE *s) {
    SIM_STATE *running = cgSim;
    if (!s || !s->stepFunc || s->timeStep == 0 || s->stopRequested) return 0;
    if (s->T > s->endTime * kEndLimitFactor) return 0;
    cgSim = s;
    s->integState = 0;
    s->lastPass = s->endTime * kEndLimitFactor < s->T + s->timeStep;
    evaluate(s);
    shiftTimeDelays(s);
    if (s->stateCount > 0) {
        latchDerivatives(s);
        integrate(s);
    }
    ++s->tickCount;
    s->T = (double)s->tickCount * s->timeStep + s->startTime;
    s->firstPass = 0;
    cgSim = running;
    return 1;
}

void cgFreeSimObject(SIM_STATE *s) {
    int i;
    if (!s) return;
    /* The subsystems' copies share the instance's table and slots. */
    cgDataFilesRelease(s);
    if (s->hSubsystem) {
        for (i = 0; i < s->subsystemCount; ++i)
            if (s->hSubsystem[i]) {
                freeInstanceRecord(s->hSubsystem[i]);
                if (cgSim == s->hSubsystem[i]) cgSim = 0;
                free(s->hSubsystem[i]);
            }
        free(s->hSubsystem);
    }
    free(s->locals);
    for (i = 0; s->matrices && i < s->matrixCount; ++i) free(s->matrices[i]);
    free(s->matrices);
    free(s->bufferInfos);
    freeInstanceRecord(s);
    if (cgSim == s) cgSim = 0;
    free(s);
}

#ifdef CGEN_PLUGIN
/* ---- The library of a generated plug-in block ---------------------------- */
#include "cgendll.h"

/* The program's request entry (the plug-in interface). */
extern intptr_t tarnisRequest(int code, void *p, intptr_t value);
enum {
    kRequestSimState = 21,
    kRequestCurrentBlock = 36,
    kRequestIntegState = 49,
    kSimInfoSize = 56,
    kSimInfoStart = 8,
    kSimInfoStep = 16,
    kSimInfoTime = 32
};
enum { kEventCreate = 3037, kEventDestroy = 3038 };

__attribute__((weak)) CGLONG userBlockCreateFlag = 0;

static void prepareTypedPorts(SIM_STATE *s);

static double hostTime(void) {
    unsigned char info[kSimInfoSize];
    double t;
    memset(info, 0, sizeof info);
    tarnisRequest(kRequestSimState, info, kSimInfoSize);
    memcpy(&t, info + kSimInfoTime, sizeof t);
    return t;
}

/* ---- Instances ----
   The record of each of the program's blocks that use the library, with
   the state of its data files: none yet, open, or closed at a run's end. */
enum { kDataNone, kDataOpen, kDataClosed };
typedef struct CG_DLL_INSTANCE {
    void *block;
    SIM_STATE *record;
    int dataFiles;
} CG_DLL_INSTANCE;
static CG_DLL_INSTANCE *instances = 0;
static int instanceCount = 0, instanceCapacity = 0;

static void *currentBlock(void) {
    return (void *)tarnisRequest(kRequestCurrentBlock, 0, 0);
}

static CG_DLL_INSTANCE *instanceOf(void *block) {
    int i;
    for (i = 0; i < instanceCount; ++i)
        if (instances[i].block == block) return &instances[i];
    return 0;
}

static CG_DLL_INSTANCE *instanceOfRecord(const SIM_STATE *s) {
    int i;
    for (i = 0; i < instanceCount; ++i)
        if (instances[i].record == s) return &instances[i];
    return 0;
}

SIM_STATE *cgDllInstance(const SIM_STATE *templateRecord) {
    void *block = currentBlock();
    CG_DLL_INSTANCE *at = instanceOf(block);
    SIM_STATE *s;
    if (at) return at->record;
    if (instanceCount == instanceCapacity) {
        int capacity = instanceCapacity ? 2 * instanceCapacity : 8;
        CG_DLL_INSTANCE *grown = (CG_DLL_INSTANCE *)realloc(instances, (size_t)capacity * sizeof *grown);
        if (!grown) {
            fputs("out of memory\n", stderr);
            exit(2);
        }
        instances = grown;
        instanceCapacity = capacity;
    }
    s = cgNewSimObject(templateRecord);
    if (!s) {
        fputs("out of memory\n", stderr);
        exit(2);
    }
    s->heldIn = zeroed((size_t)(s->inCount > 0 ? s->inCount : 1), sizeof(CGDOUBLE));
    instances[instanceCount].block = block;
    instances[instanceCount].record = s;
    instances[instanceCount].dataFiles = kDataNone;
    ++instanceCount;
    return s;
}

SIM_STATE *cgDllStepInstance(const SIM_STATE *templateRecord, void (*ss)(SIM_STATE *, CGLONG *)) {
    CG_DLL_INSTANCE *at = instanceOf(currentBlock());
    CGLONG run = 1;
    if (at) return at->record;
    if (ss) ss(0, &run);
    return cgDllInstance(templateRecord);
}

static void freeInstanceAt(int i) {
    SIM_STATE *s = instances[i].record;
    instances[i] = instances[--instanceCount];
    cgFreeSimObjectPorts(s);
    cgFreeSimObject(s);
}

void cgDllFreeInstance(void *block) {
    CG_DLL_INSTANCE *at = instanceOf(block);
    if (at) freeInstanceAt((int)(at - instances));
}

/* The library unloaded: every instance's record freed, nothing stays open. */
__attribute__((destructor)) static void freeInstances(void) {
    while (instanceCount > 0) freeInstanceAt(instanceCount - 1);
    free(instances);
    instances = 0;
    instanceCapacity = 0;
}

/* Its matrix buffers empty again, their next sample the first of the run. */
static void resetBuffers(SIM_STATE *s) {
    int i, k;
    for (i = 0; s->bufferInfos && i < s->bufferInfoCount; ++i) {
        BUFFER_INFO *b = &s->bufferInfos[i];
        b->started = 0;
        if (b->out) {
            int n = b->out->rows * (b->out->cols > 0 ? b->out->cols : 1);
            for (k = 0; k < n; ++k) b->out->data[k] = 0.0;
        }
    }
}

void cgDllSimInit(void *params, SIM_STATE *s, CGLONG runCount) {
    int i;
    (void)params;
    if (!s->x0) prepareRecord(s);
    if (!s->heldIn) s->heldIn = zeroed((size_t)(s->inCount > 0 ? s->inCount : 1), sizeof(CGDOUBLE));
    if (s->typedPorts) prepareTypedPorts(s);
    cgSim = s;
    resetRun(s);
    resetBuffers(s);
    for (i = 0; s->hSubsystem && i < s->subsystemCount; ++i) {
        resetRun(s->hSubsystem[i]);
        s->hSubsystem[i]->called = 0;
    }
    s->runCount = runCount;
    cgRandomRunStart(s);
    s->stopRequested = 0;
    s->blockStarted = 0;
    s->blockEvaluated = 0;
}

void cgDataFilesClose(SIM_STATE *s);
void cgDataFilesReopen(SIM_STATE *s);

int cgDllContinued(SIM_STATE *s, CGLONG runCount) {
    unsigned char info[kSimInfoSize];
    double start, step, now, hair;
    if (!s || !s->x0 || !s->blockStarted) return 0;
    memset(info, 0, sizeof info);
    tarnisRequest(kRequestSimState, info, kSimInfoSize);
    memcpy(&start, info + kSimInfoStart, sizeof start);
    memcpy(&step, info + kSimInfoStep, sizeof step);
    memcpy(&now, info + kSimInfoTime, sizeof now);
    /* The record stands at the program's time, or a step before it when
       its last call was at the instant the stopped run left; a run from
       a checkpoint starts past the start too, but elsewhere. */
    if (step < s->timeStep) step = s->timeStep;
    hair = 1e-6 * step;
    if (!(now > start) || s->T > now + hair || s->T + step < now - hair) return 0;
    s->runCount = runCount;
    s->stopRequested = 0;
    return 1;
}

/* A step after the run's end: the run continued, and the exports write on
   (the program starts again only the blocks without outputs). */
static void continueDataFiles(SIM_STATE *s) {
    CG_DLL_INSTANCE *at;
    if (!s->dataFiles || !(at = instanceOfRecord(s)) || at->dataFiles != kDataClosed) return;
    cgDataFilesReopen(s);
    at->dataFiles = kDataOpen;
}

void cgDllDataFiles(SIM_STATE *s, int exports, int rows) {
    unsigned char info[kSimInfoSize];
    double start, now;
    CG_DLL_INSTANCE *at = s ? instanceOfRecord(s) : 0;
    if (!at) return;
    /* A second start of the instance: it has not stepped since. */
    if (s->dataFiles && at->dataFiles == kDataOpen && !s->blockStarted) return;
    memset(info, 0, sizeof info);
    tarnisRequest(kRequestSimState, info, kSimInfoSize);
    memcpy(&start, info + kSimInfoStart, sizeof start);
    memcpy(&now, info + kSimInfoTime, sizeof now);
    if (s->dataFiles && now > start) {
        continueDataFiles(s);
        return;
    }
    /* Its subsystems' copies read and write the same rows. */
    cgDataFilesRelease(s);
    cgSimObjectDataFiles(s, exports, rows);
    at->dataFiles = kDataOpen;
}

void cgDllDataFilesEnd(SIM_STATE *s) {
    CG_DLL_INSTANCE *at = s ? instanceOfRecord(s) : 0;
    if (!at || at->dataFiles != kDataOpen) return;
    cgDataFilesClose(s);
    at->dataFiles = kDataClosed;
}

/* The evaluation at the current instant with the held inputs, then the
   derivatives the step integrates. */
static void evaluateAtInstant(SIM_STATE *s) {
    s->integState = 0;
    evaluate(s);
    if (s->stateCount > 0) latchDerivatives(s);
    s->blockEvaluated = 1;
}

/* ---- The program's calls at an instant ----
   A block some of whose outputs follow its inputs is called once an
   instant, in the program's main pass, with the instant's inputs. A block
   whose outputs all come from states (TBF_HAS_STATE) is called first when
   its states are due to move, before the instant's inputs are known: at
   its run start, and at the end of each step, at the next instant's time
   with the inputs of the instant it leaves; then in the main pass with the
   instant's inputs. So the model is evaluated once an instant, with that
   instant's inputs: the first call at an instant of a block of states
   gives its outputs only, and the call that leaves the instant evaluates
   it there when that call was all it had. A further call at an evaluated
   instant (a continued run's first pass) gives the outputs only. */
static int outputsFromStates(void) {
    return (userBlockCreateFlag & TBF_HAS_STATE) != 0;
}

/* Outputs from the states as they stand: nothing moved, latched or
   written. After an evaluated instant the derivatives follow the inputs
   of this call. */
static void outputsOnlyPass(SIM_STATE *s) {
    s->integState = 1;
    s->outputsOnly = 1;
    cgXferShowHeld(s);
    s->stepFunc();
    s->outputsOnly = 0;
    s->integState = 0;
    if (s->blockEvaluated && s->stateCount > 0) latchDerivatives(s);
}

/* A step of the catch-up up to the program's time, from an evaluated
   instant. */
static void moveOneStep(SIM_STATE *s, double next) {
    shiftTimeDelays(s);
    if (s->stateCount > 0) {
        if (s->delayFollowerCount > 0) latchDerivatives(s);
        integrate(s);
    }
    s->T = next;
    ++s->tickCount;
    s->firstPass = 0;
    s->blockEvaluated = 0;
}

void cgDllStep(SIM_STATE *s, const CGDOUBLE *inputs, CGDOUBLE *outputs) {
    SIM_STATE *running = cgSim;
    double t = hostTime();
    int stage = (int)tarnisRequest(kRequestIntegState, 0, 0), i, arrived = 0;
    size_t inBytes = sizeof(CGDOUBLE) * (size_t)(s->inCount > 0 ? s->inCount : 0);
    if (!s->x0) cgDllSimInit(0, s, 1);
    cgSim = s;
    continueDataFiles(s);
    if (!s->blockStarted) {
        s->blockStarted = 1;
        s->blockStart = t;
        s->T = t;
        arrived = 1;
    }
    if (stage == 0) {
        /* Steps up to the program's time, the inputs held from each
           instant; an instant left unevaluated takes this call's. */
        for (;;) {
            double next = (double)(s->tickCount + 1) * s->timeStep + s->blockStart;
            if (s->timeStep <= 0 || next > t + s->timeStep * 1e-6) break;
            if (inBytes && !s->blockEvaluated && !arrived) memcpy(s->heldIn, inputs, inBytes);
            if (inBytes) memcpy(s->inSig, s->heldIn, inBytes);
            if (!s->blockEvaluated) evaluateAtInstant(s);
            moveOneStep(s, next);
            arrived = 1;
        }
        if (inBytes) memcpy(s->inSig, inputs, inBytes);
        /* Held for the step: the inputs of every call but the first of a
           block of states at an instant (those of the instant it left). */
        if (inBytes && (s->blockEvaluated || !arrived || !outputsFromStates()))
            memcpy(s->heldIn, inputs, inBytes);
        if (s->blockEvaluated || (arrived && outputsFromStates()))
            outputsOnlyPass(s);
        else
            evaluateAtInstant(s);
    } else {
        /* A stage of the program's method: outputs from the states of the
           instant, nothing latched. */
        if (inBytes) memcpy(s->inSig, inputs, inBytes);
        s->integState = stage;
        cgXferShowHeld(s);
        s->stepFunc();
        s->integState = 0;
    }
    for (i = 0; i < s->outCount; ++i) outputs[i] = s->outSig[i];
    cgSim = running;
}

/* ---- Typed ports ----
   The block's inputs are copied, each into the type its description gives,
   into records of the library: those of the current call and those of the
   last sample instant, which the steps up to the program's time read. */
enum {
    kRequestBlockOutput = 35,
    kEventIsMatrixConnector = 3044,
    kEventConnectorType = 3049,
    kEventSizeOutputs = 3056,
    kEventAcceptsType = 3071,
    kFlagSignalRecords = 0x2,
    kFlagAcceptsMatrix = 0x10
};

/* The program's matrix allocation: a matrix it keeps on its own records. */
extern void *matReDecl(void *m, int rows, int cols);

static double signalNumber(const SIGNAL *c) {
    if (!c) return 0;
    switch (c->type) {
    case T_INT: case T_LONG: case T_CHAR: case T_UCHAR: case T_SHORT: case T_USHORT:
        return (double)c->u.Int;
    case T_ULONG:
        return (double)c->u.ULong;
    case T_SCALED_INT:
        return ldexp((double)c->u.scaledInt.val,
                     (int)c->u.scaledInt.radixPoint - (int)c->u.scaledInt.wordLength);
    case T_NULL: case T_DOUBLE: case T_FLOAT: case 16:
        return c->u.Double;
    default:
        return 0;
    }
}

static CGLONG toLong(double x) {
    if (x != x) return 0;
    if (x >= 2147483647.0) return INT32_MAX;
    if (x <= -2147483648.0) return INT32_MIN;
    return (CGLONG)x;
}

/* Sets c's value, by c's type, to the number x (as the program converts). */
static void setSignalNumber(SIGNAL *c, double x) {
    switch (c->type) {
    case T_INT: case T_LONG: case T_ULONG: case T_CHAR: case T_UCHAR: case T_SHORT: case T_USHORT:
        c->u.Int = toLong(x);
        break;
    case T_SCALED_INT:
        c->u.scaledInt.val =
            toLong(ldexp(x, (int)c->u.scaledInt.wordLength - (int)c->u.scaledInt.radixPoint));
        break;
    case T_MAT_DOUBLE:
        break;
    default:
        c->u.Double = x;
        break;
    }
}

static int matrixElements(const MATRIX *m) {
    if (!m || m->rows <= 0) return 0;
    return m->rows * (m->cols > 0 ? m->cols : 1) * (m->planes > 0 ? m->planes : 1);
}

/* dst (one of the library's records, of its port's type) takes the value
   of the program's record src. A matrix is copied whole into a matrix of
   src's size. */
static void copyIn(SIGNAL *dst, const SIGNAL *src) {
    if (dst->type != T_MAT_DOUBLE) {
        if (dst->type == T_SCALED_INT && src && src->type == T_SCALED_INT &&
            src->u.scaledInt.radixPoint == dst->u.scaledInt.radixPoint &&
            src->u.scaledInt.wordLength == dst->u.scaledInt.wordLength)
            dst->u.scaledInt.val = src->u.scaledInt.val;
        else
            setSignalNumber(dst, signalNumber(src));
        return;
    }
    {
        const MATRIX *from = src && src->type == T_MAT_DOUBLE ? src->u.m : 0;
        int n = matrixElements(from), i;
        if (!from) {
            if (dst->u.m) memset(dst->u.m->data, 0, sizeof(CGDOUBLE) * (size_t)matrixElements(dst->u.m));
            return;
        }
        if (!dst->u.m || dst->u.m->rows != from->rows || dst->u.m->cols != from->cols ||
            dst->u.m->planes != from->planes) {
            MATRIX *m = (MATRIX *)realloc(dst->u.m, sizeof(MATRIX) + sizeof(CGDOUBLE) * (size_t)(n + 1));
            if (!m) return;
            m->kind = 0;
            m->rows = from->rows;
            m->cols = from->cols;
            m->planes = from->planes;
            dst->u.m = m;
        }
        for (i = 0; i < n; ++i) dst->u.m->data[i] = from->data[i];
    }
}

/* The program's output record dst takes the library's src. */
static void copyOut(SIGNAL *dst, const SIGNAL *src) {
    if (src->type == T_MAT_DOUBLE) {
        MATRIX *to = dst->type == T_MAT_DOUBLE ? dst->u.m : 0;
        int n = matrixElements(to), k = matrixElements(src->u.m), i;
        if (k < n) n = k;
        for (i = 0; i < n; ++i) to->data[i] = src->u.m->data[i];
        return;
    }
    if (dst->type == T_NULL) dst->type = src->type;
    if (dst->type == T_SCALED_INT && src->type == T_SCALED_INT &&
        dst->u.scaledInt.radixPoint == src->u.scaledInt.radixPoint &&
        dst->u.scaledInt.wordLength == src->u.scaledInt.wordLength)
        dst->u.scaledInt.val = src->u.scaledInt.val;
    else if (dst->type != T_MAT_DOUBLE)
        setSignalNumber(dst, signalNumber(src));
}

static int portType(const ARG_DESCR *info, int i) {
    int type = info ? info[i].type : T_DOUBLE;
    return type == T_NULL ? T_DOUBLE : type;
}

/* A record of a port's type; a matrix of its described size. */
static void makeSignal(SIGNAL *c, const ARG_DESCR *info, int i) {
    memset(c, 0, sizeof *c);
    c->type = (unsigned char)portType(info, i);
    if (c->type == T_SCALED_INT) {
        c->u.scaledInt.radixPoint = (unsigned char)info[i].a;
        c->u.scaledInt.wordLength = (unsigned char)info[i].b;
    } else if (c->type == T_MAT_DOUBLE) {
        c->u.m = matDecl(info[i].a > 0 ? info[i].a : 1, info[i].b);
    }
}

static void prepareTypedPorts(SIM_STATE *s) {
    int i, nIn = s->inCount > 0 ? s->inCount : 1, nOut = s->outCount > 0 ? s->outCount : 1;
    if (s->outSigS) return;
    s->outSigS = zeroed((size_t)nOut, sizeof(SIGNAL));
    s->sigHeld = zeroed((size_t)nIn, sizeof(SIGNAL));
    s->sigNow = zeroed((size_t)nIn, sizeof(SIGNAL));
    s->sigHeldAt = zeroed((size_t)nIn, sizeof(SIGNAL *));
    s->sigNowAt = zeroed((size_t)nIn, sizeof(SIGNAL *));
    for (i = 0; i < s->outCount; ++i) makeSignal(&s->outSigS[i], s->outArgInfo, i);
    for (i = 0; i < s->inCount; ++i) {
        makeSignal(&s->sigHeld[i], s->inArgInfo, i);
        makeSignal(&s->sigNow[i], s->inArgInfo, i);
        s->sigHeldAt[i] = &s->sigHeld[i];
        s->sigNowAt[i] = &s->sigNow[i];
    }
    s->inSigS = s->sigNowAt;
}

void cgSimObjectPorts(SIM_STATE *s) {
    if (s && s->typedPorts) prepareTypedPorts(s);
}

static void freeSignals(SIGNAL *cells, int count) {
    int i;
    for (i = 0; cells && i < count; ++i)
        if (cells[i].type == T_MAT_DOUBLE) free(cells[i].u.m);
    free(cells);
}

void cgFreeSimObjectPorts(SIM_STATE *s) {
    if (!s || !s->outSigS) return;
    freeSignals(s->outSigS, s->outCount);
    freeSignals(s->sigHeld, s->inCount);
    freeSignals(s->sigNow, s->inCount);
    free(s->sigHeldAt);
    free(s->sigNowAt);
    s->outSigS = s->sigHeld = s->sigNow = 0;
    s->sigHeldAt = s->sigNowAt = s->inSigS = 0;
}

void cgDllStepS(SIM_STATE *s, SIGNAL *const *inputs, SIGNAL *outputs) {
    SIM_STATE *running = cgSim;
    double t = hostTime();
    int stage = (int)tarnisRequest(kRequestIntegState, 0, 0), i, arrived = 0;
    if (!s->x0) cgDllSimInit(0, s, 1);
    prepareTypedPorts(s);
    cgSim = s;
    continueDataFiles(s);
    if (!s->blockStarted) {
        s->blockStarted = 1;
        s->blockStart = t;
        s->T = t;
        arrived = 1;
    }
    for (i = 0; i < s->inCount; ++i) copyIn(&s->sigNow[i], inputs ? inputs[i] : 0);
    if (stage == 0) {
        /* Steps up to the program's time, the inputs held from each
           instant; an instant left unevaluated takes this call's (the
           calls at an instant are cgDllStep's). */
        s->inSigS = s->sigHeldAt;
        for (;;) {
            double next = (double)(s->tickCount + 1) * s->timeStep + s->blockStart;
            if (s->timeStep <= 0 || next > t + s->timeStep * 1e-6) break;
            if (!s->blockEvaluated) {
                if (!arrived)
                    for (i = 0; i < s->inCount; ++i) copyIn(&s->sigHeld[i], &s->sigNow[i]);
                evaluateAtInstant(s);
            }
            moveOneStep(s, next);
            arrived = 1;
        }
        if (s->blockEvaluated || !arrived || !outputsFromStates())
            for (i = 0; i < s->inCount; ++i) copyIn(&s->sigHeld[i], &s->sigNow[i]);
        if (s->blockEvaluated || (arrived && outputsFromStates())) {
            s->inSigS = s->sigNowAt;
            outputsOnlyPass(s);
        } else {
            evaluateAtInstant(s);
        }
    } else {
        /* A stage of the program's method: outputs from the states of the
           instant, nothing latched. */
        s->inSigS = s->sigNowAt;
        s->integState = stage;
        s->stepFunc();
        s->integState = 0;
    }
    if (outputs)
        for (i = 0; i < s->outCount; ++i) copyOut(&outputs[i], &s->outSigS[i]);
    cgSim = running;
}

intptr_t cgDllPortEvent(SIM_STATE *s, int typedPorts, int code, intptr_t wParam,
                        intptr_t lParam, CGLONG createFlags) {
    int i;
    /* The block deleted: its record goes with it. */
    if (code == kEventDestroy) cgDllFreeInstance((void *)lParam);
    if (!typedPorts) return cgDllEvent(code, wParam, lParam, createFlags);
    switch (code) {
    case kEventCreate: {
        intptr_t flags = (intptr_t)createFlags | kFlagSignalRecords;
        for (i = 0; i < s->inCount; ++i)
            if (portType(s->inArgInfo, i) == T_MAT_DOUBLE) flags |= kFlagAcceptsMatrix;
        return flags;
    }
    case kEventConnectorType:
    case kEventIsMatrixConnector: {
        /* Input n is n, output n is -n. */
        int n = (int)wParam, type = 0;
        if (n > 0 && n <= s->inCount) type = portType(s->inArgInfo, n - 1);
        if (n < 0 && -n <= s->outCount) type = portType(s->outArgInfo, -n - 1);
        return code == kEventConnectorType ? type : type == T_MAT_DOUBLE;
    }
    case kEventAcceptsType:
        /* Numbers of every type are converted to the input's own. */
        return wParam != T_STRING && wParam != T_MAT_COMPLEX && wParam != T_POINTER &&
               wParam != T_COMBO_ITEM && wParam < 16;
    case kEventSizeOutputs: {
        SIGNAL *out = lParam ? (SIGNAL *)tarnisRequest(kRequestBlockOutput, (void *)lParam, 0) : 0;
        for (i = 0; out && i < s->outCount; ++i) {
            int type = portType(s->outArgInfo, i);
            if (type == T_MAT_DOUBLE) {
                MATRIX *held = out[i].type == T_MAT_DOUBLE ? out[i].u.m : 0;
                out[i].u.m = (MATRIX *)matReDecl(held, s->outArgInfo[i].a > 0 ? s->outArgInfo[i].a : 1,
                                                 s->outArgInfo[i].b);
                out[i].type = T_MAT_DOUBLE;
            } else if (type == T_SCALED_INT) {
                out[i].type = T_SCALED_INT;
                out[i].u.scaledInt.radixPoint = (unsigned char)s->outArgInfo[i].a;
                out[i].u.scaledInt.wordLength = (unsigned char)s->outArgInfo[i].b;
            }
        }
        return 0;
    }
    default:
        return cgDllEvent(code, wParam, lParam, createFlags);
    }
}

int32_t cgDllRegister(CG_MENU_ITEM *menu, const char *funcName, const char *description,
                      const char *library, int inputs, int outputs) {
    extern int setUserBlockMenu(void *table);
    const char *text = description && *description ? description : funcName;
    memset(menu, 0, 3 * sizeof *menu);
    menu[0].menuText = "&Generated Blocks";
    menu[0].funcName = library;
    menu[0].inputs = -2;
    menu[1].menuText = text;
    menu[1].funcName = funcName;
    menu[1].inputs = inputs;
    menu[1].outputs = outputs;
    menu[1].description = text;
    setUserBlockMenu(menu);
    return 0;
}

intptr_t cgDllEvent(int code, intptr_t wParam, intptr_t lParam, CGLONG createFlags) {
    (void)wParam;
    (void)lParam;
    return code == kEventCreate ? (intptr_t)createFlags : 0;
}
#endif
