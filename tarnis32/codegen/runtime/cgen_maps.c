/* Maps of a matrix table and three-dimensional maps of generated programs,
   looked up as the simulator looks them up: the same interval search with
   one hint an axis, the same interpolation. Their tables are embedded in
   the program or read from the map's text file at the run's start. */
#include "cgen.h"

#include <ctype.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

static void *grown(void *p, size_t size) {
    void *q = realloc(p, size ? size : 1);
    if (!q) {
        fputs("out of memory\n", stderr);
        exit(2);
    }
    return q;
}

/* The interval of x over n breakpoints b[i * stride] (a descending list
   searched negated): its first index, and the fraction into it where the
   options allow one. */
static int search(const double *b, int stride, int n, double x, int *hint, int interpolate,
                  int extrapolate, double *fraction) {
    double sign, width;
    int a, beyond = 0, before = 0, inside;
    *fraction = 0;
    if (n < 2) return 0;
    sign = b[(n - 1) * stride] < b[0] ? -1 : 1;
#define B(i) (sign * b[(i) * stride])
    x *= sign;
    a = *hint > 0 ? *hint : 0;
    if (a > n - 2) a = n - 2;
    if (x >= B(a)) {
        if (x >= B(n - 1)) {
            a = n - 2;
            beyond = 1;
        } else {
            while (x > B(a + 1)) ++a;
        }
    } else {
        while (a > 0 && B(a) > x) --a;
        before = x < B(0);
        if (before) a = 0;
    }
    *hint = a;
    width = B(a + 1) - B(a);
    inside = !beyond && !before;
    if (inside ? interpolate : extrapolate) {
        *fraction = width != 0 ? (x - B(a)) / width : 0;
        return a;
    }
#undef B
    return beyond ? n - 1 : a;
}

static MATRIX *newMatrix(int rows, int cols, int planes) {
    size_t count = (size_t)rows * (size_t)(cols > 0 ? cols : 1) * (size_t)(planes > 0 ? planes : 1);
    MATRIX *m = grown(0, sizeof(MATRIX) + count * sizeof(CGDOUBLE));
    m->kind = 0;
    m->rows = rows;
    m->cols = cols;
    m->planes = planes;
    memset(m->data, 0, count * sizeof(CGDOUBLE));
    return m;
}

/* A table read from the file holds one matrix column a row of the file:
   turned into the file's rows and columns. */
static void prepareTable(DATA_FILE_INFO *d) {
    const MATRIX *read = d->loaded;
    int r, c;
    d->mapReady = 1;
    if (d->embedded && d->table) {
        d->mapTable = d->table;
        return;
    }
    d->mapTable = 0;
    if (!read || read->rows < 1 || read->cols < 1) return;
    d->mapTable = newMatrix(read->cols, read->rows, 0);
    for (r = 0; r < read->cols; ++r)
        for (c = 0; c < read->rows; ++c)
            d->mapTable->data[r + c * read->cols] = read->data[c + r * read->rows];
}

CGDOUBLE map2d(int slot, int n, CGDOUBLE x, CGDOUBLE y) {
    DATA_FILE_INFO *d = cgDataFileRow(slot);
    const MATRIX *m;
    int rows, cols, col = 1, row = 0, c0, c1, r0, r1, points;
    double fx = 0, fy = 0, low, high;
    (void)n;
    if (!d) return 0.0;
    if (!d->mapReady) prepareTable(d);
    m = d->mapTable;
    if (!m || m->rows < 1) return d->held ? d->held[0] : 0.0;
    rows = m->rows;
    cols = m->cols > 0 ? m->cols : 1;
    /* x on the first row, one breakpoint fewer than columns; y on the first
       column below it; the found index + 1 is the value's column or row. */
    points = cols - 1;
    if (points > 1 && m->data[0] == m->data[(points - 1) * rows])
        col = 1; /* a zero range table */
    else if (points > 0)
        col = search(m->data, rows, points, x, &d->hints[0], !d->noInterpolation,
                     !d->noExtrapolation, &fx) + 1;
    if (rows > 1) {
        points = rows - 1;
        if (points > 1 && m->data[1] == m->data[points])
            row = 1;
        else
            row = search(m->data + 1, 1, points, y, &d->hints[1], !d->noInterpolation,
                         !d->noExtrapolation, &fy) + 1;
    }
    c0 = col < cols - 1 ? col : cols - 1;
    c1 = c0 + 1 < cols - 1 ? c0 + 1 : cols - 1;
    r0 = row < rows - 1 ? row : rows - 1;
    r1 = r0 + 1 < rows - 1 ? r0 + 1 : rows - 1;
#define V(i, j) (m->data[(i) + (j) * rows])
    low = V(r0, c0) + (V(r0, c1) - V(r0, c0)) * fx;
    high = V(r1, c0) + (V(r1, c1) - V(r1, c0)) * fx;
#undef V
    y = low + (high - low) * fy;
    if (d->held) d->held[0] = y;
    return y;
}

/* ---- Three dimensions ------------------------------------------------------ */

/* The next number of a "#3d" file: blanks, line ends and commas between
   numbers, comments from ';', "--" or "//" to the line's end; 0 at the end. */
static int nextValue(FILE *f, double *out) {
    char word[128];
    int c, n;
    for (;;) {
        c = fgetc(f);
        if (c == EOF) return 0;
        if (isspace(c) || c == ',') continue;
        if (c == ';' || ((c == '-' || c == '/') && (n = fgetc(f), ungetc(n, f), n == c))) {
            while (c != EOF && c != '\n') c = fgetc(f);
            continue;
        }
        n = 0;
        while (c != EOF && !isspace(c) && c != ',' && c != ';' && n < (int)sizeof word - 1) {
            word[n++] = (char)c;
            c = fgetc(f);
        }
        if (c != EOF) ungetc(c, f);
        word[n] = 0;
        {
            char *end;
            *out = strtod(word, &end);
            if (end != word) return 1;
        }
    }
}

static int readAxis(FILE *f, VECTOR *axis) {
    double count;
    int i;
    if (!nextValue(f, &count) || !(count >= 1) || count > 4000000) return 0;
    axis->n = (int32_t)count;
    axis->v = grown(0, (size_t)axis->n * sizeof(CGDOUBLE));
    for (i = 0; i < axis->n; ++i)
        if (!nextValue(f, &axis->v[i])) return 0;
    return 1;
}

/* The "#3d" form: after its header line the three axes, each its count and
   its breakpoints, then the table, x fastest, then y, then z. */
static void read3d(DATA_FILE_INFO *d) {
    FILE *f;
    char line[4096];
    long total, i;
    int found = 0;
    d->mapReady = 1;
    if (d->embedded && d->table) {
        d->mapTable = d->table;
        return;
    }
    d->mapTable = 0;
    f = d->name ? fopen(d->name, "r") : 0;
    if (!f) return;
    while (!found && fgets(line, sizeof line, f))
        found = line[0] == '#' && line[1] == '3' && (line[2] == 'd' || line[2] == 'D');
    if (found && readAxis(f, &d->mapX) && readAxis(f, &d->mapY) && readAxis(f, &d->mapZ) &&
        (double)d->mapX.n * d->mapY.n * d->mapZ.n <= 4000000.0) {
        total = (long)d->mapX.n * d->mapY.n * d->mapZ.n;
        d->mapTable = newMatrix(d->mapX.n, d->mapY.n, d->mapZ.n);
        for (i = 0; i < total; ++i)
            if (!nextValue(f, &d->mapTable->data[i])) break;
    }
    fclose(f);
}

static double slice(const MATRIX *t, int nx, int ny, int i, int j, int k, double fi, double fj) {
    int i1 = i + 1 < nx ? i + 1 : i, j1 = j + 1 < ny ? j + 1 : j;
#define AT(x, y) (t->data[(x) + nx * ((y) + ny * k)])
    double low = AT(i, j) + (AT(i1, j) - AT(i, j)) * fi;
    double high = AT(i, j1) + (AT(i1, j1) - AT(i, j1)) * fi;
#undef AT
    return low + (high - low) * fj;
}

CGDOUBLE map3d(int slot, int n, CGDOUBLE x, CGDOUBLE y, CGDOUBLE z) {
    DATA_FILE_INFO *d = cgDataFileRow(slot);
    int nx, ny, nz, ix, iy, iz, in = !d || !d->noInterpolation, ex = !d || !d->noExtrapolation;
    double fx, fy, fz, v;
    (void)n;
    if (!d) return 0.0;
    if (!d->mapReady) read3d(d);
    nx = d->mapX.n;
    ny = d->mapY.n;
    nz = d->mapZ.n;
    if (!d->mapTable || nx < 1 || ny < 1 || nz < 1 || !d->mapX.v || !d->mapY.v || !d->mapZ.v)
        return d->held ? d->held[0] : 0.0;
    ix = search(d->mapX.v, 1, nx, x, &d->hints[0], in, ex, &fx);
    iy = search(d->mapY.v, 1, ny, y, &d->hints[1], in, ex, &fy);
    iz = search(d->mapZ.v, 1, nz, z, &d->hints[2], in, ex, &fz);
    v = slice(d->mapTable, nx, ny, ix, iy, iz, fx, fy);
    if (iz + 1 < nz) {
        double next = slice(d->mapTable, nx, ny, ix, iy, iz + 1, fx, fy);
        v += (next - v) * fz;
    }
    if (d->held) d->held[0] = v;
    return v;
}
