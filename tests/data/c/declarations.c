/* common-c: globals, locals, typedefs, enums, initializers, static locals */
typedef int Count;
typedef double Real;

int counter = 0x5;
Real scale = 2.5;
int primes[] = {2, 3, 5, 7, 11};
/* The two elements without an initializer are zero. */
double table[4] = {0.5, 1.5};
/* Only the low eight bits fit, so 0x1ff is stored as 255. */
unsigned char small = 0x1ff;
/* A 16-bit short keeps 0x2345, which prints as 9029. */
short wrapped = 0x12345;
long big = 0x7fffffff;
/* Numbering goes on from the explicit value, so LIGHT is 6. */
enum shade { DARK, MID = 0x5, LIGHT };
enum shade chosen = LIGHT;

int next() {
    /* The initializer runs once, not on each call, so the count survives between calls and the
       third call returns 3. */
    static int calls = 0x0;
    calls++;
    return calls;
}

int main() {
    Count i;
    Real total;
    int local = 0x3;
    char letter = 'A';
    total = 0;
    for (i = 0; i < 0x5; i++) {
        total = total + primes[i];
    }
    printf("total %g counter %d scale %g\n", total, counter, scale);
    printf("table %g %g %g %g\n", table[0], table[1], table[2], table[3]);
    printf("small %d wrapped %d big %d\n", small, wrapped, big);
    printf("shade %d %d %d chosen %d\n", DARK, MID, LIGHT, chosen);
    printf("local %d letter %c %d\n", local, letter, letter + 0x1);
    next();
    next();
    printf("calls %d\n", next());
    printf("sizes %d %d %d %d\n", sizeof(local), sizeof(total), sizeof(letter), sizeof(primes));
    {
        int inner = local * 0x2;
        printf("inner %d\n", inner);
    }
    return 0;
}
