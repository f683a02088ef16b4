// Sizes of Simulink signals and parameters.
#pragma once

#include <cstddef>
#include <vector>

namespace mdl {

// {rows, columns}: (0,1) or (1,1) scalar, (0,-1) unknown, (0,0) not set,
// (0,n) a plain vector, (r,c) with r > 0 a matrix.
struct DimensionPair {
    int rows = 0;
    int columns = 0;

    constexpr DimensionPair() = default;
    constexpr DimensionPair(int r, int c) : rows(r), columns(c) {}

    int elementCount() const { return (rows == 0 ? 1 : rows) * columns; }
    // 1-based (row, column) of the n-th element (1-based), row-major.
    DimensionPair positionOf(int n) const;
    bool isScalar() const { return (rows == 0 || rows == 1) && columns == 1; }
    bool isNonScalar() const { return !isScalar() && (rows != 0 || (columns != -1 && columns != 0)); }
    bool isSet() const { return rows != 0 || columns != 0; }
    bool operator==(const DimensionPair &o) const = default;

    // The size of an element-wise operation on a and b.
    static DimensionPair combine(const DimensionPair &a, const DimensionPair &b);
};

inline constexpr DimensionPair unknownDimensions{0, -1};
inline constexpr DimensionPair scalarDimensions{0, 1};
inline constexpr DimensionPair emptyDimensions{0, 0};

// One per port kind of a block.
class DimensionArray {
  public:
    int size() const { return int(items_.size()); }
    // Grows or cuts to size; new elements are not set (0,0).
    void setSize(int size) { items_.resize(size > 0 ? std::size_t(size) : 0); }
    DimensionPair &elementAt(int index) { return items_[std::size_t(index)]; }
    const DimensionPair &elementAt(int index) const { return items_[std::size_t(index)]; }
    void clear() { items_.clear(); }

  private:
    std::vector<DimensionPair> items_;
};

} // namespace mdl
