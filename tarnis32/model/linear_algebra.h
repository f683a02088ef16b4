// Linear algebra on MATRIX records: Gauss-Jordan inversion, singular value
// decomposition with back-substitution and pseudo-inverse, eigenvalues of a
// general real matrix, polynomial roots and complex helpers.
//
// Every routine works in place and keeps library work storage between calls,
// so none is reentrant (user-interface thread only). singularValueDecomp is
// part of the plug-in interface (tnuser.h).
#pragma once

#include "tnuser.h"
#include "vector_helpers.h"

// Inverts the n x n matrix a in place and, with b given (n x m), replaces
// b's columns by the solutions of a x = b. 0 on success, 1 when a is
// singular (a and b then hold partial results). Runs 0-based.
int matInverse(MATRIX *a, MATRIX *b);

// Pseudo-inverse of the square matrix a in place (V W^-1 U^T, zero singular
// values contributing zero). 1 on success, 0 when the decomposition did not
// converge (a then holds a partly transformed factor).
int matPseudoInverse(MATRIX *a);

// Golub-Reinsch decomposition of the m x n matrix a = U W V^T: a becomes U,
// w[1..n] the singular values (unsorted), v (at least n x n) V. 1, or 0 when
// a singular value did not converge within 30 iterations.
int svdDecompose(MATRIX *a, double *w, MATRIX *v);

// x = V diag(1/w) U^T b with u m x n, w[0..n-1], v n x n; a zero singular
// value contributes zero. b holds m doubles, x n doubles.
void svdBackSubst(const MATRIX *u, const double *w, const MATRIX *v, const double *b, double *x);

// Roots of the polynomial with coefficients (highest power first); roots is
// sized to count - 1 (empty for a constant). The caller's coefficients are
// left as they are.
void polyRoots(ComplexVec *roots, const DoubleVec *coeffs);

// Roots of the degree-n polynomial c[0..n] (highest power first) as
// (real, imaginary) pairs into roots (room for n pairs); leading zero
// coefficients are stripped by shifting c in place. Returns the degree
// actually solved, 0 when n is 0 or every coefficient is zero.
int polyRootsCompanion(double *roots, double *c, int n);

// The n eigenvalues of the n x n matrix h as (real, imaginary) pairs into
// roots (room for n pairs); h is not changed.
void matEigenvalues(double *roots, const MATRIX *h, int n);

// The stages of matEigenvalues, in place on a, with 1-based row and column
// numbers: balancing by powers of 2, reduction to upper Hessenberg form by
// elimination, and the shifted QR iteration on an upper Hessenberg matrix
// whose storage has nm rows, giving wr[1..n], wi[1..n].
void matBalance(MATRIX *a, int n);
void matHessenberg(MATRIX *a, int n);
void EigenSolver(MATRIX *a, int nm, int n, double *wr, double *wi);

// Reverses the order of v's values in place.
void reverseDoubleList(DoubleVec *v);

// Complex helpers on (real, imaginary) pairs. Each returns a static pair,
// one per operation, overwritten by that operation's next call.
double *complexDiv(const double *a, const double *b);
double *complexSub(const double *a, const double *b);
double *complexNeg(const double *a);
double *complexMul(const double *a, const double *b);
// (|re|, |im|).
double *complexAbsParts(const double *a);
// sqrt(re^2 + im^2).
double complexAbs(const double *a);
