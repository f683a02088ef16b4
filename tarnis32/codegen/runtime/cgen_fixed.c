/* Integer and fixed-point helpers of generated programs: the integer unit
   delays and sample-and-holds, the fixed-point transfer functions' initial
   states and the fixed-point square roots, each as the simulator computes
   it, so that a generated program gives the simulated run bit for bit. */
#include "cgen.h"

#include <stdio.h>
#include <stdlib.h>

/* Keeps the integer state of a run in SIM_STATE and computes fixed-point square roots from tables
   with integer arithmetic. cgFixedPrepare allocates the arrays, cgFixedReset then loads their
   initial values, and cgFixedRelease frees them. During a step the unit delay is read first and
   latched afterwards, while integer holds are written through a pointer and can be saved and
   restored around the stages. The square roots use no SIM_STATE, only two static tables filled on
   first use. */
static const double kNoClockYet = -1e300;

static void *zeroed(size_t count, size_t size) {
    /* A count of zero still allocates one element, so a null result means only that memory ran
       out. */
    void *p = calloc(count ? count : 1, size);
    if (!p) {
        fputs("out of memory\n", stderr);
        exit(2);
    }
    return p;
}

/* Needs shCount and iDelayIC already set, since they size the arrays. */
void cgFixedPrepare(SIM_STATE *s) {
    s->iDelayCount = s->iDelayIC ? s->iDelayIC->n : 0;
    s->iDelayOut = zeroed((size_t)s->iDelayCount, sizeof(CGLONG));
    s->iDelayHeld = zeroed((size_t)s->iDelayCount, sizeof(CGLONG));
    s->iDelayLastClock = zeroed((size_t)s->iDelayCount, sizeof(CGDOUBLE));
    s->iDelayPending = zeroed((size_t)s->iDelayCount, 1);
    s->shBufI = zeroed((size_t)s->shCount, sizeof(CGLONG));
    s->shSavedI = zeroed((size_t)s->shCount, sizeof(CGLONG));
    s->shIsInt = zeroed((size_t)s->shCount, 1);
}

void cgFixedRelease(SIM_STATE *s) {
    free(s->iDelayOut);
    free(s->iDelayHeld);
    free(s->iDelayLastClock);
    free(s->iDelayPending);
    free(s->shBufI);
    free(s->shSavedI);
    free(s->shIsInt);
}

void cgFixedReset(SIM_STATE *s) {
    int i, k;
    for (i = 0; i < s->iDelayCount; ++i) {
        /* Both cells get the initial value, so the first clock still returns it and the first
           latched input appears at the second. */
        s->iDelayOut[i] = s->iDelayHeld[i] = s->iDelayIC->v[i];
        s->iDelayLastClock[i] = kNoClockYet;
        s->iDelayPending[i] = 0;
    }
    for (i = 0; i < s->shCount; ++i) s->shBufI[i] = (CGLONG)s->SHBufIC->v[i];
    for (i = 0; i < s->xferFxCount; ++i) {
        XFERFUN_INFO_FX *x = &s->xferFunInfoFx[i];
        /* Without initial values the states keep their initialiser. */
        if (x->ic)
            for (k = 0; k < x->order; ++k) x->state[k] = x->ic[k];
    }
}

/* The stages of a step see the holds of the sample instant. */
void cgFixedSaveHolds(SIM_STATE *s) {
    int i;
    for (i = 0; i < s->shCount; ++i) s->shSavedI[i] = s->shBufI[i];
}

void cgFixedRestoreHolds(SIM_STATE *s) {
    int i;
    for (i = 0; i < s->shCount; ++i) s->shBufI[i] = s->shSavedI[i];
}

/* The trace's value of a hold. */
CGDOUBLE cgHoldValue(const SIM_STATE *s, int index) {
    return s->shIsInt[index] ? (CGDOUBLE)s->shBufI[index] : s->shBuf[index];
}

CGLONG cgIUnitDelay(SIM_STATE *s, int index, CGDOUBLE clock) {
    if (index < 0 || index >= s->iDelayCount) return 0;
    /* Gives the value a clocked call would return, but changes no state. */
    if (s->outputsOnly)
        return cgTruncInt(clock) != 0 && !(0.49 * s->timeStep + s->iDelayLastClock[index] > s->T)
                   ? s->iDelayHeld[index]
                   : s->iDelayOut[index];
    if (cgTruncInt(clock) == 0 || s->integState) return s->iDelayOut[index];
    /* Keeps one clock from shifting the delay twice. With timeStep 0.1 and a clock at T = 1.0, a
       repeat at 1.0 is refused (1.049 > 1.0), while 1.1 passes. The kNoClockYet start lets the
       first clock through. */
    if (0.49 * s->timeStep + s->iDelayLastClock[index] > s->T) return s->iDelayOut[index];
    s->iDelayLastClock[index] = s->T;
    s->iDelayPending[index] = 1;
    s->iDelayOut[index] = s->iDelayHeld[index];
    return s->iDelayOut[index];
}

/* Stores the input only after cgIUnitDelay has accepted a clock, and once for each; other calls
   leave the held value alone. */
void cgILatchUnitDelay(SIM_STATE *s, int index, CGLONG value) {
    if (index < 0 || index >= s->iDelayCount || !s->iDelayPending[index]) return;
    s->iDelayHeld[index] = value;
    s->iDelayPending[index] = 0;
}

/* Asking for the pointer also marks the hold as integer, which makes cgHoldValue read shBufI. An
   index out of range gets a shared dummy cell. */
CGLONG *cgIntHold(SIM_STATE *s, int index) {
    static CGLONG nowhere;
    if (index < 0 || index >= s->shCount) return &nowhere;
    s->shIsInt[index] = 1;
    return &s->shBufI[index];
}

void light(CGDOUBLE value, ...) {
    (void)value;
}

/* ---- Square roots -------------------------------------------------------------- */

/* Q(i) = round(32767 sqrt(i) / 16), P(i) = round(2147483647 sqrt(i) / 16). */
static int32_t shortTable[257], longTable[257];
static int tablesMade = 0;

static void makeTables(void) {
    int i;
    for (i = 0; i <= 256; ++i) {
        shortTable[i] = (int32_t)lround(32767.0 * sqrt((double)i) / 16.0);
        longTable[i] = (int32_t)llround(2147483647.0 * sqrt((double)i) / 16.0);
    }
    tablesMade = 1;
}

/* One Newton step toward sqrt(2^31 v): r/2 + v 2^30 / r, the quotient by
   shift-and-subtract down to bit 1. */
static int64_t newtonStep(int64_t v, int64_t r) {
    int64_t remainder = v, q = 0;
    int shifts = 0, k;
    if (r <= 0) return r;
    /* Lines v up with r to skip leading zero bits of the quotient. For v = 32, r = 262144 it
       shifts 13 times, the loop below sets bit 17, and 131072 + 131072 returns r unchanged. */
    while (remainder < r && shifts < 30) {
        remainder <<= 1;
        ++shifts;
    }
    for (k = 30 - shifts; k >= 1; --k) {
        if (remainder >= r) {
            q |= (int64_t)1 << k;
            remainder -= r;
        }
        remainder <<= 1;
    }
    return (r >> 1) + q;
}

int fxSqrt(int value, int radixPoint) {
    int v = value, i;
    if (!tablesMade) makeTables();
    /* An even radixPoint halves the value first, so an input of 1 then gives 0. */
    if (radixPoint % 2 == 0) v >>= 1;
    if (v <= 0) return v == 0 ? 0 : -1;
    if (v > 32767) v = 32767;
    if (v < 128) return shortTable[2 * v] >> 4;
    if (v < 256) return shortTable[v >> 1] >> 3;
    /* Interpolates between entries 128 apart: v = 8192 gives i = 64 with no remainder, hence
       16384. The cap at 32767 keeps i + 1 within the table. */
    i = v >> 7;
    return shortTable[i] + (((shortTable[i + 1] - shortTable[i]) * (v % 128)) >> 7);
}

CGLONG fxSqrt32(CGLONG value, int radixPoint) {
    int32_t v = value;
    int64_t r;
    int h;
    if (!tablesMade) makeTables();
    if (radixPoint % 2 == 0) v >>= 1;
    if (v <= 0) return v == 0 ? 0 : -1;
    h = v >> 23;
    if (h > 0) {
        int64_t fraction = v & 0x7FFFFF;
        r = longTable[h] + (((int64_t)longTable[h + 1] - longTable[h]) * fraction >> 23);
    } else {
        if (v >> 15 > 0)
            r = longTable[v >> 15] >> 4;
        else if (v >> 7 > 0)
            r = longTable[v >> 7] >> 8;
        else
            r = (int64_t)v << 13;
        /* These seeds are coarser than the interpolated one, so they get a third Newton step. */
        if (r > 0) r = newtonStep(v, r);
    }
    r = newtonStep(v, r);
    r = newtonStep(v, r);
    return (CGLONG)(r < INT32_MAX ? r : INT32_MAX);
}

/* ---- Simulation objects -------------------------------------------------- */

/* An instance's own fixed-point states, started from the file's. */
void cgFixedCopyTables(SIM_STATE *s) {
    XFERFUN_INFO_FX *rows;
    int i;
    if (!s->xferFunInfoFx || s->xferFxCount <= 0) {
        s->xferFunInfoFx = 0;
        return;
    }
    rows = zeroed((size_t)s->xferFxCount, sizeof *rows);
    for (i = 0; i < s->xferFxCount; ++i) {
        const XFERFUN_INFO_FX *from = &s->xferFunInfoFx[i];
        int n = from->order > 0 ? from->order : 0, k;
        /* The struct copy still shares the file's state pointer, so the next line replaces it. */
        rows[i] = *from;
        rows[i].state = zeroed((size_t)n, sizeof(int));
        for (k = 0; k < n && from->state; ++k) rows[i].state[k] = from->state[k];
    }
    s->xferFunInfoFx = rows;
}

/* Call only after cgFixedCopyTables, because it frees the rows and states as heap memory. */
void cgFixedFreeTables(SIM_STATE *s) {
    int i;
    if (!s->xferFunInfoFx) return;
    for (i = 0; i < s->xferFxCount; ++i) free(s->xferFunInfoFx[i].state);
    free(s->xferFunInfoFx);
    s->xferFunInfoFx = 0;
}
