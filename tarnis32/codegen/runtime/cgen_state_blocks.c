/* Derivative and crossing-detector blocks: each keeps values from pass to
   pass in its record's own rows, as the simulator's blocks keep theirs. A
   row is made when its block first runs and set up at its first pass of a
   run, so a subsystem's and an instance's rows are their own. */
#include "cgen.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

typedef struct CG_DERIVATIVE {
    CGDOUBLE out;
    CGDOUBLE previousInput;
    CGDOUBLE inputBefore;
    int32_t ready; /* set up in this run */
} CG_DERIVATIVE;

typedef struct CG_CROSSING {
    CGDOUBLE previousInput;   /* the input at the latest new time */
    CGDOUBLE stepBeforeInput; /* the input at the time before that */
    CGDOUBLE lastStepTime;
    CGDOUBLE out;
    int32_t ready;
} CG_CROSSING;

/* A noise or gaussian block: its last draw and when it was made. */
typedef struct CG_RANDOM_ROW {
    CGDOUBLE lastTime;
    CGDOUBLE out;
    int32_t ready;
} CG_RANDOM_ROW;

/* An evaluation later than this share of the step is at a new time. */
static const double kNewStepTolerance = 0.01;

/* Rows up to index, the new ones zero. */
static void *grownRows(void *rows, int32_t *count, int index, size_t size) {
    int n = *count, wanted = index + 1;
    char *p;
    if (wanted <= n) return rows;
    p = (char *)realloc(rows, (size_t)wanted * size);
    if (!p) {
        fputs("out of memory\n", stderr);
        exit(2);
    }
    memset(p + (size_t)n * size, 0, (size_t)(wanted - n) * size);
    *count = wanted;
    return p;
}

CGDOUBLE cgDerivative(SIM_STATE *s, int index, CGDOUBLE x, CGDOUBLE ic) {
    CG_DERIVATIVE *d;
    if (!s || index < 0) return ic;
    s->derivatives = (CG_DERIVATIVE *)grownRows(s->derivatives, &s->derivativeCount, index,
                                                sizeof(CG_DERIVATIVE));
    d = &s->derivatives[index];
    if (!d->ready) {
        d->ready = 1;
        d->out = ic;
        d->previousInput = 0.0;
    }
    /* The stages of a step see the value of its instant. */
    if (s->integState != 0) return d->out;
    if (s->firstPass) {
        d->previousInput = d->inputBefore = x;
        return d->out;
    }
    d->inputBefore = d->previousInput;
    d->previousInput = x;
    d->out = (x - d->inputBefore) / s->stepInUse;
    return d->out;
}

CGDOUBLE cgCrossDetect(SIM_STATE *s, int index, CGDOUBLE x, CGDOUBLE crossPoint) {
    CG_CROSSING *c;
    CGDOUBLE earlier;
    if (!s || index < 0) return 0.0;
    s->crossings =
        (CG_CROSSING *)grownRows(s->crossings, &s->crossingCount, index, sizeof(CG_CROSSING));
    c = &s->crossings[index];
    if (!c->ready) {
        c->ready = 1;
        c->previousInput = 0.0;
        c->lastStepTime = s->startTime;
        c->out = 0.0;
    }
    if (s->integState != 0) return c->out;
    if (s->firstPass || s->T > c->lastStepTime + kNewStepTolerance * s->timeStep) {
        earlier = c->previousInput;
        c->stepBeforeInput = c->previousInput;
        c->previousInput = x;
        c->lastStepTime = s->T;
        if (s->firstPass) return c->out;
    } else {
        /* Evaluated again at the same time: the same comparison as before. */
        earlier = c->stepBeforeInput;
    }
    if (crossPoint < earlier)
        c->out = x > crossPoint ? 0.0 : -1.0;
    else
        c->out = crossPoint != earlier && x >= crossPoint ? 1.0 : 0.0;
    return c->out;
}

/* The row of a random block, set up at its first pass of the run; 1 when
   the block draws now: once a step in use, at its sample instants only. */
static CG_RANDOM_ROW *randomRow(SIM_STATE *s, int index) {
    CG_RANDOM_ROW *r;
    s->randomRows =
        (CG_RANDOM_ROW *)grownRows(s->randomRows, &s->randomRowCount, index, sizeof(CG_RANDOM_ROW));
    r = &s->randomRows[index];
    if (!r->ready) {
        r->ready = 1;
        r->lastTime = -1e38;
        r->out = 0.0;
    }
    return r;
}

static int randomDue(const SIM_STATE *s, const CG_RANDOM_ROW *r) {
    return 0.999 * s->stepInUse + r->lastTime <= s->T && s->integState == 0;
}

CGDOUBLE cgNoise(SIM_STATE *s, int index, CGDOUBLE delay) {
    CG_RANDOM_ROW *r;
    if (!s || index < 0) return 0.0;
    r = randomRow(s, index);
    if (s->T - delay < s->startTime || !randomDue(s, r)) return r->out;
    r->lastTime = s->T;
    r->out = cgRandomUniform();
    return r->out;
}

CGDOUBLE cgGaussian(SIM_STATE *s, int index, CGDOUBLE mean, CGDOUBLE deviation) {
    CG_RANDOM_ROW *r;
    CGDOUBLE sum = 0.0;
    int i;
    if (!s || index < 0) return mean;
    r = randomRow(s, index);
    if (!randomDue(s, r)) return r->out;
    r->lastTime = s->T;
    for (i = 0; i < 12; ++i) sum += cgRandomUniform();
    r->out = mean + deviation * (sum - 6.0);
    return r->out;
}

/* A new run: every row is set up again at its block's first pass. */
void cgStateBlocksReset(SIM_STATE *s) {
    int i;
    for (i = 0; i < s->derivativeCount; ++i) s->derivatives[i].ready = 0;
    for (i = 0; i < s->crossingCount; ++i) s->crossings[i].ready = 0;
    for (i = 0; i < s->randomRowCount; ++i) s->randomRows[i].ready = 0;
}

void cgStateBlocksRelease(SIM_STATE *s) {
    free(s->derivatives);
    free(s->crossings);
    free(s->randomRows);
    s->derivatives = 0;
    s->crossings = 0;
    s->randomRows = 0;
    s->derivativeCount = s->crossingCount = s->randomRowCount = 0;
}
