#include "tarnis32/model/vector_helpers.h"

#include "tnuser.h"

#include <cstdint>

namespace {

// values grown to n entries of entrySize bytes; null when no block can hold
// them (the vector then keeps its storage and gets count 0, so the count
// never exceeds the storage).
template <class T> T *growValues(T *values, int n, unsigned entrySize) {
    uint64_t bytes = uint64_t(n) * entrySize;
    if (n < 0 || bytes > UINT32_MAX) return nullptr;
    return static_cast<T *>(grealloc(values, unsigned(bytes)));
}

} // namespace

int setDoubleVecSize(DoubleVec *vec, int n) {
    vec->count = n;
    if (n == 0) return 0;
    double *values = growValues(vec->values, n, sizeof(double));
    if (!values) return vec->count = 0;
    vec->values = values;
    vec->values[0] = 0;
    return 1;
}

int setComplexVecSize(ComplexVec *vec, int n) {
    vec->count = n;
    if (n == 0) return 0;
    double *values = growValues(vec->values, n, 2 * sizeof(double));
    if (!values) return vec->count = 0;
    vec->values = values;
    return 1;
}

int findIntInList(const IntList *list, int key) {
    for (int i = 0; i < list->count; ++i)
        if (list->values[i] == key) return i;
    return -1;
}
