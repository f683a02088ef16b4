/*
 * Finds the interval of a breakpoint table that holds a value, and supplies small helpers for file
 * extensions and block parameters. The three public searches differ in how they check their table
 * and fetch a breakpoint; each passes an accessor to one template that walks from the caller's
 * hint. Keeping the hint between calls makes the walk short when the value changes slowly.
 */
#include "tarnis32/model/data_table_search.h"

#include "tarnis32/model/messages.h"
#include "tarnis32/model/node.h"
#include "tarnis32/model/node_record_types.h"
#include "tarnis32/model/path_macros.h"
#include "tarnis32/model/text_helpers.h"
#include "tarnis32/model/variables.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

// The search over n breakpoints given by at(i).
template <typename At> TableIndex search(int n, At at, double x, int *hint, unsigned mode) {
    if (n < 2) return {0, 0};
    double sign = at(n - 1) < at(0) ? -1 : 1; // descending tables are searched negated
    auto b = [&](int i) { return sign * at(i); };
    // With breakpoints 5, 3, 1 and x = 4 the search sees -5, -3, -1 and -4, giving index 0 and
    // fraction 0.5.
    x *= sign;
    int a = hint && *hint > 0 ? *hint : 0;
    // The start is held to n - 2 so that b(a + 1) exists.
    if (a > n - 2) a = n - 2;
    bool beyond = false, before = false;
    if (x >= b(a)) {
        // An x equal to the last breakpoint already counts as beyond, which also keeps the walk
        // below inside the table.
        if (x >= b(n - 1)) {
            a = n - 2;
            beyond = true;
        } else {
            while (x > b(a + 1)) ++a;
        }
    } else {
        while (a > 0 && b(a) > x) --a;
        before = x < b(0);
        if (before) a = 0;
    }
    if (hint) *hint = a;
    double width = b(a + 1) - b(a);
    // Two equal neighbours give a width of 0; the fraction is then 0 instead of a division by
    // zero.
    double fraction = width != 0 ? (x - b(a)) / width : 0;
    bool inside = !beyond && !before;
    // For 0, 10, 20 and x = 25, extrapolation gives index 1 and fraction 1.5; without it the
    // result is index 2 and fraction 0.
    if (inside ? (mode & TS_INTERPOLATE) : (mode & TS_EXTRAPOLATE)) return {a, fraction};
    return {beyond ? n - 1 : a, 0};
}

} // namespace

TableIndex findIntervalInVec(const DoubleVec *b, double x, int *hint, unsigned mode) {
    if (!b || !b->values) return {0, 0};
    return search(b->count, [b](int i) { return b->values[i]; }, x, hint, mode);
}

TableIndex findIntervalInList(const DList *b, double x, int *hint, unsigned mode) {
    if (!b || !b->values) return {0, 0};
    return search(int(b->count), [b](int i) { return b->values[i]; }, x, hint, mode);
}

TableIndex findIntervalInColumn(const MATRIX *m, int col, double x, int *hint, unsigned mode, Node *block) {
    if (!m || col < 0 || col >= (m->cols ? m->cols : 1) || m->rows < 1) return {0, 0};
    // The elements are stored column by column, and a column count of 0 is taken as one column.
    const double *column = m->elements + size_t(col) * size_t(m->rows);
    if (m->rows > 1 && column[0] == column[m->rows - 1]) {
        nodeErrMsg(block, "Zero range table");
        return {0, 0};
    }
    return search(m->rows, [column](int i) { return column[i]; }, x, hint, mode);
}

const char *getFileExt(const char *name) {
    if (!name) return "";
    const char *dot = std::strrchr(name, '.');
    return dot ? dot : name + std::strlen(name);
}

int getDataFileKind(const char *path) {
    std::string expanded = expandPathMacros(path ? path : "");
    // The extension points into expanded, which must therefore live until the comparisons are
    // done.
    const char *ext = getFileExt(expanded.c_str());
    if (!compareNoCaseExact(ext, ".tnx")) return 0;
    if (!compareNoCaseExact(ext, ".wav")) return 7;
    if (!compareNoCaseExact(ext, ".mat")) return 4;
    return 11;
}

void setDataBlockParams(Node *block, const char *text) {
    auto *record = static_cast<DataBlockRecord *>(block ? block->typeRecord : nullptr);
    if (!record || !text) return;
    std::string fields[3];
    int field = 0;
    for (const char *p = text; *p && field < 3; ++p) {
        if (*p == ';')
            ++field;
        else
            fields[field] += *p;
    }
    // The name grows to the whole path: a file named by its absolute path
    // must not be cut to the name's old room.
    setGString(fields[0].c_str(), &block->name);
    auto off = [](const std::string &f) { return f.empty() || std::atoi(f.c_str()) == 0; };
    // Replaces just these two bits; the other options in the byte keep their values.
    record->optionsB = uint8_t((record->optionsB & ~(DBB_NO_INTERPOLATION | DBB_NO_EXTRAPOLATION)) |
                               (off(fields[1]) ? DBB_NO_INTERPOLATION : 0) |
                               (off(fields[2]) ? DBB_NO_EXTRAPOLATION : 0));
}
