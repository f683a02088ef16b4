/* The ring of the integrator benchmark written directly in C: n cells,
   x_i' = -x_(i-1), classic RK4 with step 1e-3. Arguments: n, steps. */
#include <stdio.h>
#include <stdlib.h>

/* Advances the ring by four slope evaluations per step, the later three at trial states built in
   t, and prints the first cell. */
static void derivative(const double *x, double *dx, int n) {
    int i;
    /* Cell 0 closes the ring by reading cell n - 1, so n must be at least 1. dx must not alias x,
       or cell 1 would read the new slope. */
    dx[0] = -x[n - 1];
    for (i = 1; i < n; ++i) dx[i] = -x[i - 1];
}

int main(int argc, char **argv) {
    int n = argc > 1 ? atoi(argv[1]) : 500;
    long steps = argc > 2 ? atol(argv[2]) : 1000;
    const double h = 1e-3;
    double *x = malloc(sizeof(double) * (size_t)n), *k1 = malloc(sizeof(double) * (size_t)n);
    double *k2 = malloc(sizeof(double) * (size_t)n), *k3 = malloc(sizeof(double) * (size_t)n);
    double *k4 = malloc(sizeof(double) * (size_t)n), *t = malloc(sizeof(double) * (size_t)n);
    long s;
    int i;
    for (i = 0; i < n; ++i) x[i] = 1.0;
    for (s = 0; s <= steps; ++s) {
        derivative(x, k1, n);
        /* x stays untouched until the weighted sum, since all stages start from it. */
        for (i = 0; i < n; ++i) t[i] = x[i] + 0.5 * h * k1[i];
        derivative(t, k2, n);
        for (i = 0; i < n; ++i) t[i] = x[i] + 0.5 * h * k2[i];
        derivative(t, k3, n);
        for (i = 0; i < n; ++i) t[i] = x[i] + h * k3[i];
        derivative(t, k4, n);
        for (i = 0; i < n; ++i) x[i] += h / 6 * (k1[i] + 2 * k2[i] + 2 * k3[i] + k4[i]);
    }
    printf("%.17g\n", x[0]);
    return 0;
}
