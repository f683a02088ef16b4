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

/* A new run: every row is set up again at its block's first pass. */
void cgStateBlocksReset(SIM_STATE *s) {
    int i;
    for (i = 0; i < s->derivativeCount; ++i) s->derivatives[i].ready = 0;
    for (i = 0; i < s->crossingCount; ++i) s->crossings[i].ready = 0;
}

void cgStateBlocksRelease(SIM_STATE *s) {
    free(s->derivatives);
    free(s->crossings);
    s->derivatives = 0;
    s->crossings = 0;
    s->derivativeCount = s->crossingCount = 0;
}
