// Transforms, spectra, random variates and fixed-point square roots.
#include "tarnis32/engine/variates.h"

#include "tarnis32/model/random.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <utility>
#include <vector>

namespace {

constexpr double kTwoPi = 6.283185307179586;
constexpr double kPi = 3.141592653589793;

bool isPowerOfTwo(unsigned n) {
    return n != 0 && (n & (n - 1)) == 0;
}

// Elements a matrix holds (a vector has cols 0).
int64_t matrixElementCount(const MATRIX *m) {
    if (!m || m->rows <= 0) return 0;
    int64_t count = m->rows;
    if (m->cols > 0) count *= m->cols;
    if (m->dim3 > 0) count *= m->dim3;
    return count;
}

// The transform length of a matrix: rows, or cols when rows <= 1 (a plain
// vector, cols 0, has rows elements).
int transformLength(const MATRIX *m) {
    return m->rows <= 1 && m->cols > 0 ? m->cols : m->rows;
}

// The largest power of two not above n (0 for n < 1).
unsigned powerOfTwoBelow(unsigned n) {
    unsigned p = 1;
    if (n == 0) return 0;
    while (p <= n / 2)
        p *= 2;
    return p;
}

// The split step that turns the half-length complex transform into the
// spectrum of the real samples and back.
void realSplit(double *data, int n, double theta, double c2) {
    const double c1 = 0.5;
    double wtemp = std::sin(0.5 * theta);
    double wpr = -2.0 * wtemp * wtemp;
    double wpi = std::sin(theta);
    double wr = 1.0 + wpr;
    double wi = wpi;
    for (int k = 1; k < n / 4; ++k) {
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

double normalCache = 0.0; // 0: empty

// Below this smaller beta parameter the rejection loop draws too few values
// near the larger parameter's end (at 0.001 the mean comes out twice the
// true one) and at 1e-9 it accepts almost never; such betas are drawn as a
// ratio of gamma deviates, which has the same distribution.
constexpr double kBetaRatioBelow = 0.01;

// Square-root tables: Q(i) = round(32767 sqrt(i) / 16) and
// P(i) = round(2147483647 sqrt(i) / 16), i = 0 .. 256.
struct SqrtTables {
    int32_t shortTable[257];
    int32_t longTable[257];
    SqrtTables() {
        for (int i = 0; i <= 256; ++i) {
            shortTable[i] = int32_t(std::lround(32767.0 * std::sqrt(double(i)) / 16.0));
            longTable[i] = int32_t(std::llround(2147483647.0 * std::sqrt(double(i)) / 16.0));
        }
    }
};
const SqrtTables &sqrtTables() {
    static const SqrtTables tables;
    return tables;
}

// One Newton step toward sqrt(2^31 v): r/2 + v 2^30 / r, the quotient by
// shift-and-subtract down to bit 1.
int64_t newtonStep(int64_t v, int64_t r) {
    if (r <= 0) return r;
    int64_t remainder = v;
    int shifts = 0;
    while (remainder < r && shifts < 30) {
        remainder <<= 1;
        ++shifts;
    }
    int64_t q = 0;
    for (int k = 30 - shifts; k >= 1; --k) {
        if (remainder >= r) {
            q |= int64_t(1) << k;
            remainder -= r;
        }
        remainder <<= 1;
    }
    return (r >> 1) + q;
}

} // namespace

// ---- Transforms ---------------------------------------------------------------

void complexFFT(double *data, int n, int sign) {
    if (n < 1 || !isPowerOfTwo(unsigned(n))) return;
    const int doubles = 2 * n;
    // Bit-reversal reordering of the complex entries.
    for (int i = 0, j = 0; i < doubles; i += 2) {
        if (j > i) {
            std::swap(data[j], data[i]);
            std::swap(data[j + 1], data[i + 1]);
        }
        int m = n;
        while (m >= 2 && j >= m) {
            j -= m;
            m >>= 1;
        }
        j += m;
    }
    // Butterflies over spans of mmax doubles (m = mmax / 2 complex entries).
    for (int mmax = 2; mmax < doubles; mmax *= 2) {
        int step = 2 * mmax;
        double theta = kTwoPi / (mmax * sign);
        double wtemp = std::sin(0.5 * theta);
        double wpr = -2.0 * wtemp * wtemp;
        double wpi = std::sin(theta);
        double wr = 1.0;
        double wi = 0.0;
        for (int m = 0; m < mmax; m += 2) {
            for (int i = m; i < doubles; i += step) {
                int j = i + mmax;
                double tr = wr * data[j] - wi * data[j + 1];
                double ti = wr * data[j + 1] + wi * data[j];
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

void realFFT(double *data, int n, bool inverse) {
    if (n < 2 || !isPowerOfTwo(unsigned(n))) return;
    double theta = kPi / (n / 2);
    if (!inverse) {
        complexFFT(data, n / 2, 1);
        realSplit(data, n, theta, -0.5);
        double e0 = data[0];
        data[0] = e0 + data[1];
        data[1] = e0 - data[1];
        return;
    }
    realSplit(data, n, -theta, 0.5);
    double e0 = data[0];
    data[0] = (e0 + data[1]) * 0.5;
    data[1] = (e0 - data[1]) * 0.5;
    complexFFT(data, n / 2, -1);
    double scale = 1.0 / (n / 2);
    for (int i = 0; i < n; ++i)
        data[i] *= scale;
}

namespace {
void matRealFFT(MATRIX *m, bool inverse) {
    if (!m) return;
    int64_t n = std::min<int64_t>(transformLength(m), matrixElementCount(m));
    if (n < 2 || n > INT32_MAX) return;
    realFFT(m->elements, int(powerOfTwoBelow(unsigned(n))), inverse);
}
} // namespace

void matFFT(MATRIX *m) {
    matRealFFT(m, false);
}

void matIFFT(MATRIX *m) {
    matRealFFT(m, true);
}

unsigned nextPowerOf2(unsigned n) {
    if ((n & (n - 1)) == 0) return n;
    for (int i = 1; i <= 30; ++i)
        if ((1u << i) > n) return 1u << i;
    return 1u << 30;
}

void matPSD(MATRIX *out, MATRIX *in) {
    if (!out || !in) return;
    int64_t n = std::min<int64_t>(transformLength(in), matrixElementCount(in));
    if (n < 1 || n > INT32_MAX) return;
    unsigned big = nextPowerOf2(unsigned(n));
    // The output is sized for the N/2 lower terms; the Nyquist term goes into
    // the spare element every matrix block carries after its elements.
    int64_t room = matrixElementCount(out) + 1;
    if (big == 1) {
        // One sample: its power, which is both the zero and the Nyquist term.
        out->elements[0] = in->elements[0] * in->elements[0];
        return;
    }
    // The scratch array grows to the longest transform seen and is kept.
    static std::vector<double> scratch;
    if (scratch.size() < size_t(big) + 1) scratch.resize(size_t(big) + 1);
    size_t taken = std::min<size_t>(size_t(n), big);
    std::copy(in->elements, in->elements + taken, scratch.begin());
    std::fill(scratch.begin() + long(taken), scratch.begin() + long(big), 0.0);
    realFFT(scratch.data(), int(big), false);
    double nyquist = scratch[1];
    scratch[1] = 0.0;
    double norm = double(big) * double(big);
    int64_t half = big / 2;
    for (int64_t k = 0; k < half && k < room; ++k) {
        double re = scratch[size_t(2 * k)];
        double im = scratch[size_t(2 * k + 1)];
        out->elements[k] = 2.0 * (re * re + im * im) / norm;
    }
    if (half < room) out->elements[half] = nyquist * nyquist / norm;
}

// ---- Random variates ------------------------------------------------------------

double randomUniform() {
    // (r + 0.5) / 2^32: never exactly 0 or 1.
    return (double(mtRandom()) + 0.5) * 2.3283064365386963e-10;
}

double normalPair() {
    if (normalCache != 0.0) {
        double cached = normalCache;
        normalCache = 0.0;
        return cached;
    }
    double u1 = randomUniform();
    double u2 = randomUniform();
    double r = std::sqrt(-2.0 * std::log(u2)) + 2.2250738585072014e-307;
    double phi = kTwoPi * u1;
    normalCache = r * std::sin(phi);
    return r * std::cos(phi);
}

void clearNormalPairCache() {
    normalCache = 0.0;
}

double gammaRandom(double shape, double scale) {
    double a = shape;
    double f = 1.0;
    if (a < 1.0) {
        f = std::pow(randomUniform(), 1.0 / a);
        a += 1.0;
    }
    double d = a - 0.3333333333333333;
    double c = 1.0 / std::sqrt(9.0 * d);
    for (;;) {
        double x = normalPair();
        double v = 1.0 + c * x;
        if (v <= 0.0) continue;
        v = v * v * v;
        double u = randomUniform();
        if (u < 1.0 - 0.0331 * x * x * x * x ||
            std::log(u) < 0.5 * x * x + d * (1.0 - v + std::log(v)))
            return d * v * scale * f;
    }
}

double betaRandom(double a, double b) {
    // At a parameter of 0 the rejection loop below would (almost) never
    // accept; such a beta is the limit of its distribution instead.
    if (a <= 0.0 || b <= 0.0) {
        if (a > 0.0) return 1.0;
        if (b > 0.0) return 0.0;
        return (mtRandom() & 0x80000000u) ? 1.0 : 0.0;
    }
    const double s = std::min(a, b);
    const double g0 = std::max(a, b);
    if (s < kBetaRatioBelow) {
        double ga = gammaRandom(a, 1.0);
        double gb = gammaRandom(b, 1.0);
        if (ga + gb > 0.0) return ga / (ga + gb);
        return (mtRandom() & 0x80000000u) ? 1.0 : 0.0;
    }
    const double r = g0 / s;
    const double sum = a + b;
    double q;
    double c;
    if (s > 1.0) {
        q = std::sqrt((2.0 * s * g0 - sum) / (sum - 2.0));
        c = 1.0;
    } else {
        q = s;
        c = 1.0 / std::pow(1.0 + g0 / (s * 1.7976931348623157e308), s);
    }
    const double g = q + g0;
    double x;
    for (;;) {
        double u1 = double(mtRandom()) / 4294967295.0;
        double u2 = double(mtRandom()) / 4294967295.0;
        double z = u2 * u1 * u1;
        if (u1 < 2.220446049250313e-16 || z <= 0.0) continue;
        if (u1 >= c) {
            if (std::pow(1.0 + 1.0 / r, sum) >= 4.0 * z) {
                x = 1.0;
                break;
            }
            continue;
        }
        double v = std::log(u1 / (1.0 - u1)) / q;
        double w = r * std::exp(v);
        double t = sum * std::log((1.0 + r) / (1.0 + w)) + g * v - 1.3862944;
        bool accepted = z - 1.0 <= t;
        if (!accepted) {
            if (z - t * z > 1.0) continue;
            accepted = std::log(z) <= t;
        }
        if (!accepted) continue;
        x = w / (1.0 + w);
        break;
    }
    return a >= b ? x : 1.0 - x;
}

// ---- Fixed-point square roots ----------------------------------------------------

int fixSqrtShort(int value, int radixPoint) {
    const int32_t *q = sqrtTables().shortTable;
    int v = value;
    if (radixPoint % 2 == 0) v >>= 1;
    if (v <= 0) return v == 0 ? 0 : -1;
    // A 16-bit word's value lies below 2^15; a larger one reads the top of
    // the table rather than beyond it.
    if (v > 32767) v = 32767;
    if (v < 128) return q[2 * v] >> 4;
    if (v < 256) return q[v >> 1] >> 3;
    int i = v >> 7;
    return q[i] + (((q[i + 1] - q[i]) * (v % 128)) >> 7);
}

int fixSqrtLong(int value, int radixPoint) {
    const int32_t *p = sqrtTables().longTable;
    int v = value;
    if (radixPoint % 2 == 0) v >>= 1;
    if (v <= 0) return v == 0 ? 0 : -1;
    int64_t r;
    int h = v >> 23;
    if (h > 0) {
        int64_t fraction = v & 0x7FFFFF;
        r = p[h] + ((int64_t(p[h + 1]) - p[h]) * fraction >> 23);
    } else {
        if (v >> 15 > 0)
            r = p[v >> 15] >> 4;
        else if (v >> 7 > 0)
            r = p[v >> 7] >> 8;
        else
            r = int64_t(v) << 13;
        if (r > 0) r = newtonStep(v, r);
    }
    r = newtonStep(v, r);
    r = newtonStep(v, r);
    return int(std::min<int64_t>(r, INT32_MAX));
}
