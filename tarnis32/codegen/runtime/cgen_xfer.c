/* Transfer functions and state-space blocks of generated programs, stepped
   as the simulator steps them: at each due sample instant the inputs the
   pass wrote into u are taken; a block with direct feed-through shows
   C x + D u and moves its state at once; any other block moves after the
   instant, so that its new output shows from the next instant on. */
#include "cgen.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

SIM_STATE *cgCurrentSim(void);

/* Due: one sample period (less a hair) after the last one taken. */
static const double kDueFraction = 0.999999999;

static int order(const XFERFUN_INFO *x) { return x->state ? x->state->rows : 0; }
static int width(const MATRIX *m) { return m->cols > 0 ? m->cols : 1; }
static int inputsOf(const XFERFUN_INFO *x) { return x->psi ? width(x->psi) : 1; }
static int outputsOf(const XFERFUN_INFO *x) { return x->c ? x->c->rows : 1; }

static double sampleTime(const SIM_STATE *s, const XFERFUN_INFO *x) {
    return x->discrete ? x->period : (s->stepInUse > 0 ? s->stepInUse : s->timeStep);
}

/* The work room of a block: the next state, the initial states as the file
   gave them, the inputs taken at the last sample instant. */
static double *nextOf(XFERFUN_INFO *x) { return x->next; }
static double *initialOf(XFERFUN_INFO *x) { return x->next + order(x); }
static double *takenOf(XFERFUN_INFO *x) { return x->next + 2 * order(x); }
static double *heldOf(XFERFUN_INFO *x) { return x->next + 2 * order(x) + inputsOf(x); }

/* y := C x, then + D u unless D is all zero, in the simulator's order;
   in single precision every product and sum is a float's, D u always
   added. */
static void outputs(XFERFUN_INFO *x, int feedThrough) {
    int n = order(x), p = outputsOf(x), m = inputsOf(x), i, j;
    const double *u = takenOf(x);
    int dRows = x->d->rows, dCols = width(x->d);
    if (x->form & XFER_FORM_SINGLE) {
        for (i = 0; i < p; ++i) {
            float y = 0;
            for (j = 0; j < n; ++j) y += (float)x->c->data[i + j * p] * (float)x->state->data[j];
            for (j = 0; j < m && j < dCols; ++j) y += (float)x->d->data[i + j * dRows] * (float)u[j];
            x->y[i] = y;
        }
        return;
    }
    for (i = 0; i < p; ++i) {
        double y = 0;
        for (j = 0; j < n; ++j) y += x->c->data[i + j * p] * x->state->data[j];
        if (feedThrough)
            for (j = 0; j < m && j < dCols; ++j) y += x->d->data[i + j * dRows] * u[j];
        x->y[i] = y;
    }
}

static int feedsThrough(const XFERFUN_INFO *x) {
    int i, count = x->d->rows * width(x->d);
    for (i = 0; i < count; ++i)
        if (x->d->data[i] != 0) return 1;
    return 0;
}

/* A tapped-delay line: w := B u + A x from their last rows (in floats in
   single precision), then the line moves one place towards w, or takes
   one Euler step of its chain of integrators when continuous. */
static void moveTapped(XFERFUN_INFO *x) {
    SIM_STATE *s = cgCurrentSim();
    int n = order(x), j;
    const double *u = takenOf(x);
    double *st = x->state->data;
    double w;
    if (n < 1) return;
    if (x->form & XFER_FORM_SINGLE) {
        float wf = (float)x->psi->data[n - 1] * (float)u[0];
        for (j = 0; j < n; ++j) wf += (float)x->phi->data[(n - 1) + j * n] * (float)st[j];
        w = wf;
    } else {
        w = x->psi->data[n - 1] * u[0];
        for (j = 0; j < n; ++j) w += x->phi->data[(n - 1) + j * n] * st[j];
    }
    if (x->discrete) {
        for (j = 0; j + 1 < n; ++j) st[j] = st[j + 1];
        st[n - 1] = w;
    } else {
        double h = sampleTime(s, x);
        for (j = 0; j + 1 < n; ++j) st[j] += h * st[j + 1];
        st[n - 1] += h * w;
    }
}

/* x := Phi x + Psi u. */
static void move(XFERFUN_INFO *x) {
    int n = order(x), m = inputsOf(x), i, j;
    const double *u = takenOf(x);
    double *v = nextOf(x);
    if (x->form & XFER_FORM_TAPPED) {
        moveTapped(x);
        return;
    }
    for (i = 0; i < n; ++i) {
        double s = 0;
        for (j = 0; j < n; ++j) s += x->phi->data[i + j * n] * x->state->data[j];
        for (j = 0; j < m; ++j) s += x->psi->data[i + j * n] * u[j];
        v[i] = s;
    }
    if (n) memcpy(x->state->data, v, (size_t)n * sizeof(CGDOUBLE));
}

void cgXferReset(SIM_STATE *s) {
    int i, j, n;
    for (i = 0; i < s->xferCount; ++i) {
        XFERFUN_INFO *x = &s->xferFunInfo[i];
        n = order(x);
        if (!x->next) {
            x->next = calloc((size_t)(2 * n + inputsOf(x) + outputsOf(x) + 1), sizeof(CGDOUBLE));
            if (!x->next) {
                fputs("out of memory\n", stderr);
                exit(2);
            }
            if (n) memcpy(initialOf(x), x->state->data, (size_t)n * sizeof(CGDOUBLE));
        }
        if (n) memcpy(x->state->data, initialOf(x), (size_t)n * sizeof(CGDOUBLE));
        for (j = 0; j < inputsOf(x); ++j) x->u[j] = takenOf(x)[j] = 0;
        x->lastUpdate = s->startTime - 1e10;
        x->updated = 0;
        x->held = 0;
        outputs(x, 0);
    }
}

static int due(const SIM_STATE *s, const XFERFUN_INFO *x) {
    return !(kDueFraction * sampleTime(s, x) + x->lastUpdate > s->T);
}

/* The inputs of u as the block takes them: in single precision each
   through the conversion to float the simulator puts on its inputs. */
static void takeInputs(XFERFUN_INFO *x) {
    int j, m = inputsOf(x);
    double *taken = takenOf(x);
    memcpy(taken, x->u, (size_t)m * sizeof(CGDOUBLE));
    if (x->form & XFER_FORM_SINGLE)
        for (j = 0; j < m; ++j) taken[j] = (float)taken[j];
}

/* The inputs of u taken when the block is due; 1 when they were. */
static int take(SIM_STATE *s, XFERFUN_INFO *x) {
    if (s->integState || !due(s, x)) return 0;
    takeInputs(x);
    x->lastUpdate = s->T;
    x->updated = 0;
    return 1;
}

void simXferSample(int index) {
    SIM_STATE *s = cgCurrentSim();
    XFERFUN_INFO *x = &s->xferFunInfo[index];
    if (!take(s, x)) return;
    outputs(x, feedsThrough(x));
    move(x);
    x->updated = 1;
}

void simXferLatch(int index) {
    SIM_STATE *s = cgCurrentSim();
    take(s, &s->xferFunInfo[index]);
}

/* One input and one output, in the simulator's single-port order:
   y := D u + C x, x := Psi u + Phi x. */
CGDOUBLE simXferInline(int index, CGDOUBLE u) {
    SIM_STATE *s = cgCurrentSim();
    XFERFUN_INFO *x = &s->xferFunInfo[index];
    int n = order(x), i, j;
    double y;
    x->u[0] = u;
    if (!take(s, x)) return x->y[0];
    if (x->form) {
        /* The simulator's general order: the outputs, then the state. */
        outputs(x, feedsThrough(x));
        move(x);
        x->updated = 1;
        return x->y[0];
    }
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
    x->u[0] = u;
    take(s, x);
}

/* After the instant's pass, before the derivatives are taken: the blocks
   without feed-through move when their next sample is due within the step,
   on the inputs as the whole pass left them. */
void simXferUpdate(void) {
    SIM_STATE *s = cgCurrentSim();
    int k;
    double step = s->stepInUse > 0 ? s->stepInUse : s->timeStep;
    if (s->integState || s->lastPass) return;
    for (k = 0; k < s->xferCount; ++k) {
        XFERFUN_INFO *x = &s->xferFunInfo[k];
        if (x->updated || x->lastUpdate < s->startTime - 1e9) continue;
        if (x->lastUpdate == s->T) takeInputs(x);
        if (kDueFraction * sampleTime(s, x) + x->lastUpdate > s->T + step) continue;
        if (x->form & XFER_FORM_SINGLE) {
            /* Its double readers read it through the conversion the
               simulator puts on their inputs, evaluated in the pass: the
               derivatives after this update still see the pass's output. */
            double *held = heldOf(x);
            int i, p = outputsOf(x);
            for (i = 0; i < p; ++i) held[i] = x->y[i];
            move(x);
            outputs(x, 0);
            for (i = 0; i < p; ++i) {
                double v = x->y[i];
                x->y[i] = held[i];
                held[i] = v;
            }
            x->held = 1;
        } else {
            move(x);
            outputs(x, 0);
        }
        x->updated = 1;
    }
}

/* Before a pass: the outputs moved after the last one show. */
void cgXferShowHeld(SIM_STATE *s) {
    int k, i;
    for (k = 0; k < s->xferCount; ++k) {
        XFERFUN_INFO *x = &s->xferFunInfo[k];
        if (!x->held) continue;
        for (i = 0; i < outputsOf(x); ++i) x->y[i] = heldOf(x)[i];
        x->held = 0;
    }
}

/* ---- Simulation objects -------------------------------------------------- */

static MATRIX *matrixCopy(const MATRIX *m) {
    size_t count = (size_t)m->rows * (size_t)width(m) * (size_t)(m->planes > 0 ? m->planes : 1);
    MATRIX *c = malloc(sizeof(MATRIX) + count * sizeof(CGDOUBLE));
    if (!c) {
        fputs("out of memory\n", stderr);
        exit(2);
    }
    memcpy(c, m, sizeof(MATRIX) + count * sizeof(CGDOUBLE));
    return c;
}

/* An instance's own rows: its inputs, outputs, states and work room; the
   block's matrices stay the file's, which nothing writes. */
void cgXferCopyTables(SIM_STATE *s) {
    XFERFUN_INFO *rows;
    int i;
    if (!s->xferFunInfo || s->xferCount <= 0) {
        s->xferFunInfo = 0;
        return;
    }
    rows = malloc((size_t)s->xferCount * sizeof *rows);
    if (!rows) {
        fputs("out of memory\n", stderr);
        exit(2);
    }
    memcpy(rows, s->xferFunInfo, (size_t)s->xferCount * sizeof *rows);
    for (i = 0; i < s->xferCount; ++i) {
        XFERFUN_INFO *x = &rows[i];
        x->u = calloc((size_t)inputsOf(x), sizeof(CGDOUBLE));
        x->y = calloc((size_t)outputsOf(x), sizeof(CGDOUBLE));
        if (!x->u || !x->y) {
            fputs("out of memory\n", stderr);
            exit(2);
        }
        if (x->state) x->state = matrixCopy(x->state);
        x->next = 0;
    }
    s->xferFunInfo = rows;
}

void cgXferFreeTables(SIM_STATE *s) {
    int i;
    if (!s->xferFunInfo) return;
    for (i = 0; i < s->xferCount; ++i) {
        XFERFUN_INFO *x = &s->xferFunInfo[i];
        free(x->u);
        free(x->y);
        free(x->state);
        free(x->next);
    }
    free(s->xferFunInfo);
    s->xferFunInfo = 0;
}
