/* Transfer functions of generated programs, stepped as the simulator steps
   them: at each due sample instant a block with direct feed-through shows
   C x + D u and moves its state at once; any other block takes its input in
   the pass and moves after the instant, so that its new output shows from
   the next instant on. */
#include "cgen.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

SIM_STATE *cgCurrentSim(void);

/* Due: one sample period (less a hair) after the last one taken. */
static const double kDueFraction = 0.999999999;

static int order(const XFERFUN_INFO *x) { return x->state ? x->state->rows : 0; }

static double sampleTime(const SIM_STATE *s, const XFERFUN_INFO *x) {
    return x->discrete ? x->period : (s->stepInUse > 0 ? s->stepInUse : s->timeStep);
}

static double outputOf(const XFERFUN_INFO *x) {
    int n = order(x), j;
    double y = 0;
    for (j = 0; j < n; ++j) y += x->c->data[j] * x->state->data[j];
    return y;
}

void cgXferReset(SIM_STATE *s) {
    int i, n;
    for (i = 0; i < s->xferCount; ++i) {
        XFERFUN_INFO *x = &s->xferFunInfo[i];
        n = order(x);
        if (!x->next) {
            /* Work room, then the initial states as the file gave them. */
            x->next = calloc((size_t)(2 * n + 1), sizeof(CGDOUBLE));
            if (!x->next) {
                fputs("out of memory\n", stderr);
                exit(2);
            }
            if (n) memcpy(x->next + n, x->state->data, (size_t)n * sizeof(CGDOUBLE));
        }
        if (n) memcpy(x->state->data, x->next + n, (size_t)n * sizeof(CGDOUBLE));
        x->u[0] = 0;
        x->lastUpdate = s->startTime - 1e10;
        x->updated = 0;
        x->y[0] = outputOf(x);
    }
}

static int due(const SIM_STATE *s, const XFERFUN_INFO *x) {
    return !(kDueFraction * sampleTime(s, x) + x->lastUpdate > s->T);
}

CGDOUBLE simXferInline(int index, CGDOUBLE u) {
    SIM_STATE *s = cgCurrentSim();
    XFERFUN_INFO *x = &s->xferFunInfo[index];
    int n = order(x), i, j;
    double y;
    if (s->integState || !due(s, x)) return x->y[0];
    x->u[0] = u;
    x->lastUpdate = s->T;
    y = x->d->data[0] * u;
    for (j = 0; j < n; ++j) y += x->c->data[j] * x->state->data[j];
    x->y[0] = y;
    for (i = 0; i < n; ++i) {
        double v = x->psi->data[i] * u;
        for (j = 0; j < n; ++j) v += x->phi->data[i + j * n] * x->state->data[j];
        x->next[i] = v;
    }
    if (n) memcpy(x->state->data, x->next, (size_t)n * sizeof(CGDOUBLE));
    x->updated = 1;
    return y;
}

void simLatchXferFuncInput(int index, CGDOUBLE u) {
    SIM_STATE *s = cgCurrentSim();
    XFERFUN_INFO *x = &s->xferFunInfo[index];
    if (s->integState || !due(s, x)) return;
    x->u[0] = u;
    x->lastUpdate = s->T;
    x->updated = 0;
}

/* After the instant's pass, before the derivatives are taken: the blocks
   without feed-through move when their next sample is due within the step. */
void simXferUpdate(void) {
    SIM_STATE *s = cgCurrentSim();
    int i, j, k, n;
    double step = s->stepInUse > 0 ? s->stepInUse : s->timeStep;
    if (s->integState || s->lastPass) return;
    for (k = 0; k < s->xferCount; ++k) {
        XFERFUN_INFO *x = &s->xferFunInfo[k];
        if (x->updated || x->lastUpdate < s->startTime - 1e9) continue;
        if (kDueFraction * sampleTime(s, x) + x->lastUpdate > s->T + step) continue;
        n = order(x);
        for (i = 0; i < n; ++i) {
            double v = 0;
            for (j = 0; j < n; ++j) v += x->phi->data[i + j * n] * x->state->data[j];
            v += x->psi->data[i] * x->u[0];
            x->next[i] = v;
        }
        if (n) memcpy(x->state->data, x->next, (size_t)n * sizeof(CGDOUBLE));
        x->y[0] = outputOf(x);
        x->updated = 1;
    }
}
