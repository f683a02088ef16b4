// DimensionPair's rules as tables.
#include "mdlport/framework/dimensions.h"

#include <gtest/gtest.h>

namespace {

using namespace mdl;

TEST(DimensionPair, RulesAsTables) {
    // In each row the result takes the smaller row count and the larger column count: (2,1) with
    // (1,3) gives (1,3), and (1,1) with (0,1) gives (0,1).
    struct Combine {
        DimensionPair a, b, result;
    } combines[] = {
        {{0, 3}, {0, 1}, {0, 3}}, {{0, 1}, {0, 3}, {0, 3}}, {{2, 1}, {1, 3}, {1, 3}},
        {{1, 1}, {0, 1}, {0, 1}}, {{0, 1}, {1, 1}, {0, 1}}, {{2, 2}, {2, 2}, {2, 2}},
        {{3, 1}, {1, 1}, {1, 1}},
    };
    for (const Combine &c : combines)
        EXPECT_EQ(DimensionPair::combine(c.a, c.b), c.result)
            << c.a.rows << "," << c.a.columns << " with " << c.b.rows << "," << c.b.columns;

    // Elements are numbered from 1 along the rows: with 3 columns, element 5 is in row 2, column
    // 2. The row count of 2 sets no limit, as element 4 of a single column is in row 4.
    struct Position {
        int columns, n, row, column;
    } positions[] = {{3, 5, 2, 2}, {3, 6, 2, 3}, {3, 1, 1, 1}, {1, 4, 4, 1}, {4, 4, 1, 4}};
    for (const Position &p : positions)
        EXPECT_EQ(DimensionPair(2, p.columns).positionOf(p.n), DimensionPair(p.row, p.column))
            << p.columns << " columns, element " << p.n;

    // Zero rows mark a plain vector whose length is its column count, so (0,4) has 4 elements.
    // Lengths of 0 and -1 are neither scalar nor non-scalar.
    struct Kind {
        DimensionPair d;
        bool nonScalar, scalar;
        int elements;
    } kinds[] = {
        {{0, 1}, false, true, 1}, {{1, 1}, false, true, 1}, {{0, -1}, false, false, -1},
        {{0, 0}, false, false, 0}, {{0, 4}, true, false, 4}, {{3, 1}, true, false, 3},
        {{2, 3}, true, false, 6},
    };
    for (const Kind &k : kinds) {
        EXPECT_EQ(k.d.isNonScalar(), k.nonScalar) << k.d.rows << "," << k.d.columns;
        EXPECT_EQ(k.d.isScalar(), k.scalar) << k.d.rows << "," << k.d.columns;
        EXPECT_EQ(k.d.elementCount(), k.elements) << k.d.rows << "," << k.d.columns;
    }
}

} // namespace
