/* A user implicit solver: Newton's method with a secant slope on each
   unknown against the constraint of the same index, reaching the diagram
   only through the solver requests. Counts its calls for the tests. */
#include "tnuser.h"

#include <math.h>

TNX_DECLARE_INTERFACE_VERSION;

enum { kMax = 16 };

TNAPI int quorvixCalls = 0;

TNAPI void userSolver(void) {
    double info[5], x[kMax], e[kMax], shifted[kMax];
    int n, i, k;
    ++quorvixCalls;
    tarnisRequest(TRQ_GET_SOLVER_INFO, info, 0);
    n = (int)info[1];
    if (n < 1 || n > kMax || (int)info[0] != n) return;
    tarnisRequest(TRQ_EVALUATE_MODEL, 0, 0);
    tarnisRequest(TRQ_GET_UNKNOWNS, x, 0);
    tarnisRequest(TRQ_GET_CONSTRAINT_ERRORS, e, 0);
    for (k = 0; k < (int)info[3]; ++k) {
        double sum = 0;
        for (i = 0; i < n; ++i)
            sum += fabs(e[i]);
        if (sum < info[4]) return;
        for (i = 0; i < n; ++i) {
            double h = 1e-6 * (fabs(x[i]) > 1 ? fabs(x[i]) : 1), slope;
            int j;
            for (j = 0; j < n; ++j)
                shifted[j] = x[j];
            shifted[i] += h;
            tarnisRequest(TRQ_SET_UNKNOWNS, shifted, 0);
            tarnisRequest(TRQ_EVALUATE_MODEL, 0, 0);
            tarnisRequest(TRQ_GET_CONSTRAINT_ERRORS, shifted, 0);
            slope = (shifted[i] - e[i]) / h;
            if (slope != 0) x[i] -= e[i] / slope;
        }
        tarnisRequest(TRQ_SET_UNKNOWNS, x, 0);
        tarnisRequest(TRQ_EVALUATE_MODEL, 0, 0);
        tarnisRequest(TRQ_GET_CONSTRAINT_ERRORS, e, 0);
    }
}
