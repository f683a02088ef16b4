// The Tessera blocks through their exported entry points, as the program
// calls them: records set up by PI, runs started by SS, steps on signal
// records.
#include "blocksets/tessera/tessera.h"
#include "tarnis32/model/messages.h"

#include <gtest/gtest.h>

#include <cmath>
#include <initializer_list>
#include <string>
#include <vector>

extern "C" {
// The block entry points take the record, an array of input signal pointers and an array of output
// cells, each as void *, so the compiler catches no swapped or mistyped argument. The PI functions
// take the record alone, and the SS functions the record and a pointer to a run number.
void Merge(void *, void *, void *);
void MatSize(void *, void *, void *);
void VectorSort(void *, void *, void *);
// The event functions answer through one intptr_t: a number for some messages, a pointer to text
// for others, so the tests cast the result according to the message they sent.
intptr_t VectorSortEvent(TnWindow, int, intptr_t, intptr_t);
void MeanSmooth(void *, void *, void *);
void MeanSmoothPI(void *);
int32_t MeanSmoothSS(void *, int32_t *);
intptr_t MeanSmoothEvent(TnWindow, int, intptr_t, intptr_t);
void MedianSmooth(void *, void *, void *);
void MedianSmoothPI(void *);
int32_t MedianSmoothSS(void *, int32_t *);
void Eigen(void *, void *, void *);
void EigenPI(void *);
intptr_t EigenEvent(TnWindow, int, intptr_t, intptr_t);
void LinearSolve(void *, void *, void *);
void LinearSolvePI(void *);
void PolyFit(void *, void *, void *);
void PolyFitPI(void *);
int32_t PolyFitSS(void *, int32_t *);
void SplineFit(void *, void *, void *);
void SplineFitPI(void *);
int32_t SplineFitSS(void *, int32_t *);
void polyroots(void *, void *, void *);
void polyrootsPI(void *);
intptr_t polyrootsEvent(TnWindow, int, intptr_t, intptr_t);
intptr_t ConstMatrixEvent(TnWindow, int, intptr_t, intptr_t);
}

namespace {

using namespace tessera;

// The observer is a plain function with no context argument, so what it collects has to live
// outside the fixture. The list outlasts a single test and must be cleared before each use.
std::vector<std::string> &messages() {
    static std::vector<std::string> texts;
    return texts;
}

// A null text is kept as an empty string: std::string cannot be built from null, and the message
// still counts.
void noteMessage(const char *text) { messages().push_back(text ? text : ""); }

// A column-major rows x cols matrix signal.
struct MatrixCell {
    // The cell owns its matrix from construction to destruction, so a MatrixCell must outlive the
    // block calls that point at it.
    SIGNAL cell{};
    MatrixCell(int rows, int cols, std::initializer_list<double> values) {
        cell.type = T_MAT_DOUBLE;
        cell.v.m = tessera::matrixDecl(rows, cols);
        int i = 0;
        // Values run down the columns: (2, 3, {1, 2, 3, 4, 5, 6}) has the rows 1 3 5 and 2 4 6.
        // Nothing checks the count, so the list must not be longer than the matrix. With an empty
        // list the caller fills the elements.
        for (double v : values)
            cell.v.m->elements[i++] = v;
    }
    ~MatrixCell() { gfree(cell.v.m); }
    // A copy would hold the same matrix pointer, and the two destructors would free it twice.
    MatrixCell(const MatrixCell &) = delete;
    MatrixCell &operator=(const MatrixCell &) = delete;
};

// Returned by value: callers keep it in a named variable, because the inputs array stores its
// address.
SIGNAL scalar(double x) {
    SIGNAL s{};
    s.type = T_DOUBLE;
    s.v.d = x;
    return s;
}

// Output cells; their matrices go with them, as the program frees a block's.
struct Outputs {
    // Zeroed cells give the block null matrices at its first step, which is also how a test sees
    // that a refused input produced no output.
    SIGNAL cells[4]{};
    ~Outputs() {
        // The type is tested first because a cell holding a double or an int has no matrix to
        // free.
        for (SIGNAL &c : cells)
            if (c.type == T_MAT_DOUBLE) gfreeIfSet(c.v.m);
    }
    // Outputs are counted from 1 here, so m(1) is cells[0].
    MATRIX *m(int n) { return cells[n - 1].v.m; }
    // Copies the elements in storage order, column by column. The matrix must exist. The count
    // uses rowsOf and colsOf, not the raw fields, since some vectors here are declared with 0
    // columns.
    std::vector<double> values(int n) {
        MATRIX *x = m(n);
        return std::vector<double>(x->elements, x->elements + rowsOf(x) * colsOf(x));
    }
};

class Tessera : public ::testing::Test {
protected:
    void SetUp() override {
        messages().clear();
        // The replaced observer is kept so that TearDown can put it back; otherwise noteMessage
        // would stay installed after the test.
        previous_ = setMessageObserver(noteMessage);
    }
    void TearDown() override { setMessageObserver(previous_); }
    MessageObserver previous_ = nullptr;
};

void expectValues(const std::vector<double> &got, std::initializer_list<double> want, double tolerance = 1e-12) {
    // Keeps got[i] in range below. A failed ASSERT leaves just this helper, so the calling test
    // carries on after it.
    ASSERT_EQ(got.size(), want.size());
    size_t i = 0;
    for (double w : want) {
        EXPECT_NEAR(got[i], w, tolerance) << "element " << i;
        ++i;
    }
}

// ---- Shaping ----

TEST_F(Tessera, MergeJoinsMatricesAndRefusesUnequalSizes) {
    // Mode 1 stacks the inputs and needs equal column counts: 2x3 over 1x3 gives 3x3. Mode 0 sets
    // them side by side and needs equal row counts: 2x3 beside 2x1 gives 2x4. In the refused cases
    // rows and cols are not read.
    struct Case {
        int mode;
        int r1, c1, r2, c2;
        int rows, cols;
        bool refused;
    } cases[] = {
        {1, 2, 3, 1, 3, 3, 3, false},
        {0, 2, 3, 2, 1, 2, 4, false},
        {1, 2, 3, 2, 2, 0, 0, true},
        {0, 2, 3, 3, 3, 0, 0, true},
    };
    for (const Case &c : cases) {
        messages().clear();
        MergeRecord r{};
        r.mode = c.mode;
        std::vector<double> a(size_t(c.r1 * c.c1)), b(size_t(c.r2 * c.c2));
        MatrixCell in1(c.r1, c.c1, {}), in2(c.r2, c.c2, {});
        for (int i = 0; i < c.r1 * c.c1; ++i)
            in1.cell.v.m->elements[i] = i + 1;
        for (int i = 0; i < c.r2 * c.c2; ++i)
            in2.cell.v.m->elements[i] = 100 + i;
        SIGNAL *inputs[] = {&in1.cell, &in2.cell};
        Outputs out;
        Merge(&r, inputs, out.cells);
        if (c.refused) {
            EXPECT_EQ(out.m(1), nullptr);
            ASSERT_FALSE(messages().empty());
            EXPECT_EQ(messages().back(), "Matrix sizes are incompatible");
            // A refused merge leaves no matrix, so the size checks below would dereference null.
            continue;
        }
        ASSERT_NE(out.m(1), nullptr);
        EXPECT_EQ(out.m(1)->rows, c.rows);
        EXPECT_EQ(out.m(1)->cols, c.cols);
        EXPECT_TRUE(messages().empty());
    }
    // Vertical: the last row is the second input.
    MergeRecord r{1};
    MatrixCell a(2, 3, {1, 2, 3, 4, 5, 6}), b(1, 3, {7, 8, 9});
    SIGNAL *inputs[] = {&a.cell, &b.cell};
    Outputs out;
    Merge(&r, inputs, out.cells);
    // The inputs have the rows 1 3 5, 2 4 6 and 7 8 9. Read by columns, the joined matrix is 1 2
    // 7, 3 4 8, 5 6 9: the second input is interleaved, not appended.
    expectValues(out.values(1), {1, 2, 7, 3, 4, 8, 5, 6, 9});
}

TEST_F(Tessera, MeanSmoothAveragesTheFilledPartOfItsWindow) {
    MeanSmoothRecord r{};
    // PI comes first, as it sets up the record that SS then prepares for a run.
    MeanSmoothPI(&r);
    int32_t run = 1;
    MeanSmoothSS(&r, &run);
    std::vector<double> got;
    for (double x : {1.0, 2.0, 3.0, 4.0, 5.0, 6.0, 7.0}) {
        SIGNAL in = scalar(x);
        SIGNAL *inputs[] = {&in};
        // The output cells are new at each step, so what carries over between samples can come
        // from the record alone.
        Outputs out;
        MeanSmooth(&r, inputs, out.cells);
        got.push_back(out.cells[0].v.d);
    }
    // The window set up by PI holds five samples. While it fills, the sum is divided by the
    // samples present: (1 + 2) / 2 = 1.5. The sixth step drops the 1: (2 + 3 + 4 + 5 + 6) / 5 = 4.
    expectValues(got, {1, 1.5, 2, 2.5, 3, 4, 5});
    // A new run starts from an empty history.
    MeanSmoothSS(&r, &run);
    SIGNAL in = scalar(10);
    SIGNAL *inputs[] = {&in};
    Outputs out;
    MeanSmooth(&r, inputs, out.cells);
    // Had the old samples stayed, the result would be (4 + 5 + 6 + 7 + 10) / 5 = 6.4.
    EXPECT_EQ(out.cells[0].v.d, 10);
    // Negative connector numbers stand for outputs and positive ones for inputs, so -1 is the
    // first output.
    EXPECT_EQ(MeanSmoothEvent(nullptr, WM_TNX_GET_CONNECTOR_TYPE, -1, 0), T_DOUBLE);
    EXPECT_EQ(std::string(reinterpret_cast<const char *>(MeanSmoothEvent(nullptr, WM_TNX_GET_PARAM_DESC, 0, 0))), "I");
    MeanSmoothEvent(nullptr, WM_TNX_DESTROY, 0, 0); // no block: nothing to free
    // The history belongs to the record, and the event above was given no block to find it
    // through, so the test frees it.
    gfreeIfSet(r.history);
}

TEST_F(Tessera, MedianSmoothGivesTheUpperMedianFromTheThirdSample) {
    MedianSmoothRecord r{};
    MedianSmoothPI(&r);
    int32_t run = 1;
    MedianSmoothSS(&r, &run);
    std::vector<double> got;
    for (double x : {5.0, 1.0, 4.0, 2.0}) {
        SIGNAL in = scalar(x);
        SIGNAL *inputs[] = {&in};
        Outputs out;
        MedianSmooth(&r, inputs, out.cells);
        got.push_back(out.cells[0].v.d);
    }
    // The first two samples pass through. The third step sorts 1 4 5 and takes 4. The fourth has 1
    // 2 4 5, an even count, and takes the upper of the two middle values, 4, where an average
    // would give 3.
    expectValues(got, {5, 1, 4, 4});
    gfreeIfSet(r.history);
    gfreeIfSet(r.sorted);
}

TEST(TesseraDialogs, MedianWindowIsOddAndAtLeastThree) {
    struct {
        // An even entry goes down to the next odd number, 6 to 5, and results below three are
        // raised to it, so 2 gives 3 and not 1.
        int typed, stored;
    } cases[] = {{4, 3}, {1, 3}, {2, 3}, {3, 3}, {6, 5}, {7, 7}};
    for (auto c : cases)
        EXPECT_EQ(medianWindow(c.typed), c.stored) << c.typed;
}

TEST_F(Tessera, VectorSortKeepsTheInputShape) {
    VectorSortRecord r{};
    MatrixCell in(2, 2, {4, 2, 3, 1});
    SIGNAL *inputs[] = {&in.cell};
    Outputs out;
    VectorSort(&r, inputs, out.cells);
    ASSERT_NE(out.m(1), nullptr);
    EXPECT_EQ(out.m(1)->rows, 2);
    EXPECT_EQ(out.m(1)->cols, 2);
    // The sort runs through the storage order, so the smallest values fill the first column: the
    // rows are 1 3 and 2 4.
    expectValues(out.values(1), {1, 2, 3, 4});
    // A longer input mid-run re-sizes the output instead of overrunning it.
    MatrixCell longer(5, 0, {9, 7, 8, 5, 6});
    SIGNAL *more[] = {&longer.cell};
    // The same output cells are used again on purpose: they still hold the 2x2 matrix, declared
    // for four elements, when the five arrive.
    VectorSort(&r, more, out.cells);
    EXPECT_EQ(out.m(1)->rows, 5);
    expectValues(out.values(1), {5, 6, 7, 8, 9});
}

TEST_F(Tessera, MatrixSizeGivesTheStoredNumbers) {
    MatSizeRecord r{};
    MatrixCell in(3, 0, {1, 2, 3});
    SIGNAL *inputs[] = {&in.cell};
    Outputs out;
    MatSize(&r, inputs, out.cells);
    EXPECT_EQ(out.cells[0].type, T_INT);
    EXPECT_EQ(out.cells[0].v.i, 3);
    // The stored column count is given as it stands, 0, and not as the 1 a column vector could be
    // read as.
    EXPECT_EQ(out.cells[1].v.i, 0);
    // A null input pointer is an input without a signal. The first output still holds 3 from the
    // call above, so the 0 must have been written by this one.
    SIGNAL *none[] = {nullptr};
    MatSize(&r, none, out.cells);
    EXPECT_EQ(out.cells[0].v.i, 0);
}

TEST(TesseraMatrices, ReDeclKeepsAFittingMatrixAndGrowsOthers) {
    MATRIX *m = tessera::matrixDecl(3, 3);
    m->elements[8] = 7;
    EXPECT_EQ(tessera::matrixReDecl(m, 3, 3), m);
    EXPECT_EQ(m->elements[8], 7);
    // From here on just the returned pointer is used and freed, as m may have been replaced.
    MATRIX *grown = tessera::matrixReDecl(m, 4, 1);
    EXPECT_EQ(grown->rows, 4);
    EXPECT_EQ(grown->cols, 1);
    // A lower bound, not an equality: the block of memory may be larger than four elements need.
    EXPECT_GE(size_t(gsize(grown)), sizeof(MATRIX) + 4 * sizeof(double));
    gfree(grown);
}

// ---- Numeric ----

TEST_F(Tessera, EigenvaluesOfARotationAreAConjugatePair) {
    EigenRecord r{};
    EigenPI(&r);
    // By columns this is [0 -1; 1 0], whose characteristic polynomial x^2 + 1 has the roots i and
    // -i. Outputs 1 and 2 give the real and imaginary parts of the eigenvalues, 3 and 4 those of
    // the eigenvectors.
    MatrixCell in(2, 2, {0, 1, -1, 0});
    SIGNAL *inputs[] = {&in.cell};
    Outputs out;
    Eigen(&r, inputs, out.cells);
    ASSERT_NE(out.m(4), nullptr);
    expectValues(out.values(1), {0, 0});
    expectValues(out.values(2), {1, -1});
    // Columns 1 and 2 are v and its conjugate: A v = i v.
    std::vector<double> R = out.values(3), I = out.values(4);
    // An eigenvector is fixed only up to a factor, so the test checks the equation A v = lambda v
    // instead of particular numbers. The sign of lambda follows the order found in output 2.
    for (int col = 0; col < 2; ++col) {
        double lambda = col == 0 ? 1 : -1;
        // A = [0 -1; 1 0]: A (x + iy) = (-x2, x1) + i(-y2, y1) = i lambda (x + iy).
        EXPECT_NEAR(-R[1 + 2 * col], -lambda * I[0 + 2 * col], 1e-12);
        EXPECT_NEAR(R[0 + 2 * col], -lambda * I[1 + 2 * col], 1e-12);
    }
    // Elements 0 and 2 are the first components of the two columns; in a conjugate pair their
    // imaginary parts are opposite.
    EXPECT_NEAR(I[0], -I[2], 1e-12);
    EigenEvent(nullptr, WM_TNX_DESTROY, 0, 0);
    for (void *p : {(void *)r.re, (void *)r.im, (void *)r.work, (void *)r.a, (void *)r.vl, (void *)r.vr})
        gfreeIfSet(p);
}

TEST_F(Tessera, EigenvaluesRefuseANonSquareInput) {
    EigenRecord r{};
    EigenPI(&r);
    MatrixCell in(2, 3, {1, 2, 3, 4, 5, 6});
    SIGNAL *inputs[] = {&in.cell};
    Outputs out;
    Eigen(&r, inputs, out.cells);
    EXPECT_EQ(out.m(1), nullptr);
    ASSERT_FALSE(messages().empty());
    EXPECT_EQ(messages().back(), "Non square input matrix");
}

// Sets up the record and frees its work arrays on leaving the scope, also when an ASSERT ends the
// test early.
struct SolveRecordScope {
    LinearSolveRecord r{};
    SolveRecordScope() { LinearSolvePI(&r); }
    ~SolveRecordScope() {
        for (void *p : {(void *)r.a, (void *)r.b, (void *)r.pivots, (void *)r.work})
            gfreeIfSet(p);
    }
};

TEST_F(Tessera, LinearSolveSolvesSquareAndLeastSquaresSystems) {
    {
        SolveRecordScope s;
        // The last column is the right-hand side: 2x = 4 and 4y = 8.
        MatrixCell in(2, 3, {2, 0, 0, 4, 4, 8});
        SIGNAL *inputs[] = {&in.cell};
        Outputs out;
        LinearSolve(&s.r, inputs, out.cells);
        expectValues(out.values(1), {2, 2});
    }
    {
        // x = 1, y = 2, x + y = 4: least squares (4/3, 7/3).
        SolveRecordScope s;
        // The normal equations are 2x + y = 5 and x + 2y = 6, which give 4/3 and 7/3.
        MatrixCell in(3, 3, {1, 0, 1, 0, 1, 1, 1, 2, 4});
        SIGNAL *inputs[] = {&in.cell};
        Outputs out;
        LinearSolve(&s.r, inputs, out.cells);
        expectValues(out.values(1), {4.0 / 3, 7.0 / 3}, 1e-12);
    }
    {
        // One equation x + y = 2: the minimum-norm solution (1, 1).
        SolveRecordScope s;
        MatrixCell in(1, 3, {1, 1, 2});
        SIGNAL *inputs[] = {&in.cell};
        Outputs out;
        LinearSolve(&s.r, inputs, out.cells);
        expectValues(out.values(1), {1, 1}, 1e-12);
    }
}

TEST_F(Tessera, LinearSolveMarksASingularSystem) {
    SolveRecordScope s;
    // The rows are 1 2 | 1 and 2 4 | 1. The determinant is 1 * 4 - 2 * 2 = 0.
    MatrixCell in(2, 3, {1, 2, 2, 4, 1, 1});
    SIGNAL *inputs[] = {&in.cell};
    Outputs out;
    LinearSolve(&s.r, inputs, out.cells);
    for (double v : out.values(1))
        EXPECT_TRUE(std::isnan(v));
    ASSERT_EQ(messages().size(), 1u);
    EXPECT_EQ(messages()[0], "Singular matrix");
    // Reported once per run, not every step.
    LinearSolve(&s.r, inputs, out.cells);
    EXPECT_EQ(messages().size(), 1u);
}

TEST_F(Tessera, LinearSolveFollowsAnInputThatChangesSize) {
    SolveRecordScope s;
    Outputs out;
    MatrixCell small(1, 2, {2, 6});
    SIGNAL *a[] = {&small.cell};
    LinearSolve(&s.r, a, out.cells);
    expectValues(out.values(1), {3});
    MatrixCell big(3, 4, {1, 0, 0, 0, 1, 0, 0, 0, 1, 7, 8, 9});
    SIGNAL *b[] = {&big.cell};
    LinearSolve(&s.r, b, out.cells);
    expectValues(out.values(1), {7, 8, 9});
    // Going back to the small system checks that neither the record's work arrays nor the output
    // keep the 3x4 sizes.
    LinearSolve(&s.r, a, out.cells);
    expectValues(out.values(1), {3});
}

TEST_F(Tessera, PolyFitOfALineAndItsValue) {
    PolyFitRecord r{};
    PolyFitPI(&r);
    int32_t run = 1;
    PolyFitSS(&r, &run);
    MatrixCell x(3, 1, {0, 1, 2}), y(3, 1, {1, 3, 5});
    SIGNAL at = scalar(10);
    SIGNAL *inputs[] = {&x.cell, &y.cell, &at};
    Outputs out;
    PolyFit(&r, inputs, out.cells);
    // The points lie on 2x + 1. Coefficients come highest power first, and the second output is
    // the polynomial at the third input: 2 * 10 + 1 = 21.
    expectValues(out.values(1), {2, 1}, 1e-10);
    EXPECT_NEAR(out.cells[1].v.d, 21, 1e-9);
    EXPECT_EQ(r.computeNow, 0);
    for (void *p : {(void *)r.normal, (void *)r.rhs, (void *)r.pivots})
        gfreeIfSet(p);
}

struct SplineScope {
    SplineFitRecord r{};
    explicit SplineScope(int type) {
        SplineFitPI(&r);
        // Set after PI, which fills in the defaults, and before SS, so that the run starts with
        // the wanted type.
        r.type = type;
        int32_t run = 1;
        SplineFitSS(&r, &run);
    }
    ~SplineScope() {
        for (void *p : {(void *)r.matrix, (void *)r.rhs, (void *)r.pivots})
            gfreeIfSet(p);
    }
    // The record stays the same from call to call while the output cells are new, so one scope can
    // be given other knots in the middle of a run.
    double at(MatrixCell &x, MatrixCell &y, double where) {
        SIGNAL s = scalar(where);
        SIGNAL *inputs[] = {&x.cell, &y.cell, &s};
        Outputs out;
        SplineFit(&r, inputs, out.cells);
        return out.cells[0].v.d;
    }
};

TEST_F(Tessera, SplineFitCases) {
    MatrixCell x(3, 1, {0, 1, 2}), y(3, 1, {0, 1, 0});
    {
        SplineScope s(0);
        // With second derivatives 0 at the ends and -3 in the middle: -3 * 0.125 / 6 + (1 + 0.5) *
        // 0.5 = 0.6875.
        EXPECT_NEAR(s.at(x, y, 0.5), 0.6875, 1e-12);
        // Beyond the last knot the last interval's cubic goes on:
        // M = (0, -3, 0), m = 1, d = 2: 1 + 2(-1 + 1) - 3 * 2 + 3 * 8 / 6 = -1.
        EXPECT_NEAR(s.at(x, y, 3), -1, 1e-12);
    }
    {
        // Cubic with three knots takes the parabolic end rows: a parabola.
        SplineScope s(2);
        // The parabola through the three points is x(2 - x), which is 0.75 at 0.5; type 0 gives
        // 0.6875 there.
        EXPECT_NEAR(s.at(x, y, 0.5), 0.75, 1e-12);
        EXPECT_TRUE(messages().empty());
    }
    {
        // Cubic (not-a-knot) reproduces a cubic polynomial.
        MatrixCell cx(5, 1, {0, 1, 2, 3, 4}), cy(5, 1, {0, 1, 8, 27, 64});
        SplineScope s(2);
        EXPECT_NEAR(s.at(cx, cy, 2.5), 15.625, 1e-9);
    }
    {
        // Two knots: a line; one: a constant.
        MatrixCell two(2, 1, {0, 2}), twoY(2, 1, {1, 5});
        SplineScope s(0);
        EXPECT_NEAR(s.at(two, twoY, 1), 3, 1e-12);
        MatrixCell one(1, 1, {0}), oneY(1, 1, {4});
        EXPECT_EQ(s.at(one, oneY, 9), 4);
    }
    {
        MatrixCell bad(3, 1, {0, 2, 1});
        SplineScope s(0);
        // The returned value is ignored; the message is what counts.
        s.at(bad, y, 0.5);
        ASSERT_FALSE(messages().empty());
        EXPECT_EQ(messages().back(), "Spline knots must be in ascending order");
    }
}

struct RootsScope {
    PolyRootsRecord r{};
    // The outputs live as long as the record, so a second run meets the matrices of the first and
    // has to fit them to the new degree.
    Outputs out;
    RootsScope() { polyrootsPI(&r); }
    ~RootsScope() { gfreeIfSet(r.coefs); }
    void run(MatrixCell &coefs) {
        SIGNAL *inputs[] = {&coefs.cell};
        polyroots(&r, inputs, out.cells);
    }
};

std::vector<std::pair<double, double>> sortedRoots(Outputs &out) {
    std::vector<std::pair<double, double>> roots;
    for (int i = 0; i < out.m(1)->rows; ++i)
        roots.emplace_back(out.m(1)->elements[i], out.m(2)->elements[i]);
    // Makes the comparison independent of the order in which the block finds the roots. Pairs are
    // ordered by real part, then by imaginary part, and real parts are compared exactly: a
    // rounding difference between them decides before the imaginary parts are looked at.
    std::sort(roots.begin(), roots.end());
    return roots;
}

TEST_F(Tessera, PolyRootsDropsLeadingZerosAndFindsTheRest) {
    RootsScope s;
    // Highest power first: without the leading zero this is x^2 - 3x + 2 = (x - 1)(x - 2), so two
    // roots are expected and not three.
    MatrixCell c(4, 1, {0, 1, -3, 2});
    s.run(c);
    ASSERT_EQ(s.out.m(1)->rows, 2);
    auto roots = sortedRoots(s.out);
    EXPECT_NEAR(roots[0].first, 1, 1e-12);
    EXPECT_NEAR(roots[1].first, 2, 1e-12);
    EXPECT_EQ(roots[0].second, 0);
}

TEST_F(Tessera, PolyRootsOfHigherDegrees) {
    // The expected roots must be listed in the order sortedRoots gives. In the last case the three
    // zeros therefore stand between -i and i.
    struct Case {
        std::vector<double> coefs;
        std::vector<std::pair<double, double>> roots;
    } cases[] = {
        // (x - 1)(x - 2)(x - 3)(x - 4)(x - 5)
        {{1, -15, 85, -225, 274, -120}, {{1, 0}, {2, 0}, {3, 0}, {4, 0}, {5, 0}}},
        // x^4 + 1: the four eighth roots of -1... of unity at odd angles.
        {{1, 0, 0, 0, 1},
         {{-M_SQRT1_2, -M_SQRT1_2}, {-M_SQRT1_2, M_SQRT1_2}, {M_SQRT1_2, -M_SQRT1_2}, {M_SQRT1_2, M_SQRT1_2}}},
        // x^3 (x^2 + 1): zeros at the origin first.
        {{1, 0, 1, 0, 0, 0}, {{0, -1}, {0, 0}, {0, 0}, {0, 0}, {0, 1}}},
    };
    for (const Case &c : cases) {
        RootsScope s;
        MatrixCell m(int(c.coefs.size()), 1, {});
        for (size_t i = 0; i < c.coefs.size(); ++i)
            m.cell.v.m->elements[i] = c.coefs[i];
        s.run(m);
        auto roots = sortedRoots(s.out);
        ASSERT_EQ(roots.size(), c.roots.size());
        for (size_t i = 0; i < roots.size(); ++i) {
            EXPECT_NEAR(roots[i].first, c.roots[i].first, 1e-9) << i;
            EXPECT_NEAR(roots[i].second, c.roots[i].second, 1e-9) << i;
        }
    }
}

TEST_F(Tessera, PolyRootsOfZerosStopsAtDegreeZero) {
    RootsScope s;
    MatrixCell c(3, 1, {0, 0, 0});
    s.run(c);
    // No nonzero coefficient remains, so there are no roots; the output matrices still exist, with
    // 0 rows.
    EXPECT_EQ(s.out.m(1)->rows, 0);
    EXPECT_EQ(s.out.m(2)->rows, 0);
}

TEST_F(Tessera, PolyRootsFollowsAnInputThatGrowsAndShrinks) {
    RootsScope s;
    MatrixCell quadratic(3, 1, {1, -3, 2});
    s.run(quadratic);
    EXPECT_EQ(s.out.m(1)->rows, 2);
    MatrixCell quartic(5, 1, {1, -10, 35, -50, 24});
    // Five coefficients after three: the record's coefficient array and both outputs must grow.
    // The polynomial is (x - 1)(x - 2)(x - 3)(x - 4).
    s.run(quartic);
    ASSERT_EQ(s.out.m(1)->rows, 4);
    auto roots = sortedRoots(s.out);
    for (int i = 0; i < 4; ++i)
        EXPECT_NEAR(roots[size_t(i)].first, i + 1, 1e-9);
    s.run(quadratic);
    // The row count must fall back to 2, or the last two quartic roots would still be read as
    // results.
    EXPECT_EQ(s.out.m(1)->rows, 2);
}

TEST(TesseraFrame, EventsAnswerLayoutsNamesAndFlags) {
    // These messages are answered without a window, so the layout can be asked for before a block
    // exists.
    EXPECT_EQ(EigenEvent(nullptr, WM_TNX_CREATE, 0, 0), TBF_USE_SIGNAL_DESCRIPTORS);
    EXPECT_STREQ(reinterpret_cast<const char *>(EigenEvent(nullptr, WM_TNX_CONNECTOR_NAME, -2, 0)), " Eigenvalues I");
    EXPECT_STREQ(reinterpret_cast<const char *>(EigenEvent(nullptr, WM_TNX_CONNECTOR_NAME, 1, 0)), "Sq Matrix");
    // Connectors are numbered from 1 and from -1, so 0 names none and the answer is a null
    // pointer.
    EXPECT_EQ(EigenEvent(nullptr, WM_TNX_CONNECTOR_NAME, 0, 0), 0);
    EXPECT_EQ(EigenEvent(nullptr, WM_TNX_IS_MATRIX_CONNECTOR, 1, 0), 1);
    EXPECT_EQ(polyrootsEvent(nullptr, WM_TNX_GET_CONNECTOR_TYPE, -1, 0), T_MAT_DOUBLE);
    EXPECT_STREQ(reinterpret_cast<const char *>(ConstMatrixEvent(nullptr, WM_TNX_GET_PARAM_DESC, 0, 0)),
                 "IIMFMFIIII");
    EXPECT_STREQ(reinterpret_cast<const char *>(VectorSortEvent(nullptr, WM_TNX_GET_BLOCK_NAME, 0, 0)),
                 "Vector\nSort");
}

} // namespace
