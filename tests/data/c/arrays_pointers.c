/* common-c: arrays of one and two dimensions, pointers, pointer stepping */
int grid[3][4];
double values[5];
char text[16];

int sum(a, n) int *a; int n; {
    int i;
    int s;
    s = 0;
    for (i = 0; i < n; i++) {
        s = s + a[i];
    }
    return s;
}

int length(s) char *s; {
    int n;
    n = 0;
    /* The terminating zero ends the loop and is not counted, so "pointers" gives 8 and an empty
       string gives 0. */
    while (*s) {
        n++;
        s++;
    }
    return n;
}

int main() {
    int r;
    int c;
    int *p;
    int **pp;
    int row[4];
    double *d;
    for (r = 0; r < 0x3; r++) {
        for (c = 0; c < 0x4; c++) {
            /* Each cell holds ten times its row plus its column, so a printed value names its
               position: grid[1][2] is 12, and row 2 sums to 86. */
            grid[r][c] = r * 0xa + c;
        }
    }
    printf("grid %d %d %d\n", grid[0][0], grid[1][2], grid[2][3]);
    for (c = 0; c < 0x4; c++) {
        row[c] = grid[2][c];
    }
    printf("row sum %d\n", sum(row, 0x4));
    p = &grid[1][1];
    printf("through pointer %d\n", *p);
    /* The step is one int, from grid[1][1] to grid[1][2]; the later store through pp lands in that
       same cell. */
    p++;
    printf("stepped %d\n", *p);
    pp = &p;
    **pp = 0x63;
    printf("written %d\n", grid[1][2]);
    d = values;
    d[3] = 2.25;
    /* With d one double further on, d[2] is values[3], so both prints show 2.25. */
    d++;
    printf("doubles %g %g\n", values[3], d[2]);
    strcpy(text, "pointers");
    printf("length %d\n", length(text));
    return 0;
}
