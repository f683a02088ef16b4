/*
 * Tests a library of column-major double matrices by building small operands, running one
 * operation and comparing raw storage, returned pointers, recorded message texts and the error
 * flag of a block. The fixture supplies the shared state: a recorder that collects the messages, a
 * node that stands as the executing block, and an index base set to 1 before the test body. Tests
 * pass their matrices to keep so that teardown can free them, and since redeclaring or growing may
 * move a block, it is the pointer that comes back which must be registered. The printing fixture
 * builds on the same state and compares complete output texts, including how long output is cut.
 */
#include "tarnis32/model/mat.h"

#include "tarnis32/model/file_slots.h"
#include "tarnis32/model/node.h"
#include "tarnis32/model/run_abort.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <initializer_list>
#include <limits>
#include <string>
#include <vector>

namespace {

// A rows x cols matrix filled from rows given row by row (the way a matrix
// is written), stored column-major.
MATRIX *makeMatrix(int rows, int cols, std::initializer_list<double> byRows) {
    // cols must be at least 1 here, because it is the divisor that splits the list into rows;
    // vectors declared with 0 columns are built with matDecl directly. The list must not hold more
    // than rows * cols values.
    MATRIX *m = matDecl(rows, cols);
    int i = 0;
    for (double x : byRows) {
        // For a 2 x 3 matrix, value number 4 gives r = 1 and c = 1, so it goes to storage position
        // 1 + 1 * 2 = 3.
        int r = i / cols, c = i % cols;
        m->elements[r + c * rows] = x;
        ++i;
    }
    return m;
}

// Uses the matrix's current row count as the stride, so it addresses correctly after a growth that
// has changed that count. The indices are zero-based whatever the library's index base is.
double at(const MATRIX *m, int r, int c) {
    return m->elements[r + c * m->rows];
}

// Returns the first n doubles exactly as they lie, column after column. The caller chooses n, so
// it can also reach past the last element into the spare one.
std::vector<double> storage(const MATRIX *m, int n) {
    return std::vector<double>(m->elements, m->elements + n);
}

// Messages are recorded, a block is "running", and the index base and the
// number formatter are put back after each test.
class MatTest : public ::testing::Test {
  protected:
    // The setting 1 means zero-based addressing and 0 means one-based, as the addressing table
    // further down shows. The value that was in force is saved for teardown.
    void SetUp() override {
        previousBase = matSetIndexBase(1);
        // With an executing node set, library errors are marked in its flags, and blockInError
        // reads them from there.
        executingNode = &block;
    }
    // The node pointer is cleared because block is a member and dies with the fixture; a pointer
    // left behind would dangle in the next test.
    void TearDown() override {
        executingNode = nullptr;
        matSetIndexBase(previousBase);
        setMatNumberFormatter(nullptr);
        // Each block may be listed only once and under its current address, or it would be freed
        // twice or after it had moved.
        for (MATRIX *m : owned)
            gfree(m);
    }
    // Frees m at the end of the test.
    MATRIX *keep(MATRIX *m) {
        // Takes over the freeing but returns the same pointer, so it can wrap a declaration. Call
        // it after a redeclaration rather than before, or update the entry when the block moves.
        owned.push_back(m);
        return m;
    }
    // Returns the texts in the order they were reported, so a test can check the number, wording
    // and sequence of messages in one comparison.
    std::vector<std::string> messages() const {
        std::vector<std::string> texts;
        for (auto &box : services.recorder.boxes)
            texts.push_back(box.text);
        return texts;
    }
    // The flag stays set until block.flags is cleared, so loops over several cases reset it
    // themselves.
    bool blockInError() const { return block.flags & NF_ERROR; }

    ScopedRecorder services;
    Node block{};
    int previousBase = 1;
    std::vector<MATRIX *> owned;
};

// ---- Record and declaration -------------------------------------------------

TEST_F(MatTest, DeclarationsTakeTheSizesOfHeaderElementsAndOneSpare) {
    struct Case {
        const char *what;
        MATRIX *m;
        int expectedBytes;
    };
    // Real matrices need 8 bytes an element plus 24, complex ones 16 bytes a pair plus two more
    // pairs. A column count of 0 still takes room for one column: the vector of 5 needs 5 * 8 + 24
    // = 64 bytes, its complex form (5 + 2) * 16 = 112.
    Case cases[] = {
        {"real 3 x 4", keep(matDecl(3, 4)), 3 * 4 * 8 + 24},
        {"vector of 5", keep(matDecl(5, 0)), 5 * 8 + 24},
        {"complex 3 x 4", keep(cmatReDecl(nullptr, 3, 4)), (3 * 4 + 2) * 16},
        {"complex vector of 5", keep(cmatReDecl(nullptr, 5, 0)), (5 + 2) * 16},
        {"3 x 4 x 2", keep(matReDecl3(nullptr, 3, 4, 2)), 3 * 4 * 2 * 8 + 24},
    };
    for (auto &c : cases) {
        SCOPED_TRACE(c.what);
        // Only a lower bound is checked, so the allocator is free to hand out a larger block.
        EXPECT_GE(gsize(c.m), c.expectedBytes);
        // The address of the record itself must be a multiple of 16.
        EXPECT_EQ(reinterpret_cast<uintptr_t>(c.m) % 16, 0u);
    }
}

TEST_F(MatTest, DeclarationBeyondTheHeapIsAnExhaustion) {
    // 70000 x 70000 doubles do not fit the heap's size word: no block is
    // handed out that is smaller than the matrix.
    CommandFrame frame;
    // 70000 * 70000 is 4.9e9 elements, already more than 32 bits can count before the factor of 8
    // is applied. A wrapped product would look like a modest request and could succeed with far
    // too small a block.
    EXPECT_THROW(matDecl(70000, 70000), RunAbort);
    EXPECT_THROW(matReDecl3(nullptr, 2000, 2000, 2000), RunAbort);
    // Each refused declaration reports once before it throws, hence two messages.
    ASSERT_EQ(messages().size(), 2u);
    // rfind with start position 0 tests for a prefix, which leaves the requested byte count in the
    // message open.
    EXPECT_EQ(messages()[0].rfind("Out of memory (requesting ", 0), 0u);
    EXPECT_TRUE(blockInError());
}

TEST_F(MatTest, NewMatrixIsZeroFilledWithItsSizesSet) {
    MATRIX *m = keep(matDecl(3, 2));
    EXPECT_EQ(m->flags, 0u);
    EXPECT_EQ(m->rows, 3);
    EXPECT_EQ(m->cols, 2);
    // A third size of 0 marks a matrix that was declared with two dimensions.
    EXPECT_EQ(m->dim3, 0);
    for (double x : storage(m, 7))
        EXPECT_EQ(x, 0.0); // the spare element too

    MATRIX *cube = keep(matReDecl3(nullptr, 2, 3, 4));
    EXPECT_EQ(cube->rows, 2);
    EXPECT_EQ(cube->cols, 3);
    EXPECT_EQ(cube->dim3, 4);
}

TEST_F(MatTest, ReDeclarationKeepsTheStorageOrder) {
    MATRIX *m = makeMatrix(2, 3, {1, 2, 3, 4, 5, 6}); // storage 1 4 2 5 3 6
    // Only the sizes change; the six values stay where they are, so they turn up at other row and
    // column positions.
    MATRIX *same = matReDecl(m, 3, 2);
    keep(same);
    EXPECT_EQ(same, m) << "a shape that fits must not move the block";
    EXPECT_EQ(same->rows, 3);
    EXPECT_EQ(same->cols, 2);
    EXPECT_EQ(storage(same, 6), (std::vector<double>{1, 4, 2, 5, 3, 6}));
    // New element (0, 1) is storage position 3, which held old (1, 1).
    EXPECT_EQ(at(same, 0, 1), 5.0);
}

TEST_F(MatTest, ReDeclarationToSmallerShapesReusesTheBlock) {
    MATRIX *m = matDecl(10, 10);
    // The shapes need 100, 16, 1 and again 100 elements. The last step still finds its room, so
    // shrinking must not give memory back.
    for (auto [r, c] : {std::pair{10, 10}, {4, 4}, {1, 0}, {10, 10}}) {
        MATRIX *again = matReDecl(m, r, c);
        EXPECT_EQ(again, m);
        m = again;
    }
    keep(m);
}

TEST_F(MatTest, GrowingReDeclarationKeepsContentsAndZeroFillsTheRest) {
    MATRIX *m = makeMatrix(2, 2, {1, 2, 3, 4});
    // A flag is set before growing to show that the record's header survives the move as well as
    // the elements.
    m->flags = MATF_SHARED;
    m = keep(matReDecl(m, 20, 20));
    EXPECT_EQ(m->flags, unsigned(MATF_SHARED));
    // The values keep their storage positions, not their indices: the 2 that was element (0, 1) at
    // position 2 is element (2, 0) once there are 20 rows. matEnsureSize and matElemGrow behave
    // differently and move the values to the same row and column.
    EXPECT_EQ(storage(m, 4), (std::vector<double>{1, 3, 2, 4}));
    for (int i = 4; i < 400; ++i)
        ASSERT_EQ(m->elements[i], 0.0) << i;
}

TEST_F(MatTest, ReDeclarationOfNullDeclares) {
    // Null stands for a matrix that does not exist yet, in the real and the complex form alike, so
    // callers need no separate first declaration.
    MATRIX *m = keep(matReDecl(nullptr, 2, 0));
    EXPECT_EQ(m->rows, 2);
    EXPECT_EQ(m->cols, 0);
    MATRIX *c = keep(cmatReDecl(nullptr, 1, 1));
    EXPECT_EQ(c->rows, 1);
}

TEST_F(MatTest, ReDeclarationAsTwoDimensionalClearsTheThirdSize) {
    MATRIX *m = matReDecl3(nullptr, 2, 2, 3);
    // If the old third size of 3 stayed behind, the matrix would still be taken for a
    // three-dimensional one.
    m = keep(matReDecl(m, 2, 2));
    EXPECT_EQ(m->dim3, 0);
}

TEST_F(MatTest, ComplexFormHoldsPairsInColumnMajorOrder) {
    // Pair p occupies elements 2p and 2p + 1, with p = r + c * rows. Element (1, 0) is therefore
    // at 2 and 3, and element (0, 1) at 4 and 5.
    MATRIX *m = keep(cmatReDecl(nullptr, 2, 2));
    // Element (1, 0) is pair 1, element (0, 1) pair 2.
    m->elements[2] = 3.0;
    m->elements[3] = -1.0;
    m->elements[4] = 7.0;
    m->elements[5] = 0.5;
    // Growing keeps the pairs as they lie.
    m = cmatReDecl(m, 3, 3);
    // Growing may have moved the block, so the entry that keep added is replaced; teardown would
    // otherwise free the old address.
    owned.back() = m;
    EXPECT_EQ(m->elements[2], 3.0);
    EXPECT_EQ(m->elements[3], -1.0);
    EXPECT_EQ(m->elements[5], 0.5);
    // Going from 2 x 2 to 3 x 3 raises the need from 6 pairs (96 bytes) to 11 pairs (176 bytes).
    EXPECT_GE(gsize(m), (3 * 3 + 2) * 16);
}

TEST_F(MatTest, DupCopiesShapeAndElementsIntoANewUnsharedMatrix) {
    MATRIX *m = keep(makeMatrix(2, 3, {1, 2, 3, 4, 5, 6}));
    // The source is marked as shared so that the check on d->flags can show that the copy does not
    // inherit the mark.
    m->flags = MATF_SHARED;
    MATRIX *d = keep(matDup(m));
    ASSERT_NE(d, m);
    EXPECT_EQ(d->rows, 2);
    EXPECT_EQ(d->cols, 3);
    EXPECT_EQ(d->flags, 0u);
    EXPECT_EQ(storage(d, 6), storage(m, 6));
    // Writing to the copy must leave the source alone, which proves that the elements are not held
    // in common.
    d->elements[0] = 99;
    EXPECT_EQ(m->elements[0], 1.0);
    // Duplicating null gives null and declares nothing.
    EXPECT_EQ(matDup(nullptr), nullptr);

    MATRIX *cube = keep(matReDecl3(nullptr, 2, 2, 2));
    // Position 7 is the last of the 2 * 2 * 2 elements, so a copy that ignored the third size
    // would miss it.
    cube->elements[7] = 8;
    MATRIX *cubeCopy = keep(matDup(cube));
    EXPECT_EQ(cubeCopy->dim3, 2);
    EXPECT_EQ(cubeCopy->elements[7], 8.0);
}

TEST_F(MatTest, EnsureSizeKeepsALargeEnoughMatrix) {
    MATRIX *m = keep(makeMatrix(3, 3, {1, 2, 3, 4, 5, 6, 7, 8, 9}));
    // The arguments are sizes, not indices: 2 rows and 3 columns fit within 3 x 3, so the same
    // pointer comes back and the shape is not reduced.
    EXPECT_EQ(matEnsureSize(m, 2, 3), m);
}

TEST_F(MatTest, EnsureSizeGrowsWithElementsAtTheirPlaces) {
    MATRIX *m = makeMatrix(2, 2, {1, 2, 3, 4});
    // The request is for 3 x 1, yet the result is 3 x 2, because neither size is ever made
    // smaller. With 3 rows as the stride, element (0, 1) has to move from position 2 to position
    // 3. Only the result is registered for freeing, since m may no longer be valid after the call.
    MATRIX *g = keep(matEnsureSize(m, 3, 1));
    EXPECT_EQ(g->rows, 3);
    EXPECT_EQ(g->cols, 2);
    EXPECT_EQ(at(g, 0, 0), 1.0);
    EXPECT_EQ(at(g, 0, 1), 2.0);
    EXPECT_EQ(at(g, 1, 0), 3.0);
    EXPECT_EQ(at(g, 1, 1), 4.0);
    EXPECT_EQ(at(g, 2, 0), 0.0);
    EXPECT_EQ(at(g, 2, 1), 0.0);
}

TEST_F(MatTest, ElemGrowGrowsOnlyWhatTheIndexNeeds) {
    struct Case {
        int r, c, rows, cols;
    };
    // Each size becomes the larger of 2 and the index plus 1. Index (3, 0) gives 4 x 2 and (0, 4)
    // gives 2 x 5, while (1, 1) already lies inside and changes nothing.
    for (Case k : {Case{1, 1, 2, 2}, Case{3, 0, 4, 2}, Case{0, 4, 2, 5}, Case{2, 2, 3, 3}}) {
        SCOPED_TRACE(::testing::Message() << k.r << "," << k.c);
        MATRIX *m = makeMatrix(2, 2, {1, 2, 3, 4});
        // The matrix is passed by address because growing can move it; m holds the current block
        // afterwards and is registered only then.
        double *e = matElemGrow(&m, k.r, k.c);
        keep(m);
        EXPECT_EQ(m->rows, k.rows);
        EXPECT_EQ(m->cols, k.cols);
        // The returned address must use the new row count: for (2, 2) in the grown 3 x 3 matrix it
        // is position 2 + 2 * 3 = 8.
        EXPECT_EQ(e, &m->elements[k.r + k.c * m->rows]);
        EXPECT_EQ(at(m, 0, 1), 2.0);
        EXPECT_EQ(at(m, 1, 0), 3.0);
        EXPECT_EQ(at(m, 1, 1), 4.0);
    }
    EXPECT_TRUE(messages().empty());
}

TEST_F(MatTest, ElemGrowIsZeroBasedWhateverTheIndexBase) {
    // Under the setting 0, matElem would take (0, 0) as lying before the first element and refuse
    // it; matElemGrow must still return the first element.
    matSetIndexBase(0);
    MATRIX *m = makeMatrix(2, 2, {1, 2, 3, 4});
    double *e = matElemGrow(&m, 0, 0);
    keep(m);
    EXPECT_EQ(*e, 1.0);
}

TEST_F(MatTest, ElemGrowTurnsAVectorIntoAOneColumnMatrix) {
    // Row index 4 needs 5 rows, and the column count goes from 0 to 1 as column index 0 needs one
    // column. With a single column, the old values keep their positions.
    MATRIX *v = matDecl(3, 0);
    v->elements[2] = 5;
    double *e = matElemGrow(&v, 4, 0);
    keep(v);
    EXPECT_EQ(v->rows, 5);
    EXPECT_EQ(v->cols, 1);
    EXPECT_EQ(v->elements[2], 5.0);
    EXPECT_EQ(e, &v->elements[4]);
}

TEST_F(MatTest, ElemGrowRefusesANegativeIndex) {
    MATRIX *m = keep(matDecl(2, 2));
    MATRIX *before = m;
    // A negative index cannot be reached by growing, so the call returns null, leaves the caller's
    // pointer alone and reports the index as it was given.
    EXPECT_EQ(matElemGrow(&m, -1, 0), nullptr);
    EXPECT_EQ(m, before);
    EXPECT_EQ(messages(), std::vector<std::string>{"Error matrix reference (-1,0) out of bounds"});
    EXPECT_TRUE(blockInError());
}

TEST_F(MatTest, IdentityHasOnesOnItsDiagonalOnly) {
    MATRIX *m = keep(matIdentity(3));
    // In a 3 x 3 matrix the diagonal lies at positions 0, 4 and 8, that is r + 3r.
    EXPECT_EQ(storage(m, 9), (std::vector<double>{1, 0, 0, 0, 1, 0, 0, 0, 1}));
}

// ---- Element addressing -------------------------------------------------------

TEST_F(MatTest, LibraryStartsZeroBased) {
    // Every test leaves the base as it found it, so this holds in any order.
    matSetIndexBase(previousBase);
    // The setter returns the setting it replaces, so calling it is also the way to read the
    // setting. The expected 1 means zero-based, and the same call leaves the value that the
    // fixture works with.
    EXPECT_EQ(matSetIndexBase(1), 1);
}

TEST_F(MatTest, SetIndexBaseReturnsThePreviousSetting) {
    EXPECT_EQ(matSetIndexBase(0), 1);
    EXPECT_EQ(matSetIndexBase(1), 0);
    // The 7 is stored as 1: the next call returns 1, not 7. The setting is a yes or no value and a
    // nonzero argument means zero-based.
    EXPECT_EQ(matSetIndexBase(7), 1);
    EXPECT_EQ(matSetIndexBase(1), 1);
}

TEST_F(MatTest, ElemAddressesUnderBothIndexBases) {
    struct Case {
        int zeroBased, rows, cols, r, c;
        int position;        // -1: out of bounds
        const char *message; // the bounds message, for out-of-bounds cases
    };
    // One-based indices are reduced by 1 before they are checked, and the message shows the
    // reduced values: (0, 1) is reported as (-1,0). In a 3 x 2 matrix, zero-based (2, 1) and
    // one-based (3, 2) both lead to position 2 + 1 * 3 = 5. A vector with 0 columns accepts its
    // one column and refuses a second.
    const Case cases[] = {
        {1, 5, 0, 4, 0, 4, nullptr},
        {1, 5, 0, 5, 0, -1, "Error matrix reference (5,0) out of bounds"},
        {1, 5, 0, 0, 1, -1, "Error matrix reference (0,1) out of bounds"},
        {0, 5, 0, 1, 1, 0, nullptr},
        {0, 5, 0, 5, 1, 4, nullptr},
        {0, 5, 0, 0, 1, -1, "Error matrix reference (-1,0) out of bounds"},
        {0, 5, 0, 1, 0, -1, "Error matrix reference (0,-1) out of bounds"},
        {1, 3, 2, 2, 1, 5, nullptr},
        {1, 3, 2, 1, 2, -1, "Error matrix reference (1,2) out of bounds"},
        {1, 3, 2, -1, 0, -1, "Error matrix reference (-1,0) out of bounds"},
        {0, 3, 2, 3, 2, 5, nullptr},
        {0, 3, 2, 1, 1, 0, nullptr},
        {0, 3, 2, 4, 1, -1, "Error matrix reference (3,0) out of bounds"},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(::testing::Message() << "base " << (k.zeroBased ? 0 : 1) << " " << k.rows
                                          << "x" << k.cols << " (" << k.r << "," << k.c << ")");
        // Messages and the error flag pile up over the loop, so both are cleared to judge each
        // case alone.
        services.recorder.boxes.clear();
        block.flags = 0;
        MATRIX *m = keep(matDecl(k.rows, k.cols));
        // The base is switched just around the one call under test, so the rest of the loop runs
        // with the fixture's setting.
        matSetIndexBase(k.zeroBased);
        double *e = matElem(m, k.r, k.c);
        matSetIndexBase(1);
        if (k.position >= 0) {
            EXPECT_EQ(e, &m->elements[k.position]);
            EXPECT_TRUE(messages().empty());
            EXPECT_FALSE(blockInError());
        } else {
            EXPECT_EQ(e, nullptr);
            EXPECT_EQ(messages(), std::vector<std::string>{k.message});
            EXPECT_TRUE(blockInError());
        }
    }
}

TEST_F(MatTest, ElemOutOfBoundsOutsideARunOnlyReports) {
    // Without an executing node there is no block to mark. The message must still appear and the
    // result is still null.
    executingNode = nullptr;
    MATRIX *m = keep(matDecl(2, 2));
    EXPECT_EQ(matElem(m, 2, 0), nullptr);
    EXPECT_EQ(messages().size(), 1u);
    EXPECT_FALSE(blockInError());
}

// ---- Copy, fill, shape tests ------------------------------------------------------

TEST_F(MatTest, CopyWritesTheOverlappingPartAtTheSamePlaces) {
    MATRIX *src = keep(makeMatrix(3, 2, {1, 2, 3, 4, 5, 6}));
    MATRIX *dst = keep(makeMatrix(2, 3, {-1, -2, -3, -4, -5, -6}));
    // A 3 x 2 source and a 2 x 3 destination share a 2 x 2 part. The strides differ (3 and 2), so
    // the values have to be copied by index, not as one run of memory.
    matCopy(dst, src);
    EXPECT_EQ(at(dst, 0, 0), 1.0);
    EXPECT_EQ(at(dst, 0, 1), 2.0);
    EXPECT_EQ(at(dst, 1, 0), 3.0);
    EXPECT_EQ(at(dst, 1, 1), 4.0);
    // Column 2 does not exist in the source, so the destination keeps its own values there.
    EXPECT_EQ(at(dst, 0, 2), -3.0);
    EXPECT_EQ(at(dst, 1, 2), -6.0);
}

TEST_F(MatTest, CopyBetweenVectorAndMatrixUsesColumnZero) {
    MATRIX *v = keep(matDecl(3, 0));
    v->elements[0] = 1;
    v->elements[1] = 2;
    v->elements[2] = 3;
    MATRIX *m = keep(makeMatrix(2, 2, {9, 9, 9, 9}));
    // The vector counts as 3 x 1. Two of its values fit into column 0, the third is dropped and
    // column 1 keeps its nines.
    matCopy(m, v);
    EXPECT_EQ(storage(m, 4), (std::vector<double>{1, 2, 9, 9}));
}

TEST_F(MatTest, FillSetsEveryElement) {
    MATRIX *m = keep(matReDecl3(nullptr, 2, 2, 2));
    // The third size counts too: all 2 * 2 * 2 = 8 elements are written.
    matFill(m, 2.5);
    for (double x : storage(m, 8))
        EXPECT_EQ(x, 2.5);
    EXPECT_EQ(m->elements[8], 0.0) << "the spare element is not an element";
}

TEST_F(MatTest, IsVectorForOneRowOrOneColumn) {
    struct Case {
        int rows, cols, expected;
    };
    // The test looks for a size of exactly 1. A 5 x 0 declaration is therefore not a vector to
    // this function, although other operations treat it as one column, while 1 x 0 qualifies
    // through its single row.
    for (Case k : {Case{1, 5, 1}, Case{5, 1, 1}, Case{1, 1, 1}, Case{2, 2, 0}, Case{5, 0, 0},
                   Case{1, 0, 1}}) {
        MATRIX *m = keep(matDecl(k.rows, k.cols));
        EXPECT_EQ(matIsVector(m), k.expected) << k.rows << "x" << k.cols;
    }
}

// ---- Element-wise arithmetic ----------------------------------------------------

TEST_F(MatTest, AddAndSubOfEqualShapes) {
    MATRIX *a = keep(makeMatrix(2, 2, {1, 2, 3, 4}));
    MATRIX *b = keep(makeMatrix(2, 2, {10, 20, 30, 40}));
    MATRIX *d = keep(matDecl(2, 2));
    matAdd(d, a, b);
    // Expected values are listed in storage order, down the columns: 11 and 33 form the first
    // column.
    EXPECT_EQ(storage(d, 4), (std::vector<double>{11, 33, 22, 44}));
    matSub(d, a, b);
    EXPECT_EQ(storage(d, 4), (std::vector<double>{-9, -27, -18, -36}));
    matAdd(a, a, a); // dst may be a source
    EXPECT_EQ(storage(a, 4), (std::vector<double>{2, 6, 4, 8}));
    EXPECT_TRUE(messages().empty());
}

TEST_F(MatTest, AddOfDifferentShapesReportsAndAddsTheCommonPart) {
    MATRIX *a = keep(makeMatrix(2, 3, {1, 2, 3, 4, 5, 6}));
    MATRIX *b = keep(makeMatrix(3, 2, {10, 20, 30, 40, 50, 60}));
    MATRIX *d = keep(makeMatrix(3, 3, {-1, -1, -1, -1, -1, -1, -1, -1, -1}));
    // The operands share a 2 x 2 part, and the sums are written there in spite of the report:
    // element (1, 0) is 4 + 30 = 34. The rest of the destination keeps its -1. The element-wise
    // product and quotient, by contrast, write nothing when the shapes differ.
    matAdd(d, a, b);
    EXPECT_EQ(messages(),
              std::vector<std::string>{"Error: dimension mismatch (2,3)x(3,2) in Matrix Add!"});
    EXPECT_TRUE(blockInError());
    EXPECT_EQ(at(d, 0, 0), 11.0);
    EXPECT_EQ(at(d, 0, 1), 22.0);
    EXPECT_EQ(at(d, 1, 0), 34.0);
    EXPECT_EQ(at(d, 1, 1), 45.0);
    EXPECT_EQ(at(d, 0, 2), -1.0);
    EXPECT_EQ(at(d, 2, 0), -1.0);
}

TEST_F(MatTest, SubOfDifferentShapesReportsItsOwnMessage) {
    MATRIX *a = keep(matDecl(1, 2));
    MATRIX *b = keep(matDecl(2, 1));
    MATRIX *d = keep(matDecl(2, 2));
    matSub(d, a, b);
    EXPECT_EQ(messages(),
              std::vector<std::string>{"Error: dimension mismatch (1,2)x(2,1) in matSub!"});
    EXPECT_TRUE(blockInError());
}

TEST_F(MatTest, ResultsGoToTheSamePlacesOfALargerDestination) {
    MATRIX *a = keep(makeMatrix(2, 2, {1, 2, 3, 4}));
    MATRIX *d = keep(matDecl(3, 3));
    matScale(d, a, 2);
    // The destination's own row count of 3 sets the stride, so the four results land at positions
    // 0, 1, 3 and 4, and position 2 stays zero.
    EXPECT_EQ(storage(d, 9), (std::vector<double>{2, 6, 0, 4, 8, 0, 0, 0, 0}));
}

TEST_F(MatTest, ElementFunctionsByHand) {
    using Op = void (*)(MATRIX *, const MATRIX *);
    struct Case {
        const char *name;
        Op op;
        std::vector<double> in, out;
    };
    // Each row holds three inputs and the results worked out by hand. The sign row includes 1e-300
    // to show that no threshold treats tiny values as zero.
    const Case cases[] = {
        {"neg", matNeg, {1, -2, 0}, {-1, 2, -0.0}},
        {"abs", matAbs, {-1.5, 2, -0.0}, {1.5, 2, 0}},
        {"sqrt", matSqrt, {4, 2.25, 0}, {2, 1.5, 0}},
        {"sin", matSin, {0, M_PI / 2, -M_PI / 6}, {0, 1, -0.5}},
        {"cos", matCos, {0, M_PI, M_PI / 3}, {1, -1, 0.5}},
        {"exp", matExp, {0, 1, std::log(3.0)}, {1, M_E, 3}},
        {"log", matLog, {1, M_E, 1 / M_E}, {0, 1, -1}},
        {"log2", matLog2, {1, 8, 0.25}, {0, 3, -2}},
        {"log10", matLog10, {1, 1000, 0.01}, {0, 3, -2}},
        {"elemInv", matElemInv, {2, -4, 0.5}, {0.5, -0.25, 2}},
        {"sign", matSign, {-3, 0, 1e-300}, {-1, 0, 1}},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.name);
        MATRIX *src = keep(matDecl(3, 1));
        std::copy(k.in.begin(), k.in.end(), src->elements);
        MATRIX *dst = keep(matDecl(3, 1));
        k.op(dst, src);
        // The tolerance is needed because values such as M_PI / 6 are themselves rounded, so the
        // sine is not exactly -0.5.
        for (int i = 0; i < 3; ++i)
            EXPECT_NEAR(dst->elements[i], k.out[i], 1e-15) << i;
    }
    EXPECT_TRUE(messages().empty());
}

TEST_F(MatTest, ScalarOperationsByHand) {
    MATRIX *src = keep(makeMatrix(1, 3, {1, 2, 4}));
    MATRIX *dst = keep(matDecl(1, 3));
    matAddScalar(dst, src, 0.5);
    EXPECT_EQ(storage(dst, 3), (std::vector<double>{1.5, 2.5, 4.5}));
    matDivScalar(dst, src, 4);
    EXPECT_EQ(storage(dst, 3), (std::vector<double>{0.25, 0.5, 1}));
    matPowScalar(dst, src, 2);
    EXPECT_EQ(storage(dst, 3), (std::vector<double>{1, 4, 16}));
    // Here the scalar is the base and the elements are the exponents: 2^1, 2^2 and 2^4. In
    // matPowScalar just before, the elements are the bases.
    matScalarPow(dst, 2, src);
    EXPECT_EQ(storage(dst, 3), (std::vector<double>{2, 4, 16}));
    MATRIX *e = keep(makeMatrix(1, 3, {3, 0.5, -1}));
    // Base and exponent are paired element by element: 1^3, 2^0.5 and 4^-1.
    matElemPow(dst, src, e);
    EXPECT_EQ(storage(dst, 3), (std::vector<double>{1, std::sqrt(2.0), 0.25}));
}

TEST_F(MatTest, AddFloatRoundsTheFirstOperandToSinglePrecision) {
    MATRIX *a = keep(makeMatrix(1, 2, {0.1, 1.0 / 3}));
    MATRIX *b = keep(makeMatrix(1, 2, {1, 0}));
    MATRIX *d = keep(matDecl(1, 2));
    matAddFloat(d, a, b);
    // The rounding happens before the sum, and the sum itself is formed in double. Adding 0 in the
    // second column leaves the rounded 1/3 visible on its own.
    EXPECT_EQ(d->elements[0], double(0.1f) + 1.0);
    EXPECT_EQ(d->elements[1], double(float(1.0 / 3)));
    EXPECT_NE(d->elements[1], 1.0 / 3);
}

TEST_F(MatTest, AddDiagChangesOnlyTheDiagonal) {
    // In a matrix that is not square the diagonal ends at the smaller size: two elements here, at
    // storage positions 0 and 3.
    MATRIX *m = keep(matDecl(2, 5));
    matAddDiag(m, 3);
    for (int r = 0; r < 2; ++r)
        for (int c = 0; c < 5; ++c)
            EXPECT_EQ(at(m, r, c), r == c ? 3.0 : 0.0) << r << "," << c;
}

TEST_F(MatTest, LimitAppliesTheUpperBoundFirst) {
    MATRIX *src = keep(makeMatrix(1, 4, {-5, 0.5, 9, 3}));
    MATRIX *dst = keep(matDecl(1, 4));
    matLimit(dst, src, 0, 1);
    EXPECT_EQ(storage(dst, 4), (std::vector<double>{0, 0.5, 1, 1}));
    // Crossed bounds: the lower one wins, as it is applied last.
    matLimit(dst, src, 5, 1);
    EXPECT_EQ(storage(dst, 4), (std::vector<double>{5, 5, 5, 5}));
}

TEST_F(MatTest, ElemMulAndDivByHand) {
    MATRIX *a = keep(makeMatrix(2, 2, {1, 2, 3, 4}));
    MATRIX *b = keep(makeMatrix(2, 2, {2, 4, 6, 8}));
    MATRIX *d = keep(matDecl(2, 2));
    matElemMul(d, a, b);
    EXPECT_EQ(storage(d, 4), (std::vector<double>{2, 18, 8, 32}));
    matElemDiv(d, a, b);
    EXPECT_EQ(storage(d, 4), (std::vector<double>{0.5, 0.5, 0.5, 0.5}));
    EXPECT_TRUE(messages().empty());
}

TEST_F(MatTest, ElementOperationsWithBadShapesComputeNothing) {
    using Op = void (*)(MATRIX *, const MATRIX *, const MATRIX *);
    struct Case {
        const char *name;
        Op op;
        int aRows, aCols, bRows, bCols, dRows, dCols;
        const char *message;
    };
    // Two things can fail: the operands differ in shape, or they agree but the destination is too
    // small. The message gives the operand sizes in both cases, so the second kind reads as two
    // equal shapes.
    const Case cases[] = {
        {"mul shapes", matElemMul, 2, 2, 2, 1, 2, 2,
         "Dimension mismatch (2,2)x(2,1) in element mul"},
        {"mul small dst", matElemMul, 2, 2, 2, 2, 1, 2,
         "Dimension mismatch (2,2)x(2,2) in element mul"},
        {"div shapes", matElemDiv, 1, 3, 3, 1, 3, 3, "dimension mismatch (1,3)x(3,1) in dot div"},
        {"div small dst", matElemDiv, 2, 2, 2, 2, 2, 1,
         "dimension mismatch (2,2)x(2,2) in dot div"},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.name);
        services.recorder.boxes.clear();
        block.flags = 0;
        MATRIX *a = keep(matDecl(k.aRows, k.aCols));
        MATRIX *b = keep(matDecl(k.bRows, k.bCols));
        matFill(a, 1);
        matFill(b, 1);
        MATRIX *d = keep(matDecl(k.dRows, k.dCols));
        // The 7 cannot result from products or quotients of ones, so an element that was written
        // would show.
        matFill(d, 7);
        k.op(d, a, b);
        EXPECT_EQ(messages(), std::vector<std::string>{k.message});
        EXPECT_TRUE(blockInError());
        for (int i = 0; i < k.dRows * k.dCols; ++i)
            EXPECT_EQ(d->elements[i], 7.0);
    }
}

TEST_F(MatTest, InvAndSignIntoTooSmallADestinationOnlyReport) {
    using Op = void (*)(MATRIX *, const MATRIX *);
    // The two functions share one message text, which names the destination's sizes before the
    // source's.
    for (Op op : {Op(matElemInv), Op(matSign)}) {
        services.recorder.boxes.clear();
        MATRIX *src = keep(matDecl(2, 2));
        matFill(src, 2);
        MATRIX *dst = keep(matDecl(2, 1));
        matFill(dst, 7);
        op(dst, src);
        EXPECT_EQ(messages(),
                  std::vector<std::string>{"dimension mismatch (2,1)x(2,2) in dot inv"});
        EXPECT_EQ(storage(dst, 2), (std::vector<double>{7, 7}));
    }
    // Unlike the two-operand element functions, these report without marking the block.
    EXPECT_FALSE(blockInError());
}

TEST_F(MatTest, TransposeInPlaceOfASquareMatrix) {
    MATRIX *m = keep(makeMatrix(3, 3, {1, 2, 3, 4, 5, 6, 7, 8, 9}));
    // With both arguments the same matrix, elements must be swapped in pairs; the function returns
    // its destination.
    EXPECT_EQ(transpose2(m, m), m);
    // Transposed, its storage reads the original row by row.
    EXPECT_EQ(storage(m, 9), (std::vector<double>{1, 2, 3, 4, 5, 6, 7, 8, 9}));
    EXPECT_TRUE(messages().empty());
}

TEST_F(MatTest, TransposeIntoAnotherMatrix) {
    MATRIX *src = keep(makeMatrix(2, 3, {1, 2, 3, 4, 5, 6}));
    MATRIX *dst = keep(matDecl(3, 2));
    // Element (r, c) of the result is element (c, r) of the source, so the 4 from the start of row
    // 1 arrives at (0, 1).
    transpose2(dst, src);
    EXPECT_EQ(at(dst, 0, 0), 1.0);
    EXPECT_EQ(at(dst, 0, 1), 4.0);
    EXPECT_EQ(at(dst, 2, 0), 3.0);
    EXPECT_EQ(at(dst, 2, 1), 6.0);

    // A vector with 0 columns counts as 3 x 1, so a destination of 1 x 3 fits it.
    MATRIX *v = keep(matDecl(3, 0));
    v->elements[1] = 5;
    MATRIX *row = keep(matDecl(1, 3));
    transpose2(row, v);
    EXPECT_EQ(storage(row, 3), (std::vector<double>{0, 5, 0}));
    EXPECT_TRUE(messages().empty());
}

TEST_F(MatTest, TransposeInPlaceOfANonSquareMatrixIsRefused) {
    MATRIX *m = keep(makeMatrix(2, 3, {1, 2, 3, 4, 5, 6}));
    std::vector<double> before = storage(m, 6);
    // A 2 x 3 matrix would have to become 3 x 2, which the in-place form does not do. It still
    // returns its destination, so a caller learns of the refusal through the message and the block
    // flag, not the result.
    EXPECT_EQ(transpose2(m, m), m);
    EXPECT_EQ(messages(), std::vector<std::string>{"Bad args to transpose2 (2,3)=(2,3)"});
    EXPECT_TRUE(blockInError());
    EXPECT_EQ(storage(m, 6), before);
    EXPECT_EQ(m->rows, 2);
    EXPECT_EQ(m->cols, 3);
}

// ---- Products ----------------------------------------------------------------------

TEST_F(MatTest, MulByHand) {
    MATRIX *a = keep(makeMatrix(2, 2, {1, 2, 3, 4}));
    MATRIX *b = keep(makeMatrix(2, 2, {5, 6, 7, 8}));
    MATRIX *d = keep(matDecl(2, 2));
    matMul(d, a, b);
    // Element (0, 0) is 1 * 5 + 2 * 7 = 19.
    EXPECT_EQ(at(d, 0, 0), 19.0);
    EXPECT_EQ(at(d, 0, 1), 22.0);
    EXPECT_EQ(at(d, 1, 0), 43.0);
    EXPECT_EQ(at(d, 1, 1), 50.0);

    MATRIX *r = keep(makeMatrix(2, 3, {1, 0, 2, -1, 3, 1}));
    MATRIX *v = keep(makeMatrix(3, 1, {3, 2, 1}));
    MATRIX *rv = keep(matDecl(4, 4)); // larger: the product lands top-left
    matFill(rv, 9);
    // The product is 2 x 1: 1 * 3 + 0 * 2 + 2 * 1 = 5 and -1 * 3 + 3 * 2 + 1 * 1 = 4. The nines
    // around it must survive.
    matMul(rv, r, v);
    EXPECT_EQ(at(rv, 0, 0), 5.0);
    EXPECT_EQ(at(rv, 1, 0), 4.0);
    EXPECT_EQ(at(rv, 2, 0), 9.0);
    EXPECT_EQ(at(rv, 0, 1), 9.0);
    EXPECT_TRUE(messages().empty());
}

TEST_F(MatTest, MulRefusesNonConformableOrTooSmall) {
    struct Case {
        int aRows, aCols, bRows, bCols, dRows, dCols;
        const char *message;
    };
    // The cases are inner sizes that differ (3 against 2), a destination one row short, and a
    // destination one column short of the 2 x 3 product.
    for (Case k : {Case{2, 3, 2, 3, 2, 3, "Error: dimension mismatch (2,3)x(2,3) in matmul!"},
                   Case{2, 2, 2, 2, 1, 2, "Error: dimension mismatch (2,2)x(2,2) in matmul!"},
                   Case{2, 2, 2, 3, 2, 2, "Error: dimension mismatch (2,2)x(2,3) in matmul!"}}) {
        // Both variants must apply the same checks and report with the same text.
        for (auto op : {matMul, matMulFloat}) {
            services.recorder.boxes.clear();
            block.flags = 0;
            MATRIX *a = keep(matDecl(k.aRows, k.aCols));
            MATRIX *b = keep(matDecl(k.bRows, k.bCols));
            matFill(a, 1);
            matFill(b, 1);
            MATRIX *d = keep(matDecl(k.dRows, k.dCols));
            matFill(d, 7);
            op(d, a, b);
            EXPECT_EQ(messages(), std::vector<std::string>{k.message});
            EXPECT_TRUE(blockInError());
            for (int i = 0; i < k.dRows * k.dCols; ++i)
                EXPECT_EQ(d->elements[i], 7.0);
        }
    }
}

TEST_F(MatTest, MulFloatKeepsSumsInSinglePrecision) {
    MATRIX *a = keep(makeMatrix(1, 2, {1.0 / 3, 0.1}));
    MATRIX *b = keep(makeMatrix(2, 1, {3, 1}));
    MATRIX *d = keep(matDecl(1, 1));
    matMulFloat(d, a, b);
    // Repeats the expected steps: the factor from a is rounded to float, the product is formed in
    // double, and the sum is rounded to float after each term. The float nearest to 1/3, times 3,
    // is about 1.00000003, which rounds back to 1. The order of the roundings matters for an exact
    // comparison.
    float sum = float(double(float(1.0 / 3)) * 3);
    sum = float(sum + double(0.1f) * 1);
    EXPECT_EQ(d->elements[0], double(sum));
    // The double version must differ, which shows that the two functions do not share their
    // arithmetic.
    matMul(d, a, b);
    EXPECT_NE(d->elements[0], double(sum));
}

TEST_F(MatTest, MulXMultipliesTopLeftParts) {
    MATRIX *a = keep(makeMatrix(3, 3, {1, 2, 9, 3, 4, 9, 9, 9, 9}));
    MATRIX *b = keep(makeMatrix(2, 4, {5, 6, 9, 9, 7, 8, 9, 9}));
    MATRIX *d = keep(matDecl(2, 2));
    // The four numbers are the rows and columns used of a and then of b. The nines lie outside
    // these parts, so one that was read would spoil the result.
    matMulX(d, a, b, 2, 2, 2, 2);
    EXPECT_EQ(storage(d, 4), (std::vector<double>{19, 43, 22, 50}));
    EXPECT_TRUE(messages().empty());
}

TEST_F(MatTest, MulXWithBadPartsComputesNothingWithoutBlockError) {
    MATRIX *a = keep(matDecl(2, 2));
    MATRIX *b = keep(matDecl(2, 2));
    MATRIX *d = keep(matDecl(3, 3));
    matFill(d, 7);
    matMulX(d, a, b, 2, 2, 3, 2); // aCols differs from bRows
    matMulX(d, a, b, 3, 2, 2, 2); // a part larger than a
    matMulX(d, a, b, 2, 2, 2, 3); // b part larger than b
    EXPECT_EQ(messages(),
              (std::vector<std::string>{"Error: dimension mismatch (2,2)x(3,2) in matmul!",
                                        "Error: dimension mismatch (3,2)x(2,2) in matmul!",
                                        "Error: dimension mismatch (2,2)x(2,3) in matmul!"}));
    // matMul marks the block for a mismatch, whereas this variant only reports it.
    EXPECT_FALSE(blockInError());
    for (double x : storage(d, 9))
        EXPECT_EQ(x, 7.0);
}

TEST_F(MatTest, MulBlockMultipliesSubBlocksAtOneBasedPositions) {
    MATRIX *a = keep(makeMatrix(3, 3, {0, 0, 0, 0, 1, 2, 0, 3, 4}));
    MATRIX *b = keep(makeMatrix(3, 2, {9, 9, 5, 6, 7, 8}));
    MATRIX *d = keep(matDecl(3, 3));
    matFill(d, -1);
    // Each pair is a first position and a count: rows 2 to 3 and columns 2 to 3 of a, then rows 2
    // to 3 and columns 1 to 2 of b. That selects [1 2; 3 4] and [5 6; 7 8]. The positions are
    // one-based although the index base is zero-based here, and the product goes to the top left
    // of d.
    matMulBlock(d, a, b, 2, 2, 2, 2, 2, 2, 1, 2);
    EXPECT_EQ(at(d, 0, 0), 19.0);
    EXPECT_EQ(at(d, 0, 1), 22.0);
    EXPECT_EQ(at(d, 1, 0), 43.0);
    EXPECT_EQ(at(d, 1, 1), 50.0);
    EXPECT_EQ(at(d, 2, 2), -1.0);
    EXPECT_TRUE(messages().empty());
}

TEST_F(MatTest, MulBlockWithBadBlocksComputesNothing) {
    MATRIX *a = keep(matDecl(3, 3));
    MATRIX *b = keep(matDecl(3, 3));
    MATRIX *d = keep(matDecl(3, 3));
    matFill(d, 7);
    matMulBlock(d, a, b, 1, 2, 1, 2, 1, 3, 1, 2); // 2 columns against 3 rows
    matMulBlock(d, a, b, 3, 2, 1, 2, 1, 2, 1, 2); // rows 3 to 4 of a 3-row a
    matMulBlock(d, a, b, 1, 2, 1, 2, 0, 2, 1, 2); // row 0 is before the first
    // Blocks are shown as first:count, so 3:2 stands for rows 3 and 4.
    EXPECT_EQ(messages(), (std::vector<std::string>{
                              "Error: dimension mismatch (1:2,1:2)x(1:3,1:2) in matmul!",
                              "Error: dimension mismatch (3:2,1:2)x(1:2,1:2) in matmul!",
                              "Error: dimension mismatch (1:2,1:2)x(0:2,1:2) in matmul!"}));
    EXPECT_FALSE(blockInError());
    for (double x : storage(d, 9))
        EXPECT_EQ(x, 7.0);
}

TEST_F(MatTest, AddMulAccumulatesUnderEitherCallerSetting) {
    for (int zeroBased : {1, 0}) {
        MATRIX *a = keep(makeMatrix(2, 2, {1, 2, 3, 4}));
        MATRIX *b = keep(makeMatrix(2, 2, {5, 6, 7, 8}));
        MATRIX *d = keep(makeMatrix(2, 2, {1, 1, 1, 1}));
        matSetIndexBase(zeroBased);
        matAddMul(d, a, b);
        // Setting the base to 1 returns the value in force, which checks that the call left the
        // setting alone and also puts back the fixture's own.
        EXPECT_EQ(matSetIndexBase(1), zeroBased) << "the caller's setting is put back";
        // The products 19, 43, 22 and 50 are added to the ones already in d.
        EXPECT_EQ(storage(d, 4), (std::vector<double>{20, 44, 23, 51}));
    }
    EXPECT_TRUE(messages().empty());
}

TEST_F(MatTest, AddMulWithBadShapesComputesNothing) {
    MATRIX *a = keep(matDecl(2, 3));
    MATRIX *b = keep(matDecl(2, 2));
    MATRIX *d = keep(matDecl(2, 2));
    matFill(d, 7);
    matAddMul(d, a, b);
    EXPECT_EQ(messages(),
              std::vector<std::string>{"Error: dimension mismatch (2,3)x(2,2) in matAddMul!"});
    for (double x : storage(d, 4))
        EXPECT_EQ(x, 7.0);
}

TEST_F(MatTest, MulTempKeepsItsResultInOneWorkMatrix) {
    MATRIX *a = keep(makeMatrix(2, 2, {1, 2, 3, 4}));
    MATRIX *b = keep(makeMatrix(2, 2, {5, 6, 7, 8}));
    // The result is not passed to keep, because it is the library's work matrix and not the
    // caller's to free. Read it before the next call, which may reuse the storage.
    MATRIX *t = matMulTemp(a, b);
    EXPECT_EQ(t->rows, 2);
    EXPECT_EQ(t->cols, 2);
    EXPECT_EQ(storage(t, 4), (std::vector<double>{19, 43, 22, 50}));
    MATRIX *c = keep(makeMatrix(2, 1, {1, 1}));
    // The work matrix takes the shape of the new product, 2 x 1, with 1 + 2 = 3 and 3 + 4 = 7.
    MATRIX *t2 = matMulTemp(a, c);
    EXPECT_EQ(t2->rows, 2);
    EXPECT_EQ(t2->cols, 1);
    EXPECT_EQ(storage(t2, 2), (std::vector<double>{3, 7}));
}

TEST_F(MatTest, MulTempOfItsOwnResultIsStillTheProduct) {
    MATRIX *a = keep(makeMatrix(2, 2, {1, 2, 3, 4}));
    MATRIX *b = keep(makeMatrix(2, 2, {5, 6, 7, 8}));
    MATRIX *c = keep(makeMatrix(2, 2, {1, 0, 1, 1}));
    // The first operand is the work matrix that also receives the result. Its old values must be
    // used before they are overwritten, and the second product below asks the same for the
    // right-hand operand.
    MATRIX *abc = matMulTemp(matMulTemp(a, b), c); // [19 22; 43 50] x c
    EXPECT_EQ(storage(abc, 4), (std::vector<double>{41, 93, 22, 50}));
    MATRIX *cab = matMulTemp(c, matMulTemp(a, b));
    EXPECT_EQ(storage(cab, 4), (std::vector<double>{19, 62, 22, 72}));
}

TEST_F(MatTest, MulTempOfNonConformableOperandsReturnsTheFirst) {
    MATRIX *a = keep(matDecl(2, 3));
    MATRIX *b = keep(matDecl(2, 2));
    // On a mismatch the first operand itself comes back, not null and not a copy, so writing to
    // the result would change a.
    EXPECT_EQ(matMulTemp(a, b), a);
    EXPECT_EQ(messages(), std::vector<std::string>{"Non conformable matMul!"});
}

// ---- Reductions ----------------------------------------------------------------

TEST_F(MatTest, SumOfAllElements) {
    MATRIX *m = keep(makeMatrix(2, 3, {1, 2, 3, 4, 5, 6.5}));
    EXPECT_EQ(matSum(m), 21.5);
    // A matrix without elements sums to 0, so callers need no special case for it.
    MATRIX *empty = keep(matDecl(0, 0));
    EXPECT_EQ(matSum(empty), 0.0);
}

TEST_F(MatTest, DotOfRowsAndOfColumns) {
    MATRIX *r1 = keep(makeMatrix(1, 3, {1, 2, 3}));
    MATRIX *r2 = keep(makeMatrix(1, 3, {4, 5, 6}));
    // With one row each, the dot product runs along the row: 1 * 4 + 2 * 5 + 3 * 6 = 32.
    EXPECT_EQ(matDot(r1, r2), 32.0);
    MATRIX *c1 = keep(makeMatrix(3, 1, {1, 2, 3}));
    MATRIX *c2 = keep(makeMatrix(3, 1, {-1, 0, 2}));
    EXPECT_EQ(matDot(c1, c2), 5.0);
    // A matrix: only its first column counts.
    MATRIX *m1 = keep(makeMatrix(2, 2, {1, 100, 2, 100}));
    MATRIX *m2 = keep(makeMatrix(2, 2, {3, 100, 4, 100}));
    // The first columns give 1 * 3 + 2 * 4 = 11; the hundreds in the second column would show up
    // at once if they were read.
    EXPECT_EQ(matDot(m1, m2), 11.0);
    EXPECT_TRUE(messages().empty());
}

TEST_F(MatTest, DotOfDifferentShapesIsZero) {
    MATRIX *a = keep(makeMatrix(1, 3, {1, 2, 3}));
    MATRIX *b = keep(makeMatrix(3, 1, {1, 2, 3}));
    // A row and a column of the same length still count as different shapes.
    EXPECT_EQ(matDot(a, b), 0.0);
    EXPECT_EQ(messages(), std::vector<std::string>{"Dimension mismatch (1,3)x(3,1) in dot prod"});
    EXPECT_TRUE(blockInError());
}

TEST_F(MatTest, MaxAndMinFindTheFirstExtremeRowByRow) {
    // Storage order meets (1, 0) before (0, 1); row order meets (0, 1) first.
    MATRIX *m = keep(makeMatrix(2, 2, {1, 5, 5, 0}));
    int r = -1, c = -1;
    EXPECT_EQ(matMax(m, &r, &c), 5.0);
    EXPECT_EQ(r, 0);
    EXPECT_EQ(c, 1);
    MATRIX *n = keep(makeMatrix(2, 2, {3, -2, -2, 4}));
    EXPECT_EQ(matMin(n, &r, &c), -2.0);
    EXPECT_EQ(r, 0);
    EXPECT_EQ(c, 1);
    // Both position pointers may be null when just the value is wanted.
    EXPECT_EQ(matMax(n, nullptr, nullptr), 4.0);
}

TEST_F(MatTest, MaxAndMinBeyondTheSinglePrecisionRange) {
    const double inf = std::numeric_limits<double>::infinity();
    struct Case {
        std::vector<double> values; // a 1 x n row
        double max;
        int maxCol;
        double min;
        int minCol;
    };
    // The first two rows lie wholly beyond the float limits of about 3.4e38. A search that started
    // from such a limit and kept it unless beaten would return the limit instead of an element.
    // The row of equal infinities shows that the first of several equals gives the position.
    const Case cases[] = {
        {{-1e39, -5e39, -2e39}, -1e39, 0, -5e39, 1},
        {{4e38, 5e38, 1e39}, 1e39, 2, 4e38, 0},
        {{-inf, -inf}, -inf, 0, -inf, 0},
        {{inf, 1}, inf, 0, 1, 1},
        {{7}, 7, 0, 7, 0},
    };
    for (const Case &k : cases) {
        MATRIX *m = keep(matDecl(1, int(k.values.size())));
        std::copy(k.values.begin(), k.values.end(), m->elements);
        int r = -1, c = -1;
        EXPECT_EQ(matMax(m, &r, &c), k.max);
        EXPECT_EQ(r, 0);
        EXPECT_EQ(c, k.maxCol);
        EXPECT_EQ(matMin(m, &r, &c), k.min);
        EXPECT_EQ(c, k.minCol);
    }
}

TEST_F(MatTest, MaxAndMinOfAnEmptyMatrix) {
    MATRIX *m = keep(matDecl(0, 3));
    int r = -1, c = -1;
    // Without elements the result is the float limit, held as a double, and the position is (0,
    // 0), which is not a valid element here. Callers must check for an empty matrix before they
    // use the position.
    EXPECT_EQ(matMax(m, &r, &c), -3.4028235e38);
    EXPECT_EQ(r, 0);
    EXPECT_EQ(c, 0);
    r = c = -1;
    EXPECT_EQ(matMin(m, &r, &c), 3.4028235e38);
    EXPECT_EQ(r, 0);
    EXPECT_EQ(c, 0);
}

TEST_F(MatTest, ScaleByNormHalvesUntilTheNormFits) {
    MATRIX *m = keep(makeMatrix(2, 2, {3, -4, 1, 1})); // row sums 7 and 2
    EXPECT_EQ(matScaleByNorm(m, 1), 3);                // 7 -> 3.5 -> 1.75 -> 0.875
    // Three halvings divide by 8: 3 becomes 0.375 and -4 becomes -0.5. The return value is the
    // number of halvings, which a caller needs to undo the scaling.
    EXPECT_EQ(storage(m, 4), (std::vector<double>{0.375, 0.125, -0.5, 0.125}));

    MATRIX *fits = keep(makeMatrix(2, 2, {3, -4, 1, 1}));
    // A norm equal to the limit counts as fitting, so nothing is halved.
    EXPECT_EQ(matScaleByNorm(fits, 7), 0);
    EXPECT_EQ(storage(fits, 4), (std::vector<double>{3, 1, -4, 1}));
}

TEST_F(MatTest, ScaleByNormEndsOnAnInfiniteNorm) {
    MATRIX *m = keep(makeMatrix(1, 2, {std::numeric_limits<double>::infinity(), 1}));
    // Halving infinity leaves infinity, so the loop would not end by itself. The function returns
    // 0 and leaves the elements unscaled.
    EXPECT_EQ(matScaleByNorm(m, 0.52), 0);
    EXPECT_EQ(m->elements[1], 1.0);
}

TEST_F(MatTest, CopySignTakesTheSignOfTheSecond) {
    struct Case {
        double a, b, expected;
    };
    // A zero second argument counts as positive, even -0.0: (3, -0.0) gives 3, where the standard
    // copysign would give -3.
    for (Case k : {Case{3, -2, -3}, Case{-3, 2, 3}, Case{-3, 0, 3}, Case{3, -0.0, 3},
                   Case{-0.5, -1e-300, -0.5}}) {
        EXPECT_EQ(copySign(k.a, k.b), k.expected) << k.a << ", " << k.b;
    }
}

// ---- Printing --------------------------------------------------------------------

class MatPrintTest : public MatTest {
  protected:
    std::string printed(const char *caption, const MATRIX *m) {
        // Old boxes are removed first, so that box 0 is the one from this call.
        services.recorder.boxes.clear();
        // The last argument 1 sends the text to a message box; 0 sends it to the current file.
        matPrint(caption, m, 1);
        EXPECT_EQ(services.recorder.boxes.size(), 1u);
        // The failed check above does not leave the function, so the empty list is handled before
        // box 0 is read.
        return services.recorder.boxes.empty() ? "" : services.recorder.boxes[0].text;
    }
    static int countOf(const std::string &text, const std::string &part) {
        int n = 0;
        // The search moves on by one character after a hit, so overlapping occurrences would be
        // counted as well.
        for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
            ++n;
        return n;
    }
};

TEST_F(MatPrintTest, MatrixLanguageText) {
    MATRIX *m = keep(makeMatrix(2, 2, {1, 2, 3, 4}));
    // Rows after the first are indented by the length of the caption, two blanks for "a=".
    EXPECT_EQ(printed("a=", m), "a=[1 2 ;\n  3 4 ];\n");
    // The low four bits of the box type hold the button choice, and the mask removes icon and
    // other style bits.
    EXPECT_EQ(services.recorder.boxes[0].type & 0xF, unsigned(MB_OK));

    MATRIX *v = keep(matDecl(3, 0));
    v->elements[0] = 1;
    v->elements[1] = -2.5;
    v->elements[2] = 0.1;
    // A vector with 0 columns is printed along one line, while the 3 x 1 matrix below gets a line
    // for each row.
    EXPECT_EQ(printed("v=", v), "v=[1 -2.5 0.1 ];\n");

    MATRIX *col = keep(makeMatrix(3, 1, {1, 2, 3}));
    EXPECT_EQ(printed("", col), "[1 ;\n2 ;\n3 ];\n");
    EXPECT_EQ(printed("e=", keep(matDecl(0, 0))), "e=[];\n");
}

TEST_F(MatPrintTest, WithoutWindowTheTextGoesToTheCurrentFile) {
    TempDirTest temp;
    // The created file becomes the current one, and matPrint writes to it without being given a
    // handle.
    ASSERT_NE(fileCreate("listing.txt"), nullptr);
    MATRIX *m = keep(makeMatrix(2, 2, {1, 2, 3, 4}));
    matPrint("%d=", m, 0);
    // Closing comes before reading, so that buffered text has reached the file.
    fileClose();
    EXPECT_EQ(readFile(temp.dir / "listing.txt"), "%d=[1 2 ;\n   3 4 ];\n");
    EXPECT_TRUE(services.recorder.boxes.empty());
}

TEST_F(MatPrintTest, RowsAreIndentedByAtMostNineBlanks) {
    MATRIX *m = keep(makeMatrix(2, 1, {1, 2}));
    // The caption has 11 characters, but the second row gets 9 blanks.
    EXPECT_EQ(printed("Sensitivity", m), "Sensitivity[1 ;\n         2 ];\n");
}

TEST_F(MatPrintTest, CaptionIsNeverAFormat) {
    MATRIX *m = keep(makeMatrix(1, 1, {1}));
    // If the caption were used as a format, %s and %n would look for arguments that were not
    // passed.
    EXPECT_EQ(printed("%s%n=", m), "%s%n=[1 ];\n");
}

TEST_F(MatPrintTest, NumbersUseTheInstalledFormatter) {
    MATRIX *m = keep(makeMatrix(1, 3, {1.0 / 3, 1e20, 0.5}));
    // The default form shows 14 significant digits and drops trailing zeros.
    EXPECT_EQ(printed("x=", m), "x=[0.33333333333333 1e+20 0.5 ];\n");
    // Teardown puts the default formatter back, so this one does not reach later tests.
    setMatNumberFormatter([](double x) { return x > 1 ? "big" : "small"; });
    EXPECT_EQ(printed("x=", m), "x=[small big small ];\n");
}

TEST_F(MatPrintTest, NumbersIgnoreTheUserLocale) {
    const char *previous = std::setlocale(LC_NUMERIC, nullptr);
    // The string is copied because a later setlocale call may overwrite the one that was returned.
    std::string saved = previous ? previous : "C";
    if (!std::setlocale(LC_NUMERIC, "de_DE.UTF-8") && !std::setlocale(LC_NUMERIC, "nl_NL.UTF-8"))
        GTEST_SKIP() << "no locale with a decimal comma installed";
    MATRIX *m = keep(makeMatrix(1, 1, {0.5}));
    // The text must be produced while the comma locale is active; the old locale is put back
    // before the comparison.
    std::string text = printed("", m);
    std::setlocale(LC_NUMERIC, saved.c_str());
    EXPECT_EQ(text, "[0.5 ];\n");
}

TEST_F(MatPrintTest, LongRowIsCutWithinTheBuffer) {
    MATRIX *m = keep(matDecl(200, 200));
    matFill(m, 1);
    std::string text = printed("big=", m);
    // Two rows of 400 characters fit; the third passes the buffer's end.
    EXPECT_LE(text.size(), 1023u);
    // The lower bound shows that the cut falls close to the end of the buffer and the third row is
    // printed in part, not dropped as a whole.
    EXPECT_GE(text.size(), 1010u);
    EXPECT_EQ(text.substr(text.size() - 6), "...];\n");
    EXPECT_EQ(countOf(text, ";\n"), 3); // two row ends and the end
    EXPECT_EQ(text.substr(0, 7), "big=[1 ");

    // Long numbers too.
    MATRIX *wide = keep(matDecl(1, 100));
    // Each number takes 21 characters and a blank, so 100 of them need about 2200 and the first
    // row alone is too long.
    matFill(wide, -1.2345678901234e-100);
    text = printed("w=", wide);
    EXPECT_LE(text.size(), 1023u);
    EXPECT_EQ(text.substr(text.size() - 6), "...];\n");
}

TEST_F(MatPrintTest, PrintingStopsAfterTheRowThatPassesTheLimit) {
    // Each row is 40 "1 " (80 characters); every row after the first adds 84.
    // The row that passes 984 characters is row 12, ending at 1007.
    MATRIX *m = keep(matDecl(20, 40));
    matFill(m, 1);
    std::string text = printed("m=", m);
    // The first row ends at 3 + 80 = 83 characters and row 11 at 83 + 10 * 84 = 923, still below
    // the limit; row 12 ends at 1007. Eleven row ends and the closing line give 12 line breaks.
    EXPECT_EQ(countOf(text, "\n"), 12);
    EXPECT_EQ(countOf(text, " ;\n"), 11);
    EXPECT_EQ(text.size(), 1007u + 3u);
    // The remaining eight rows are left out without the three dots, which appear only when text is
    // cut inside the buffer.
    EXPECT_EQ(text.substr(text.size() - 5), "1 ];\n");
}

TEST_F(MatPrintTest, LongCaptionIsCut) {
    // The caption alone is longer than the buffer, so no element is printed, yet the text must
    // still end with its closing bracket.
    std::string caption(2000, 'c');
    MATRIX *m = keep(makeMatrix(1, 1, {1}));
    std::string text = printed(caption.c_str(), m);
    EXPECT_LE(text.size(), 1023u);
    EXPECT_EQ(text.substr(text.size() - 6), "...];\n");
}

} // namespace
