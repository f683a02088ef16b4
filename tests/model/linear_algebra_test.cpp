/*
 * Tests matrix inversion, singular value decomposition, pseudo-inverses, eigenvalues and
 * polynomial roots against hand-worked results and against identities such as A P A = A. Matrices
 * are stored by column, so values written by rows pass through makeMatrix or the same index
 * formula. Most routines overwrite their input, which is why the tests keep a duplicate where they
 * need the original. The fixture records message boxes, sets the global index base and a running
 * block before each test, and frees the matrices handed to keep. Raw work arrays for singular
 * values and for the eigenvalue stages count from 1, while matrix elements are read from 0.
 */
#include "tarnis32/model/linear_algebra.h"

#include "tarnis32/model/heap.h"
#include "tarnis32/model/mat.h"
#include "tarnis32/model/node.h"
#include "tarnis32/model/run_abort.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <initializer_list>
#include <limits>
#include <string>
#include <vector>

namespace {

using Complex = std::complex<double>;

// A rows x cols matrix from values given row by row, stored column-major.
MATRIX *makeMatrix(int rows, int cols, std::initializer_list<double> byRows) {
    MATRIX *m = matDecl(rows, cols);
    int i = 0;
    for (double x : byRows) {
        // The row is i / cols and the column i % cols. In a 2 x 3 matrix the fifth value, i = 4,
        // belongs to row 1, column 1 and lands at 1 + 1 * 2 = 3.
        m->elements[i / cols + (i % cols) * rows] = x;
        ++i;
    }
    return m;
}

double at(const MATRIX *m, int r, int c) {
    return m->elements[r + c * m->rows];
}

// Complex values sorted by real, then imaginary part, for order-free checks.
std::vector<Complex> sorted(std::vector<Complex> v) {
    std::sort(v.begin(), v.end(), [](Complex a, Complex b) {
        // Real parts closer than 1e-9 count as equal. Otherwise a rounding error could put the two
        // members of a conjugate pair in a different order in the actual and the expected list.
        if (std::fabs(a.real() - b.real()) > 1e-9) return a.real() < b.real();
        return a.imag() < b.imag();
    });
    return v;
}

std::vector<Complex> pairs(const double *values, int n) {
    std::vector<Complex> v;
    for (int i = 0; i < n; ++i)
        v.emplace_back(values[2 * i], values[2 * i + 1]);
    return v;
}

void expectSameRoots(std::vector<Complex> actual, std::vector<Complex> expected, double tol) {
    // A fatal failure here leaves only this helper and the calling test goes on, but the loop
    // below no longer risks reading past the shorter list.
    ASSERT_EQ(actual.size(), expected.size());
    actual = sorted(actual);
    expected = sorted(expected);
    for (size_t i = 0; i < actual.size(); ++i) {
        EXPECT_NEAR(actual[i].real(), expected[i].real(), tol) << "root " << i;
        EXPECT_NEAR(actual[i].imag(), expected[i].imag(), tol) << "root " << i;
    }
}

// Messages are recorded, a block is "running" (none of these routines may
// mark it), and the index base is 1-based going in so that every routine
// must put it back.
class LinearAlgebraTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // The call sets the base and returns the one before it, which TearDown puts back for tests
        // that follow in the same process.
        previousBase = matSetIndexBase(0);
        executingNode = &block;
    }
    void TearDown() override {
        // The global must stop pointing at block before the fixture, and block with it, is
        // destroyed.
        executingNode = nullptr;
        matSetIndexBase(previousBase);
        for (MATRIX *m : owned)
            gfree(m);
    }
    MATRIX *keep(MATRIX *m) {
        // Registered matrices are freed in TearDown, so a test that stops early at a failed ASSERT
        // does not leak them. They must not be freed by the test as well.
        owned.push_back(m);
        return m;
    }
    std::vector<std::string> messages() const {
        std::vector<std::string> texts;
        for (auto &box : services.recorder.boxes)
            texts.push_back(box.text);
        return texts;
    }
    // The base the test started with (1-based) is back.
    void expectBaseRestored() {
        // The base can only be read by setting it. The value returned must still be the 0 from
        // SetUp, and setting 0 again leaves the state as it was.
        int now = matSetIndexBase(0);
        EXPECT_EQ(now, 0) << "index base not restored";
    }
    bool blockInError() const { return block.flags & NF_ERROR; }

    ScopedRecorder services;
    Node block{};
    int previousBase = 1;
    std::vector<MATRIX *> owned;
};

// ---- matInverse ---------------------------------------------------------------

struct InverseCase {
    const char *name;
    int n;
    std::vector<double> a, inverse; // by rows
};

TEST_F(LinearAlgebraTest, InverseOfWellConditionedMatrices) {
    // The expected values can be checked by hand. The 2x2 matrix has determinant 24 - 14 = 10,
    // giving 6/10, -7/10, -2/10 and 4/10; the 3x3 one has determinant -24 + 40 - 15 = 1, so its
    // inverse is made of whole numbers.
    const InverseCase cases[] = {
        // Needs the full pivot search: the leading element is zero.
        {"swap", 2, {0, 1, 1, 0}, {0, 1, 1, 0}},
        {"2x2", 2, {4, 7, 2, 6}, {0.6, -0.7, -0.2, 0.4}},
        {"3x3", 3, {1, 2, 3, 0, 1, 4, 5, 6, 0}, {-24, 18, 5, 20, -15, -4, -5, 4, 1}},
        {"1x1", 1, {-4}, {-0.25}},
    };
    for (const auto &c : cases) {
        MATRIX *a = keep(matDecl(c.n, c.n));
        for (int i = 0; i < c.n * c.n; ++i)
            a->elements[i / c.n + (i % c.n) * c.n] = c.a[i];
        // The result replaces a, and 0 means success. With a null second argument only the inverse
        // is computed.
        EXPECT_EQ(matInverse(a, nullptr), 0) << c.name;
        for (int i = 0; i < c.n * c.n; ++i)
            EXPECT_NEAR(at(a, i / c.n, i % c.n), c.inverse[i], 1e-12) << c.name << " element " << i;
    }
    EXPECT_TRUE(messages().empty());
    expectBaseRestored();
}

TEST_F(LinearAlgebraTest, InverseSolvesEveryColumnOfB) {
    MATRIX *a = keep(makeMatrix(3, 3, {1, 2, 3, 0, 1, 4, 5, 6, 0}));
    // Columns: a (1, 2, 3) and a (1, 0, 0).
    MATRIX *b = keep(makeMatrix(3, 2, {14, 1, 14, 0, 17, 5}));
    // Both arguments are overwritten: b by the solutions, column by column, and a by its inverse.
    // The first column of b is (1+4+9, 2+12, 5+12) = (14, 14, 17), so x must be (1, 2, 3).
    ASSERT_EQ(matInverse(a, b), 0);
    const double x[3][2] = {{1, 1}, {2, 0}, {3, 0}};
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 2; ++c)
            EXPECT_NEAR(at(b, r, c), x[r][c], 1e-12);
    EXPECT_NEAR(at(a, 0, 0), -24, 1e-12);
}

TEST_F(LinearAlgebraTest, InverseRefusesSingularAndMalformedInput) {
    // The second row is twice the first, so after one elimination step no usable pivot is left.
    MATRIX *singular = keep(makeMatrix(2, 2, {1, 2, 2, 4}));
    EXPECT_EQ(matInverse(singular, nullptr), 1);
    EXPECT_EQ(messages(), std::vector<std::string>{"Singular Matrix"});
    expectBaseRestored();

    matSetIndexBase(0);
    MATRIX *zero = keep(matDecl(3, 3));
    EXPECT_EQ(matInverse(zero, nullptr), 1);

    // NaN everywhere: no pivot can be chosen.
    MATRIX *nan = keep(matDecl(2, 2));
    matFill(nan, std::numeric_limits<double>::quiet_NaN());
    EXPECT_EQ(matInverse(nan, nullptr), 1);

    MATRIX *wide = keep(matDecl(2, 3));
    EXPECT_EQ(matInverse(wide, nullptr), 1);
    MATRIX *square = keep(makeMatrix(2, 2, {4, 7, 2, 6}));
    // Three rows cannot match a 2x2 system. The sizes must be checked before elimination starts,
    // because a would already be changed by then.
    MATRIX *shortB = keep(matDecl(3, 1));
    EXPECT_EQ(matInverse(square, shortB), 1);
    EXPECT_EQ(at(square, 0, 0), 4) << "a must stay untouched on a size mismatch";
    // Failure is reported by the return value, and with a message for the singular matrix, but the
    // running block is not flagged as being in error.
    EXPECT_FALSE(blockInError());
    expectBaseRestored();
}

// ---- Singular value decomposition ----------------------------------------------

// a = U W V^T and V^T V = I for the decomposition of the m x n matrix given.
void expectDecomposition(int m, int n, std::initializer_list<double> byRows) {
    MATRIX *orig = makeMatrix(m, n, byRows);
    MATRIX *u = matDup(orig);
    MATRIX *v = matDecl(n, n);
    // Two elements more than needed, filled with -7, stand guard at both ends: values may be
    // written to w[1] up to w[n] only.
    std::vector<double> w(n + 2, -7.0);
    // The matrix passed in is replaced by U, hence the duplicate, while V and w are filled from
    // scratch.
    ASSERT_EQ(svdDecompose(u, w.data(), v), 1);
    EXPECT_EQ(w[0], -7.0) << "w is addressed 1-based";
    EXPECT_EQ(w[n + 1], -7.0);
    for (int j = 1; j <= n; ++j)
        EXPECT_GE(w[j], 0.0);
    for (int r = 0; r < m; ++r)
        for (int c = 0; c < n; ++c) {
            double sum = 0;
            // Here k counts from 0 for the columns of u and v, and k + 1 picks the matching value
            // in the 1-based w.
            for (int k = 0; k < n; ++k)
                sum += at(u, r, k) * w[k + 1] * at(v, c, k);
            EXPECT_NEAR(sum, at(orig, r, c), 1e-12)
                << m << "x" << n << " (" << r << "," << c << ")";
        }
    for (int i = 0; i < n; ++i)
        for (int j = 0; j < n; ++j) {
            double dot = 0;
            for (int k = 0; k < n; ++k)
                dot += at(v, k, i) * at(v, k, j);
            EXPECT_NEAR(dot, i == j ? 1.0 : 0.0, 1e-12);
        }
    gfree(orig);
    gfree(u);
    gfree(v);
}

TEST_F(LinearAlgebraTest, DecompositionReconstructsTheMatrix) {
    // The shapes cover square, tall, wide and single-element input. In the 4 x 4 matrix the second
    // row is twice the first, so one singular value is zero, and the 1 x 1 case needs its sign
    // moved out of w.
    expectDecomposition(3, 3, {2, -1, 0, -1, 2, -1, 0, -1, 2});
    expectDecomposition(3, 2, {1, 2, 3, 4, 5, 6});
    expectDecomposition(2, 3, {1, 0, 2, -3, 1, 1});
    expectDecomposition(4, 4, {1, 2, 3, 4, 2, 4, 6, 8, 0, 1, 0, 1, 5, 0, 0, 1});
    expectDecomposition(1, 1, {-3});
}

TEST_F(LinearAlgebraTest, SingularValuesMatchHandValues) {
    // A^T A = [[10, 14], [14, 20]]: sigma^2 = 15 +- sqrt(221).
    MATRIX *a = keep(makeMatrix(2, 2, {1, 2, 3, 4}));
    MATRIX *v = keep(matDecl(2, 2));
    double w[3] = {};
    ASSERT_EQ(svdDecompose(a, w, v), 1);
    // Element 0 is not used. The values are sorted before comparing, so the test does not depend
    // on the order in which they are found.
    std::vector<double> got{w[1], w[2]};
    std::sort(got.begin(), got.end());
    EXPECT_NEAR(got[0], std::sqrt(15 - std::sqrt(221.0)), 1e-13);
    EXPECT_NEAR(got[1], std::sqrt(15 + std::sqrt(221.0)), 1e-13);

    // A converged negative value is turned positive.
    MATRIX *d = keep(makeMatrix(2, 2, {-3, 0, 0, 4}));
    ASSERT_EQ(svdDecompose(d, w, v), 1);
    got = {w[1], w[2]};
    std::sort(got.begin(), got.end());
    EXPECT_DOUBLE_EQ(got[0], 3);
    EXPECT_DOUBLE_EQ(got[1], 4);
}

TEST_F(LinearAlgebraTest, DecompositionOfNaNReportsNonConvergence) {
    MATRIX *a = keep(makeMatrix(2, 2, {1, std::numeric_limits<double>::quiet_NaN(), 3, 4}));
    MATRIX *v = keep(matDecl(2, 2));
    double w[3] = {};
    // Comparisons with NaN are false, so a convergence test never succeeds. The iteration has to
    // end by its own limit and return 0, and it does so without a message.
    EXPECT_EQ(svdDecompose(a, w, v), 0);
    EXPECT_TRUE(messages().empty());
}

// P = pinv(A) satisfies A P A = A, P A P = P and symmetric A P and P A.
void expectPenrose(const MATRIX *a, const MATRIX *p, double tol) {
    // One dimension serves for rows and columns, so this helper is for square matrices only. The
    // products are stored by column, like the matrices themselves.
    int n = a->rows;
    auto mul = [n](const MATRIX *x, const MATRIX *y) {
        std::vector<double> r(n * n);
        for (int i = 0; i < n; ++i)
            for (int j = 0; j < n; ++j)
                for (int k = 0; k < n; ++k)
                    r[i + j * n] += at(x, i, k) * at(y, k, j);
        return r;
    };
    auto ap = mul(a, p), pa = mul(p, a);
    for (int i = 0; i < n; ++i)
        for (int j = 0; j < n; ++j) {
            double apa = 0, pap = 0;
            for (int k = 0; k < n; ++k) {
                apa += ap[i + k * n] * at(a, k, j);
                pap += pa[i + k * n] * at(p, k, j);
            }
            EXPECT_NEAR(apa, at(a, i, j), tol);
            EXPECT_NEAR(pap, at(p, i, j), tol);
            EXPECT_NEAR(ap[i + j * n], ap[j + i * n], tol);
            EXPECT_NEAR(pa[i + j * n], pa[j + i * n], tol);
        }
}

TEST_F(LinearAlgebraTest, PseudoInverseThroughSingularValueDecomp) {
    // Rank 2: one singular value is zeroed.
    MATRIX *a = keep(makeMatrix(3, 3, {1, 2, 3, 4, 5, 6, 7, 8, 9}));
    MATRIX *orig = keep(matDup(a));
    // The return value counts the singular values set to zero: a 3 x 3 matrix of rank 2 gives 1.
    // Without b and x, the matrix is replaced by its pseudo-inverse.
    EXPECT_EQ(singularValueDecomp(a, nullptr, nullptr), 1);
    expectPenrose(orig, a, 1e-10);
    expectBaseRestored();

    // Full rank: the pseudo-inverse is the inverse.
    MATRIX *b = keep(makeMatrix(2, 2, {4, 7, 2, 6}));
    EXPECT_EQ(singularValueDecomp(b, nullptr, nullptr), 0);
    const double inv[4] = {0.6, -0.7, -0.2, 0.4};
    for (int i = 0; i < 4; ++i)
        EXPECT_NEAR(at(b, i / 2, i % 2), inv[i], 1e-12);
    EXPECT_TRUE(messages().empty());
}

TEST_F(LinearAlgebraTest, LeastSquaresThroughSingularValueDecomp) {
    struct Case {
        const char *name;
        std::vector<double> a, b, x;
        int zeroed;
    } cases[] = {
        {"regular", {2, 1, 1, 3}, {3, 5}, {0.8, 1.4}, 0},
        // Rank 1: the minimum-norm solution.
        {"rank one", {1, 1, 1, 1}, {2, 2}, {1, 1}, 1},
        // Inconsistent rank 1: least squares, then minimum norm.
        {"inconsistent", {1, 1, 1, 1}, {1, 3}, {1, 1}, 1},
    };
    // For "regular" the determinant is 5, so x = ((9 - 5) / 5, (10 - 3) / 5) = (0.8, 1.4). With
    // the matrix of ones only x0 + x1 matters: the right sides 1 and 3 are best met by their mean
    // 2, and (1, 1) is the shortest vector with that sum.
    for (const auto &c : cases) {
        MATRIX *a = keep(makeMatrix(2, 2, {c.a[0], c.a[1], c.a[2], c.a[3]}));
        MATRIX *b = keep(makeMatrix(2, 1, {c.b[0], c.b[1]}));
        MATRIX *x = keep(matDecl(2, 1));
        EXPECT_EQ(singularValueDecomp(a, b, x), c.zeroed) << c.name;
        EXPECT_NEAR(x->elements[0], c.x[0], 1e-12) << c.name;
        EXPECT_NEAR(x->elements[1], c.x[1], 1e-12) << c.name;
        // a holds U: orthonormal columns.
        double dot = at(a, 0, 0) * at(a, 0, 1) + at(a, 1, 0) * at(a, 1, 1);
        EXPECT_NEAR(dot, 0.0, 1e-12) << c.name;
    }
    expectBaseRestored();
}

TEST_F(LinearAlgebraTest, SingularValueDecompRefusesBadSizes) {
    MATRIX *wide = keep(makeMatrix(2, 3, {1, 2, 3, 4, 5, 6}));
    // A refusal returns 0, the same as a full-rank solve, so only the messages tell them apart.
    // That is why the test counts three of them, one for each bad call.
    EXPECT_EQ(singularValueDecomp(wide, nullptr, nullptr), 0);
    EXPECT_EQ(at(wide, 1, 2), 6);
    MATRIX *a = keep(makeMatrix(3, 3, {1, 0, 0, 0, 1, 0, 0, 0, 1}));
    MATRIX *b = keep(matDecl(2, 1));
    MATRIX *x = keep(matDecl(3, 1));
    EXPECT_EQ(singularValueDecomp(a, b, x), 0);
    // The size of b is right this time, but a right side without a place for the solution is
    // refused too.
    EXPECT_EQ(singularValueDecomp(a, x, nullptr), 0);
    EXPECT_EQ(messages().size(), 3u);
    expectBaseRestored();
}

TEST_F(LinearAlgebraTest, MatPseudoInverse) {
    MATRIX *a = keep(makeMatrix(2, 2, {4, 7, 2, 6}));
    // Here 1 is the result of a completed call, whereas matInverse returns 1 for refused input.
    EXPECT_EQ(matPseudoInverse(a), 1);
    const double inv[4] = {0.6, -0.7, -0.2, 0.4};
    for (int i = 0; i < 4; ++i)
        EXPECT_NEAR(at(a, i / 2, i % 2), inv[i], 1e-12);

    // Exactly singular: the zero singular value contributes zero.
    MATRIX *s = keep(makeMatrix(2, 2, {1, 0, 0, 0}));
    MATRIX *orig = keep(matDup(s));
    EXPECT_EQ(matPseudoInverse(s), 1);
    expectPenrose(orig, s, 1e-12);
    EXPECT_TRUE(messages().empty());
    expectBaseRestored();
}

TEST_F(LinearAlgebraTest, MatPseudoInverseOfNonSquareReportsAndLeavesU) {
    for (auto shape : {std::pair{2, 3}, std::pair{3, 2}}) {
        services.recorder.boxes.clear();
        MATRIX *a = keep(matDecl(shape.first, shape.second));
        for (int i = 0; i < shape.first * shape.second; ++i)
            a->elements[i] = i + 1;
        // The result is still 1 for these shapes, so the two messages, first from the transpose
        // and then from the product, are the only sign of trouble.
        EXPECT_EQ(matPseudoInverse(a), 1);
        auto texts = messages();
        ASSERT_EQ(texts.size(), 2u);
        // Searching backwards from position 0 can match only at the start, which makes this a
        // prefix test.
        EXPECT_EQ(texts[0].rfind("Bad args to transpose2", 0), 0u) << texts[0];
        EXPECT_NE(texts[1].find("in matmul"), std::string::npos) << texts[1];
    }
    expectBaseRestored();
}

// ---- Eigenvalues ---------------------------------------------------------------

struct EigenCase {
    const char *name;
    int n;
    std::vector<double> byRows;
    std::vector<Complex> eigenvalues;
};

TEST_F(LinearAlgebraTest, EigenvaluesOfGeneralRealMatrices) {
    const EigenCase cases[] = {
        {"rotation", 2, {0, -1, 1, 0}, {{0, 1}, {0, -1}}},
        // S [[1, 2], [-2, 1]] S^-1 with S = [[1, 1], [0, 1]].
        {"similar pair", 2, {-1, 4, -2, 3}, {{1, 2}, {1, -2}}},
        {"triangular", 3, {1, 2, 3, 0, 4, 5, 0, 0, 6}, {{1, 0}, {4, 0}, {6, 0}}},
        // Companion of (x^2 + 1)(x - 2)(x + 3) = x^4 + x^3 - 5x^2 + x - 6.
        {"companion",
         4,
         {0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 6, -1, 5, -1},
         {{0, 1}, {0, -1}, {2, 0}, {-3, 0}}},
        {"badly scaled", 2, {1, 1e8, 1e-8, 1}, {{2, 0}, {0, 0}}},
        {"zero", 3, {0, 0, 0, 0, 0, 0, 0, 0, 0}, {{0, 0}, {0, 0}, {0, 0}}},
        {"scalar", 1, {-2.5}, {{-2.5, 0}}},
    };
    for (const auto &c : cases) {
        MATRIX *h = keep(matDecl(c.n, c.n));
        for (int i = 0; i < c.n * c.n; ++i)
            h->elements[i / c.n + (i % c.n) * c.n] = c.byRows[i];
        MATRIX *before = keep(matDup(h));
        // Each eigenvalue takes two doubles, real then imaginary. The fill of -99 is no expected
        // root, so a pair left unwritten would show.
        std::vector<double> roots(2 * c.n, -99);
        matEigenvalues(roots.data(), h, c.n);
        SCOPED_TRACE(c.name);
        expectSameRoots(pairs(roots.data(), c.n), c.eigenvalues, 1e-9);
        for (int i = 0; i < c.n * c.n; ++i)
            EXPECT_EQ(h->elements[i], before->elements[i]) << "h must not change";
    }
    EXPECT_TRUE(messages().empty());
}

TEST_F(LinearAlgebraTest, EigenvaluesOfDenseMatrixKeepTraceAndConjugatePairs) {
    const int n = 6;
    MATRIX *h = keep(matDecl(n, n));
    double trace = 0;
    // Fixed sine values give a dense matrix without symmetry that is the same on each run. Its
    // eigenvalues are not known beforehand, so the test uses the rule that they add up to the
    // trace.
    for (int i = 0; i < n * n; ++i)
        h->elements[i] = std::sin(1.0 + 3.7 * i) * 5;
    for (int i = 0; i < n; ++i)
        trace += h->elements[i + i * n];
    std::vector<double> roots(2 * n);
    matEigenvalues(roots.data(), h, n);
    auto r = pairs(roots.data(), n);
    Complex sum = 0;
    for (auto z : r)
        sum += z;
    EXPECT_NEAR(sum.real(), trace, 1e-9);
    EXPECT_NEAR(sum.imag(), 0.0, 1e-9);
    // Every eigenvalue makes det(h - z I) vanish: check via the conjugate
    // being present too (a real matrix), and each pair adjacent.
    for (int i = 0; i < n; ++i)
        if (r[i].imag() != 0) {
            // The member with the positive imaginary part comes first, so its partner is at i + 1,
            // and the partner of a negative one is at i - 1.
            int j = r[i].imag() > 0 ? i + 1 : i - 1;
            ASSERT_TRUE(j >= 0 && j < n);
            EXPECT_DOUBLE_EQ(r[j].real(), r[i].real());
            EXPECT_DOUBLE_EQ(r[j].imag(), -r[i].imag());
        }
}

// A cyclic permutation stalls unshifted QR; its eigenvalues are the n-th
// roots of unity.
TEST_F(LinearAlgebraTest, EigenvaluesOfCyclicPermutationNeedExceptionalShifts) {
    for (int n : {3, 5, 8}) {
        MATRIX *h = keep(matDecl(n, n));
        // Ones go below the diagonal and, after the loop, into the top right corner. For n = 3
        // these are the elements 1, 5 and 6.
        for (int i = 1; i < n; ++i)
            h->elements[i + (i - 1) * n] = 1;
        h->elements[(n - 1) * n] = 1;
        std::vector<double> roots(2 * n);
        matEigenvalues(roots.data(), h, n);
        std::vector<Complex> expected;
        for (int k = 0; k < n; ++k)
            expected.push_back(std::polar(1.0, 2 * M_PI * k / n));
        SCOPED_TRACE(n);
        expectSameRoots(pairs(roots.data(), n), expected, 1e-9);
    }
    EXPECT_TRUE(messages().empty());
}

TEST_F(LinearAlgebraTest, EigenvaluesOfNonFiniteOrTooSmallInputEnd) {
    MATRIX *h = keep(makeMatrix(2, 2, {1, std::numeric_limits<double>::infinity(), 0, 1}));
    double roots[4] = {};
    // Non-finite input must give NaN roots and come to an end instead of iterating forever, and it
    // is not reported.
    matEigenvalues(roots, h, 2);
    EXPECT_TRUE(std::isnan(roots[0]));
    EXPECT_TRUE(messages().empty());

    MATRIX *nan = keep(makeMatrix(2, 2, {1, 2, std::numeric_limits<double>::quiet_NaN(), 1}));
    matEigenvalues(roots, nan, 2);
    EXPECT_TRUE(std::isnan(roots[2]));

    MATRIX *small = keep(matDecl(2, 2));
    double six[6] = {};
    // The order 3 is passed separately and does not fit the 2 x 2 matrix. One message appears, and
    // the output is NaN up to its last element, so a caller cannot take old numbers for roots.
    matEigenvalues(six, small, 3);
    EXPECT_EQ(messages().size(), 1u);
    EXPECT_TRUE(std::isnan(six[5]));
}

TEST_F(LinearAlgebraTest, EigenStagesUseOneBasedNumbers) {
    // Balancing is a similarity: the trace stays, the off-diagonal scales.
    MATRIX *a = keep(makeMatrix(2, 2, {1, 1024, 1, 1}));
    matBalance(a, 2);
    EXPECT_DOUBLE_EQ(at(a, 0, 0) + at(a, 1, 1), 2);
    EXPECT_DOUBLE_EQ(at(a, 0, 1) * at(a, 1, 0), 1024);
    // Scaling by a power of two keeps the product 1 * 1024, and the two off-diagonal elements meet
    // at its square root, 32. The arithmetic is exact.
    EXPECT_DOUBLE_EQ(at(a, 0, 1), 32);

    // Hessenberg reduction, then the QR iteration with wr, wi 1-based.
    MATRIX *h = keep(makeMatrix(3, 3, {4, 1, 2, 3, 5, 1, 2, 2, 6}));
    matHessenberg(h, 3);
    // Because multipliers remain in that corner, the next stage must not read elements below the
    // subdiagonal as part of the reduced matrix.
    EXPECT_NE(at(h, 2, 0), 0.0) << "the multiplier is stored below the subdiagonal";
    // For n = 3 the results belong in elements 1 to 3, and the -1 at either end must survive. The
    // real parts add up to the trace, 4 + 5 + 6 = 15.
    double wr[5] = {-1, 0, 0, 0, -1}, wi[5] = {-1, 0, 0, 0, -1};
    EigenSolver(h, 3, 3, wr, wi);
    EXPECT_EQ(wr[0], -1);
    EXPECT_EQ(wr[4], -1);
    EXPECT_NEAR(wr[1] + wr[2] + wr[3], 15, 1e-12);
    EXPECT_NEAR(wi[1] + wi[2] + wi[3], 0, 1e-12);
}

// ---- Polynomial roots ------------------------------------------------------------

class PolyRootsTest : public LinearAlgebraTest {
  protected:
    void TearDown() override {
        // The fixture owns the storage of both vectors. A test may call polyRoots several times on
        // them without freeing anything in between.
        gfree(roots.values);
        gfree(coeffs.values);
        LinearAlgebraTest::TearDown();
    }
    void setCoeffs(std::initializer_list<double> c) {
        setDoubleVecSize(&coeffs, int(c.size()));
        std::copy(c.begin(), c.end(), coeffs.values);
    }
    ComplexVec roots{};
    DoubleVec coeffs{};
};

TEST_F(PolyRootsTest, QuadraticAndCubic) {
    // Coefficients start with the highest power: this is x^2 - 3x + 2.
    setCoeffs({1, -3, 2});
    polyRoots(&roots, &coeffs);
    ASSERT_EQ(roots.count, 2);
    expectSameRoots(pairs(roots.values, 2), {{2, 0}, {1, 0}}, 1e-12);

    // (x - 1)(x^2 + 2x + 5).
    setCoeffs({1, 1, 3, -5});
    polyRoots(&roots, &coeffs);
    ASSERT_EQ(roots.count, 3);
    expectSameRoots(pairs(roots.values, 3), {{1, 0}, {-1, 2}, {-1, -2}}, 1e-12);

    // Scaling the coefficients changes nothing; a double root.
    setCoeffs({2, -8, 8});
    polyRoots(&roots, &coeffs);
    // The tolerance is wider because a double root is sensitive: a relative error near 1e-16 in
    // the coefficients moves it by about the square root, 1e-8.
    expectSameRoots(pairs(roots.values, 2), {{2, 0}, {2, 0}}, 1e-7);
}

TEST_F(PolyRootsTest, LeadingZerosAreStrippedWithoutTouchingTheCoefficients) {
    setCoeffs({0, 1, -3, 2});
    polyRoots(&roots, &coeffs);
    // The count follows the number of coefficients, 4 - 1 = 3, although the polynomial has only
    // degree 2 once the leading zero is dropped. Only the first two pairs are compared as roots.
    ASSERT_EQ(roots.count, 3);
    expectSameRoots(pairs(roots.values, 2), {{2, 0}, {1, 0}}, 1e-12);
    EXPECT_EQ(std::vector<double>(coeffs.values, coeffs.values + 4),
              (std::vector<double>{0, 1, -3, 2}));
}

TEST_F(PolyRootsTest, ConstantsGiveNoRoots) {
    setCoeffs({1, -3, 2});
    polyRoots(&roots, &coeffs);
    // The quadratic has left a count of 2 behind, so the constant must actively set it to 0. The
    // same holds for an empty coefficient list, made below by clearing the count only.
    setCoeffs({5});
    polyRoots(&roots, &coeffs);
    EXPECT_EQ(roots.count, 0);
    coeffs.count = 0;
    polyRoots(&roots, &coeffs);
    EXPECT_EQ(roots.count, 0);
}

TEST_F(LinearAlgebraTest, PolyRootsCompanionReturnsTheDegreeSolved) {
    double roots[6] = {};
    // The third argument is the nominal degree, one less than the number of coefficients. Two
    // leading zeros reduce degree 3 to x - 2, so 1 is returned, with the root 2 + 0i. An array of
    // zeros or a lone constant leaves nothing to solve.
    double c1[] = {0, 0, 1, -2};
    EXPECT_EQ(polyRootsCompanion(roots, c1, 3), 1);
    EXPECT_NEAR(roots[0], 2, 1e-15);
    EXPECT_EQ(roots[1], 0);
    double c2[] = {0, 0, 0};
    EXPECT_EQ(polyRootsCompanion(roots, c2, 2), 0);
    double c3[] = {0, 7};
    EXPECT_EQ(polyRootsCompanion(roots, c3, 1), 0);
    double c4[] = {3};
    EXPECT_EQ(polyRootsCompanion(roots, c4, 0), 0);
}

// ---- Lists and complex helpers ------------------------------------------------------

TEST(ReverseDoubleList, ReversesInPlace) {
    // Odd and even lengths differ in whether a middle element stays put, and a single value or an
    // empty list must pass through unchanged.
    for (std::vector<double> v : {std::vector<double>{1, 2, 3}, {1, 2, 3, 4}, {7}, {}}) {
        std::vector<double> expected(v.rbegin(), v.rend());
        // The vector only borrows the storage of v, so the reversal shows up in v itself and
        // nothing is to be freed.
        DoubleVec d{int32_t(v.size()), v.data()};
        reverseDoubleList(&d);
        EXPECT_EQ(v, expected);
    }
}

TEST(ComplexHelpers, ArithmeticOnPairs) {
    const double a[2] = {3, -4}, b[2] = {1, 2};
    // Multiplying by the conjugate gives (3 - 4i)(1 - 2i) / 5 = (-5 - 10i) / 5.
    double *q = complexDiv(a, b); // (3 - 4i)/(1 + 2i) = -1 - 2i
    EXPECT_DOUBLE_EQ(q[0], -1);
    EXPECT_DOUBLE_EQ(q[1], -2);
    double *p = complexMul(a, b); // 11 + 2i
    EXPECT_DOUBLE_EQ(p[0], 11);
    EXPECT_DOUBLE_EQ(p[1], 2);
    EXPECT_DOUBLE_EQ(q[0], -1) << "each operation has its own result";
    double *d = complexSub(a, b);
    EXPECT_DOUBLE_EQ(d[0], 2);
    EXPECT_DOUBLE_EQ(d[1], -6);
    double *n = complexNeg(a);
    EXPECT_DOUBLE_EQ(n[0], -3);
    EXPECT_DOUBLE_EQ(n[1], 4);
    double *m = complexAbsParts(a);
    EXPECT_DOUBLE_EQ(m[0], 3);
    EXPECT_DOUBLE_EQ(m[1], 4);
    EXPECT_DOUBLE_EQ(complexAbs(a), 5);
    // The result may be an operand of the same operation.
    double *sq = complexMul(p, p); // (11 + 2i)^2 = 117 + 44i
    EXPECT_DOUBLE_EQ(sq[0], 117);
    EXPECT_DOUBLE_EQ(sq[1], 44);
}

} // namespace
