/* A user optimization method: a coordinate search with shrinking steps on
   the parameter vector the host hands over, each cost from one whole
   simulation through the requests. Records the events it receives. */
#include "tnuser.h"

#include <math.h>

TNX_DECLARE_INTERFACE_VERSION;

TNAPI int pelorinOptimizeCalls = 0;
TNAPI int pelorinLastEvent = 0;
TNAPI int pelorinEventCount = 0;
TNAPI int pelorinEvents[8];

static double cost(void) {
    double c[16];
    int i, n;
    double sum = 0;
    tarnisRequest(TRQ_RUN_SIMULATION, 0, 0);
    n = 1;
    tarnisRequest(TRQ_GET_COST_INPUTS, c, 0);
    for (i = 0; i < n; ++i)
        sum += fabs(c[i]);
    return sum;
}

/* p is 1-based, n parameters. */
TNAPI void Optimize(int n, double *p, int np, int costs, int globalConstraints) {
    double step = 1.0, best;
    int i, round;
    (void)np;
    (void)costs;
    (void)globalConstraints;
    ++pelorinOptimizeCalls;
    if (n < 1 || n > 16) return;
    tarnisRequest(TRQ_SET_PARAMETERS, p + 1, 0);
    best = cost();
    for (round = 0; round < 200 && step > 1e-7; ++round) {
        int improved = 0;
        for (i = 1; i <= n; ++i) {
            int sign;
            for (sign = -1; sign <= 1; sign += 2) {
                double saved = p[i], c;
                p[i] = saved + sign * step;
                tarnisRequest(TRQ_SET_PARAMETERS, p + 1, 0);
                c = cost();
                if (c < best) {
                    best = c;
                    improved = 1;
                } else {
                    p[i] = saved;
                }
            }
        }
        if (!improved) step *= 0.5;
    }
    tarnisRequest(TRQ_SET_PARAMETERS, p + 1, 0);
}

TNAPI intptr_t OptimizeEvent(int code, int zero, intptr_t a, void *data) {
    (void)zero;
    (void)a;
    (void)data;
    pelorinLastEvent = code;
    if (pelorinEventCount < 8) pelorinEvents[pelorinEventCount] = code;
    ++pelorinEventCount;
    return 0;
}
