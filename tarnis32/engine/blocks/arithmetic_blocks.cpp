// Step functions of the arithmetic, Boolean and conversion blocks. Each
// chooses its operation by the block's data type or by the type its input
// cells hold; a matrix result goes into the block's output matrix shaped like
// the matrix it is computed from.
#include "tarnis32/engine/blocks/arithmetic_blocks.h"

#include "tarnis32/engine/block_execution.h"
#include "tarnis32/engine/builtin_blocks.h"
#include "tarnis32/engine/run_hooks.h"
#include "tarnis32/engine/signal_access.h"
#include "tarnis32/engine/signal_kinds.h"
#include "tarnis32/model/catalogue.h"
#include "tarnis32/model/connections.h"
#include "tarnis32/model/linear_algebra.h"
#include "tarnis32/model/mat.h"
#include "tarnis32/model/messages.h"
#include "tarnis32/model/node.h"
#include "tarnis32/model/shared_output.h"
#include "tarnis32/model/sim_settings.h"

#include <cmath>
#include <cstdint>
#include <cstdio>

namespace {

constexpr int kKindMin = 66;
constexpr int kKindMax = 67;

// The largest double: where min starts (max starts at its negative).
constexpr double kLargest = 1.7976931348623157e308;
constexpr double kHalfPi = 1.5707963267948966;

// ---- Cells ------------------------------------------------------------------------

// A scalar input that takes part in a sum or product by its value.
bool isNumberInput(const SIGNAL *cell) {
    return cell->type != T_STRING && cell->type != T_POINTER && cell->type != T_COMBO_ITEM &&
           !isMatrixType(cell->type);
}

// Counts the bound cells, not the tabs, so loops over inputs run from 1 to what bindNodeInputs set
// up. An entry can still be null, which is why the loops test it.
int inputCount(const Node *block) {
    return int(block->inSignals.count);
}

SIGNAL *outputCell(Node *block) {
    return getOutputSignal(block, 1);
}

// A whole number into a cell: the integer itself in integer cells, its value
// in any other.
void storeInteger(SIGNAL *cell, int32_t n) {
    if (!cell) return;
    if (isIntegerType(cell->type))
        cell->v.i = n;
    else
        doubleToSignal(cell, double(n));
}

// Two's-complement negation; the most negative integer stays as it is.
int32_t negated(int32_t n) {
    // The negation goes through unsigned arithmetic because signed overflow is undefined in C++: 5
    // becomes 4294967291, which reads back as -5.
    return int32_t(0u - uint32_t(n));
}

// The integer part of x for the conversions that keep its low bits; NaN
// gives 0 and values beyond 64 bits their nearest limit.
int64_t wholePart(double x) {
    if (std::isnan(x)) return 0;
    // As a double the literal rounds up to 2^63, the first value that no longer fits, so >=
    // catches it before the cast.
    if (x >= 9223372036854775807.0) return INT64_MAX;
    if (x <= -9223372036854775808.0) return INT64_MIN;
    return int64_t(x);
}

// ---- Matrices ---------------------------------------------------------------------

int colsOf(const MATRIX *m) {
    // A column count of 0 is read as one column, so a 3 by 0 and a 3 by 1 matrix count as the same
    // shape.
    return m->cols ? m->cols : 1;
}

bool sameShape(const MATRIX *a, const MATRIX *b) {
    return a->rows == b->rows && colsOf(a) == colsOf(b);
}

// The matrix of a T_MAT_DOUBLE cell, one not made yet sized through the
// cell's owner first; null for every other cell.
MATRIX *cellMatrix(SIGNAL *cell) {
    if (!cell || cell->type != T_MAT_DOUBLE) return nullptr;
    if (!cell->v.m) {
        int rows = 0, cols = 0;
        // Called for its effect on the cell; the dimensions are thrown away. The matrix can still
        // be null afterwards, so callers test the result.
        getSignalMatDims(cell, &rows, &cols);
    }
    return cell->v.m;
}

// The block's output matrix in the shape of shape, so that element-wise
// results never reach past it; null when the output holds no matrix.
MATRIX *outputMatrixLike(Node *block, const MATRIX *shape) {
    SIGNAL *cell = outputCell(block);
    if (!cell || cell->type != T_MAT_DOUBLE) return nullptr;
    MATRIX *m = cell->v.m;
    if (!m || m->rows != shape->rows || m->cols != shape->cols) {
        declareSignalMatrix(cell, shape->rows, shape->cols);
        // Read again because declareSignalMatrix may have given the cell another matrix; the
        // pointer from before the call must not be used.
        m = cell->v.m;
    }
    return m;
}

// ---- Complex numbers --------------------------------------------------------------

struct Complex {
    double re;
    double im;
};

// A complex cell's pair; any other cell's value as the real part.
Complex complexOf(const SIGNAL *cell) {
    if (!cell) return {0.0, 0.0};
    if (cell->type == T_COMPLEX_SCALAR) return {cell->v.d, cell->x.im};
    return {signalToDouble(cell), 0.0};
}

void storeComplex(SIGNAL *cell, Complex z) {
    if (!cell) return;
    // The real part shares v.d with plain doubles and the imaginary part sits apart in x.im, so
    // both must be written or the cell keeps a stale half.
    cell->v.d = z.re;
    cell->x.im = z.im;
}

Complex times(Complex a, Complex b) {
    const double x[2] = {a.re, a.im}, y[2] = {b.re, b.im};
    const double *p = complexMul(x, y);
    return {p[0], p[1]};
}

Complex over(Complex a, Complex b) {
    const double x[2] = {a.re, a.im}, y[2] = {b.re, b.im};
    const double *q = complexDiv(x, y);
    return {q[0], q[1]};
}

double magnitude(Complex z) {
    const double x[2] = {z.re, z.im};
    return complexAbs(x);
}

// z^y in polar form: |z|^y at y times the angle of z.
Complex powReal(Complex z, double y) {
    // For z = (0, 1) and y = 2 the magnitude is 1 and the angle pi, giving -1 with an imaginary
    // part that is zero but for rounding.
    double r = std::pow(magnitude(z), y);
    double angle = y * std::atan2(z.im, z.re);
    return {r * std::cos(angle), r * std::sin(angle)};
}

// z^w, w = (a, b): |z|^a / e^(b arg z) at a arg z + b ln|z|.
Complex powComplex(Complex z, Complex w) {
    double arg = std::atan2(z.im, z.re);
    double abs = magnitude(z);
    // The imaginary part of w changes the magnitude through the angle of z, and the angle through
    // the magnitude of z. For z = w = (0, 1), r is 1 / e^(pi/2), about 0.208, and the angle is 0.
    double r = std::pow(abs, w.re) / std::exp(w.im * arg);
    double angle = w.re * arg + w.im * std::log(abs);
    return {r * std::cos(angle), r * std::sin(angle)};
}

// ---- Sums -------------------------------------------------------------------------

// The sign the input tab's label gives: '-' subtracts, anything else adds.
double tabSign(const Node *block, int n) {
    if (n > int(block->inputs.count)) return 1.0;
    auto *tab = static_cast<const Wart *>(block->inputs.items[n - 1]);
    return tab && tab->label == '-' ? -1.0 : 1.0;
}

void sumDoubles(Node *block) {
    double sum = 0.0;
    SIGNAL *zero = getZeroInputCell();
    for (int n = 1; n <= inputCount(block); ++n) {
        SIGNAL *in = getInputSignal(block, n);
        if (!in || in == zero) continue;
        sum += tabSign(block, n) * signalToDouble(in);
    }
    outputCell(block)->v.d = sum;
}

void sumStrings(Node *block) {
    setStringOutput(block, "");
    for (int n = 1; n <= inputCount(block); ++n) {
        SIGNAL *in = getInputSignal(block, n);
        // Texts are joined in input order, and the tab's sign plays no part. Inputs of any other
        // type are left out rather than turned into text.
        if (in && in->type == T_STRING && in->v.s) catStringValue(block, in->v.s);
    }
}

void sumComplex(Node *block) {
    Complex sum{0.0, 0.0};
    for (int n = 1; n <= inputCount(block); ++n) {
        SIGNAL *in = getInputSignal(block, n);
        if (!in) continue;
        // The sign applies to both parts. A real input reaches only the real sum, since complexOf
        // gives it an imaginary part of 0.
        double sign = tabSign(block, n);
        Complex z = complexOf(in);
        sum.re += sign * z.re;
        sum.im += sign * z.im;
    }
    storeComplex(outputCell(block), sum);
}

// Integers, scaled integers and matrices: scalar inputs collect into one
// number; matrix inputs add element-wise into a matrix output, which then
// gets the scalar part added to every element.
void sumOthers(Node *block) {
    SIGNAL *out = outputCell(block);
    // The output cell's type, not the block's, decides whether matrix inputs count. With a scalar
    // output they are skipped and only the scalar inputs are added.
    bool matrixBlock = out->type == T_MAT_DOUBLE;
    double scalar = 0.0;
    MATRIX *sum = nullptr;
    for (int n = 1; n <= inputCount(block); ++n) {
        SIGNAL *in = getInputSignal(block, n);
        if (!in) continue;
        double sign = tabSign(block, n);
        if (in->type == T_MAT_DOUBLE) {
            MATRIX *m = matrixBlock ? cellMatrix(in) : nullptr;
            if (!m) continue;
            if (!sum) {
                // The first matrix sets the output's shape and is copied in with its sign,
                // overwriting the last step's result; later ones are added to or subtracted from
                // it. Inputs 2, A and B, with '-' on the last, give A - B with 2 added to each
                // element at the end.
                if ((sum = outputMatrixLike(block, m))) matScale(sum, m, sign);
            } else if (sign > 0) {
                matAdd(sum, sum, m);
            } else {
                matSub(sum, sum, m);
            }
        } else if (isNumberInput(in)) {
            scalar += sign * signalToDouble(in);
        }
    }
    if (!matrixBlock) {
        // The total is kept in double until here, so the conversion to an integer or scaled output
        // happens once, not per input.
        doubleToSignal(out, scalar);
    } else if (sum) {
        if (scalar != 0.0) matAddScalar(sum, sum, scalar);
    } else if (MATRIX *m = cellMatrix(out)) {
        // Without a matrix input the output would keep growing by the
        // scalar sum from step to step.
        matFill(m, scalar);
    }
}

// ---- Products ---------------------------------------------------------------------

void productMatrix(Node *block) {
    // Factors that are plain numbers gather here and scale the result once at the end. Inputs 2,
    // A, 3 and B give the element-wise product of A and B times 6.
    double factor = 1.0;
    MATRIX *product = nullptr;
    bool seen = false;
    for (int n = 1; n <= inputCount(block); ++n) {
        SIGNAL *in = getInputSignal(block, n);
        if (!in) continue;
        if (in->type == T_MAT_DOUBLE) {
            MATRIX *m = cellMatrix(in);
            if (!m) continue;
            if (!seen) {
                product = outputMatrixLike(block, m);
                if (!product) return;
                matCopy(product, m);
                seen = true;
            } else {
                matElemMul(product, product, m);
            }
        } else if (isNumberInput(in)) {
            factor *= signalToDouble(in);
        }
    }
    if (seen) {
        if (factor != 1.0) matScale(product, product, factor);
    } else if (MATRIX *m = cellMatrix(outputCell(block))) {
        matFill(m, factor);
    }
}

void productComplex(Node *block) {
    Complex product{1.0, 0.0};
    for (int n = 1; n <= inputCount(block); ++n) {
        SIGNAL *in = getInputSignal(block, n);
        if (!in) continue;
        if (in->type == T_COMPLEX_SCALAR) {
            product = times(product, complexOf(in));
        } else {
            double x = signalToDouble(in);
            // A real factor scales both parts directly: (1, 2) times 3 is (3, 6). The full complex
            // product is kept for complex inputs.
            product.re *= x;
            product.im *= x;
        }
    }
    storeComplex(outputCell(block), product);
}

void productScalar(Node *block) {
    double product = 1.0;
    for (int n = 1; n <= inputCount(block); ++n)
        if (SIGNAL *in = getInputSignal(block, n)) product *= signalToDouble(in);
    SIGNAL *out = outputCell(block);
    // Only double and float cells keep a fraction. Elsewhere the finished product is cut toward
    // zero, so 2.5 times 3 is stored as 7 in an integer cell.
    if (out->type == T_DOUBLE || out->type == T_FLOAT)
        out->v.d = product;
    else
        doubleToSignal(out, std::trunc(product));
}

// ---- Quotients --------------------------------------------------------------------

void divideMatrix(Node *block, SIGNAL *a, SIGNAL *b) {
    MATRIX *ma = cellMatrix(a);
    MATRIX *mb = cellMatrix(b);
    if (ma && mb) {
        if (MATRIX *out = outputMatrixLike(block, ma)) matElemDiv(out, ma, mb);
    } else if (ma) {
        if (MATRIX *out = outputMatrixLike(block, ma)) matScale(out, ma, 1.0 / signalToDouble(b));
    } else if (mb) {
        if (MATRIX *out = outputMatrixLike(block, mb)) {
            // matElemDiv takes a matrix on both sides, so the scalar dividend is first spread over
            // the output and then divided in place: 6 over the elements 2 and 3 gives 3 and 2.
            matFill(out, signalToDouble(a));
            matElemDiv(out, out, mb);
        }
    }
}

// ---- Powers -----------------------------------------------------------------------

// pow with 0^0 = 1 and (-1)^n exactly +-1 for every whole n.
double realPow(double x, double y) {
    if (x == 0.0 && y == 0.0) return 1.0;
    // fmod keeps the sign of y, so an odd exponent leaves 1 or -1; testing against 0 handles both:
    // (-1)^-3 is -1 and (-1)^4 is 1. An infinite or NaN exponent goes on to std::pow.
    if (x == -1.0 && std::isfinite(y) && y == std::trunc(y))
        return std::fmod(y, 2.0) == 0.0 ? 1.0 : -1.0;
    return std::pow(x, y);
}

void powMatrix(Node *block, SIGNAL *base, SIGNAL *exponent, double y) {
    // In the one-input form exponent is null; cellMatrix then returns null and the exponent comes
    // in through y, which is used only when the base alone is a matrix.
    MATRIX *mb = cellMatrix(base);
    MATRIX *me = cellMatrix(exponent);
    if (mb && me) {
        // The library reads the exponent in the base's shape.
        if (!sameShape(mb, me)) {
            setNodeErr(block);
            return;
        }
        if (MATRIX *out = outputMatrixLike(block, mb)) matElemPow(out, mb, me);
    } else if (mb) {
        if (MATRIX *out = outputMatrixLike(block, mb)) matPowScalar(out, mb, y);
    } else if (me) {
        if (MATRIX *out = outputMatrixLike(block, me)) matScalarPow(out, signalToDouble(base), me);
    }
}

// ---- Conversion -------------------------------------------------------------------

struct TypeRange {
    int type;
    double low;
    double high;
    const char *name;
};

// A type without a row, such as T_ULONG, T_DOUBLE or T_SCALED_INT, is not range-checked. The float
// limits are 1e38, somewhat inside what a float can hold.
constexpr TypeRange kTypeRanges[] = {
    {T_FLOAT, -1e38, 1e38, "float"},
    {T_INT, -2147483648.0, 2147483647.0, "int"},
    {T_LONG, -2147483648.0, 2147483647.0, "long"},
    {T_CHAR, -128.0, 127.0, "char"},
    {T_UCHAR, 0.0, 255.0, "unsigned char"},
    {T_SHORT, -32768.0, 32767.0, "short"},
    {T_USHORT, 0.0, 65535.0, "unsigned short"},
};

void reportScalarToVector(Node *block) {
    nodeErrMsg(block, "Unexpected scalar to vector connection");
    makeNodeMatrix(block);
}

// Warns when input 1 lies outside the range of the block's data type. The
// warning marks the block, so each block warns once per run.
void checkConvertRange(Node *block) {
    if (block->dataType == T_MAT_DOUBLE) {
        reportScalarToVector(block);
        return;
    }
    double v = signalToDouble(getInputSignal(block, 1));
    for (const TypeRange &range : kTypeRanges) {
        if (range.type != block->dataType) continue;
        double clamped = v;
        // A value of -5 for an unsigned char warns of underflow, since its range starts at 0. NaN
        // fails both comparisons and passes without a warning.
        if (v < range.low) {
            nodeWarnMsg(block, "%s underflow", range.name);
            clamped = range.low;
        } else if (v > range.high) {
            nodeWarnMsg(block, "%s overflow", range.name);
            clamped = range.high;
        }
        doubleToSignal(outputCell(block), clamped);
        return;
    }
}

// Input 1 as a number into *a. True when the conversion is complete already
// (a double into an int output, an integer into a double output).
bool readConvertInput(SIGNAL *in, SIGNAL *out, double *a) {
    *a = 0.0;
    // A missing input converts as 0, because *a was set before this test and the caller carries
    // on.
    if (!in) return false;
    switch (in->type) {
    case T_DOUBLE:
        *a = in->v.d;
        if (out->type == T_INT) {
            doubleToSignal(out, *a);
            return true;
        }
        return false;
    case T_FLOAT:
    case T_COMPLEX_SCALAR:
        *a = in->v.d;
        return false;
    case T_INT:
    case T_LONG:
    case T_CHAR:
    case T_UCHAR:
    case T_SHORT:
    case T_USHORT:
        *a = in->v.i;
        if (out->type == T_DOUBLE) {
            out->v.d = *a;
            return true;
        }
        return false;
    // The cell keeps its 32 bits in a signed field, so they are read as unsigned first: a stored
    // -1 stands for 4294967295.
    case T_ULONG:
        *a = uint32_t(in->v.i);
        return false;
    case T_POINTER:
        *a = double(reinterpret_cast<uintptr_t>(in->v.p));
        return false;
    case T_STRING:
    case T_SCALED_INT:
        *a = signalToDouble(in);
        return false;
    default:
        // A matrix is reduced to its first element. cellMatrix has a T_MAT_DOUBLE matrix sized if
        // it is not made yet; one without rows leaves *a at 0.
        if (isMatrixType(in->type)) {
            MATRIX *m = in->type == T_MAT_DOUBLE ? cellMatrix(in) : in->v.m;
            if (m && m->rows > 0 && m->cols >= 0) *a = m->elements[0];
        }
        return false;
    }
}

void storeConvertResult(Node *block, SIGNAL *out, double a, double im) {
    // The cell's type chooses the form here, while convertStep narrowed the value by the block's
    // type beforehand. Types not listed leave the cell as it was.
    switch (out->type) {
    case T_DOUBLE:
    case T_FLOAT:
        out->v.d = a;
        break;
    case T_INT:
    case T_LONG:
    case T_ULONG:
    case T_CHAR:
    case T_UCHAR:
    case T_SHORT:
    case T_USHORT:
    case T_POINTER:
        doubleToSignal(out, std::trunc(a));
        break;
    case T_STRING: {
        char text[40];
        // %g keeps six significant digits, so 1234567 becomes 1.23457e+06; its longest output is
        // far shorter than the 40 bytes.
        std::snprintf(text, sizeof text, "%g", a);
        setStringOutput(block, text);
        break;
    }
    case T_SCALED_INT:
        out->v.si.value = doubleToFixed(a, out->v.si.radixPoint, out->v.si.wordLength);
        break;
    case T_COMPLEX_SCALAR:
        out->v.d = a;
        out->x.im = im;
        break;
    default:
        break;
    }
}

// ---- Comparisons and logic --------------------------------------------------------

// The sign of the first differing byte of two texts, as unsigned
// characters; a side without text counts as equal.
int compareTexts(const SIGNAL *a, const SIGNAL *b) {
    if (!a->v.s || !a->v.s->text || !b->v.s || !b->v.s->text) return 0;
    const auto *x = reinterpret_cast<const unsigned char *>(a->v.s->text);
    const auto *y = reinterpret_cast<const unsigned char *>(b->v.s->text);
    // The loop stops at the first difference or at the end of x. A shorter text that begins the
    // longer one compares as smaller, because its terminator 0 is below any other byte: "ab"
    // against "abc" gives -1.
    for (; *x && *x == *y; ++x, ++y) {
    }
    return *x < *y ? -1 : *x > *y ? 1 : 0;
}

// Output 1 when input 1 stands in the relation to input 2; NaN makes every
// relation but != false, as the comparison operators do.
template <class Relation> void compareInputs(Node *block, Relation holds) {
    SIGNAL *a = getInputSignal(block, 1);
    SIGNAL *b = getInputSignal(block, 2);
    if (!a || !b) return;
    bool result;
    // Two texts are reduced to -1, 0 or 1 and held against 0, so one relation serves texts and
    // numbers alike. A text against a number goes through signalToDouble for both.
    if (a->type == T_STRING && b->type == T_STRING)
        result = holds(double(compareTexts(a, b)), 0.0);
    else
        result = holds(signalToDouble(a), signalToDouble(b));
    storeInteger(outputCell(block), result ? 1 : 0);
}

// start has to be the neutral value of combine, as it is the result when no input is present. The
// combination is bitwise on 32-bit integers: under and, 6 with 3 gives 2, and 2 with 1 gives 0.
template <class Combine> void combineInputs(Node *block, int32_t start, Combine combine) {
    int32_t value = start;
    for (int n = 1; n <= inputCount(block); ++n)
        if (getInputSignal(block, n)) value = combine(value, int32_t(getInputInt(block, n)));
    storeInteger(outputCell(block), value);
}

// ---- Run start --------------------------------------------------------------------

// The largest radix point and the largest word length over the scaled
// inputs from input first on; false when no input is scaled.
bool maxInputFixedFormat(Node *block, int first, int *radixPoint, int *wordLength) {
    bool found = false;
    *radixPoint = *wordLength = 0;
    for (int n = first; n <= inputCount(block); ++n) {
        SIGNAL *in = getInputSignal(block, n);
        if (!in || in->type != T_SCALED_INT) continue;
        found = true;
        // The two maxima are taken separately and may come from different inputs: radix point 8 of
        // word length 16 and 4 of 32 give 8 of 32.
        if (in->v.si.radixPoint > *radixPoint) *radixPoint = in->v.si.radixPoint;
        if (in->v.si.wordLength > *wordLength) *wordLength = in->v.si.wordLength;
    }
    return found;
}

int minMaxStart(Node *block, int *) {
    SIGNAL *out = outputCell(block);
    int radixPoint, wordLength;
    // The output's format is fixed before the first step, since minStep and maxStep later store
    // through doubleToSignal without setting one. With no scaled input the format stays as it was.
    if (block->dataType == T_SCALED_INT && out && out->type == T_SCALED_INT &&
        maxInputFixedFormat(block, 1, &radixPoint, &wordLength)) {
        out->v.si.radixPoint = uint8_t(radixPoint);
        out->v.si.wordLength = uint8_t(wordLength);
    }
    return START_THEN_TAIL;
}

int convertStart(Node *block, int *) {
    convertInit(block);
    return START_THEN_TAIL;
}

} // namespace

// ---- Step functions -----------------------------------------------------------------

void summingStep(Node *block) {
    switch (block->dataType) {
    case T_NULL:
    case T_DOUBLE:
    case T_FLOAT:
        sumDoubles(block);
        break;
    case T_STRING:
        sumStrings(block);
        break;
    case T_COMPLEX_SCALAR:
        sumComplex(block);
        break;
    default:
        sumOthers(block);
        break;
    }
}

void productStep(Node *block) {
    if (block->dataType == T_MAT_DOUBLE)
        productMatrix(block);
    else if (block->dataType == T_COMPLEX_SCALAR)
        productComplex(block);
    else
        productScalar(block);
}

void divideStep(Node *block) {
    SIGNAL *a = getInputSignal(block, 1);
    SIGNAL *b = getInputSignal(block, 2);
    if (!a || !b) return;
    if (block->dataType == T_MAT_DOUBLE) {
        divideMatrix(block, a, b);
        return;
    }
    if (block->dataType == T_COMPLEX_SCALAR) {
        storeComplex(outputCell(block), over(complexOf(a), complexOf(b)));
        return;
    }
    double d = signalToDouble(b);
    // The matrix and complex cases have returned by now, so this test covers real divisors only.
    // On zero no quotient is stored and the step ends.
    if (d == 0.0) {
        blockErrorOnce(block, "Divide by zero");
        return;
    }
    double q = signalToDouble(a) / d;
    // Integer and scaled results are cut toward zero: 7 / 2 gives 3 and -7 / 2 gives -3.
    if (isIntegerType(block->dataType) || block->dataType == T_SCALED_INT) q = std::trunc(q);
    doubleToSignal(outputCell(block), q);
}

void reciprocalStep(Node *block) {
    SIGNAL *in = getInputSignal(block, 1);
    if (!in) return;
    if (in->type == T_MAT_DOUBLE) {
        if (MATRIX *m = cellMatrix(in))
            if (MATRIX *out = outputMatrixLike(block, m)) matElemInv(out, m);
        return;
    }
    if (in->type == T_COMPLEX_SCALAR) {
        storeComplex(outputCell(block), over({1.0, 0.0}, complexOf(in)));
        return;
    }
    double x = signalToDouble(in);
    // A zero input stores no result in either case. It counts as an error only after the first
    // pass.
    if (x != 0.0)
        doubleToSignal(outputCell(block), 1.0 / x);
    else if (!simSettings.firstPass)
        blockErrorOnce(block, "Divide by zero");
}

void negateStep(Node *block) {
    SIGNAL *in = getInputSignal(block, 1);
    SIGNAL *out = outputCell(block);
    if (!in) return;
    switch (in->type) {
    case T_DOUBLE:
    case T_FLOAT:
        doubleToSignal(out, -in->v.d);
        break;
    case T_INT:
    case T_LONG:
    case T_ULONG:
    case T_CHAR:
    case T_UCHAR:
    case T_SHORT:
    case T_USHORT:
        storeInteger(out, negated(in->v.i));
        break;
    case T_MAT_DOUBLE:
        if (MATRIX *m = cellMatrix(in))
            if (MATRIX *result = outputMatrixLike(block, m)) matScale(result, m, -1.0);
        break;
    case T_SCALED_INT:
        if (out->type == T_SCALED_INT) {
            // The raw value is negated without rescaling, so the output must take over the input's
            // format or it would be read at another scale. A raw 384 in 8 of 16, which is 1.5,
            // becomes -384.
            out->v.si.radixPoint = in->v.si.radixPoint;
            out->v.si.wordLength = in->v.si.wordLength;
            out->v.si.value = negated(in->v.si.value);
        } else {
            doubleToSignal(out, -signalToDouble(in));
        }
        break;
    case T_COMPLEX_SCALAR:
        storeComplex(out, {-in->v.d, -in->x.im});
        break;
    default:
        break;
    }
}

void absStep(Node *block) {
    SIGNAL *in = getInputSignal(block, 1);
    SIGNAL *out = outputCell(block);
    if (!in) return;
    switch (in->type) {
    case T_INT:
    case T_LONG:
    case T_ULONG:
    case T_CHAR:
    case T_UCHAR:
    case T_SHORT:
    case T_USHORT:
        storeInteger(out, in->v.i < 0 ? negated(in->v.i) : in->v.i);
        break;
    case T_MAT_DOUBLE:
        if (MATRIX *m = cellMatrix(in))
            if (MATRIX *result = outputMatrixLike(block, m)) matAbs(result, m);
        break;
    case T_SCALED_INT:
        if (out->type == T_SCALED_INT) {
            int32_t value = in->v.si.value < 0 ? negated(in->v.si.value) : in->v.si.value;
            out->v.si.radixPoint = in->v.si.radixPoint;
            out->v.si.wordLength = in->v.si.wordLength;
            out->v.si.value = value;
            if (value < 0) setNodeErr(block); // the most negative integer has no magnitude
        } else {
            doubleToSignal(out, std::fabs(signalToDouble(in)));
        }
        break;
    case T_COMPLEX_SCALAR: {
        const double z[2] = {in->v.d, in->x.im};
        const double *parts = complexAbsParts(z);
        storeComplex(out, {parts[0], parts[1]});
        break;
    }
    default:
        doubleToSignal(out, std::fabs(signalToDouble(in)));
        break;
    }
}

void gainStep(Node *block) {
    SIGNAL *in = getInputSignal(block, 1);
    if (!in || !block->params) return;
    double g = *getParamPtr(block, 1);
    SIGNAL *out = outputCell(block);
    if (in->type == T_MAT_DOUBLE) {
        if (MATRIX *m = cellMatrix(in))
            if (MATRIX *result = outputMatrixLike(block, m)) matScale(result, m, g);
        return;
    }
    if (in->type == T_COMPLEX_SCALAR) {
        storeComplex(out, {g * in->v.d, g * in->x.im});
        return;
    }
    // Doubles, integers, scaled integers and every other type alike.
    doubleToSignal(out, g * signalToDouble(in));
}

void powStep(Node *block) {
    SIGNAL *base = getInputSignal(block, 1);
    SIGNAL *exponent = nullptr;
    double y;
    // The number of tabs decides the form: with one, the exponent is parameter 1; with two, it is
    // input 2, and the block does nothing while that is missing.
    if (block->inputs.count < 2) {
        if (!block->params) return;
        y = *getParamPtr(block, 1);
    } else {
        exponent = getInputSignal(block, 2);
        if (!exponent) return;
        y = signalToDouble(exponent);
    }
    if (!base) return;
    if (block->dataType == T_MAT_DOUBLE) {
        powMatrix(block, base, exponent, y);
        return;
    }
    bool complexExponent = exponent && exponent->type == T_COMPLEX_SCALAR;
    // One complex operand is enough for the complex path; complexOf gives a real base an imaginary
    // part of 0. A real exponent takes powReal.
    if (base->type == T_COMPLEX_SCALAR || complexExponent) {
        Complex z = complexOf(base);
        storeComplex(outputCell(block),
                     complexExponent ? powComplex(z, complexOf(exponent)) : powReal(z, y));
        return;
    }
    doubleToSignal(outputCell(block), realPow(signalToDouble(base), y));
}

void signStep(Node *block) {
    SIGNAL *in = getInputSignal(block, 1);
    SIGNAL *out = outputCell(block);
    if (!in) return;
    if (in->type == T_MAT_DOUBLE) {
        if (MATRIX *m = cellMatrix(in))
            if (MATRIX *result = outputMatrixLike(block, m)) matSign(result, m);
        return;
    }
    double x = signalToDouble(in);
    int sign = x > 0.0 ? 1 : x == 0.0 ? 0 : -1; // NaN counts as negative
    if (out->type == T_SCALED_INT) {
        // With radix point 16 of word length 16 there are no fraction bits, so the raw value 1
        // stands for 1.0, whatever format the output had before.
        out->v.si.radixPoint = 16;
        out->v.si.wordLength = 16;
        out->v.si.value = sign;
    } else {
        storeInteger(out, sign);
    }
}

void intStep(Node *block) {
    // Truncation goes toward zero, not down: 2.7 gives 2 and -2.7 gives -2, where floor would give
    // -3.
    doubleToSignal(outputCell(block), std::trunc(signalToDouble(getInputSignal(block, 1))));
}

void convertInit(Node *block) {
    SIGNAL *out = outputCell(block);
    if (!out) return;
    if (block->dataType == T_SCALED_INT) {
        out->type = T_SCALED_INT;
        if (Wart *tab = getOutputWart(block, 1)) tab->dataType = T_SCALED_INT;
        // A format given earlier, as for a conversion inserted by the type check, is kept; only a
        // cell without a word length gets 8 of 32.
        if (out->v.si.wordLength == 0) {
            out->v.si.radixPoint = 8;
            out->v.si.wordLength = 32;
        }
    } else if (block->dataType == T_COMPLEX_SCALAR) {
        out->type = T_COMPLEX_SCALAR;
    } else if (out->type == T_STRING || isMatrixType(out->type)) {
        return; // the cell holds its text or matrix there
    } else {
        out->v.i = 0;
    }
    out->v.si.value = 0; // the second half of the value
}

void convertStep(Node *block) {
    SIGNAL *out = outputCell(block);
    if (simSettings.warnNumericOverflow) checkConvertRange(block);
    double a;
    SIGNAL *in = getInputSignal(block, 1);
    if (readConvertInput(in, out, &a)) return;
    // A scaled input converts through its value: the integer part in the
    // new format, toward zero (the store truncates).
    double im = 0.0;
    // The small integer types wrap by keeping their low bits: 300 becomes 44 as T_UCHAR, 200
    // becomes -56 as T_CHAR and 40000 becomes -25536 as T_SHORT. Going through wholePart first
    // avoids casting a double straight to a type too small for it, which is undefined.
    switch (block->dataType) {
    case T_FLOAT:
        a = double(float(a));
        break;
    case T_INT:
    case T_LONG:
    case T_POINTER:
        a = std::trunc(a);
        break;
    case T_ULONG:
        a = double(uint32_t(wholePart(a)));
        break;
    case T_CHAR:
        a = double(int8_t(uint8_t(wholePart(a))));
        break;
    case T_UCHAR:
        a = double(uint8_t(wholePart(a)));
        break;
    case T_SHORT:
        a = double(int16_t(uint16_t(wholePart(a))));
        break;
    case T_USHORT:
        a = double(uint16_t(wholePart(a)));
        break;
    case T_MAT_DOUBLE:
        reportScalarToVector(block);
        return;
    case T_SCALED_INT:
        // Fallback for an output whose word length is still 0: radix point 8 of 16, which leaves 8
        // fraction bits.
        if (out->v.si.wordLength == 0) {
            out->v.si.wordLength = 16;
            out->v.si.radixPoint = 8;
        }
        break;
    case T_COMPLEX_SCALAR:
        // The second input, when bound, is the imaginary part; with one input it stays 0.
        if (inputCount(block) >= 2) im = signalToDouble(getInputSignal(block, 2));
        break;
    default:
        break;
    }
    storeConvertResult(block, out, a, im);
}

void complexToReImStep(Node *block) {
    SIGNAL *in = getInputSignal(block, 1);
    if (!in) return;
    // A real input is accepted too and gives its value and 0, unlike in magPhaseStep.
    Complex z = complexOf(in);
    doubleToSignal(getOutputSignal(block, 1), z.re);
    doubleToSignal(getOutputSignal(block, 2), z.im);
}

void magPhaseStep(Node *block) {
    SIGNAL *in = getInputSignal(block, 1);
    if (!in || in->type != T_COMPLEX_SCALAR) return;
    Complex z = complexOf(in);
    // atan2 covers all quadrants when the real part is nonzero. On the imaginary axis the phase is
    // set by the sign alone, and (0, 0) gives pi/2, not the 0 atan2 would return.
    double phase = z.re != 0.0 ? std::atan2(z.im, z.re) : z.im >= 0.0 ? kHalfPi : -kHalfPi;
    doubleToSignal(getOutputSignal(block, 1), magnitude(z));
    doubleToSignal(getOutputSignal(block, 2), phase);
}

void greaterStep(Node *block) {
    compareInputs(block, [](double x, double y) { return x > y; });
}
void lessStep(Node *block) {
    compareInputs(block, [](double x, double y) { return x < y; });
}
void greaterEqualStep(Node *block) {
    compareInputs(block, [](double x, double y) { return x >= y; });
}
void lessEqualStep(Node *block) {
    compareInputs(block, [](double x, double y) { return x <= y; });
}
void equalStep(Node *block) {
    compareInputs(block, [](double x, double y) { return x == y; });
}
void notEqualStep(Node *block) {
    compareInputs(block, [](double x, double y) { return x != y; });
}

void andStep(Node *block) {
    // All bits set is the neutral start for a bitwise and; starting from 0 would always give 0.
    combineInputs(block, -1, [](int32_t a, int32_t b) { return a & b; });
}
void orStep(Node *block) {
    combineInputs(block, 0, [](int32_t a, int32_t b) { return a | b; });
}
void xorStep(Node *block) {
    combineInputs(block, 0, [](int32_t a, int32_t b) { return a ^ b; });
}

void notStep(Node *block) {
    // Unlike the bitwise blocks above this is a logical not: 0 gives 1, and 6 gives 0.
    storeInteger(outputCell(block), getInputInt(block, 1) == 0 ? 1 : 0);
}

void minStep(Node *block) {
    // Without inputs the output is this starting value. NaN never compares as less, so it is
    // passed over: 3, NaN and 2 give 2.
    double least = kLargest;
    for (int n = 1; n <= inputCount(block); ++n)
        if (SIGNAL *in = getInputSignal(block, n)) {
            double v = signalToDouble(in);
            if (v < least) least = v;
        }
    doubleToSignal(outputCell(block), least);
}

void maxStep(Node *block) {
    // The start is the most negative finite double, so inputs that are all below zero still
    // replace it: -5 and -3 give -3.
    double largest = -kLargest;
    for (int n = 1; n <= inputCount(block); ++n)
        if (SIGNAL *in = getInputSignal(block, n)) {
            double v = signalToDouble(in);
            if (v > largest) largest = v;
        }
    doubleToSignal(outputCell(block), largest);
}

// ---- Registration -------------------------------------------------------------------

void registerArithmeticBlocks() {
    struct Binding {
        const char *name;
        NodeStepFn step;
    };
    // The name is the key a step is bound under; the kind numbers serve the run-start hooks only.
    static constexpr Binding kBindings[] = {
        {"summingJunction", summingStep},
        {"*", productStep},
        {"/", divideStep},
        {"1/X", reciprocalStep},
        {"-X", negateStep},
        {"abs", absStep},
        {"gain", gainStep},
        {"pow", powStep},
        {"sign", signStep},
        {"int", intStep},
        {"convert", convertStep}, // the catalogue row and the inserted conversions
        {"complexToReIm", complexToReImStep},
        {"magPhase", magPhaseStep},
        {">", greaterStep},
        {"<", lessStep},
        {">=", greaterEqualStep},
        {"<=", lessEqualStep},
        {"==", equalStep},
        {"!=", notEqualStep},
        {"and", andStep},
        {"or", orStep},
        {"xor", xorStep},
        {"not", notStep},
        {"min", minStep},
        {"max", maxStep},
    };
    for (const Binding &binding : kBindings)
        bindStepFunction(binding.name, binding.step);

    // min and max share one hook, which sets the scaled output format; convert has its own, which
    // prepares the output cell. No other block in the table gets a hook here.
    KindRunHooks minMax;
    minMax.start = minMaxStart;
    setKindRunHooks(kKindMin, minMax);
    setKindRunHooks(kKindMax, minMax);
    KindRunHooks convert;
    convert.start = convertStart;
    setKindRunHooks(KIND_CONVERT, convert);
}
