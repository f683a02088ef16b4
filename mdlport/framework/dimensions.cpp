/*
 * Turns a linear element number into a matrix position and picks the size that an element-wise
 * operation on two operands gives.
 */
#include "mdlport/framework/dimensions.h"

namespace mdl {

DimensionPair DimensionPair::positionOf(int n) const {
    if (columns <= 0) return {n, 1};
    // Rounds up: with 3 columns, n = 6 gives (2,3) and n = 7 gives (3,1).
    int row = (n + columns - 1) / columns;
    int column = n % columns;
    return {row, column == 0 ? columns : column};
}

DimensionPair DimensionPair::combine(const DimensionPair &a, const DimensionPair &b) {
    int sa = a.rows + a.columns, sb = b.rows + b.columns;
    if (sa >= sb)
        return ((sa == 2 && b == scalarDimensions) || (a.columns == 1 && b.rows == 1)) ? b : a;
    return ((sb == 2 && a == scalarDimensions) || (a.rows == 1 && b.columns == 1)) ? a : b;
}

} // namespace mdl
