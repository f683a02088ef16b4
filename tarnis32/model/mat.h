// The matrix library (MAT): declaration and re-declaration of MATRIX records
// on the host heap, element addressing under the library-wide index base,
// element-wise arithmetic, products, reductions and printing.
//
// The library never owns a matrix it is given: callers own and free every
// MATRIX and pass destinations that are already large enough, unless an
// operation says that it declares or grows one. matDecl, matReDecl,
// cmatReDecl and matMulX are part of the plug-in interface (tnuser.h).
#pragma once

#include "tnuser.h"

// Declaration.

// A three-dimensional matrix of rows x cols x dim3 elements, re-using m's
// block when it is large enough; m may be null. Sets all three sizes.
MATRIX *matReDecl3(MATRIX *m, int rows, int cols, int dim3);
// A new matrix of m's shape holding a copy of m's elements; null for null.
MATRIX *matDup(const MATRIX *m);
// m itself when it has at least rows rows and cols columns; otherwise a new
// matrix of the larger sizes holding m's elements at their places, and m is
// freed.
MATRIX *matEnsureSize(MATRIX *m, int rows, int cols);
// Address of element (r, c), 0-based whatever the index base. Grows *m
// (declaring a larger matrix, copying the elements to their places and
// freeing the old one) when r or c lies beyond it. Null for a negative index.
double *matElemGrow(MATRIX **m, int r, int c);
// A new n x n identity matrix.
MATRIX *matIdentity(int n);

// Access and housekeeping.

// Sets the index base (non-zero: 0-based) and returns the previous setting.
// The library starts 0-based; code that changes it puts it back.
int matSetIndexBase(int zeroBased);
// Address of element (r, c) under the index base, or null (with a block
// error and a message) when it lies outside m.
double *matElem(MATRIX *m, int r, int c);
// Copies the overlapping top-left part of src into dst at the same places.
void matCopy(MATRIX *dst, const MATRIX *src);
// Every element becomes x.
void matFill(MATRIX *m, double x);
// 1 when m has one row or one column.
int matIsVector(const MATRIX *m);
// Prints m as matrix-language text after caption, into the current output
// file slot or, with toWindow, in a message box. Long matrices are cut.
void matPrint(const char *caption, const MATRIX *m, int toWindow);

// The number formatter of matPrint. The plots install the program's
// floatToString; until then numbers are written as "%.14g" would.
using MatNumberFormatter = const char *(*)(double);
void setMatNumberFormatter(MatNumberFormatter formatter);

// Element-wise arithmetic: over the shape of the first source operand, dst
// at least that large and allowed to be a source.
void matAdd(MATRIX *dst, const MATRIX *a, const MATRIX *b);
void matSub(MATRIX *dst, const MATRIX *a, const MATRIX *b);
void matAddFloat(MATRIX *dst, const MATRIX *a, const MATRIX *b);
void matAddScalar(MATRIX *dst, const MATRIX *src, double x);
void matScale(MATRIX *dst, const MATRIX *src, double x);
void matDivScalar(MATRIX *dst, const MATRIX *src, double x);
void matAddDiag(MATRIX *m, double x);
void matNeg(MATRIX *dst, const MATRIX *src);
void matElemMul(MATRIX *dst, const MATRIX *a, const MATRIX *b);
void matElemDiv(MATRIX *dst, const MATRIX *a, const MATRIX *b);
void matElemInv(MATRIX *dst, const MATRIX *src);
void matSign(MATRIX *dst, const MATRIX *src);
void matPowScalar(MATRIX *dst, const MATRIX *src, double x);
void matScalarPow(MATRIX *dst, double x, const MATRIX *src);
void matElemPow(MATRIX *dst, const MATRIX *a, const MATRIX *b);
void matAbs(MATRIX *dst, const MATRIX *src);
void matSqrt(MATRIX *dst, const MATRIX *src);
void matSin(MATRIX *dst, const MATRIX *src);
void matCos(MATRIX *dst, const MATRIX *src);
void matExp(MATRIX *dst, const MATRIX *src);
void matLog(MATRIX *dst, const MATRIX *src);
void matLog2(MATRIX *dst, const MATRIX *src);
void matLog10(MATRIX *dst, const MATRIX *src);
// Each element limited to at most upper, then to at least lower.
void matLimit(MATRIX *dst, const MATRIX *src, double lower, double upper);
// dst = src transposed (in place when dst is src); dst must have the
// transposed shape, else it is returned unchanged.
MATRIX *transpose2(MATRIX *dst, const MATRIX *src);

// Products; dst must not be an operand.
void matMul(MATRIX *dst, const MATRIX *a, const MATRIX *b);
// a x b with a's elements and every sum of products in single precision.
void matMulFloat(MATRIX *dst, const MATRIX *a, const MATRIX *b);
// Product of the sub-blocks of a and b that start at the 1-based rows aRow,
// bRow and columns aCol, bCol, into the top-left of dst.
void matMulBlock(MATRIX *dst, const MATRIX *a, const MATRIX *b, int aRow, int aRows, int aCol,
                 int aCols, int bRow, int bRows, int bCol, int bCols);
// dst += a x b.
void matAddMul(MATRIX *dst, const MATRIX *a, const MATRIX *b);
// a x b in a library-owned matrix, valid until the next call; a itself when
// the shapes do not conform.
MATRIX *matMulTemp(const MATRIX *a, const MATRIX *b);

// Reductions.
double matSum(const MATRIX *m);
// Sum of products over the columns of a one-row a, else over the rows of
// the first column; 0 when the shapes differ.
double matDot(const MATRIX *a, const MATRIX *b);
// Largest (smallest) element, the first one met scanning row by row; its
// 0-based row and column go through the optional pointers.
double matMax(const MATRIX *m, int *row, int *col);
double matMin(const MATRIX *m, int *row, int *col);
// Halves m until its infinity norm is no longer above limit; returns the
// number of halvings.
int matScaleByNorm(MATRIX *m, double limit);
// The magnitude of a with the sign of b (b = 0 counts as positive).
double copySign(double a, double b);
