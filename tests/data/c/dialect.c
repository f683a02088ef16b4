/* The interpreter's own rules, where they differ from C. */
int evaluated;

int touch(n) int n; {
    /* Adding the argument to a global leaves a trace of which operands were evaluated. */
    evaluated = evaluated + n;
    return n;
}

int main() {
    int i;
    double d;
    i = 7 / 2;
    d = 7 / 2;
    printf("literals %d %g\n", i, d);
    printf("real remainder %d %d\n", 7.5 % 2, -7.5 % 2);
    evaluated = 0x0;
    /* If both operands are evaluated, the two lines add 0+1+1+2 = 4; C's short circuit would leave
       1. */
    i = touch(0x0) && touch(0x1);
    i = touch(0x1) || touch(0x2);
    printf("both sides %d\n", evaluated);
    evaluated = 0x0;
    /* Evaluating both alternatives gives 12, where C gives 4. */
    i = 0x1 ? touch(0x4) : touch(0x8);
    printf("both alternatives %d\n", evaluated);
    printf("constants %.5f %.5f %g\n", pi, e, inf);
    printf("rand %d %d %d\n", rand(0x0), rand(0x0), rand(0x0));
    free(0x0);
    printf("char escapes %d %d\n", '\q', '\0');
    return 0;
}
