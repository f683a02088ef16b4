/* The benchmark's computations compiled as C with -O2, for comparison
   with the interpreter running the same texts. */
#include <math.h>

/* A typical block parameter: 2*sin($1)+$2/3. */
double nativeParameter(const double *in1, const double *in2) { return 2 * sin(*in1) + *in2 / 3; }

/* The loop-heavy program: a sieve of primes below n, then a weighted sum. */
int nativeSieve(int n) {
    static char composite[20000];
    int i, j, count = 0;
    double weighted = 0;
    for (i = 0; i < n; i++) composite[i] = 0;
    for (i = 2; i < n; i++) {
        if (!composite[i]) {
            count++;
            weighted = weighted + i * 0.5;
            for (j = i + i; j < n; j = j + i) composite[j] = 1;
        }
    }
    return count + (int)(weighted - weighted);
}
