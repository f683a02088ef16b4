/*
 * Provides checked access to column-major real and complex matrices and builds the root and
 * polynomial helpers on it. polyRoots turns coefficients into a companion matrix for eigenvalues,
 * and polyFromRoots goes back from roots to coefficients. A refused access is reported through
 * assertFailed and then lands in a scratch cell.
 */
#include "analyze/cmat.h"

#include "tnanalyze.h"

#include <cmath>
#include <cstring>

namespace anl {

namespace {

// Where an access refused by an assertion goes.
Complex complexScratch;
double realScratch;

} // namespace

// Returns unless the user picks Abort, so callers must be able to go on after a failed check.
void assertFailed(const char *condition, const char *file, int line) {
    const char *slash = std::strrchr(file, '/');
    if (mBox(MB_ABORTRETRYIGNORE, "Assert fail(%s), file %s, line %d", condition,
             slash ? slash + 1 : file, line) == IDABORT)
        panic(-1);
}

// The condition as the message names it.
#define ANL_CHECK(cond, text) ((cond) ? true : (assertFailed(text, __FILE__, __LINE__), false))

// Header and cells share one zeroed block from galloc, which the caller owns. Zero columns still
// get storage for one, while m->cols stays 0. A size beyond 32 bits is treated like a failed
// allocation and gives null.
CMatrix *cmatCreate(unsigned rows, unsigned cols) {
    size_t cells = size_t(rows) * (cols ? cols : 1);
    size_t bytes = sizeof(CMatrix) + cells * 2 * sizeof(double);
    void *block = bytes <= 0xffffffffu ? galloc(unsigned(bytes)) : nullptr;
    if (!block) {
        debMsg("Out of memory");
        return nullptr;
    }
    std::memset(block, 0, bytes);
    auto *m = static_cast<CMatrix *>(block);
    m->rows = rows;
    m->cols = cols;
    return m;
}

Complex &cmatAt(CMatrix *m, unsigned j1, unsigned j2) {
    if (!m) return complexScratch = 0;
    bool ok = ANL_CHECK(j1 < m->rows, "j1 < m->dim1");
    // Column 0 is allowed even when cols is 0, so such a matrix works as a vector. The check
    // stands before && ok so that it also runs after a bad row.
    ok = ANL_CHECK(!j2 || j2 < m->cols, "!j2 || j2 < m->dim2") && ok;
    if (!ok) return complexScratch = 0;
    // With 3 rows, element (1, 2) is at 1 + 2 * 3 = 7.
    return reinterpret_cast<Complex *>(m->elements)[j1 + size_t(j2) * m->rows];
}

double &matAt(MATRIX *m, unsigned j1, unsigned j2) {
    if (!m) return realScratch = 0;
    bool ok = ANL_CHECK(j1 < unsigned(m->rows), "j1 < m->dim1");
    ok = ANL_CHECK(!j2 || j2 < unsigned(m->cols), "!j2 || j2 < m->dim2") && ok;
    if (!ok) return realScratch = 0;
    return m->elements[j1 + size_t(j2) * m->rows];
}

double matGet(const MATRIX *m, unsigned i, unsigned j) {
    return matAt(const_cast<MATRIX *>(m), i, j);
}

// Copies only the overlap and leaves the rest of dst alone; each side is indexed with its own row
// count.
void matCopyCommon(MATRIX *dst, const MATRIX *src) {
    if (!dst || !src) return;
    int rows = std::min(dst->rows, src->rows);
    int cols = std::min(dst->cols ? dst->cols : 1, src->cols ? src->cols : 1);
    for (int j = 0; j < cols; ++j)
        for (int i = 0; i < rows; ++i)
            dst->elements[i + size_t(j) * dst->rows] = src->elements[i + size_t(j) * src->rows];
}

std::vector<Complex> eigenvalues(const MATRIX *a, int n) {
    std::vector<Complex> out;
    if (!a || n < 1) return out;
    // Real and imaginary parts alternate, two doubles for each eigenvalue.
    std::vector<double> pairs(size_t(n) * 2, 0.0);
    tnMatEigenvalues(pairs.data(), a, n);
    for (int i = 0; i < n; ++i) out.emplace_back(pairs[2 * i], pairs[2 * i + 1]);
    return out;
}

// c holds n + 1 coefficients, constant term first. Zero leading ones are dropped, so c[d] is a
// valid divisor below.
std::vector<Complex> polyRoots(const double *c, int n) {
    int d = n;
    while (d > 0 && c[d] == 0) --d;
    if (d < 1) return {};
    MATRIX *companion = matDecl(d, d);
    if (!companion) return {};
    for (int i = 0; i + 1 < d; ++i) matAt(companion, i, i + 1) = 1;
    // For c = {2, -3, 1} the last row is -2, 3 and the eigenvalues are 1 and 2.
    for (int j = 0; j < d; ++j) matAt(companion, d - 1, j) = -c[j] / c[d];
    std::vector<Complex> roots = eigenvalues(companion, d);
    gfree(companion);
    return roots;
}

// Multiplies (x - r) into p for each root, so roots 1 and 2 give {2, -3, 1}. Imaginary parts are
// dropped at the end, which is exact only when complex roots come in conjugate pairs.
std::vector<double> polyFromRoots(const std::vector<Complex> &roots) {
    std::vector<Complex> p{1.0};
    for (const Complex &r : roots) {
        std::vector<Complex> next(p.size() + 1, 0.0);
        for (size_t k = 0; k < p.size(); ++k) {
            next[k + 1] += p[k];
            next[k] -= r * p[k];
        }
        p = std::move(next);
    }
    std::vector<double> out;
    for (const Complex &v : p) out.push_back(v.real());
    return out;
}

// Pairs rows with columns by taking the smallest free magnitude each time and returns the largest
// one taken. Early picks are final: rows {1, 2} and {3, 9} give 1 and 9, though 2 and 3 would have
// a smaller maximum. partner is indexed by the shorter side and counts from 1.
double greedyPairing(const CMatrix *m, std::vector<int> &partner) {
    partner.clear();
    if (!m || m->rows == 0) return 0;
    unsigned rows = m->rows, cols = m->cols ? m->cols : 1;
    bool byRows = rows <= cols;
    unsigned choices = std::min(rows, cols);
    partner.assign(choices, 0);
    std::vector<bool> rowUsed(rows, false), colUsed(cols, false);
    const auto *cells = reinterpret_cast<const Complex *>(m->elements);
    double largest = 0;
    for (unsigned k = 0; k < choices; ++k) {
        double best = INFINITY;
        unsigned bi = 0, bj = 0;
        bool found = false;
        for (unsigned i = 0; i < rows; ++i) {
            if (rowUsed[i]) continue;
            for (unsigned j = 0; j < cols; ++j) {
                if (colUsed[j]) continue;
                double mag = std::abs(cells[i + size_t(j) * rows]);
                // The found test lets the first free cell in even if its magnitude is infinite; on
                // a tie the earlier cell stays.
                if (!found || mag < best) {
                    best = mag;
                    bi = i;
                    bj = j;
                    found = true;
                }
            }
        }
        if (!found) break;
        rowUsed[bi] = colUsed[bj] = true;
        if (byRows)
            partner[bi] = int(bj) + 1;
        else
            partner[bj] = int(bi) + 1;
        largest = std::max(largest, best);
    }
    return largest;
}

} // namespace anl
