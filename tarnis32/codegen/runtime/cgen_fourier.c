/* Matrix buffers and the spectra of generated programs, with the
   simulator's arithmetic in the simulator's order: the same transforms,
   the same packing of real spectra, the same scaling and the same lengths,
   so that a generated program's results agree with a simulated run. */
#include "cgen.h"

#include <stdio.h>
#include <stdlib.h>

SIM_STATE *cgCurrentSim(void);

static const double kTwoPi = 6.283185307179586;
static const double kPi = 3.141592653589793;

/* ---- Buffers ------------------------------------------------------------------ */

/* Every buffer that has sampled, so that a new run starts them all empty. */
static BUFFER_INFO *buffers = 0;

static int colsOf(const MATRIX *m) { return m->cols > 0 ? m->cols : 1; }

void cgBufferReset(void) {
    BUFFER_INFO *b;
    for (b = buffers; b; b = b->next) {
        b->started = 0;
        if (b->out) {
            int i, n = b->out->rows * colsOf(b->out);
            for (i = 0; i < n; ++i) b->out->data[i] = 0.0;
        }
    }
}

/* A sample at the run's first instant, then one each interval (less a
   hair) at sample instants only: the new one goes into column 0 of row 0,
   the older ones move a column on and the oldest drops out. */
void matBuffer(MATRIX *out, CGDOUBLE in, BUFFER_INFO *info) {
    SIM_STATE *s = cgCurrentSim();
    int c;
    if (!s || !info) return;
    if (!info->listed) {
        info->listed = 1;
        info->next = buffers;
        buffers = info;
    }
    info->out = out;
    if (!info->started) {
        info->started = 1;
        info->lastSample = s->timeStart - info->interval;
    }
    if (0.9999 * info->interval + info->lastSample > s->T || s->integState) return;
    info->lastSample = s->T;
    if (!out || out->rows < 1) return;
    for (c = colsOf(out) - 1; c > 0; --c) out->data[c * out->rows] = out->data[(c - 1) * out->rows];
    out->data[0] = in;
}

/* ---- Transforms --------------------------------------------------------------- */

/* Elements the matrix holds (a vector has cols 0). */
static long elementCount(const MATRIX *m) {
    long n;
    if (!m || m->rows <= 0) return 0;
    n = m->rows;
    if (m->cols > 0) n *= m->cols;
    if (m->planes > 0) n *= m->planes;
    return n;
}

/* Rows, or cols for a row vector. */
static long transformLength(const MATRIX *m) {
    return m->rows <= 1 && m->cols > 0 ? m->cols : m->rows;
}

static int isPowerOfTwo(unsigned n) { return n != 0 && (n & (n - 1)) == 0; }

static unsigned powerOfTwoBelow(unsigned n) {
    unsigned p = 1;
    if (n == 0) return 0;
    while (p <= n / 2) p *= 2;
    return p;
}

static unsigned nextPowerOf2(unsigned n) {
    int i;
    if ((n & (n - 1)) == 0) return n;
    for (i = 1; i <= 30; ++i)
        if ((1u << i) > n) return 1u << i;
    return 1u << 30;
}

/* In place over n complex values (real part first), exponent sign +1 or
   -1, unscaled. */
static void complexFFT(double *data, int n, int sign) {
    int i, j, m, mmax, doubles = 2 * n;
    if (n < 1 || !isPowerOfTwo((unsigned)n)) return;
    for (i = 0, j = 0; i < doubles; i += 2) {
        if (j > i) {
            double t = data[j];
            data[j] = data[i];
            data[i] = t;
            t = data[j + 1];
            data[j + 1] = data[i + 1];
            data[i + 1] = t;
        }
        m = n;
        while (m >= 2 && j >= m) {
            j -= m;
            m >>= 1;
        }
        j += m;
    }
    for (mmax = 2; mmax < doubles; mmax *= 2) {
        int step = 2 * mmax;
        double theta = kTwoPi / (mmax * sign);
        double wtemp = sin(0.5 * theta);
        double wpr = -2.0 * wtemp * wtemp;
        double wpi = sin(theta);
        double wr = 1.0, wi = 0.0;
        for (m = 0; m < mmax; m += 2) {
            for (i = m; i < doubles; i += step) {
                double tr, ti;
                j = i + mmax;
                tr = wr * data[j] - wi * data[j + 1];
                ti = wr * data[j + 1] + wi * data[j];
                data[j] = data[i] - tr;
                data[j + 1] = data[i + 1] - ti;
                data[i] += tr;
                data[i + 1] += ti;
            }
            wtemp = wr;
            wr = wr * wpr - wi * wpi + wr;
            wi = wi * wpr + wtemp * wpi + wi;
        }
    }
}

/* Between the half-length complex transform and the real spectrum. */
static void realSplit(double *data, int n, double theta, double c2) {
    const double c1 = 0.5;
    double wtemp = sin(0.5 * theta);
    double wpr = -2.0 * wtemp * wtemp;
    double wpi = sin(theta);
    double wr = 1.0 + wpr;
    double wi = wpi;
    int k;
    for (k = 1; k < n / 4; ++k) {
        int i1 = 2 * k, i2 = i1 + 1;
        int i3 = n - 2 * k, i4 = i3 + 1;
        double h1r = c1 * (data[i1] + data[i3]);
        double h1i = c1 * (data[i2] - data[i4]);
        double h2r = -c2 * (data[i2] + data[i4]);
        double h2i = c2 * (data[i1] - data[i3]);
        data[i1] = h1r + wr * h2r - wi * h2i;
        data[i2] = h1i + wr * h2i + wi * h2r;
        data[i3] = h1r - wr * h2r + wi * h2i;
        data[i4] = -h1i + wr * h2i + wi * h2r;
        wtemp = wr;
        wr = wr * wpr - wi * wpi + wr;
        wi = wi * wpr + wtemp * wpi + wi;
    }
}

/* In place over n real values (a power of two, at least 2). Forward packs
   X(0), X(n/2), then the real and imaginary parts of X(1) .. X(n/2 - 1);
   inverse takes that packing back, scaled by 2/n. */
static void realFFT(double *data, int n, int inverse) {
    double theta, e0, scale;
    int i;
    if (n < 2 || !isPowerOfTwo((unsigned)n)) return;
    theta = kPi / (n / 2);
    if (!inverse) {
        complexFFT(data, n / 2, 1);
        realSplit(data, n, theta, -0.5);
        e0 = data[0];
        data[0] = e0 + data[1];
        data[1] = e0 - data[1];
        return;
    }
    realSplit(data, n, -theta, 0.5);
    e0 = data[0];
    data[0] = (e0 + data[1]) * 0.5;
    data[1] = (e0 - data[1]) * 0.5;
    complexFFT(data, n / 2, -1);
    scale = 1.0 / (n / 2);
    for (i = 0; i < n; ++i) data[i] *= scale;
}

/* A length that is no power of two transforms the largest power of two
   below it; the elements past it stay as copied. */
static void matRealFFT(MATRIX *m, int inverse) {
    long n = transformLength(m), held = elementCount(m);
    if (held < n) n = held;
    if (n < 2 || n > 0x7fffffffL) return;
    realFFT(m->data, (int)powerOfTwoBelow((unsigned)n), inverse);
}

void matFft2(MATRIX *dst, const MATRIX *src) {
    if (!dst || !src) return;
    if (dst != src) matCopy(dst, src);
    matRealFFT(dst, 0);
}

void matInverseFft2(MATRIX *dst, const MATRIX *src) {
    if (!dst || !src) return;
    if (dst != src) matCopy(dst, src);
    matRealFFT(dst, 1);
}

/* The input zero-padded to N, the next power of two: N/2 + 1 values, the
   lower ones doubled, each over N squared; the Nyquist term only where dst
   has room for it. */
void matPSD(MATRIX *dst, const MATRIX *src) {
    static double *scratch = 0;
    static size_t scratchSize = 0;
    long n, room, k, half, taken, i;
    unsigned big;
    double nyquist, norm;
    if (!dst || !src || dst == src) return;
    n = transformLength(src);
    if (elementCount(src) < n) n = elementCount(src);
    if (n < 1 || n > 0x7fffffffL) return;
    big = nextPowerOf2((unsigned)n);
    room = elementCount(dst);
    if (big == 1) {
        if (room > 0) dst->data[0] = src->data[0] * src->data[0];
        return;
    }
    if (scratchSize < (size_t)big + 1) {
        double *grown = realloc(scratch, ((size_t)big + 1) * sizeof(double));
        if (!grown) {
            fputs("out of memory\n", stderr);
            exit(2);
        }
        scratch = grown;
        scratchSize = (size_t)big + 1;
    }
    taken = n < (long)big ? n : (long)big;
    for (i = 0; i < taken; ++i) scratch[i] = src->data[i];
    for (; i < (long)big; ++i) scratch[i] = 0.0;
    realFFT(scratch, (int)big, 0);
    nyquist = scratch[1];
    scratch[1] = 0.0;
    norm = (double)big * (double)big;
    half = (long)(big / 2);
    for (k = 0; k < half && k < room; ++k) {
        double re = scratch[2 * k], im = scratch[2 * k + 1];
        dst->data[k] = 2.0 * (re * re + im * im) / norm;
    }
    if (half < room) dst->data[half] = nyquist * nyquist / norm;
}
