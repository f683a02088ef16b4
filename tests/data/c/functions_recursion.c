/* common-c: functions, recursion, return values, prototypes */
int fib();

int factorial(n) int n; {
    /* The test also ends the recursion for zero and negative n, which give 1. */
    if (n <= 0x1)
        return 0x1;
    return n * factorial(n - 0x1);
}

int gcd(a, b) int a; int b; {
    /* The remainder shrinks until it is zero: (48,18), (18,12), (12,6), (6,0) gives 6. */
    if (b == 0x0)
        return a;
    return gcd(b, a % b);
}

int fib(n) int n; {
    if (n < 0x2)
        return n;
    return fib(n - 0x1) + fib(n - 0x2);
}

double power(x, n) double x; int n; {
    double r;
    r = 1;
    /* A zero or negative n skips the loop and gives 1. */
    while (n > 0x0) {
        r = r * x;
        n--;
    }
    return r;
}

int moves;

int hanoi(n, from, to, via) int n; int from; int to; int via; {
    if (n == 0x0)
        return 0x0;
    hanoi(n - 0x1, from, via, to);
    moves++;
    hanoi(n - 0x1, via, to, from);
    /* The result is the running global, not this call's own count, so the caller must zero moves
       first; five discs take 2^5-1 = 31 moves. */
    return moves;
}

int depth(n) int n; {
    if (n == 0x0)
        return 0x0;
    return 0x1 + depth(n - 0x1);
}

int main() {
    int i;
    printf("factorial %d %d\n", factorial(0x5), factorial(0xa));
    printf("gcd %d %d\n", gcd(0x30, 0x12), gcd(0x11, 0x5));
    for (i = 0; i < 0xa; i++) {
        printf("%d ", fib(i));
    }
    printf("\n");
    printf("power %g\n", power(1.5, 0x3));
    moves = 0x0;
    printf("hanoi %d\n", hanoi(0x5, 0x1, 0x3, 0x2));
    printf("depth %d\n", depth(0x1d));
    return 0;
}
