// The add-on's numeric toolkit beside the host's matrix library: complex
// matrices with checked element access, checked access to MATRIX values,
// polynomial roots and products, and the greedy pairing of the root locus.
#pragma once

#include "tnuser.h"

#include <complex>
#include <vector>

namespace anl {

using Complex = std::complex<double>;

// Header {reserved, rows, columns, reserved}, then rows x max(columns, 1)
// (real, imaginary) pairs in column-major order; columns 0 is a vector.
struct CMatrix {
    uint32_t reserved0;
    uint32_t rows;
    uint32_t cols;
    uint32_t reserved1;
    double elements[]; // pairs
};

// A zeroed matrix from the host heap (free with gfree); null with "Out of
// memory" when the heap has no room.
CMatrix *cmatCreate(unsigned rows, unsigned cols);

// Element (i, j), 0-based. An index outside the matrix is an assertion
// failure; the access then reaches a scratch cell, never memory outside.
Complex &cmatAt(CMatrix *m, unsigned i, unsigned j);
double &matAt(MATRIX *m, unsigned i, unsigned j);
double matGet(const MATRIX *m, unsigned i, unsigned j);

// Copies the common part (the smaller row and column counts) of src to dst.
void matCopyCommon(MATRIX *dst, const MATRIX *src);

// "Assert fail(%s), file %s, line %d" in an Abort/Retry/Ignore box; Abort
// ends the command (panic -1).
void assertFailed(const char *condition, const char *file, int line);

// Roots of c[0] + c[1] s + ... + c[n] s^n: the eigenvalues of the companion
// matrix of the highest non-zero coefficient's degree (none for a constant).
std::vector<Complex> polyRoots(const double *c, int n);

// The real parts of the coefficients of the product of (s - r), lowest power
// first (count 0: the polynomial 1).
std::vector<double> polyFromRoots(const std::vector<Complex> &roots);

// The eigenvalues of the n x n matrix a (the host's routine).
std::vector<Complex> eigenvalues(const MATRIX *a, int n);

// Greedy pairing of an r x c matrix: min(r, c) times the element of smallest
// magnitude among the rows and columns not used yet (the first in row order,
// then column order, on a tie) is chosen and its row and column withdrawn.
// partner[k] is the 1-based partner of index k of the smaller dimension;
// the answer is the largest magnitude chosen.
double greedyPairing(const CMatrix *m, std::vector<int> &partner);

} // namespace anl
