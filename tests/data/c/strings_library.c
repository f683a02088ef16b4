/* common-c: string functions, malloc and the mathematics */
char *greeting = "Hello";

int main() {
    char *buffer;
    char *copy;
    double x;
    buffer = malloc(0x40);
    /* The copy must come first: malloc leaves the memory uninitialised, and strcat needs a
       terminated string to append to. */
    strcpy(buffer, greeting);
    strcat(buffer, ", ");
    strcat(buffer, "world");
    /* The greeting is a prefix of the buffer, so the longer string compares greater and 1 is
       printed. */
    printf("%s (%d)\n", buffer, strcmp(buffer, greeting) > 0x0);
    copy = malloc(0x40);
    strcpy(copy, buffer);
    /* Only the sign of strcmp's result is defined, hence the comparisons with zero. */
    printf("equal %d less %d\n", strcmp(copy, buffer) == 0x0, strcmp("abc", "abd") < 0x0);
    x = 2;
    printf("sqrt %.6f pow %.3f exp %.6f\n", sqrt(x), pow(x, 10), exp(1));
    printf("trig %.6f %.6f %.6f %.6f\n", sin(1), cos(1), tan(1), atan2(1, 2));
    printf("inverse %.6f %.6f\n", asin(0.5), acos(0.5));
    printf("hyperbolic %.6f %.6f %.6f\n", sinh(1), cosh(1), tanh(1));
    printf("logs %.6f %.6f fabs %g fmod %g\n", log(10), log10(1000), fabs(-4.5), fmod(10, 3));
    printf("%5d|%-5d|%05.1f|%x|%X|%o|%c|%%\n", 0x2a, 0x2a, 3.14159, 0xff, 0xff, 0x8, 'z');
    /* The precision takes four characters and the width pads them on the left to ten. */
    printf("%e %g %10.4s|\n", 12345.678, 0.0001, "abcdefgh");
    return 0;
}
