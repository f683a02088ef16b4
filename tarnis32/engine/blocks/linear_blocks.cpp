/*
 * Runs the transfer function and state space blocks: coefficient texts, polynomials or matrix
 * files become matrices A, B, C and D, which are discretized at run start and then step a state x.
 * linearStep takes the inputs when a sample is due. Blocks with feed-through advance there at
 * once, the others later through the update functions, and LINEAR2_STATE_UPDATED keeps a sample
 * from being advanced twice. In analyze mode the step writes derivatives to dx and leaves x alone.
 * Further functions convert between continuous and discrete forms and link one block to a
 * pole-zero design.
 */
#include "tarnis32/engine/blocks/linear_blocks.h"

#include "tarnis32/engine/block_execution.h"
#include "tarnis32/engine/builtin_blocks.h"
#include "tarnis32/engine/execution_order.h"
#include "tarnis32/engine/linearization.h"
#include "tarnis32/engine/requests.h"
#include "tarnis32/engine/run_control.h"
#include "tarnis32/engine/run_hooks.h"
#include "tarnis32/engine/signal_access.h"
#include "tarnis32/model/app_services.h"
#include "tarnis32/model/block_sizing.h"
#include "tarnis32/model/catalogue.h"
#include "tarnis32/model/file_slots.h"
#include "tarnis32/model/heap.h"
#include "tarnis32/model/linear_algebra.h"
#include "tarnis32/model/mat.h"
#include "tarnis32/model/mat_file.h"
#include "tarnis32/model/messages.h"
#include "tarnis32/model/model_hooks.h"
#include "tarnis32/model/node.h"
#include "tarnis32/model/run_abort.h"
#include "tarnis32/model/shared_output.h"
#include "tarnis32/model/sim_settings.h"
#include "tarnis32/sim/expr/cint.h"
#include "tarnis32/sim/expr/mat_expression.h"

#include <algorithm>
#include <cctype>
#include <climits>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <vector>

namespace {

using uchar = unsigned char;

// The one block linked to the pole-zero design, or null. The pointer is borrowed:
// freeLinearBlockParams clears it when that block's parameters go.
Node *compensator = nullptr;
// Nonzero while a linearization runs: the step then writes derivatives to dx instead of advancing
// x, and update does nothing.
int analyzeMode = 0;
int dialogMode = 351;
LinearAddonHooks addonHooks;

// A sample counts as due slightly early, so rounding in the time sum cannot push it one step late.
// With a sample time of 0.1 and the last sample at 0.2, the limit is 0.2999999999, and a clock of
// 0.3 passes even if it is a few bits low.
constexpr double kDueFraction = 0.999999999;

// Guards the cast: typeRecord is read as a LinearBlockRecord for these two kinds alone. The result
// may be null, so callers have to test it.
LinearBlockRecord *recordOf(Node *block) {
    if (!block || (block->kind != KIND_TRANSFER_FUNCTION && block->kind != KIND_STATE_SPACE))
        return nullptr;
    return static_cast<LinearBlockRecord *>(block->typeRecord);
}

// ---- Small dense helpers on MATRIX (column-major) ------------------------------------

int rowsOf(const MATRIX *m) { return m ? m->rows : 0; }
// A matrix stored with 0 columns counts as one column, so the loops here treat it as a vector.
int colsOf(const MATRIX *m) { return m ? (m->cols == 0 ? 1 : m->cols) : 0; }
// Elements lie column by column: in a matrix of 3 rows, row 1 of column 2 is element 1 + 2 * 3 =
// 7. Indices start at 0 and are not checked.
double &at(MATRIX *m, int r, int c) { return m->elements[r + c * m->rows]; }
double at(const MATRIX *m, int r, int c) { return m->elements[r + c * m->rows]; }

// The helpers rely on cleared storage: mul adds into the result, and identity and padded write
// just some of its cells.
MATRIX *zeros(int rows, int cols) { return matDecl(rows, cols); }

void release(MATRIX *&m) {
    if (m) gfree(m);
    m = nullptr;
}

// a x b into a new matrix.
MATRIX *mul(const MATRIX *a, const MATRIX *b) {
    // The inner sizes are not compared: b must have at least as many rows as a has columns.
    int n = rowsOf(a), k = colsOf(a), m = colsOf(b);
    MATRIX *r = zeros(n, m);
    for (int j = 0; j < m; ++j)
        for (int p = 0; p < k; ++p) {
            double v = at(b, p, j);
            // Skipping a zero factor saves a pass over a column. It also means that an infinity or
            // NaN in a does not spread through a zero in b.
            if (v == 0) continue;
            for (int i = 0; i < n; ++i)
                at(r, i, j) += at(a, i, p) * v;
        }
    return r;
}

MATRIX *identity(int n) {
    MATRIX *r = zeros(n, n);
    for (int i = 0; i < n; ++i)
        at(r, i, i) = 1;
    return r;
}

// s1 a + s2 b (same shapes).
MATRIX *combine(double s1, const MATRIX *a, double s2, const MATRIX *b) {
    // With b null this is a plain scaling by s1, which the conversions below use. The result takes
    // its shape from a, so b must not be smaller.
    MATRIX *r = zeros(rowsOf(a), colsOf(a));
    for (int j = 0; j < colsOf(a); ++j)
        for (int i = 0; i < rowsOf(a); ++i)
            at(r, i, j) = s1 * at(a, i, j) + (b ? s2 * at(b, i, j) : 0.0);
    return r;
}

// In place; a singular matrix gets its pseudo-inverse.
void inverse(MATRIX *m) { matPseudoInverse(m); }

// A copy padded with zeros to rows x cols.
MATRIX *padded(const MATRIX *m, int rows, int cols) {
    // A source larger than the target is cut to it, and a null source gives all zeros.
    MATRIX *r = zeros(rows, cols);
    for (int j = 0; j < std::min(cols, colsOf(m)); ++j)
        for (int i = 0; i < std::min(rows, rowsOf(m)); ++i)
            at(r, i, j) = at(m, i, j);
    return r;
}

bool allZero(const MATRIX *m) {
    // A null matrix counts as zero, so a block without D has no feed-through.
    if (!m) return true;
    for (int j = 0; j < colsOf(m); ++j)
        for (int i = 0; i < rowsOf(m); ++i)
            if (at(m, i, j) != 0) return false;
    return true;
}

void printMatrix(const char *caption, const MATRIX *m) {
    if (m) matPrint(caption, m, 0);
}

// ---- Record housekeeping -----------------------------------------------------------

void releaseRunForm(LinearBlockRecord *r) {
    // Coefficients, initial states and backups stay. release nulls each pointer, so a second call
    // does nothing, and without A the block acts as a pure gain until matrices are built again.
    release(r->A);
    release(r->B);
    release(r->C);
    release(r->D);
    release(r->u);
    release(r->x);
    release(r->dx);
    release(r->next);
    release(r->phi);
    release(r->gamma);
}

void releaseBackups(LinearBlockRecord *r) {
    // The slots hold the result of a conversion in the order A, B, C, D, apart from the matrices
    // the run uses.
    for (MATRIX *&m : r->backup)
        release(m);
}

bool isScaled(const Node *block) { return block->dataType == T_SCALED_INT; }
bool isFloat(const Node *block) { return block->dataType == T_FLOAT; }
bool tapped(const LinearBlockRecord *r) { return r->options & LINEAR_OPT_TAPPED; }
bool discrete(const LinearBlockRecord *r) { return r->flags & LINEAR_DISCRETE; }
int states(const LinearBlockRecord *r) { return r->A ? rowsOf(r->A) : 0; }

int coeffWord(const LinearBlockRecord *r) {
    // A word length outside 1 to 32, such as the 0 of a format not yet set, falls back to 16 bits.
    return r->coeffWord >= 1 && r->coeffWord <= 32 ? r->coeffWord : 16;
}

FixedValue coeffFormat(const LinearBlockRecord *r) {
    FixedValue f;
    f.radix = r->coeffRadix;
    f.word = coeffWord(r);
    return f;
}

double simStep() {
    double h = 0;
    getSimTimeStep(&h);
    return h;
}

std::string trimmed(const std::string &s) {
    size_t a = s.find_first_not_of(" \t\r\n");
    if (a == std::string::npos) return "";
    size_t b = s.find_last_not_of(" \t\r\n");
    return s.substr(a, b - a + 1);
}

bool hasMatExtension(const char *name) {
    size_t n = std::strlen(name);
    // A shorter name cannot hold the extension, and the pointer below would start before the text.
    if (n < 4) return false;
    const char *ext = name + n - 4;
    return ext[0] == '.' && std::tolower(uchar(ext[1])) == 'm' &&
           std::tolower(uchar(ext[2])) == 'a' && std::tolower(uchar(ext[3])) == 't';
}

// The block's file: its name as given, else where it was found when the
// diagram was read (the reader works in the diagram's folder), else beside
// the diagram.
std::string blockFilePath(Node *block) {
    if (!block->name) return "";
    std::string name = block->name;
    // An absolute name is returned whether or not the file exists, so a wrong one shows up when
    // the caller tests or opens it.
    if (name.empty() || name[0] == '/' || fileExists(name.c_str())) return name;
    auto *r = static_cast<LinearBlockRecord *>(block->typeRecord);
    if (r && r->filePath && fileExists(r->filePath)) {
        std::string found = r->filePath;
        size_t slash = found.find_last_of('/');
        std::string base = slash == std::string::npos ? found : found.substr(slash + 1);
        // The remembered path counts only if it still ends in the block's name, so a renamed block
        // does not go on reading its old file. For the name "sub/m.mat" the base "m.mat" differs,
        // but "/work/sub/m.mat" ends in the name and matches.
        if (base == name || (found.size() >= name.size() + 1 &&
                                 found.compare(found.size() - name.size(), name.size(), name) == 0))
            return found;
    }
    const char *dir = appServices().getDiagramDir();
    if (dir && *dir) {
        std::string beside = std::string(dir) + "/" + name;
        if (fileExists(beside.c_str())) return beside;
    }
    return name;
}

}  // namespace

// ---- Coefficient texts ---------------------------------------------------------------

bool isZeroText(const char *text) {
    if (!text) return false;
    // Accepts a sign, zeros with an optional point, and an exponent: "-0.00e5" passes, while
    // "0.01" stops at the 1 and fails. The parsers below can so recognise a zero without calling
    // the interpreter.
    const char *p = text;
    while (*p == ' ' || *p == '\t')
        ++p;
    if (*p == '+' || *p == '-') ++p;
    bool digit = false;
    while (*p == '0') {
        ++p;
        digit = true;
    }
    if (*p == '.') {
        ++p;
        while (*p == '0') {
            ++p;
            digit = true;
        }
    }
    // At least one 0 must have been read, so "", "-" and "." are not zeros.
    if (!digit) return false;
    if (*p == 'e' || *p == 'E') {
        ++p;
        if (*p == '+' || *p == '-') ++p;
        if (!std::isdigit(uchar(*p))) return false;
        while (std::isdigit(uchar(*p)))
            ++p;
    }
    while (*p == ' ' || *p == '\t')
        ++p;
    return *p == '\0';
}

namespace {

// The list's tokens and the multiplier text before '['.
std::vector<std::string> coeffTokens(const char *text, std::string *prefix) {
    std::string all = text ? text : "";
    std::string body = all;
    size_t open = all.find('[');
    if (open != std::string::npos) {
        *prefix = trimmed(all.substr(0, open));
        // "2*[1 2]" and "2[1 2]" both scale by 2.
        if (!prefix->empty() && prefix->back() == '*') *prefix = trimmed(prefix->substr(0, prefix->size() - 1));
        // A list without ']' runs to the end of the text.
        size_t close = all.find(']', open);
        body = all.substr(open + 1, close == std::string::npos ? std::string::npos
                                                               : close - open - 1);
    }
    std::vector<std::string> tokens;
    std::string token;
    // Blanks split tokens, so an expression has to be written without them: "a+1 2" gives two
    // coefficients, "a + 1 2" gives four.
    for (char c : body) {
        if (c == ' ' || c == '\t' || c == ',' || c == '\r' || c == '\n') {
            if (!token.empty()) tokens.push_back(token.substr(0, 511));
            token.clear();
        } else {
            token += c;
        }
    }
    if (!token.empty()) tokens.push_back(token.substr(0, 511));
    return tokens;
}

bool evalCoeff(const std::string &token, double *out) {
    // A token that strtod reads to its end is a plain number; anything else, such as "1/4.0", goes
    // to the C interpreter. The value is stored even when the result is false, so callers must not
    // use it then.
    char *end = nullptr;
    double v = std::strtod(token.c_str(), &end);
    if (end && *end == '\0' && end != token.c_str()) {
        *out = v;
        // strtod also reads "inf" and "nan"; they are refused here and not passed on to the
        // interpreter.
        return std::isfinite(v);
    }
    resetCintError();
    v = C_expression(token.c_str());
    char error[256] = {};
    getCintError(error, sizeof error);
    // Reset again so that a failed coefficient does not show up as the error of a later
    // expression.
    resetCintError();
    *out = v;
    return error[0] == '\0' && std::isfinite(v);
}

}  // namespace

// Gives the length parseCoeffExpressions would store: "[0 0 1 2]" counts 2, and an empty or
// all-zero list still counts 1. A token that cannot be evaluated ends the skipping, as the parser
// stores a 1 for it.
int countPolyCoeffs(const char *text) {
    std::string prefix;
    std::vector<std::string> tokens = coeffTokens(text, &prefix);
    size_t first = 0;
    while (first < tokens.size()) {
        double v = 0;
        if (!isZeroText(tokens[first].c_str()) && (!evalCoeff(tokens[first], &v) || v != 0)) break;
        ++first;
    }
    return std::max<int>(1, int(tokens.size() - first));
}

bool parseCoeffExpressions(DoubleVec *v, const char *text, Node *block, const char *what) {
    std::string prefix;
    std::vector<std::string> tokens = coeffTokens(text, &prefix);
    double multiplier = 1;
    bool ok = true;
    // The first failure shows a message; on a block already marked NF_ERROR the error is just set
    // again. A null block parses silently, and the caller learns of the failure from the result.
    auto fail = [&](const std::string &token) {
        ok = false;
        if (block && !(block->flags & NF_ERROR))
            nodeErrMsg(block, "Error in %s param: '%s'", what, token.c_str());
        else if (block)
            setNodeErr(block);
    };
    if (!prefix.empty() && !evalCoeff(prefix, &multiplier)) {
        fail(prefix);
        multiplier = 1;
    }
    // "2*[0 1 3]" drops the leading zero and stores 2 and 6; an empty list stores a single 0.
    std::vector<double> values;
    for (const std::string &token : tokens) {
        double value = 0;
        bool good = isZeroText(token.c_str()) || evalCoeff(token, &value);
        if (!good) {
            fail(token);
            // A bad token keeps its place as a 1: dropping it would change the power of the
            // coefficients before it.
            value = 1;
        }
        if (values.empty() && value == 0) continue; // leading zeros go
        values.push_back(value * multiplier);
    }
    if (values.empty()) values.push_back(0);
    setDoubleVecSize(v, int(values.size()));
    // The copy runs only when the resize gave the wanted length, which keeps it inside the buffer.
    if (v->count == int(values.size()))
        std::copy(values.begin(), values.end(), v->values);
    return ok;
}

// Returns field i, counted from 0, of a text split at ';': in "1;1 2;5" field 1 is "1 2". A field
// past the end comes back empty, which applyParamText takes as not given.
std::string coeffText(const char *text, int i) {
    if (!text) return "";
    std::string all = text;
    size_t start = 0;
    for (int k = 0; k < i; ++k) {
        size_t at = all.find(';', start);
        if (at == std::string::npos) return "";
        start = at + 1;
    }
    size_t end = all.find(';', start);
    return trimmed(all.substr(start, end == std::string::npos ? std::string::npos : end - start));
}

// ---- Fixed point ---------------------------------------------------------------------

namespace {

// The integer part of x wrapped to word bits and sign-extended (32 and more:
// the integer part, saturated at the int32 range).
int32_t wrapToWord(long double x, int word, bool *exact) {
    long double integral = std::trunc(x);
    // NaN and infinities have no integer form, so they give 0 and count as inexact.
    if (!std::isfinite(double(integral))) {
        *exact = false;
        return 0;
    }
    if (word >= 32) {
        if (integral > INT32_MAX || integral < INT32_MIN) {
            *exact = false;
            return integral > 0 ? INT32_MAX : INT32_MIN;
        }
        *exact = true;
        return int32_t(integral);
    }
    // Wraps as two's complement does: with 8 bits, 200 becomes 200 - 256 = -56 and -130 becomes
    // -130 + 256 = 126, both reported as inexact.
    int w = std::max(1, word);
    long double span = std::ldexp(1.0L, w);
    long double low = std::fmod(integral, span);
    if (low < 0) low += span;
    if (low >= span / 2) low -= span;
    *exact = low == integral;
    return int32_t(low);
}

void markRunningBlockError() { setBlockErr(); }

}  // namespace

double scaledIntValue(const FixedValue &f) {
    // The integer stands for value * 2^(radix - word): with radix 1 and word 16, 16384 means 16384
    // / 32768 = 0.5.
    return std::ldexp(double(f.value), f.radix - f.word);
}

void quantizeToFixed(FixedValue &f, double v) {
    // The inverse of scaledIntValue, with the fraction cut toward zero. Radix 1 and word 16 hold
    // -1 up to just below 1; a value outside wraps and marks the running block in error.
    long double x = std::ldexp((long double)v, f.word - f.radix);
    bool exact = true;
    f.value = wrapToWord(x, f.word, &exact);
    if (!exact) markRunningBlockError();
}

void fitFixedFormat(FixedValue &f, double v) {
    // Picks a radix that fills the word but leaves room for the sign. For 3, logb gives 1, so the
    // radix is 3, and a 16-bit word holds 3 * 2^13 = 24576, below the limit of 32768. Zero and
    // non-finite values keep radix 1.
    int radix = 1;
    if (v != 0 && std::isfinite(v)) radix = int(std::logb(v)) + 2;
    f.radix = std::clamp(radix, -128, 127);
    quantizeToFixed(f, v);
}

double fixedAlign(FixedValue &f, long double v) {
    bool exact = true;
    f.value = wrapToWord(v, f.word, &exact);
    int radix = f.radix;
    if (!exact) {
        markRunningBlockError();
        f.radix = std::min(127, f.radix + 1);
    }
    return std::ldexp(double(f.value), radix - f.word);
}

void fixedMul(FixedValue &dst, const FixedValue &a, const FixedValue &b) {
    // An arithmetic shift: bits shifted out on the right round down.
    long double product = (long double)(int64_t(a.value) * int64_t(b.value));
    // This shift holds when all three operands share one word length. Half times half at radix 1
    // and word 16: 16384 * 16384 = 2^28, the shift is 1 + 1 - 1 - 16 = -15, and the result 8192
    // means 0.25.
    int shift = a.radix + b.radix - dst.radix - dst.word;
    fixedAlign(dst, std::floor(std::ldexp(product, shift)));
}

void fixedAdd(FixedValue &dst, const FixedValue &a, const FixedValue &b) {
    // The raw integers are summed and a's radix alone sets the shift, so both operands must have
    // the same radix and word length.
    long double sum = (long double)(int64_t(a.value) + int64_t(b.value));
    fixedAlign(dst, std::ldexp(sum, a.radix - dst.radix));
}

// ---- Zero-order hold -------------------------------------------------------------------

void zeroOrderHold(const MATRIX *a, const MATRIX *b, double T, MATRIX **phiOut,
                   MATRIX **gammaOut) {
    // Both results come from one matrix exponential E of M. Its upper left block is e^(AT/2), so
    // squaring that gives phi = e^(AT). The upper left times the lower left block is the integral
    // of e^(As) from 0 to T, which times B is gamma. A is not inverted, so an integrator works
    // too: for A = 0, phi is 1 and gamma is T * B.
    int n = rowsOf(a);
    int n2 = 2 * n;
    // M = [A/2, 0; I, -A/2] T
    MATRIX *m = zeros(n2, n2);
    for (int j = 0; j < n; ++j) {
        for (int i = 0; i < n; ++i) {
            at(m, i, j) = at(a, i, j) * T / 2;
            at(m, n + i, n + j) = -at(a, i, j) * T / 2;
        }
        at(m, n + j, j) = T;
    }
    // A small norm makes the series converge quickly. The k squarings after the series undo the
    // scaling, since e^M is the square of e^(M/2).
    int k = matScaleByNorm(m, 0.52);
    // E = sum of M^j / j!
    MATRIX *e = identity(n2);
    MATRIX *term = identity(n2);
    double coefficient = 1;
    for (int j = 1;; ++j) {
        MATRIX *t = mul(term, m);
        gfree(term);
        term = t;
        coefficient /= j;
        for (int c = 0; c < n2; ++c)
            for (int r = 0; r < n2; ++r)
                at(e, r, c) += at(term, r, c) * coefficient;
        // The coefficient is 1/j!. 1/17! is about 2.8e-15 and 1/18! about 1.6e-16, so the series
        // ends after j = 18.
        if (j >= 12 && coefficient <= 1e-15) break;
        if (j > 60) break;
    }
    gfree(term);
    gfree(m);
    for (int i = 0; i < k; ++i) {
        MATRIX *sq = mul(e, e);
        gfree(e);
        e = sq;
    }
    MATRIX *e11 = zeros(n, n);
    MATRIX *e21 = zeros(n, n);
    for (int j = 0; j < n; ++j)
        for (int i = 0; i < n; ++i) {
            at(e11, i, j) = at(e, i, j);
            at(e21, i, j) = at(e, n + i, j);
        }
    gfree(e);
    *phiOut = mul(e11, e11);
    MATRIX *g = mul(e11, e21);
    *gammaOut = mul(g, b);
    gfree(g);
    gfree(e11);
    gfree(e21);
}

// ---- Building the state space -----------------------------------------------------------

void buildXferFuncStateSpace(Node *block) {
    // Builds a companion form in which each state feeds the one before it and the last row of A
    // holds the negated denominator. For 1 / (s^2 + 3s + 2) with gain 5: A = [0 1; -2 -3], B = [0;
    // 5], C = [1 0], D = 0.
    LinearBlockRecord *r = recordOf(block);
    if (!r) return;
    // Stripping and scaling work on copies, so the coefficients stored in the record stay as the
    // user gave them.
    std::vector<double> N(r->numerator.values, r->numerator.values + std::max(0, r->numerator.count));
    std::vector<double> D(r->denominator.values,
                          r->denominator.values + std::max(0, r->denominator.count));
    // Leading zeros as a file may store them do not count.
    while (N.size() > 1 && N[0] == 0)
        N.erase(N.begin());
    while (D.size() > 1 && D[0] == 0)
        D.erase(D.begin());
    if (D.empty()) D.push_back(1);
    // The realisation has no room for an improper function: its numerator
    // would be cut.
    if (N.size() > D.size()) nodeErrMsg(block, "Numerator may not contain more terms than denominator");
    double k = 0;
    if (r->gain == 0) {
        nodeErrMsg(block, "Zero gain in transfer function");
    } else {
        // Both polynomials are divided by their leading coefficients, whose ratio goes into k: a
        // numerator 3 over a denominator 2 gives k = 1.5 and leaves 1 over 1.
        double a = N.empty() ? 1 : N[0];
        if (N.empty()) N.push_back(1);
        if (a != 0) {
            for (double &c : N)
                c /= a;
            N[0] = 1;
        }
        // After the stripping above, D[0] is 0 only when the whole denominator is 0; it then
        // counts as 1, which avoids a division by zero.
        double b = D[0] == 0 ? 1 : D[0];
        for (double &c : D)
            c /= b;
        D[0] = 1;
        k = a / b;
    }
    if (N.empty()) N.push_back(0);
    int nn = int(N.size()), nd = int(D.size());
    int n = nd - 1;
    // The degree of the numerator, capped at n so that the writes below stay inside C.
    int rr = std::min(nn - 1, n);
    // This frees the state vector too, so discretizeLinearBlock has to run before the block can
    // step its states again.
    releaseRunForm(r);
    r->pureGain = r->gain;
    // Without states the block is a plain gain, which linearOutput applies when A is null.
    // Numerator 3, denominator 2 and gain 4 give 1.5 * 4 = 6.
    if (n <= 0) {
        r->pureGain = k * r->gain;
        return;
    }
    r->A = zeros(n, n);
    for (int i = 0; i + 1 < n; ++i)
        at(r->A, i, i + 1) = 1;
    for (int j = 1; j <= n; ++j)
        at(r->A, n - 1, j - 1) = -D[size_t(n + 1 - j)];
    r->B = zeros(n, 1);
    at(r->B, n - 1, 0) = k * r->gain;
    r->C = zeros(1, n);
    for (int j = 1; j <= n; ++j)
        if (j <= rr + 1) at(r->C, 0, j - 1) = N[size_t(rr + 1 - j)];
    double d = 0;
    // With equal degrees, one whole denominator is split off as direct feed-through and the
    // remainder stays in C. For s / (s + 1) with gain 1, C = 0 - 1 = -1 and D = 1, since s / (s +
    // 1) = 1 - 1 / (s + 1).
    if (rr == n) {
        for (int j = 1; j <= n; ++j)
            at(r->C, 0, j - 1) -= D[size_t(n + 1 - j)];
        d = 1;
    }
    r->D = zeros(1, 1);
    at(r->D, 0, 0) = d * k * r->gain;
    // This flag decides whether a due block advances within the step or waits for the update after
    // the pass.
    r->flags2 = uint8_t(allZero(r->D) ? (r->flags2 | LINEAR2_NO_FEEDTHROUGH)
                                      : (r->flags2 & ~LINEAR2_NO_FEEDTHROUGH));
}

void setXferFuncCoeffs(Node *block, const MATRIX *numerator, const MATRIX *denominator) {
    LinearBlockRecord *r = recordOf(block);
    if (!r || !numerator || !denominator) return;
    // Elements are taken in storage order, so a row and a column vector both work. The highest
    // power has to come first, as buildXferFuncStateSpace expects.
    auto fill = [](DoubleVec *v, const MATRIX *m) {
        int count = rowsOf(m) * colsOf(m);
        setDoubleVecSize(v, count);
        for (int i = 0; i < v->count; ++i)
            v->values[i] = m->elements[i];
    };
    fill(&r->numerator, numerator);
    fill(&r->denominator, denominator);
    buildXferFuncStateSpace(block);
}

// ---- Matrices from a file -----------------------------------------------------------------

namespace {

// The first identifier of a matrix-language text, comments skipped.
std::string firstIdentifier(const std::string &text) {
    size_t i = 0;
    while (i < text.size()) {
        char c = text[i];
        if (std::isspace(uchar(c))) {
            ++i;
        } else if (c == '%' || c == '#' || (c == '/' && i + 1 < text.size() && text[i + 1] == '/')) {
            while (i < text.size() && text[i] != '\n')
                ++i;
        } else {
            break;
        }
    }
    size_t start = i;
    while (i < text.size() && (std::isalnum(uchar(text[i])) || text[i] == '_'))
        ++i;
    return text.substr(start, i - start);
}

// The next statement values of the text, copies the caller owns.
std::vector<MATRIX *> statementValues(const std::string &text, int wanted) {
    std::vector<MATRIX *> values;
    FileSlot *slot = ffileOpen(text.c_str(), -2, nullptr);
    if (!slot) return values;
    // Statements without a value are skipped. The bound ends the loop on a text whose end is not
    // reached.
    for (int guard = 0; int(values.size()) < wanted && guard < 10000; ++guard) {
        if (fpeekC(slot) == -1) break;
        MATRIX *m = evalMatStatement(slot, nullptr);
        if (!m) continue;
        // The caller frees each entry, so a matrix marked as shared has to be copied first.
        if (m->flags & MATF_SHARED) m = matDup(m);
        values.push_back(m);
    }
    ffileClose(slot);
    return values;
}

void setCounts(Node *block, int inputs, int outputs) {
    // A matrix without rows or columns must not leave the block without inputs or outputs.
    if (inputs < 1 || outputs < 1) return;
    if (int(block->inputs.count) != inputs || int(block->outputs.count) != outputs)
        setTabCounts(block, unsigned(inputs), unsigned(outputs));
}

void polynomialsFromState(Node *block, LinearBlockRecord *r) {
    // Without the hook, for discrete blocks, and with several inputs or outputs, the record keeps
    // the polynomials it had.
    if (!addonHooks.stateToXferFunc || discrete(r)) return;
    if (colsOf(r->B) != 1 || rowsOf(r->C) != 1) return;
    addonHooks.stateToXferFunc(r->A, r->B, r->C, r->D, &r->numerator, &r->denominator);
    // The rest of the code expects the highest power first, so the hook's lists are turned round.
    reverseDoubleList(&r->numerator);
    reverseDoubleList(&r->denominator);
    (void)block;
}

void rememberFile(LinearBlockRecord *r, const std::string &path) {
    r->fileTime = getFileTime(path.c_str());
    std::error_code error;
    // Stored as an absolute path, so the file can be found again after the working folder changes.
    std::string absolute = std::filesystem::absolute(path, error).string();
    if (error) return;
    if (r->filePath) gfree(r->filePath);
    r->filePath = gstrdup(absolute.c_str());
}

}  // namespace

void loadStateSpaceMatrices(Node *block) {
    LinearBlockRecord *r = recordOf(block);
    if (!r || !block->name) return;
    std::string path = blockFilePath(block);
    // The index base is a setting shared by all matrix evaluation. It is 1 while the file is read,
    // and each way out of this function has to put the saved value back.
    int savedBase = matSetIndexBase(1);
    std::vector<MATRIX *> m;
    if (hasMatExtension(path.c_str())) {
        if (!openMatFile(path.c_str())) {
            matSetIndexBase(savedBase);
            nodeErrMsg(block, "Can't open %s.", path.c_str());
            return;
        }
        // The four matrices are taken by position as A, B, C and D; their names in the file play
        // no part.
        for (int i = 0; i < 4; ++i) {
            MATRIX *read = nullptr;
            if (!readMatFile(&read) || !read) {
                if (read) gfree(read);
                break;
            }
            m.push_back(read);
        }
        closeMatFile();
    } else {
        std::ifstream in(path, std::ios::binary);
        if (!in) {
            matSetIndexBase(savedBase);
            nodeErrMsg(block, "Can't open %s.", path.c_str());
            return;
        }
        std::stringstream buffer;
        buffer << in.rdbuf();
        std::string text = buffer.str();
        std::string first = firstIdentifier(text);
        // A text that starts with num or den holds a transfer function, and that first name tells
        // which of the two values is which.
        if (first == "num" || first == "den") {
            std::vector<MATRIX *> pair = statementValues(text, 2);
            matSetIndexBase(savedBase);
            if (pair.size() < 2) {
                for (MATRIX *p : pair)
                    gfree(p);
                nodeErrMsg(block, "Missing an ABCD matrix");
                return;
            }
            MATRIX *num = first == "num" ? pair[0] : pair[1];
            MATRIX *den = first == "num" ? pair[1] : pair[0];
            // The file's polynomials carry the whole gain, so a gain left in the record must not
            // scale them again.
            r->gain = 1;
            setXferFuncCoeffs(block, num, den);
            gfree(num);
            gfree(den);
            // Left in place, the parameter text would overwrite the file's coefficients when
            // applyParamText runs at the next start.
            if (block->text) {
                gfree(block->text);
                block->text = nullptr;
            }
            rememberFile(r, path);
            return;
        }
        m = statementValues(text, 4);
    }
    matSetIndexBase(savedBase);
    // The block's old matrices are untouched up to here, so a file with fewer than four leaves
    // them as they were.
    if (m.size() < 4) {
        for (MATRIX *p : m)
            gfree(p);
        nodeErrMsg(block, "Missing an ABCD matrix");
        return;
    }
    releaseRunForm(r);
    // A is made square by its longer side: a 2 x 3 matrix becomes 3 x 3 with a last row of zeros.
    int n = std::max(rowsOf(m[0]), colsOf(m[0]));
    if (rowsOf(m[0]) != colsOf(m[0])) debMsg("Non square A matrix, padded to %dx%d", n, n);
    r->A = padded(m[0], n, n);
    int inputs = colsOf(m[1]);
    if (rowsOf(m[1]) < n) winMsg("%c matrix, padded to %dx%d", 'B', n, inputs);
    r->B = padded(m[1], n, inputs);
    int outputs = rowsOf(m[2]);
    if (colsOf(m[2]) < n) winMsg("%c matrix, padded to %dx%d", 'C', outputs, n);
    r->C = padded(m[2], outputs, n);
    // A D larger than B and C call for keeps its size; linearOutput reads just the part that
    // matches the inputs and outputs.
    int dRows = std::max(outputs, rowsOf(m[3])), dCols = std::max(inputs, colsOf(m[3]));
    if (rowsOf(m[3]) < outputs || colsOf(m[3]) < inputs)
        winMsg("%c matrix, padded to %dx%d", 'D', dRows, dCols);
    r->D = padded(m[3], dRows, dCols);
    for (MATRIX *p : m)
        gfree(p);
    if (simSettings.debugLevel >= 1) {
        printMatrix("a", r->A);
        printMatrix("b", r->B);
        printMatrix("c", r->C);
        printMatrix("d", r->D);
    }
    setCounts(block, inputs, outputs);
    polynomialsFromState(block, r);
    r->flags |= LINEAR_FROM_FILE;
    rememberFile(r, path);
}

void reloadStateSpaceFile(Node *block) {
    LinearBlockRecord *r = recordOf(block);
    if (!r || !(r->flags & LINEAR_FROM_FILE) || !block->name) return;
    std::string path = blockFilePath(block);
    if (!fileExists(path.c_str())) return;
    // The file is read again when there are no matrices or when it is newer than at the last load.
    // Otherwise the loaded matrices serve the next run too.
    if (!r->A || getFileTime(path.c_str()) > r->fileTime) loadStateSpaceMatrices(block);
}

void freeLinearBlockParams(Node *block) {
    LinearBlockRecord *r = recordOf(block);
    if (!r) return;
    releaseRunForm(r);
    releaseBackups(r);
    if (r->filePath) gfree(r->filePath);
    r->filePath = nullptr;
    // Otherwise the link would go on pointing at a block whose parameters are gone.
    if (compensator == block) compensator = nullptr;
}

// ---- Run start -------------------------------------------------------------------------

namespace {

void setAllOutputs(Node *block, double v) {
    int outputs = int(block->outputs.count);
    for (int i = 1; i <= outputs; ++i)
        if (SIGNAL *cell = getOutputSignal(block, i)) doubleToSignal(cell, v);
}

// A text-defined block: the fields of "numerator;denominator;gain;dT".
bool applyParamText(Node *block, LinearBlockRecord *r) {
    // False tells discretizeLinearBlock to use the record's own coefficients. A text such as "1;1
    // 2;5;0.1" sets numerator, denominator, gain and delay, and an empty field leaves the record's
    // value as it was.
    if (!block->text || !*block->text) return false;
    const char *text = block->text;
    std::string dT = coeffText(text, 3);
    if (!dT.empty()) {
        double v = 0;
        if (evalCoeff(dT, &v))
            r->delay = v;
        else
            nodeErrMsg(block, "Error in %s param: '%s'", "dT", dT.c_str());
    }
    if (block->kind == KIND_TRANSFER_FUNCTION) {
        std::string num = coeffText(text, 0), den = coeffText(text, 1), gain = coeffText(text, 2);
        if (!num.empty()) parseCoeffExpressions(&r->numerator, num.c_str(), block, "numerator");
        if (!den.empty()) parseCoeffExpressions(&r->denominator, den.c_str(), block, "denominator");
        if (!gain.empty()) {
            double g = 1;
            if (evalCoeff(gain, &g))
                r->gain = g;
            else
                nodeErrMsg(block, "Error in %s param: '%s'", "gain", gain.c_str());
        }
        // Rebuilt at each run start, because the expressions in the fields may give other values
        // than last time.
        buildXferFuncStateSpace(block);
    }
    return true;
}

}  // namespace

int discretizeLinearBlock(Node *block) {
    // Returns 1 when the block has states to step, and 0 for a pure gain, an all-zero text
    // numerator or another kind of block. The order is fixed by what each part needs:
    // coefficients, then matrices, then state vectors of their size, then phi and gamma, and last
    // the first output.
    LinearBlockRecord *r = recordOf(block);
    if (!r) return 0;
    bool textDefined = applyParamText(block, r);
    if (!textDefined && block->kind == KIND_TRANSFER_FUNCTION && !(r->flags & LINEAR_FROM_FILE) &&
        !r->A && r->denominator.count > 1)
        buildXferFuncStateSpace(block);
    if (isScaled(block)) {
        SIGNAL *out = getOutputSignal(block, 1);
        // A block read from a file keeps its format only in its output's.
        if (out && r->coeffWord == 0 && out->v.si.wordLength >= 1 && out->v.si.wordLength <= 32) {
            r->coeffRadix = int8_t(out->v.si.radixPoint);
            r->coeffWord = out->v.si.wordLength;
        }
    }
    FixedValue format = coeffFormat(r);
    if (isScaled(block)) {
        SIGNAL *out = getOutputSignal(block, 1);
        if (out) {
            out->type = T_SCALED_INT;
            out->v.si.radixPoint = uint8_t(format.radix);
            out->v.si.wordLength = uint8_t(format.word);
        }
    }
    // So far back that the first sample is due at once; update also reads a time this old as "no
    // inputs taken yet".
    r->lastUpdate = simSettings.startTime - 1e10;
    r->flags2 &= uint8_t(~LINEAR2_STATE_UPDATED);
    r->flags &= uint8_t(~LINEAR_OUTPUT_DONE);
    r->savedW = 0;
    r->scaledOutput = 0;
    // A continuous block is due at each time step, a discrete one after its own delay.
    r->sampleTime = discrete(r) ? r->delay : simStep();
    if (!(r->A && r->B && r->C && r->D)) {
        // An incomplete set counts as none: once A is gone, the stepping functions treat the block
        // as a pure gain.
        release(r->A);
        if (!(r->flags & LINEAR_FROM_FILE) && block->kind == KIND_TRANSFER_FUNCTION &&
            r->pureGain == 0 && r->gain != 0 && r->denominator.count <= 1)
            buildXferFuncStateSpace(block);
        linearOutput(block);
        return 0;
    }
    int n = states(r), m = colsOf(r->B);
    r->x = matReDecl(r->x, n, 1);
    matFill(r->x, 0);
    r->dx = matReDecl(r->dx, n, 1);
    matFill(r->dx, 0);
    r->next = matReDecl(r->next, n, 1);
    matFill(r->next, 0);
    r->u = matReDecl(r->u, m, 1);
    matFill(r->u, 0);
    // A checkpointed run goes on from the states copyLinearStates saved for it instead of from the
    // initial ones.
    const DoubleVec &start = simSettings.checkpointed ? r->checkpoint : r->initial;
    // States beyond the end of the list stay 0, and surplus entries are ignored.
    for (int i = 0; i < std::min(n, start.count); ++i)
        r->x->elements[i] = start.values[i];
    // Parsing strips leading zeros, so a first coefficient of 0 in a parsed numerator means that
    // all of them are 0, and so is the output.
    if (textDefined && block->kind == KIND_TRANSFER_FUNCTION && r->numerator.count > 0 &&
        r->numerator.values[0] == 0) {
        setAllOutputs(block, 0);
        return 0;
    }
    setAllOutputs(block, 0);
    r->flags2 = uint8_t(allZero(r->D) ? (r->flags2 | LINEAR2_NO_FEEDTHROUGH)
                                      : (r->flags2 & ~LINEAR2_NO_FEEDTHROUGH));
    r->flags2 = uint8_t(isScaled(block) ? (r->flags2 | LINEAR2_SCALED)
                                        : (r->flags2 & ~LINEAR2_SCALED));
    if (!isScaled(block) && !tapped(r)) {
        release(r->phi);
        release(r->gamma);
        // A and B of a discrete block already give the next state; a continuous one needs phi and
        // gamma, which cover one whole time step.
        if (!discrete(r)) {
            zeroOrderHold(r->A, r->B, r->sampleTime, &r->phi, &r->gamma);
            if (simSettings.debugLevel > 4) {
                printMatrix("a", r->A);
                printMatrix("b", r->B);
                printMatrix("c", r->C);
                printMatrix("d", r->D);
                printMatrix("phi", r->phi);
                printMatrix("psi", r->gamma);
            }
        }
    }
    FixedValue w = format;
    r->savedW = w.value;
    linearOutput(block);
    return 1;
}

// ---- Stepping -----------------------------------------------------------------------------

void captureLinearInputs(Node *block) {
    LinearBlockRecord *r = recordOf(block);
    if (!r || !r->u) return;
    // The length of u was set from B's columns at run start, so inputs of the block beyond that
    // are not read, and a null signal reads as 0.
    int m = rowsOf(r->u);
    for (int i = 0; i < m; ++i) {
        SIGNAL *in = getInputSignal(block, i + 1);
        r->u->elements[i] = !in ? 0.0 : in->type == T_DOUBLE ? in->v.d : signalToDouble(in);
    }
    // A linearization output runs on the value the linearization gives for
    // input 1, and reports what the pass gave.
    if (analyzeMode && (r->flags & LINEAR_LIN_OUTPUT) && m > 0) {
        r->linInputGiven = r->u->elements[0];
        r->u->elements[0] = r->linInput;
    }
    // The state has not used these inputs yet; clearing the flag lets update advance it.
    r->flags2 &= uint8_t(~LINEAR2_STATE_UPDATED);
}

namespace {

// The scaled form: w from the raw polynomials, then the delay line.
void scaledStateUpdate(LinearBlockRecord *r) {
    // For a discrete block x[n - 1] is the latest w and x[0] the oldest. The new w is (gain * u -
    // den[1] * x[n - 1] - ... - den[n] * x[0]) / den[0], with each product and sum rounded to the
    // block's word.
    int n = states(r);
    double *x = r->x->elements;
    FixedValue fmt = coeffFormat(r);
    const DoubleVec &num = r->numerator;
    const DoubleVec &den = r->denominator;
    FixedValue acc = fmt, term = fmt, c = fmt, s = fmt;
    FixedValue g = fmt;
    // A coefficient gets a radix of its own and so uses the whole word, while signals and sums
    // share the block's format.
    fitFixedFormat(g, r->gain);
    quantizeToFixed(s, r->u->elements[0]);
    fixedMul(acc, g, s);
    for (int k = 1; k <= n && k < den.count; ++k) {
        // The product den[k] x state is subtracted: its rounding is that of
        // the product, not of the negated coefficient's.
        fitFixedFormat(c, den.values[k]);
        quantizeToFixed(s, x[n - k]);
        term = fmt;
        fixedMul(term, c, s);
        term.value = int32_t(-int64_t(term.value));
        FixedValue sum = fmt;
        // fixedAdd takes operands of one radix point.
        FixedValue t2 = acc;
        t2.value = term.value;
        if (term.radix != acc.radix) quantizeToFixed(t2, scaledIntValue(term));
        fixedAdd(sum, acc, t2);
        acc = sum;
    }
    // A leading denominator coefficient of 0 counts as 1, which avoids a division by zero.
    double d0 = den.count > 0 && den.values[0] != 0 ? den.values[0] : 1.0;
    FixedValue w = fmt;
    quantizeToFixed(w, scaledIntValue(acc) / d0);
    r->savedW = w.value;
    double wValue = scaledIntValue(w);
    int f = num.count;
    if (f > n) {
        // Feed-through: the output takes the old delay line and the new w.
        FixedValue y = fmt;
        for (int k = 1; k <= std::min(f, n); ++k) {
            fitFixedFormat(c, num.values[f - k]);
            quantizeToFixed(s, x[k - 1]);
            term = fmt;
            fixedMul(term, c, s);
            y.value = int32_t(int64_t(y.value) + term.value);
            FixedValue check = fmt;
            fixedAlign(check, (long double)y.value);
            y.value = check.value;
        }
        fitFixedFormat(c, num.values[0]);
        term = fmt;
        fixedMul(term, c, w);
        FixedValue sum = fmt;
        fixedAdd(sum, y, term);
        r->scaledOutput = scaledIntValue(sum);
    }
    if (discrete(r) || analyzeMode) {
        // The derivatives go to dx, and x stays as the linearization set it.
        if (analyzeMode) {
            for (int j = 0; j + 1 < n; ++j)
                r->dx->elements[j] = x[j + 1];
            r->dx->elements[n - 1] = wValue;
            return;
        }
        // With j rising, each entry reads its neighbour before that one is overwritten. The other
        // way round, one value would fill the whole line.
        for (int j = 0; j + 1 < n; ++j)
            x[j] = x[j + 1];
        x[n - 1] = wValue;
    } else {
        FixedValue h = fmt;
        fitFixedFormat(h, simStep());
        // An Euler step along a chain of integrators. x[j + 1] still holds its old value when x[j]
        // is computed: with a step of 0.1, x[j] = 1 and x[j + 1] = 2 give 1.2 before rounding.
        for (int j = 0; j < n; ++j) {
            FixedValue next = fmt;
            quantizeToFixed(s, j + 1 < n ? x[j + 1] : wValue);
            term = fmt;
            fixedMul(term, h, s);
            quantizeToFixed(next, x[j] + scaledIntValue(term));
            x[j] = scaledIntValue(next);
        }
    }
}

}  // namespace

void linearStateUpdate(Node *block) {
    // Advances x by one sample from the inputs in u, so captureLinearInputs has to run first. In
    // analyze mode the result goes to dx and x does not change.
    LinearBlockRecord *r = recordOf(block);
    if (!r || !r->A || !r->x) return;
    int n = states(r), m = colsOf(r->B);
    double *x = r->x->elements;
    const double *u = r->u->elements;
    if (isScaled(block)) {
        scaledStateUpdate(r);
        return;
    }
    if (tapped(r)) {
        // Uses just the last rows of A and B, so it fits the companion form of
        // buildXferFuncStateSpace, where the other rows merely pass a state along. w is computed
        // before x moves, because it needs all the old states.
        double w;
        if (isFloat(block)) {
            // Each factor is rounded to float before it is used, so the sum carries
            // single-precision rounding although x is stored as double.
            float wf = float(at(r->B, n - 1, 0)) * float(u[0]);
            for (int j = 0; j < n; ++j)
                wf += float(at(r->A, n - 1, j)) * float(x[j]);
            w = wf;
        } else {
            w = at(r->B, n - 1, 0) * u[0];
            for (int j = 0; j < n; ++j)
                w += at(r->A, n - 1, j) * x[j];
        }
        if (analyzeMode) {
            for (int j = 0; j + 1 < n; ++j)
                r->dx->elements[j] = x[j + 1];
            r->dx->elements[n - 1] = w;
        } else if (discrete(r)) {
            for (int j = 0; j + 1 < n; ++j)
                x[j] = x[j + 1];
            x[n - 1] = w;
        } else {
            double h = simStep();
            for (int j = 0; j + 1 < n; ++j)
                x[j] += h * x[j + 1];
            x[n - 1] += h * w;
        }
        return;
    }
    const MATRIX *F = r->A, *G = r->B;
    // phi and gamma lead to the state one step later. The linearization needs the derivative A x +
    // B u instead, so analyze mode stays with A and B.
    bool zoh = !discrete(r) && !analyzeMode && r->phi && r->gamma;
    if (zoh) {
        F = r->phi;
        G = r->gamma;
    }
    double *__restrict v = analyzeMode ? r->dx->elements : r->next->elements;
    const double *__restrict f = F->elements;
    const double *__restrict g = G->elements;
    // Sums in registers: a store per row, not per product.
    for (int i = 0; i < n; ++i) {
        double s = 0;
        for (int j = 0; j < n; ++j)
            s += f[i + j * n] * x[j];
        for (int j = 0; j < m; ++j)
            s += g[i + j * n] * u[j];
        v[i] = s;
    }
    // Each row needs the whole old state, so the new one is built in next and the two matrices
    // change places. A pointer into x taken before this call refers to the old state afterwards.
    if (!analyzeMode) std::swap(r->x, r->next);
}

void linearOutput(Node *block) {
    LinearBlockRecord *r = recordOf(block);
    if (!r) return;
    r->flags |= LINEAR_OUTPUT_DONE;
    // Without states the output is the gain times the first input, and a null input counts as 0.
    if (!r->A || !r->x || !r->C) {
        SIGNAL *in = getInputSignal(block, 1);
        double u = in ? signalToDouble(in) : 0.0;
        if (SIGNAL *cell = getOutputSignal(block, 1)) doubleToSignal(cell, r->pureGain * u);
        return;
    }
    int n = states(r), p = rowsOf(r->C), m = rowsOf(r->u);
    const double *x = r->x->elements;
    const double *u = r->u->elements;
    if (isScaled(block)) {
        int f = r->numerator.count;
        double y;
        // With feed-through, scaledStateUpdate has already worked out the output from the old
        // delay line, so these blocks have to update before they show it.
        if (f > n) {
            y = r->scaledOutput;
        } else {
            FixedValue fmt = coeffFormat(r), acc = fmt, c = fmt, s = fmt, term = fmt;
            for (int k = 1; k <= std::min(f, n); ++k) {
                fitFixedFormat(c, r->numerator.values[f - k]);
                quantizeToFixed(s, x[k - 1]);
                term = fmt;
                fixedMul(term, c, s);
                FixedValue sum = fmt;
                fixedAdd(sum, acc, term);
                acc = sum;
            }
            y = scaledIntValue(acc);
        }
        if (SIGNAL *cell = getOutputSignal(block, 1)) doubleToSignal(cell, y);
        return;
    }
    int outputs = int(block->outputs.count);
    bool single = isFloat(block);
    // C may have fewer rows than the block has outputs; the surplus outputs keep their values.
    for (int i = 0; i < std::min(p, outputs); ++i) {
        double y;
        if (single) {
            float s = 0;
            for (int j = 0; j < n; ++j)
                s += float(r->C->elements[i + j * p]) * float(x[j]);
            for (int j = 0; j < std::min(m, colsOf(r->D)); ++j)
                s += float(r->D->elements[i + j * rowsOf(r->D)]) * float(u[j]);
            y = s;
        } else {
            double s = 0;
            for (int j = 0; j < n; ++j)
                s += r->C->elements[i + j * p] * x[j];
            if (!(r->flags2 & LINEAR2_NO_FEEDTHROUGH))
                for (int j = 0; j < std::min(m, colsOf(r->D)); ++j)
                    s += r->D->elements[i + j * rowsOf(r->D)] * u[j];
            y = s;
        }
        SIGNAL *cell = getOutputSignal(block, i + 1);
        if (cell && cell->type == T_DOUBLE)
            cell->v.d = y;
        else if (cell)
            doubleToSignal(cell, y);
    }
}

bool linearBlockFeedsThrough(Node *block) {
    LinearBlockRecord *r = recordOf(block);
    // For a block without a record the answer is true, the cautious one: its output may depend on
    // the input of the same instant.
    if (!r) return true;
    if (!r->A) {
        if (r->D || r->C) return !allZero(r->D);
        // Without matrices: a pure gain, or polynomials not built yet.
        if (r->denominator.count <= 1) return true;
        // A numerator as long as the denominator means a direct path: (s + 1) / (s + 2) has two
        // coefficients in each, so 2 >= 2 holds.
        return r->numerator.count >= r->denominator.count;
    }
    return !allZero(r->D);
}

namespace {

// A due instant: the inputs are taken; a block that feeds through shows
// C x + D u at once and advances its state.
// y := D u + sum of c[j] x[j], then v := G u + F x, row by row, in that
// order; N > 0 fixes the state count so that small blocks run unrolled.
template <int N>
double plainArithmetic(int n, double u, double d, const double *__restrict x,
                       const double *__restrict c, const double *__restrict f,
                       const double *__restrict g, double *__restrict v) {
    if constexpr (N > 0) n = N;
    double y = d * u;
    for (int j = 0; j < n; ++j)
        y += c[j] * x[j];
    for (int i = 0; i < n; ++i) {
        double s = g[i] * u;
        for (int j = 0; j < n; ++j)
            s += f[i + j * n] * x[j];
        v[i] = s;
    }
    return y;
}

// The plain double form with one input and one output, in
// one pass: y := C x + D u, x := F x + G u.
bool plainSample(Node *block, LinearBlockRecord *r) {
    // All the tests that return false come before the first write to the record, so sampleNow can
    // fall back to the general path with nothing half done.
    if (block->dataType == T_SCALED_INT || block->dataType == T_FLOAT || tapped(r) ||
        block->inSignals.count < 1 || block->outputs.count != 1 || rowsOf(r->u) != 1 ||
        rowsOf(r->C) != 1)
        return false;
    SIGNAL *cell = block->flags2 & NF2_SHARED_OUTPUT ? getOutputSignal(block, 1) : &block->output;
    if (!cell || cell->type != T_DOUBLE) return false;
    const SIGNAL *in = static_cast<const SIGNAL *>(block->inSignals.items[0]);
    if (!in || in->type != T_DOUBLE) return false;
    // The same choice as in linearStateUpdate. Analyze mode needs no test here, since neither
    // caller of sampleNow reaches it in that mode.
    const bool zoh = !discrete(r) && r->phi && r->gamma;
    const MATRIX *F = zoh ? r->phi : r->A, *G = zoh ? r->gamma : r->B;
    const int n = rowsOf(r->A);
    const double u = in->v.d;
    r->u->elements[0] = u;
    // The flags are written once each: a byte written and read back at once
    // with its neighbour stalls the step.
    const uint8_t flags2 = r->flags2 & uint8_t(~LINEAR2_STATE_UPDATED);
    r->lastUpdate = simSettings.currentTime;
    if (flags2 & LINEAR2_NO_FEEDTHROUGH) {
        r->flags2 = flags2;
        return true; // updated after the pass
    }
    const double *x = r->x->elements, *c = r->C->elements, *f = F->elements, *g = G->elements;
    const double d = r->D->elements[0];
    // The new state has to go to a buffer other than x: plainArithmetic writes it while it still
    // reads x, and its __restrict pointers promise that the two do not overlap.
    double *v = r->next->elements;
    double y;
    switch (n) {
    case 1: y = plainArithmetic<1>(n, u, d, x, c, f, g, v); break;
    case 2: y = plainArithmetic<2>(n, u, d, x, c, f, g, v); break;
    case 3: y = plainArithmetic<3>(n, u, d, x, c, f, g, v); break;
    case 4: y = plainArithmetic<4>(n, u, d, x, c, f, g, v); break;
    default: y = plainArithmetic<0>(n, u, d, x, c, f, g, v); break;
    }
    cell->v.d = y;
    r->flags |= LINEAR_OUTPUT_DONE;
    std::swap(r->x, r->next);
    r->flags2 = flags2 | LINEAR2_STATE_UPDATED;
    return true;
}

void sampleNow(Node *block, LinearBlockRecord *r) {
    if (plainSample(block, r)) return;
    captureLinearInputs(block);
    r->lastUpdate = simSettings.currentTime;
    // In the scaled form with feed-through the state update also produces the output, so it runs
    // first. In the other forms y = C x + D u needs the old x, so the output comes before the
    // update. Without feed-through the inputs are just taken, and update does the rest.
    if (isScaled(block) && r->numerator.count > states(r)) {
        linearStateUpdate(block);
        linearOutput(block);
        r->flags2 |= LINEAR2_STATE_UPDATED;
    } else if (!(r->flags2 & LINEAR2_NO_FEEDTHROUGH)) {
        linearOutput(block);
        linearStateUpdate(block);
        r->flags2 |= LINEAR2_STATE_UPDATED;
    }
}

}  // namespace

void linearStep(Node *block) {
    LinearBlockRecord *r = recordOf(block);
    if (!r) return;
    // A pure gain follows its input at each call and has no sample time.
    if (!r->A || !r->x) {
        linearOutput(block);
        return;
    }
    if (analyzeMode) {
        // captureLinearInputs clears this flag. The saved bit is put back, so a linearization in
        // mid-run does not make a block advance a second time.
        uint8_t bit = r->flags2 & LINEAR2_STATE_UPDATED;
        captureLinearInputs(block);
        linearStateUpdate(block);
        linearOutput(block);
        r->flags2 = uint8_t((r->flags2 & ~LINEAR2_STATE_UPDATED) | bit);
        return;
    }
    // At the later stages of an integration step nothing is done, so these states advance at most
    // once per time step.
    if (simSettings.integStage != 0) return;
    if (kDueFraction * r->sampleTime + r->lastUpdate > simSettings.currentTime) return;
    sampleNow(block, r);
}

namespace {

void update(Node *block, bool takeInputs) {
    LinearBlockRecord *r = recordOf(block);
    if (!r || !r->A || !r->x || analyzeMode) return;
    // Blocks with feed-through have already advanced in sampleNow.
    if (r->flags2 & LINEAR2_STATE_UPDATED) return;
    double now = simSettings.currentTime;
    if (r->lastUpdate < simSettings.startTime - 1e9) return; // nothing taken yet
    // Taken in this instant: the inputs as the whole pass left them (a block
    // that cuts a loop runs before the blocks that feed it).
    if (takeInputs && r->lastUpdate == now) captureLinearInputs(block);
    // The new state shows from the next due instant on.
    if (kDueFraction * r->sampleTime + r->lastUpdate > now + simStep()) return;
    // With a sample time of 0.1, a step of 0.02 and the last sample at 0.2, the test above still
    // returns at 0.26, as 0.28 is below 0.2999999999. At 0.28 it lets the block advance, so the
    // new output stands ready for 0.30.
    linearStateUpdate(block);
    linearOutput(block);
    r->flags2 |= LINEAR2_STATE_UPDATED;
}

} // namespace

// Takes the inputs again and advances in one go, so it sees outputs that blocks updated just
// before it have already changed.
void linearUpdate(Node *block) { update(block, true); }

// The first half of a two-part update. When the inputs of all blocks are taken before
// linearUpdateTakenInputs runs for the first of them, no block sees another's new output in the
// same instant.
void linearTakeInstantInputs(Node *block) {
    LinearBlockRecord *r = recordOf(block);
    if (!r || !r->A || !r->x || !r->u || analyzeMode) return;
    if ((r->flags2 & LINEAR2_STATE_UPDATED) || r->lastUpdate != simSettings.currentTime) return;
    captureLinearInputs(block);
}

// The second half: advances on the inputs already in u and does not read the signals again.
void linearUpdateTakenInputs(Node *block) { update(block, false); }

// ---- Conversions ----------------------------------------------------------------------------

extern "C" void xferCvtContinuousToDiscrete(LinearBlockRecord *r, double T) {
    if (!r || !r->A || !r->B || !r->C || !r->D) return;
    // The bilinear (Tustin) rule with X = (I - A T/2)^-1: Ad = (I + A T/2) X, Bd = sqrt(T) X B, Cd
    // = sqrt(T) C X, Dd = D + T/2 C X B. For A = -1, B = C = 1, D = 0 and T = 1, X is 2/3, Ad 1/3,
    // Bd and Cd 2/3, and Dd 1/3. The result goes to the backup slots, and the run matrices stay.
    int n = rowsOf(r->A);
    MATRIX *I = identity(n);
    MATRIX *X = combine(1, I, -T / 2, r->A);
    inverse(X);
    MATRIX *plus = combine(1, I, T / 2, r->A);
    gfree(I);
    releaseBackups(r);
    r->backup[0] = mul(plus, X);
    gfree(plus);
    MATRIX *XB = mul(X, r->B);
    r->backup[1] = combine(std::sqrt(T), XB, 0, nullptr);
    MATRIX *CX = mul(r->C, X);
    r->backup[2] = combine(std::sqrt(T), CX, 0, nullptr);
    MATRIX *CXB = mul(CX, r->B);
    r->backup[3] = combine(1, r->D, T / 2, CXB);
    gfree(XB);
    gfree(CX);
    gfree(CXB);
    gfree(X);
}

extern "C" void xferCvtDiscreteToContinuous(LinearBlockRecord *r, double T) {
    if (!r) return;
    // Undoes the bilinear rule on the backup slots, with X = (Ad + I)^-1. Ad = 1/3, Bd = Cd = 2/3,
    // Dd = 1/3 and T = 1 give X = 3/4, A = 2 * (-2/3) * 3/4 = -1, B = C = 1 and D = 1/3 - 1/3 = 0.
    MATRIX *Ad = r->backup[0], *Bd = r->backup[1], *Cd = r->backup[2], *Dd = r->backup[3];
    if (!Ad || !Bd || !Cd || !Dd || T <= 0) return;
    int n = rowsOf(Ad);
    MATRIX *I = identity(n);
    MATRIX *X = combine(1, Ad, 1, I);
    inverse(X);
    MATRIX *minus = combine(1, Ad, -1, I);
    MATRIX *AX = mul(minus, X);
    MATRIX *A = combine(2 / T, AX, 0, nullptr);
    MATRIX *XB = mul(X, Bd);
    MATRIX *B = combine(2 / std::sqrt(T), XB, 0, nullptr);
    MATRIX *CX = mul(Cd, X);
    MATRIX *C = combine(2 / std::sqrt(T), CX, 0, nullptr);
    MATRIX *CXB = mul(CX, Bd);
    MATRIX *D = combine(1, Dd, -1, CXB);
    for (MATRIX *m : {I, X, minus, AX, XB, CX, CXB})
        gfree(m);
    // Ad to Dd are these same slots, so they may be freed only after the last product has been
    // formed.
    releaseBackups(r);
    r->backup[0] = A;
    r->backup[1] = B;
    r->backup[2] = C;
    r->backup[3] = D;
}

extern "C" void xferCvtSToZBackEuler(LinearBlockRecord *r) {
    if (!r || !r->A || !r->B || !r->C || !r->D) return;
    // Backward Euler, s = (1 - 1/z) / T, with the block's delay as T and X = (I - T A)^-1: Ad = X,
    // Bd = T X B, Cd = C X, Dd = D + T C X B. For A = -1, B = C = 1, D = 0 and T = 1 all four are
    // 0.5.
    double T = r->delay;
    int n = rowsOf(r->A);
    MATRIX *I = identity(n);
    MATRIX *X = combine(1, I, -T, r->A);
    gfree(I);
    inverse(X);
    releaseBackups(r);
    r->backup[0] = matDup(X);
    MATRIX *XB = mul(X, r->B);
    r->backup[1] = combine(T, XB, 0, nullptr);
    r->backup[2] = mul(r->C, X);
    MATRIX *CXB = mul(r->backup[2], r->B);
    r->backup[3] = combine(1, r->D, T, CXB);
    gfree(XB);
    gfree(CXB);
    gfree(X);
}

void copyLinearStates(LinearStateCopy what) {
    // Snap stores the current states as the next run's initial ones, and Reset sets those to 0.
    // Any other value fills the checkpoint list, which discretizeLinearBlock reads when the run is
    // checkpointed.
    for (uint32_t i = 0; i < linearBlockList.count; ++i) {
        LinearBlockRecord *r = recordOf(static_cast<Node *>(linearBlockList.items[i]));
        if (!r) continue;
        if (what == LinearStateCopy::Reset) {
            for (int k = 0; k < r->initial.count; ++k)
                r->initial.values[k] = 0;
            continue;
        }
        // A block that has not been discretized has no states to copy, so its stored list stays as
        // it was.
        if (!r->x || r->x->rows <= 0) continue;
        DoubleVec &target = what == LinearStateCopy::Snap ? r->initial : r->checkpoint;
        if (!setDoubleVecSize(&target, r->x->rows)) continue;
        for (int k = 0; k < r->x->rows; ++k)
            target.values[k] = r->x->elements[k];
    }
}

extern "C" void setAnalyzeMode(int mode) {
    analyzeMode = mode;
    // Each linearization marks its outputs anew.
    for (uint32_t i = 0; i < linearBlockList.count; ++i)
        if (LinearBlockRecord *r = recordOf(static_cast<Node *>(linearBlockList.items[i])))
            r->flags &= uint8_t(~LINEAR_LIN_OUTPUT);
}
int getAnalyzeMode() { return analyzeMode; }

bool statePolynomials(const MATRIX *a, const MATRIX *b, const MATRIX *c, const MATRIX *d,
                      DoubleVec *numerator, DoubleVec *denominator) {
    // Takes a system with one input and one output. The denominator is det(sI - A) and the
    // numerator det(sI - A + b c) + (d - 1) det(sI - A). For a = -1, b = c = 1 and d = 0 these are
    // {1, 1} and {1, 2} - {1, 1} = {0, 1}, stripped to {1}, which is 1 / (s + 1).
    int n = rowsOf(a);
    if (n < 1 || colsOf(a) != n || rowsOf(b) != n || colsOf(b) != 1 || rowsOf(c) != 1 ||
        colsOf(c) != n || !d)
        return false;
    auto charPoly = [n](const MATRIX *m, std::vector<double> &out) {
        // Each root takes two doubles, the real and then the imaginary part, as polyFromRoots
        // reads them.
        std::vector<double> roots(size_t(2 * n));
        matEigenvalues(roots.data(), m, n);
        ComplexVec list{n, roots.data()};
        DoubleVec poly{};
        polyFromRoots(&poly, &list);
        out.assign(poly.values, poly.values + poly.count);
        gfreeIfSet(poly.values);
    };
    std::vector<double> den, closed;
    charPoly(a, den);
    MATRIX *abc = zeros(n, n);
    for (int j = 0; j < n; ++j)
        for (int i = 0; i < n; ++i)
            at(abc, i, j) = at(a, i, j) - at(b, i, 0) * at(c, 0, j);
    charPoly(abc, closed);
    gfree(abc);
    double dd = d->elements[0];
    std::vector<double> num(size_t(n + 1));
    for (int i = 0; i <= n; ++i)
        num[size_t(i)] = closed[size_t(i)] - den[size_t(i)] + dd * den[size_t(i)];
    // Rounding leaves tiny leading terms where the exact ones are 0.
    double scale = 0;
    for (double v : num)
        scale = std::max(scale, std::fabs(v));
    for (double &v : num)
        if (std::fabs(v) <= 1e-12 * scale) v = 0;
    size_t first = 0;
    // The last term stays even if it is 0, so the numerator has at least one coefficient.
    while (first + 1 < num.size() && num[first] == 0)
        ++first;
    setDoubleVecSize(numerator, int(num.size() - first));
    for (size_t i = first; i < num.size(); ++i)
        numerator->values[i - first] = num[i];
    setDoubleVecSize(denominator, int(den.size()));
    for (size_t i = 0; i < den.size(); ++i)
        denominator->values[i] = den[i];
    return true;
}

// ---- Compensator link -------------------------------------------------------------------------

void polyFromRoots(DoubleVec *v, const ComplexVec *roots) {
    // Starts from the polynomial 1 and multiplies in one root at a time. The roots -1 and -2 take
    // it from {1} to {1, 1} to {1, 3, 2}. A null or empty list leaves {1}.
    int n = roots ? std::max(0, roots->count) : 0;
    std::vector<double> re(size_t(n + 1), 0.0), im(size_t(n + 1), 0.0);
    re[0] = 1;
    for (int k = 0; k < n; ++k) {
        double rr = roots->values[2 * k], ri = roots->values[2 * k + 1];
        // multiply by (s - r): coefficients highest first
        for (int i = k + 1; i >= 1; --i) {
            double pr = re[size_t(i)] - (re[size_t(i - 1)] * rr - im[size_t(i - 1)] * ri);
            double pi = im[size_t(i)] - (re[size_t(i - 1)] * ri + im[size_t(i - 1)] * rr);
            re[size_t(i)] = pr;
            im[size_t(i)] = pi;
        }
    }
    // The imaginary parts are dropped, so complex roots have to come in conjugate pairs for the
    // result to be exact.
    setDoubleVecSize(v, n + 1);
    if (v->count == n + 1)
        for (int i = 0; i <= n; ++i)
            v->values[i] = re[size_t(i)];
}

Node *getCompensatorBlock() { return compensator; }

void setCompensatorBlock(Node *block) {
    ModelHooks &hooks = modelHooks();
    Node *previous = compensator;
    if (previous) {
        if (LinearBlockRecord *r = recordOf(previous)) r->flags &= uint8_t(~LINEAR_COMPENSATOR);
        appServices().redrawNode(previous);
    }
    compensator = nullptr;
    // Choosing the linked block again removes the link, as does a null block or one of another
    // kind. The hook is then told with a null block.
    if (!block || block == previous || block->kind != KIND_TRANSFER_FUNCTION || !recordOf(block)) {
        if (hooks.analyzeEvent) hooks.analyzeEvent(256, nullptr, nullptr);
        return;
    }
    LinearBlockRecord *r = recordOf(block);
    compensator = block;
    r->flags |= LINEAR_COMPENSATOR;
    // Roots are computed only when both lists are empty, so zeros and poles already stored are
    // kept.
    if (r->zeros.count == 0 && r->poles.count == 0) {
        polyRoots(&r->zeros, &r->numerator);
        polyRoots(&r->poles, &r->denominator);
    }
    appServices().redrawNode(block);
    // Static, so the pointer handed to the hook stays good after this function returns; the next
    // link overwrites its contents.
    static PoleZeroDesign design;
    design.zeros = r->zeros;
    design.poles = r->poles;
    design.gain = r->gain;
    if (hooks.analyzeEvent) hooks.analyzeEvent(256, block, &design);
}

Node *placeCompensatorBlock(const PoleZeroDesign *design) {
    // Returns the block when it had to make one, so that the caller can place it. Null means that
    // the linked block was changed in place, or that nothing could be done.
    if (!design) return nullptr;
    Node *made = nullptr;
    Node *block = compensator;
    if (!block) {
        NodeGenInfo *row = getNodeGenInfoFromName("transferFunction");
        if (!row) return nullptr;
        made = block = makeNode(row, 0, 0, -1, -1);
        if (!block) return nullptr;
        // The link is set here and not through setCompensatorBlock, so the analyze hook is not
        // called for the new block.
        if (LinearBlockRecord *r = recordOf(block)) r->flags |= LINEAR_COMPENSATOR;
        compensator = block;
    }
    LinearBlockRecord *r = recordOf(block);
    // A count of n complex values means 2 * n doubles.
    auto copy = [](ComplexVec *dst, const ComplexVec &src) {
        setComplexVecSize(dst, src.count);
        for (int i = 0; i < 2 * dst->count; ++i)
            dst->values[i] = src.values[i];
    };
    copy(&r->zeros, design->zeros);
    copy(&r->poles, design->poles);
    r->options |= LINEAR_OPT_POLES_ZEROS;
    // The polynomials are derived from the roots, and the state space from the polynomials, so
    // this order has to stay.
    polyFromRoots(&r->numerator, &design->zeros);
    polyFromRoots(&r->denominator, &design->poles);
    r->gain = design->gain;
    buildXferFuncStateSpace(block);
    if (!made) {
        updateNodeSize(block);
        appServices().redrawNode(block);
    }
    return made;
}

LinearAddonHooks &linearAddonHooks() { return addonHooks; }

int getXferDialogMode() { return dialogMode; }
void setXferDialogMode(int id) { dialogMode = id; }

// ---- Registration -----------------------------------------------------------------------------

namespace {

int linearStart(Node *block, int *answer) {
    LinearBlockRecord *r = recordOf(block);
    if (r && (r->flags & LINEAR_FROM_FILE) && block->name) {
        std::string path = blockFilePath(block);
        if (!fileExists(path.c_str())) nodeErrMsg(block, "file %s does not exist", block->name);
    }
    // The file comes first, because it may replace the matrices that discretizeLinearBlock works
    // from.
    reloadStateSpaceFile(block);
    int result = discretizeLinearBlock(block);
    // The run-start instant has no evaluation pass of its own: it is taken
    // here (blocks before this one are evaluated) and again after the pass.
    if (result == 1 && r && !analyzeMode) sampleNow(block, r);
    // linearStep takes at most one sample per time step, so a delay of 0.05 with a step of 0.1
    // could not be kept. The factor lets a delay equal to the step pass despite rounding.
    if (r && discrete(r) && r->delay < 0.9999999999 * simSettings.timeStep)
        nodeErrMsg(block, "Time step too big for discrete transfer function");
    *answer = result;
    return START_RETURN;
}

void linearRerun(Node *block) {
    // Makes the next sample due at once and, as at run start, tells update that no inputs have
    // been taken yet.
    if (LinearBlockRecord *r = recordOf(block)) r->lastUpdate = -1e307;
}

void clearDiscretisation(Node *block) {
    if (LinearBlockRecord *r = recordOf(block))
        r->flags2 &= uint8_t(~LINEAR2_STATE_UPDATED);
}

// Drops the result to fit the hook's signature.
void discretizeForOrdering(Node *block) { discretizeLinearBlock(block); }

// The linearization perturbs a block's states and reads the derivatives its
// analyze-mode step writes, last state first.
int linearStateVector(Node *block, double **states, double **derivatives, int capacity) {
    LinearBlockRecord *r = recordOf(block);
    if (!r || !r->A || !r->x || !r->dx) return 0;
    // The pointers handed out lead straight into x and dx. They stay good during the
    // linearization, since linearStateUpdate does not swap x in analyze mode.
    int n = std::min(r->x->rows, r->dx->rows);
    n = std::min(n, capacity);
    for (int i = 0; i < n; ++i) {
        // With three states and a capacity of 2, x[2] and x[1] are handed out and x[0] is left
        // out.
        int j = r->x->rows - 1 - i;
        states[i] = &r->x->elements[j];
        derivatives[i] = &r->dx->elements[j];
    }
    return n;
}

// A block with direct feed-through gives the linearized system the value
// standing for its input 1 (perturbed like a state) and the input the pass
// computes from it: the algebraic entry the linearization eliminates.
bool linearFeedThroughOutput(Node *block, double **output, double **derivative) {
    LinearBlockRecord *r = recordOf(block);
    if (!r) return false;
    // Cleared first, so a block refused below goes on running from its real input.
    r->flags &= uint8_t(~LINEAR_LIN_OUTPUT);
    if (!r->A || !r->x || !r->u || rowsOf(r->u) < 1 || !r->D) return false;
    bool feedsThrough = false;
    int count = r->D->rows * (r->D->cols ? r->D->cols : 1);
    for (int i = 0; i < count; ++i)
        if (r->D->elements[i] != 0) feedsThrough = true;
    if (!feedsThrough) return false;
    SIGNAL *in = getInputSignal(block, 1);
    // Both start at the actual input value. From then on captureLinearInputs feeds linInput to the
    // block and records in linInputGiven what the pass computed.
    r->linInput = r->linInputGiven = in ? signalToDouble(in) : 0.0;
    r->flags |= LINEAR_LIN_OUTPUT;
    *output = &r->linInput;
    *derivative = &r->linInputGiven;
    return true;
}

void updateStateOutputsOfAll() {
    for (uint32_t i = 0; i < linearBlockList.count; ++i) {
        Node *b = static_cast<Node *>(linearBlockList.items[i]);
        // Blocks with a shared output write their signals again from the current state; the others
        // are left alone.
        if (b && (b->flags2 & NF2_SHARED_OUTPUT)) linearOutput(b);
    }
}

}  // namespace

void registerLinearBlocks() {
    // Both kinds share one set of functions; they differ in where their matrices come from.
    bindStepFunction("transferFunction", linearStep);
    bindStepFunction("stateSpace", linearStep);
    KindRunHooks hooks;
    hooks.start = linearStart;
    hooks.rerun = linearRerun;
    setKindRunHooks(KIND_TRANSFER_FUNCTION, hooks);
    setKindRunHooks(KIND_STATE_SPACE, hooks);
    OrderingHooks &ordering = orderingHooks();
    ordering.clearLinearDiscretisation = clearDiscretisation;
    ordering.discretizeLinearBlock = discretizeForOrdering;
    ordering.linearFeedsThrough = linearBlockFeedsThrough;
    requestHooks().updateStateOutputs = updateStateOutputsOfAll;
    ModelHooks &model = modelHooks();
    model.freeLinearBlockParams = freeLinearBlockParams;
    model.setCompensatorBlock = setCompensatorBlock;
    model.buildXferFuncStateSpace = buildXferFuncStateSpace;
    model.loadStateSpaceMatrices = loadStateSpaceMatrices;
    LinearizationHooks &lin = linearizationHooks();
    lin.setAnalyzeMode = setAnalyzeMode;
    lin.stateVector = linearStateVector;
    lin.feedThroughOutput = linearFeedThroughOutput;
}
