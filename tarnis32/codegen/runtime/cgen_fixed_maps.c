/* Maps of scaled-integer outputs in generated programs. Their embedded
   tables hold integers: breakpoints in their inputs' formats, values in the
   output's. The lookup is the double map's on the integers as they stand:
   every value scaled by a power of two gives the same fractions and the
   same interpolation, bit for bit, as the simulator's on the values. The
   result is cut toward zero and wrapped to the word, as the simulator
   stores a double in a scaled integer. */
#include "cgen.h"

#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

DATA_FILE_INFO *cgDataFileRow(int slot);

/* The double copies of the tables, one a slot, made once. */
static MATRIX **copies;
static int copyCount;

static MATRIX *doubleCopy(int slot, const MATRIX *table, int wide) {
    size_t count, i;
    MATRIX *m;
    if (slot >= copyCount) {
        int n = slot + 8;
        MATRIX **grown = realloc(copies, (size_t)n * sizeof *copies);
        if (!grown) {
            fputs("out of memory\n", stderr);
            exit(2);
        }
        memset(grown + copyCount, 0, (size_t)(n - copyCount) * sizeof *copies);
        copies = grown;
        copyCount = n;
    }
    if (copies[slot]) return copies[slot];
    count = (size_t)table->rows * (size_t)(table->cols > 0 ? table->cols : 1) *
            (size_t)(table->planes > 0 ? table->planes : 1);
    m = malloc(sizeof(MATRIX) + count * sizeof(CGDOUBLE));
    if (!m) {
        fputs("out of memory\n", stderr);
        exit(2);
    }
    m->kind = 0;
    m->rows = table->rows;
    m->cols = table->cols;
    m->planes = table->planes;
    for (i = 0; i < count; ++i)
        m->data[i] = wide ? (double)((const int32_t *)table->data)[i]
                          : (double)((const int16_t *)table->data)[i];
    copies[slot] = m;
    return m;
}

/* The row with its table in doubles: the column map reads loaded, the
   matrix table mapTable. */
static DATA_FILE_INFO *prepared(int slot, int wide) {
    DATA_FILE_INFO *d = cgDataFileRow(slot);
    if (!d || !d->table) return d;
    if (d->loaded == d->table) d->loaded = doubleCopy(slot, d->table, wide);
    if (!d->mapReady || d->mapTable == d->table) {
        d->mapTable = doubleCopy(slot, d->table, wide);
        d->mapReady = 1;
    }
    return d;
}

static CGLONG wrapped(double v, int bits) {
    double integral = trunc(v), span = ldexp(1.0, bits), low;
    int64_t r;
    if (!isfinite(integral)) return 0;
    low = fmod(integral, span);
    if (low < 0) low += span;
    r = (int64_t)low;
    if (r & ((int64_t)1 << (bits - 1))) r -= (int64_t)1 << bits;
    return (CGLONG)r;
}

int imap1d(int slot, int n, CGLONG x) {
    prepared(slot, 0);
    return (int)wrapped(map1d(slot, n, (double)x), 16);
}

CGLONG i32map1d(int slot, int n, CGLONG x) {
    prepared(slot, 1);
    return wrapped(map1d(slot, n, (double)x), 32);
}

int imap2d(int slot, int n, CGLONG x, CGLONG y) {
    prepared(slot, 0);
    return (int)wrapped(map2d(slot, n, (double)x, (double)y), 16);
}

CGLONG i32map2d(int slot, int n, CGLONG x, CGLONG y) {
    prepared(slot, 1);
    return wrapped(map2d(slot, n, (double)x, (double)y), 32);
}

CGDOUBLE cgFxValue(CGLONG x, int f) {
    return ldexp((double)x, -f);
}

CGLONG cgFxOfValue(CGDOUBLE v, int f) {
    double scaled = ldexp(v, f);
    if (isnan(scaled)) return 0;
    if (scaled >= 2147483647.0) return INT32_MAX;
    if (scaled <= -2147483648.0) return INT32_MIN;
    return (CGLONG)scaled;
}
