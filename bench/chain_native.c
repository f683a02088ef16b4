/* The stage chain of the run-speed benchmark written directly in C (-O2):
   x_k' = g_k (x_(k-1) - x_k), x_0 = 1, stepped with classic RK4, and the
   same right-hand side for CVODE. */

/* dx := f(x) for n stages; gains null means every gain is 1. */
void chainDerivative(const double *x, double *dx, const double *gains, int n) {
    double previous = 1.0;
    int k;
    for (k = 0; k < n; k++) {
        double d = previous - x[k];
        dx[k] = gains ? gains[k] * d : d;
        previous = x[k];
    }
}

/* steps RK4 steps of h; k1..k4 and tmp are work arrays of n doubles. */
void chainRk4(double *x, const double *gains, int n, double h, long steps, double *k1,
              double *k2, double *k3, double *k4, double *tmp) {
    long s;
    int i;
    for (s = 0; s < steps; s++) {
        chainDerivative(x, k1, gains, n);
        for (i = 0; i < n; i++) tmp[i] = x[i] + 0.5 * h * k1[i];
        chainDerivative(tmp, k2, gains, n);
        for (i = 0; i < n; i++) tmp[i] = x[i] + 0.5 * h * k2[i];
        chainDerivative(tmp, k3, gains, n);
        for (i = 0; i < n; i++) tmp[i] = x[i] + h * k3[i];
        chainDerivative(tmp, k4, gains, n);
        for (i = 0; i < n; i++) x[i] += h / 6 * (k1[i] + 2 * k2[i] + 2 * k3[i] + k4[i]);
    }
}
