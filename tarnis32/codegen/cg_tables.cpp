// Initialised tables of generated code: constant matrices written as
// literals in the program's own matrix layout, so the generated program
// reads them without building them at start.
#include "tarnis32/codegen/cg_context.h"
#include "tarnis32/codegen/cg_data_files.h"
#include "tarnis32/codegen/cg_fixed.h"
#include "tarnis32/codegen/cg_tables.h"

#include "tarnis32/engine/execution_order.h"
#include "tarnis32/engine/signal_access.h"
#include "tarnis32/model/connections.h"
#include "tarnis32/model/node.h"
#include "tarnis32/model/shared_output.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace {

bool isScaled(const SIGNAL *cell) {
    return cell && cell->type == T_SCALED_INT;
}

// "_I" for integer cells up to 16 bits, "_I32" for wider ones, "" for doubles.
const char *tableSuffix(const SIGNAL *cell) {
    if (!cell) return "";
    int width = 0;
    if (cell->type == T_SCALED_INT) width = int8_t(cell->v.si.wordLength);
    else if (cell->type >= T_INT && cell->type <= T_USHORT) width = cgTypeBitWidth(cell->type);
    else return "";
    return width <= 16 ? "_I" : "_I32";
}

} // namespace

std::string matrixElementText(double value, const SIGNAL *cell) {
    char buffer[64];
    if (isScaled(cell))
        std::snprintf(buffer, sizeof buffer, "%d",
                      doubleToFixed(value, int8_t(cell->v.si.radixPoint),
                                    int8_t(cell->v.si.wordLength)));
    else
        return cgExactDoubleText(value, 14);
    return buffer;
}

std::string cgExactDoubleText(double value, int digits) {
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%.*g", digits, value);
    // The program's own tables hold the exact double: fewer digits only
    // where they read back as the same value.
    if (std::isfinite(value) && std::strtod(buffer, nullptr) != value)
        std::snprintf(buffer, sizeof buffer, "%.17g", value);
    return buffer;
}

void emitMatrixLiteral(Node *block, const char *prefix, int number, const MATRIX *matrix,
                       bool isConst) {
    CodeGenState &cg = cgContext();
    int rows = matrix ? matrix->rows : 0;
    int cols = matrix ? matrix->cols : 0;
    int planes = matrix ? matrix->dim3 : 0;
    int e = planes ? planes * rows * cols : rows * cols;
    if (e == 0) e = 1;
    const SIGNAL *own = &block->output;
    // A map's values take the format of its output's cell.
    if (block->kind == KIND_MAP && block->outputs.count > 0 && getOutputSignal(block, 1))
        own = getOutputSignal(block, 1);
    // A map that looks up values keeps a table of them.
    bool values = cgMapTakesValues(block);
    if (values) own = nullptr;
    cg.out.print("static%s MATRIX_DECL%s(%d) %s%d={0,%d,%d,%d,{\n", isConst ? " CONST" : "",
                 tableSuffix(own), e, prefix, number, rows, cols, planes);
    if (e > 1) {
        // A map table's first column and first row are breakpoints: they take
        // the formats of the inputs they are looked up by.
        const SIGNAL *second =
            !values && block->inputs.count >= 2 ? getInputSignalCell(block, 2) : nullptr;
        const SIGNAL *first =
            !values && block->inputs.count >= 1 ? getInputSignalCell(block, 1) : nullptr;
        int columnCount = cols > 0 ? cols : 1;
        for (int k = 0; k < (planes > 0 ? planes : 1); ++k) {
            for (int c = 0; c < columnCount; ++c) {
                for (int r = 0; r < rows; ++r) {
                    const SIGNAL *cell = own;
                    if (block->kind == KIND_MAP) {
                        // The map's own layout: x breakpoints along the first
                        // row, y breakpoints down the first column below it.
                        if (r == 0 && first) cell = first;
                        else if (c == 0 && second) cell = second;
                    } else if (c == 0 && second) {
                        cell = second;
                    } else if (r == 0 && !second && first) {
                        cell = first;
                    }
                    double value = matrix->elements[r + (c + k * columnCount) * rows];
                    cg.out.put(matrixElementText(value, cell) + ",");
                }
                cg.out.put("\n");
            }
            cg.out.put("\n");
        }
    } else {
        double value = matrix && rows > 0 ? matrix->elements[0] : 0;
        cg.out.put(matrixElementText(value, own) + ",");
    }
    cg.out.put("}};\n");
}

bool cgIsConstantMatrix(Node *block) {
    return cgIsMatrixBlock(block) && block->kind != KIND_USER_DLL &&
           block->kind != KIND_VARIABLE &&
           (block->kind == KIND_CONST || (block->flags3 & NF3_CONST_FOLD));
}

void emitConstantMatrices(const std::vector<Node *> &blocks) {
    CodeGenState &cg = cgContext();
    for (Node *b : blocks) {
        if (!cgIsConstantMatrix(b) || cg.declared.count(b)) continue;
        cg.declared.insert(b);
        const MATRIX *m = b->output.type == T_MAT_DOUBLE ? b->output.v.m : nullptr;
        emitMatrixLiteral(b, "_vcd", int(b->id), m, true);
        cg.out.print("static CONST MATRIX *%s = (CONST MATRIX *)&_vcd%u;\n",
                     outputRef(b, -1).c_str(), b->id);
    }
}

namespace {

bool isIntegerType(int type) {
    return type >= T_INT && type <= T_USHORT;
}

// 2 to the power of the cell's fraction bits.
double fixedScale(const SIGNAL *cell) {
    return std::ldexp(1.0, int8_t(cell->v.si.wordLength) - int8_t(cell->v.si.radixPoint));
}

} // namespace

bool emitFixedConvert(Node *block) {
    const SIGNAL *in = getInputSignalCell(block, 1);
    const SIGNAL *out = &block->output;
    if (block->outputs.count > 0)
        if (const SIGNAL *cell = getOutputSignal(block, 1)) out = cell;
    bool fixedIn = in && in->type == T_SCALED_INT;
    bool fixedOut = out->type == T_SCALED_INT;
    if (!fixedIn && !fixedOut) return false;
    CgWriter &text = cgContext().out;
    if (fixedIn && fixedOut) {
        emitRescaled(block, cgCellFormat(in, false), cgCellFormat(out, false), 1);
    } else if (fixedIn && out->type == T_STRING) {
        // The text as the simulator's conversion writes it ("%g": six
        // digits), read by its consumers as the simulator reads a text.
        bool wide = int8_t(in->v.si.wordLength) > 16;
        text.print("atof(cvtFx%sToStr(", wide ? "32" : "16");
        emitInputExpression(block, 1);
        text.print(",%d,6))", int(int8_t(in->v.si.radixPoint)));
    } else if (fixedIn && isIntegerType(out->type)) {
        int width = cgTypeBitWidth(out->type);
        emitRescaled(block, cgCellFormat(in, false), CgFixedFormat{width, width}, 1);
    } else if (fixedIn) {
        double scale = fixedScale(in);
        if (scale == 1.0) {
            emitInputExpression(block, 1);
        } else {
            text.put("(");
            emitInputExpression(block, 1);
            // A power of two written whole: 15 digits would round it.
            text.print(" * %.17g)", 1.0 / scale);
        }
    } else if (in && isIntegerType(in->type)) {
        int width = cgTypeBitWidth(in->type);
        emitRescaled(block, CgFixedFormat{width, width}, cgCellFormat(out, false), 1);
    } else {
        double scale = fixedScale(out);
        if (scale == 1.0) {
            emitInputExpression(block, 1);
        } else {
            text.put(int8_t(out->v.si.wordLength) > 16 ? "(long)(" : "(int)(");
            emitInputExpression(block, 1);
            text.print(" * %.17g)", scale);
        }
    }
    return true;
}
