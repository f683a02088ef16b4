// Counted vectors of doubles and complex numbers on the host heap, and the
// counted int list of the code generator.
#pragma once

#include <cstdint>

// Coefficient and point lists; values belong to the vector's holder.
struct DoubleVec {
    int32_t count;
    double *values; // count doubles
};

// Root and point lists; entry i is values[2 i] (real, x) and values[2 i + 1]
// (imaginary, y).
struct ComplexVec {
    int32_t count;
    double *values; // count (real, imaginary) pairs
};

struct IntList {
    int32_t capacity;
    int32_t count;
    int32_t *values;
};

// Sets the count to n. For n > 0 the storage grows to n doubles, the first
// value becomes 0, and the result is 1 when storage exists. For n = 0 the
// storage is kept and the result is 0. A count no block can hold (negative,
// or beyond the heap) leaves the storage alone, sets the count to 0 and gives 0.
int setDoubleVecSize(DoubleVec *vec, int n);
// As setDoubleVecSize for (real, imaginary) pairs; no entry is cleared.
int setComplexVecSize(ComplexVec *vec, int n);
// Position (from 0) of the first value equal to key, or -1.
int findIntInList(const IntList *list, int key);
