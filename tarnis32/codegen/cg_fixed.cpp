// Fixed-point text of generated code: a scaled integer holds its value
// times 2^(word length - radix point), so values of different formats are
// shifted into a common one before they are combined.
#include "tarnis32/codegen/cg_fixed.h"
#include "tarnis32/codegen/cg_context.h"

#include "tarnis32/engine/signal_access.h"
#include "tarnis32/model/connections.h"
#include "tarnis32/model/messages.h"
#include "tarnis32/model/node.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

// Writes the C text for arithmetic on scaled integers. cgCellFormat reads a format from a signal's
// cell, operands of different formats meet in one that takes the larger radix point and the larger
// word length, and the difference in fraction bits becomes a shift with casts around it. Real
// coefficients are fitted by cgFitCoefficient and written by coefficientText. The emit functions
// print at once to the current writer, so their calls must come in the order of the text, while
// the others return strings for the caller to place.
int cgTypeBitWidth(int type) {
    switch (type) {
    case T_INT:
    case T_SHORT:
    case T_USHORT:
        return 16;
    case T_LONG:
    case T_ULONG:
    case T_POINTER:
        return 32;
    case T_CHAR:
    case T_UCHAR:
        return 8;
    default:
        return 64;
    }
}

// A missing cell gives the format 0.0.
CgFixedFormat cgCellFormat(const SIGNAL *cell, bool own) {
    CgFixedFormat format{};
    if (!cell) return format;
    if (cell->type == T_SCALED_INT) {
        format.radixPoint = int8_t(cell->v.si.radixPoint);
        format.wordLength = int8_t(cell->v.si.wordLength);
    } else {
        // An integer counts as all integer bits, of its word length.
        int width =
            cell->type == T_INT || cell->type == T_SHORT || cell->type == T_USHORT ? 16 : 32;
        format.radixPoint = format.wordLength = width;
    }
    if (own) format.radixPoint = format.wordLength;
    return format;
}

CgFixedFormat inputFixedFormat(Node *block, int n) {
    return cgCellFormat(getInputSignalCell(block, n), false);
}

CgFixedFormat maxInputFixedFormat(Node *block, int first) {
    // The start lies at the bottom of the int8_t range so that a negative radix point can still
    // win; starting from 0 would hide it. Without inputs the result is 0.0, not this start.
    CgFixedFormat most{-128, -128};
    bool any = false;
    for (int n = first; n <= int(block->inputs.count); ++n) {
        CgFixedFormat f = inputFixedFormat(block, n);
        most.radixPoint = std::max(most.radixPoint, f.radixPoint);
        most.wordLength = std::max(most.wordLength, f.wordLength);
        any = true;
    }
    return any ? most : CgFixedFormat{};
}

std::string shiftText(int n) {
    char buffer[16] = "";
    if (n < 0) std::snprintf(buffer, sizeof buffer, ">>%d", -n);
    if (n > 0) std::snprintf(buffer, sizeof buffer, "<<%d", n);
    return buffer;
}

// Fewer fraction bits drop the rest toward zero (CG_SHR), as the
// simulator's conversions take the integer part.
std::string rescaledText(CgFixedFormat from, CgFixedFormat to, const std::string &expression) {
    if (from.radixPoint == to.radixPoint && from.wordLength == to.wordLength) return expression;
    // The difference in fraction bits. From 4.16 (12 of them) to 8.16 (8) it is -4, giving
    // (int)CG_SHR((long)(x),4); from 4.16 to 8.32 (24) it is 12, giving ((long)(x)<<12).
    int shift = (to.wordLength - to.radixPoint) - (from.wordLength - from.radixPoint);
    std::string cast = to.wordLength < 17 ? "(int)" : "";
    // Widened before the shift, since a 16-bit int would lose the bits moved out at the top.
    std::string operand = std::string(from.wordLength < 17 ? "(long)" : "") + "(" + expression + ")";
    if (shift < 0) return cast + "CG_SHR(" + operand + "," + std::to_string(-shift) + ")";
    return cast + "(" + operand + shiftText(shift) + ")";
}

// Must write the same text as rescaledText. It prints in pieces because the input's expression
// goes straight to the writer.
void emitRescaled(Node *block, CgFixedFormat from, CgFixedFormat to, int n) {
    CgWriter &out = cgOut();
    if (from.radixPoint == to.radixPoint && from.wordLength == to.wordLength) {
        emitRawInputExpression(block, n);
        return;
    }
    int shift = (to.wordLength - to.radixPoint) - (from.wordLength - from.radixPoint);
    const char *cast = to.wordLength < 17 ? "(int)" : "";
    const char *widen = from.wordLength < 17 ? "(long)" : "";
    if (shift < 0) {
        out.print("%sCG_SHR(%s(", cast, widen);
        emitRawInputExpression(block, n);
        out.print("),%d)", -shift);
        return;
    }
    out.print("%s(%s(", cast, widen);
    emitRawInputExpression(block, n);
    out.print(")%s)", shiftText(shift).c_str());
}

std::string mulShiftName(CgFixedFormat format) {
    return format.wordLength <= 16 ? "MUL_SHIFT16" : "MUL_SHIFT32";
}

CgCoefficient cgFitCoefficient(double value, int wordLength) {
    CgCoefficient c{};
    c.format.wordLength = wordLength;
    // One bit for the sign and just enough for the integer part keep the most fraction bits. For
    // 0.75 in 16 bits logb is -1, the radix point 1 and the integer 0.75 * 2^15 = 24576; for 3
    // they are 1, 3 and 24576.
    c.format.radixPoint = value != 0 && std::isfinite(value) ? int(std::logb(value)) + 2 : 2;
    c.value = doubleToFixed(value, c.format.radixPoint, wordLength);
    c.real = value;
    return c;
}

std::string coefficientText(CgFixedFormat from, CgFixedFormat to, const CgCoefficient &c,
                            const char *term) {
    int b = to.radixPoint + c.format.radixPoint - from.wordLength - from.radixPoint;
    double factor = std::ldexp(double(c.value), b);
    // A coefficient of exactly 1 or -1 needs no multiplication: the term itself is written,
    // shifted where the radix points differ.
    if (term && (factor == 1.0 || factor == -1.0))
        return std::string(factor == -1.0 ? "-" : "") + term +
               shiftText(to.radixPoint - from.radixPoint);
    std::string text;
    if (term) text = mulShiftName(from) + "(" + term;
    // The fixed integer of a real coefficient can vanish in a narrow format.
    if (c.real != 0 && c.value == 0)
        winMsg("Fixed point scaling causes coefficient to become zero");
    char buffer[128];
    std::snprintf(buffer, sizeof buffer, ",%d,%d /* %.15g@fx%d.%d */)", int(c.value), -b, factor,
                  c.format.radixPoint, c.format.wordLength);
    return text + buffer;
}

void emitFixedMinMax(Node *block, const char *name, int first, bool nested) {
    CgWriter &out = cgOut();
    CgFixedFormat common = maxInputFixedFormat(block, first);
    int last = int(block->inputs.count);
    if (nested) out.print(" %s(", name);
    for (int n = first; n <= last; ++n) {
        if (n > first) {
            if (!nested)
                out.print(" %s ", name);
            else if (n == last)
                out.put(", ");
        }
        emitRescaled(block, inputFixedFormat(block, n), common, n);
        // Opens the next call before each input but the last two: three inputs give MIN(a, MIN(b,
        // c)), and the loop below closes both calls.
        if (nested && n < last - 1) out.print(", %s(", name);
    }
    if (nested)
        for (int n = first; n < last; ++n)
            out.put(")");
}

// The operator may be any text between two operands: cgEmitFixedForm passes ":" so that both cases
// of a merge share a format.
void emitAlignedBinary(Node *block, const char *op, int k) {
    CgWriter &out = cgOut();
    const SIGNAL *p = getInputSignalCell(block, k);
    const SIGNAL *q = getInputSignalCell(block, k + 1);
    if (!p || !q || p->type != T_SCALED_INT) {
        emitRawInputExpression(block, k);
        out.put(op);
        emitRawInputExpression(block, k + 1);
        return;
    }
    CgFixedFormat a = cgCellFormat(p, false);
    CgFixedFormat b = q->type == T_SCALED_INT ? cgCellFormat(q, false)
                                              : CgFixedFormat{a.wordLength, a.wordLength};
    if (p == &block->output) a.radixPoint = b.wordLength;
    if (q == &block->output) b.radixPoint = b.wordLength;
    // The integer bits suffice for both operands, though fraction bits may be dropped: 8.16 and
    // 4.32 meet in 8.32, the first shifted left by 16 and the second right by 4.
    CgFixedFormat common{std::max(a.radixPoint, b.radixPoint),
                         std::max(a.wordLength, b.wordLength)};
    if (a.radixPoint != b.radixPoint || a.wordLength != b.wordLength) {
        emitRescaled(block, a, common, k);
        out.put(op);
        emitRescaled(block, b, common, k + 1);
    } else {
        emitRawInputExpression(block, k);
        out.put(op);
        emitRawInputExpression(block, k + 1);
    }
}
