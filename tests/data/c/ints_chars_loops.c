/* common-c: int and char arithmetic, increments and stores in loops */
unsigned char u[8];
static int s[4];
char flags[50];
int main() {
    int i; int j; int count; char local[3];
    /* Step by step, j is 5, 57, 50, 55 while i goes 6, 7, 6, 5. */
    i = 5; j = i++; j = j * 10 + ++i; j = j - i--; j = j + --i;
    printf("%d %d\n", i, j);
    u[0] = 511; u[1] = -2; local[0] = 200; local[1] = u[1] ^ 7; local[2] = 3.75;
    printf("%d %d %d %d %d\n", u[0], u[1], local[0], local[1], local[2]);
    /* Addition binds tighter than & and & tighter than |, so 16 is or-ed into each sum: 5, 7, 14,
       2 become 21, 23, 30, 18. */
    for (i = 0; i < 4; i++) s[i] = (i < 2) + (i >= 1) * 2 + (i != 3) * 4 + (i == 2) * 8 | 16 & 24;
    printf("%d %d %d %d\n", s[0], s[1], s[2], s[3]);
    count = 0;
    for (i = 2; i < 50; i++)
        if (!flags[i]) {
            count++;
            /* Flagging starts at twice i, so primes stay unflagged; 15 are counted. */
            for (j = i + i; j < 50; j = j + i) flags[j] = 1;
        }
    /* Running downwards reads each u[i - 1] before it is overwritten. */
    for (i = 7; i > 0; --i) u[i] = u[i - 1] - i * 40;
    printf("%d %d %d %d\n", count, u[7], u[3], i);
    return 0;
}
