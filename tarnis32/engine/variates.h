// Numeric routines behind several built-in blocks: the fast Fourier
// transforms and the power spectral density (fft, ifft, psd), the random
// variates over the program's generator, and the fixed-point square roots
// of the sqrt block.
#pragma once

#include "tnuser.h"

// ---- Transforms ---------------------------------------------------------------
//
// The exponent sign of the forward transforms is positive:
// X(k) = sum over j of x(j) exp(+2 pi i j k / n).

// In place over n complex values held as 2n doubles (real part first);
// sign +1 or -1; no scaling. n must be a power of two; other lengths leave
// the data alone.
void complexFFT(double *data, int n, int sign);
// In place over n real doubles (n a power of two, at least 2; other lengths
// leave the data alone). Forward gives the packed spectrum: element 0 X(0),
// element 1 X(n/2), then the real and imaginary parts of X(1) .. X(n/2 - 1).
// Inverse takes that packing back to the samples (scaled by 2/n).
void realFFT(double *data, int n, bool inverse);
// realFFT forward or inverse over the matrix's first n elements, n = rows,
// or cols when rows <= 1. A length that is not a power of two transforms the
// largest power of two below it; fewer than 2 elements are left alone.
void matFFT(MATRIX *m);
void matIFFT(MATRIX *m);
// n itself when it is a power of two (0 and 1 included), otherwise the next
// power of two above it, at most 2^30.
unsigned nextPowerOf2(unsigned n);
// Power spectral density of the input (n = rows, or cols when rows <= 1)
// zero-padded to N = nextPowerOf2(n): N/2 + 1 values into the first elements
// of out, as many as out holds with its spare element, so an output of N/2
// elements gets the Nyquist term in its spare; that term is not doubled. An
// empty input writes nothing.
void matPSD(MATRIX *out, MATRIX *in);

// ---- Random variates ------------------------------------------------------------

// The next generator value mapped into the open interval (0, 1), so that
// logarithms and powers of it stay finite.
double randomUniform();
// A standard normal deviate (Box-Muller); every second call returns the
// deviate cached by the previous one (shared by all callers).
double normalPair();
// Forgets the cached normal deviate (tests, reseeding).
void clearNormalPairCache();
// Gamma deviate of shape and scale (Marsaglia-Tsang).
double gammaRandom(double shape, double scale);
// Beta deviate in [0, 1] (Cheng's algorithm BA; with a parameter below 0.01
// the ratio of two gamma deviates). A parameter of 0 or below gives the
// limiting distribution: a <= 0 gives 0, b <= 0 gives 1, both give 0 or 1
// with equal chance.
double betaRandom(double a, double b);

// ---- Fixed-point square roots ----------------------------------------------------

// The root of a scaled integer of a 16-bit word whose radix point (integer
// bits) is radixPoint: about sqrt(2^15 v) of v (v halved first for an even
// radix point), which is the root in the format of radix point
// (radixPoint + 2) / 2. 0 gives 0, a negative value -1.
int fixSqrtShort(int value, int radixPoint);
// As fixSqrtShort for a 32-bit word: about sqrt(2^31 v).
int fixSqrtLong(int value, int radixPoint);
