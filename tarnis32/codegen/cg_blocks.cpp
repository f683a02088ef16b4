// Block expressions and statements: most blocks are written inline where a
// consumer reads them, so expressions nest back along the wires to the
// nearest block that owns a variable.
#include "tarnis32/codegen/cg_block_forms.h"
#include "tarnis32/codegen/cg_buffers.h"
#include "tarnis32/codegen/cg_context.h"
#include "tarnis32/codegen/cg_data_files.h"
#include "tarnis32/codegen/cg_fixed.h"
#include "tarnis32/codegen/cg_fixed_forms.h"
#include "tarnis32/codegen/cg_settings.h"
#include "tarnis32/codegen/cg_xfer.h"
#include "tarnis32/codegen/cg_tables.h"
#include "tarnis32/codegen/codegen.h"

#include "tarnis32/engine/execution_order.h"
#include "tarnis32/engine/signal_access.h"
#include "tarnis32/model/catalogue.h"
#include "tarnis32/model/connections.h"
#include "tarnis32/model/global_nodes.h"
#include "tarnis32/model/heap.h"
#include "tarnis32/model/lists.h"
#include "tarnis32/model/messages.h"
#include "tarnis32/model/node.h"
#include "tarnis32/model/shared_output.h"
#include "tarnis32/model/sim_settings.h"
#include "tarnis32/model/variables.h"
#include "tarnis32/sim/expr/mat_expression.h"

#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <set>
#include <vector>

namespace {

bool is(Node *block, const char *name) {
    return std::strcmp(cgTypeName(block), name) == 0;
}

bool isStateKind(Node *block) {
    return block->kind == KIND_INTEGRATOR || block->kind == KIND_LIMITED_INTEGRATOR ||
           block->kind == KIND_RESET_INTEGRATOR;
}

// The signal holding a block's matrix output: an import's outputs have
// cells of their own, and its matrix is the first.
static SIGNAL *matrixOutputSignal(Node *block) {
    if (!block) return nullptr;
    if (block->output.type == T_MAT_DOUBLE) return &block->output;
    if (block->kind == KIND_IMPORT && block->outputs.count > 0) {
        SIGNAL *cell = getOutputSignal(block, 1);
        if (cell && cell->type == T_MAT_DOUBLE) return cell;
    }
    return nullptr;
}

MATRIX *outputMatrixOf(Node *block) {
    SIGNAL *out = matrixOutputSignal(block);
    return out ? out->v.m : nullptr;
}

int colsOf(const MATRIX *m) {
    return m && m->cols > 0 ? m->cols : 1;
}

double param(Node *block, int k) {
    return getNodeParam(block, k);
}

int inputCount(Node *block) {
    return int(block->inputs.count);
}

Wart *inputTab(Node *block, int n) {
    return n >= 1 && n <= inputCount(block) ? static_cast<Wart *>(block->inputs.items[n - 1])
                                            : nullptr;
}

// How often the code of a consumer reads the connection into tab.
int readsOf(Wart *tab) {
    Node *owner = tab ? tab->owner : nullptr;
    if (!owner) return 1;
    if (is(owner, "unitDelay") || is(owner, "sampleHold") || is(owner, "expression")) return 2;
    // Each output of a complex split reads the input again.
    if (is(owner, "complexToReIm") || is(owner, "magPhase")) return 2;
    // A block with its own storage reads its inputs in its state code,
    // after the pass.
    if (owner->kind == KIND_USER_DLL && userPortStorage(owner, 1)) return 2;
    if (const char *code = owner->kind == KIND_USER_DLL ? userBlockCode(owner, 0) : nullptr) {
        // Each "%n" of the block's text reads input n again.
        int reads = 0;
        for (const char *c = std::strchr(code, '%'); c; c = std::strchr(c + 1, '%')) {
            int n = 0;
            const char *d = c + 1;
            while (*d >= '0' && *d <= '9')
                n = n * 10 + (*d++ - '0');
            if (n == tab->number) ++reads;
        }
        return reads;
    }
    return 1;
}

bool listContains(const List *list, Node *block) {
    for (uint32_t i = 0; list && i < list->count; ++i)
        if (list->items[i] == block) return true;
    return false;
}

int firstOutputFanout(Node *block) {
    if (block->outputs.count == 0) return 0;
    auto *out = static_cast<Wart *>(block->outputs.items[0]);
    if (!out) return 0;
    if (out->fanOut.count == 1) return readsOf(static_cast<Wart *>(out->fanOut.items[0]));
    return int(out->fanOut.count);
}

// The C type of a block's value.
const char *blockCType(Node *block) {
    if (const char *fixed = cgFixedCType(block)) return fixed;
    return cgIsComplexBlock(block) ? "CGCOMPLEX" : "CGDOUBLE";
}

void put(const std::string &text) {
    cgOut().put(text);
}

} // namespace

void substituteInputs(Node *block, const std::string &text, char marker) {
    std::string body = text.substr(0, 64000);
    size_t at = body.find(marker);
    put(body.substr(0, at));
    while (at != std::string::npos) {
        size_t digits = at + 1;
        int n = 0;
        while (digits < body.size() && body[digits] >= '0' && body[digits] <= '9')
            n = n * 10 + (body[digits++] - '0');
        emitInputExpression(block, n);
        at = body.find(marker, digits);
        put(body.substr(digits, at == std::string::npos ? std::string::npos : at - digits));
    }
}

namespace {

// The inputs separated by ", ", then the parameters, then ")"; for a
// variadic function that reads doubles, each input made a double.
void emitInputsAndParameters(Node *block, bool variadic = false) {
    int inputs = inputCount(block);
    for (int k = 1; k <= inputs; ++k) {
        if (k > 1) put(", ");
        if (variadic) put("(CGDOUBLE)(");
        emitInputExpression(block, k);
        if (variadic) put(")");
    }
    int params = getNodeParamCount(block);
    for (int k = 1; k <= params; ++k) {
        if (k > 1 || inputs > 0) put(", ");
        put(numberText(param(block, k)));
    }
    put(")");
}

const char *functionName(Node *block) {
    const char *text = cgTypeName(block);
    if (const char *name = cgBlockFormName(block)) return name;
    if (is(block, "abs")) return "fabs";
    if (is(block, "int")) return "CG_CAST_TO_INT";
    if (is(block, "ln")) return "log";
    if (is(block, "min")) return "MIN";
    if (is(block, "max")) return "MAX";
    if (is(block, "unitDelay")) return "UNIT_DELAY";
    if (is(block, "sampleHold")) return "SAMPLE_HOLD";
    if (is(block, "atan2")) return "simAtan2";
    // The simulator's stop and error blocks: the run ends after this step.
    if (is(block, "stop")) return "cgStopBlock";
    if (is(block, "error")) return "cgErrorBlock";
    return text;
}

bool opensParenthesis(Node *block) {
    if (is(block, "gain")) return true;
    if (cgIsBoardDelay(block)) return true;
    if (block->outputs.count == 0 || inputCount(block) < 2) return false;
    if (block->kind == KIND_LIMITED_INTEGRATOR || block->kind == KIND_RESET_INTEGRATOR ||
        block->kind == KIND_COMPOUND || block->kind == KIND_USER_DLL)
        return false;
    return !is(block, "case") && !is(block, "sqrt") && !is(block, "unitDelay") &&
           !is(block, "timeDelay");
}

// The step counter of a square wave.
std::string squareCounterName(Node *block) {
    return "_squareCnt" + std::to_string(block->id);
}

// The statement of a matrix-typed block: every operation is a call of the
// run-time matrix library on the block's own matrix.
void emitMatrixForm(Node *block) {
    std::string out = outputRef(block, -1);
    char buffer[160];
    int inputs = inputCount(block);
    auto isMatrixInput = [block](int k) {
        Wart *source = getIndirectInputWart(block, k);
        return source && source->owner &&
               (cgIsMatrixBlock(source->owner) || cgIsMatrixRootInput(source));
    };
    // A matrix form the generator does not write: writing nothing would
    // leave the program running on a stale matrix without a word.
    auto refuse = [block]() {
        CodeGenState &cg = cgContext();
        if (cg.errorBlocks.insert(block).second) {
            setNodeErr(block);
            const NodeGenInfo *type = block->genInfo;
            winMsg("Code generation: the matrix %s block %u is not supported",
                   type && type->name ? type->name : "", block->id);
        }
        cg.out.print("  <cgerr%u>;\n", block->id);
    };
    if (is(block, "scalarToVec")) {
        int cols = colsOf(outputMatrixOf(block));
        for (int k = 1; k <= inputs; ++k) {
            std::snprintf(buffer, sizeof buffer, "  MX(%s, %d, %d) = ", out.c_str(), (k - 1) / cols,
                          (k - 1) % cols);
            put(buffer);
            emitInputExpression(block, k);
            put(";\n");
        }
    } else if (is(block, "gain")) {
        put("  matMulS( " + out + ", ");
        emitInputExpression(block, 1);
        put("," + numberText(param(block, 1)) + ");\n");
    } else if (is(block, "transpose")) {
        put("  matTranspose2( " + out + ", ");
        emitInputExpression(block, 1);
        put(");\n");
    } else if (is(block, "abs")) {
        put("  matAbs( " + out + ", ");
        emitInputExpression(block, 1);
        put(");\n");
    } else if (is(block, "multiply")) {
        put("  matMul3( " + out + ", ");
        emitInputExpression(block, 1);
        put(",");
        emitInputExpression(block, 2);
        put(");\n");
    } else if (is(block, "1/X")) {
        put("  matDotDivSV( " + out + ", 1., ");
        emitInputExpression(block, 1);
        put(");\n");
    } else if (is(block, "-X") || is(block, "invert")) {
        put(std::string("  ") + (is(block, "-X") ? "matNeg" : "matInverse") + "( " + out + ", ");
        emitInputExpression(block, 1);
        put(");\n");
    } else if (is(block, "*")) {
        int last = 0;
        for (int k = 1; k <= inputs; ++k)
            if (isMatrixInput(k)) last = k;
        if (!last) {
            refuse();
            return;
        }
        bool written = false;
        for (int k = 1; k <= inputs; ++k) {
            if (k == last) continue;
            const char *function = isMatrixInput(k) ? "  matElementMul" : "  matMulS";
            put(std::string(function) + "( " + out + ", ");
            if (written) {
                put(out + ", ");
            } else {
                emitInputExpression(block, last);
                put(", ");
            }
            emitInputExpression(block, k);
            put(");\n");
            written = true;
        }
        // A lone matrix passes through, as the simulator's product copies it.
        if (!written) {
            put("  matCopy( " + out + ", ");
            emitInputExpression(block, last);
            put(");\n");
        }
    } else if (is(block, "/") || is(block, "pow")) {
        bool division = is(block, "/");
        bool second = division || inputs >= 2;
        // Two scalars give the simulator nothing to compute into the matrix.
        if (!isMatrixInput(1) && !(second && isMatrixInput(2))) {
            refuse();
            return;
        }
        if (division) {
            std::snprintf(buffer, sizeof buffer, "  matDotDiv%c%c( %s, ", isMatrixInput(1) ? 'V' : 'S',
                          isMatrixInput(2) ? 'V' : 'S', out.c_str());
            put(buffer);
        } else {
            put("  matPow( " + out + ", ");
        }
        emitInputExpression(block, 1);
        put(",");
        if (second) {
            emitInputExpression(block, 2);
        } else {
            put(cgExactDoubleText(param(block, 1), 15));
        }
        put(");\n");
    } else if (is(block, "unitDelay")) {
        // The held matrix starts filled with the one initial value, or from
        // a matrix of values that the top-level step function sets at the
        // run's first pass; a subsystem's function has no such start.
        if (cgDelayStartsFromMatrix(block) && cgContext().currentSubsystem) {
            refuse();
            return;
        }
        std::snprintf(buffer, sizeof buffer, "  VUNIT_DELAY( %d, ", cgContext().delayIndex[block]);
        put(buffer);
        emitInputExpression(block, 1);
        put(", " + out + ");\n");
    } else if (is(block, "merge")) {
        // The matrix of the chosen input becomes the block's; the selector
        // is an integer to the simulator (0.5 takes input 3, -1 input 2).
        put("  " + out + " = (");
        cgEmitIntegerOperand(block, 1);
        put(" )?(");
        emitInputExpression(block, 2);
        put(" ):(");
        emitInputExpression(block, 3);
        put(");\n");
    } else if (is(block, "case")) {
        put("  switch (");
        cgEmitIntegerOperand(block, 1);
        put(" ) {\n");
        for (int k = 2; k <= inputs; ++k) {
            std::snprintf(buffer, sizeof buffer, "  case %d:  %s =", k - 2, out.c_str());
            put(buffer);
            emitInputExpression(block, k);
            put("; break;\n");
        }
        // The simulator takes input 3 for an index out of range.
        if (inputs >= 3) {
            put("  default:  " + out + " =");
            emitInputExpression(block, 3);
            put("; break;\n");
        }
        put("  }\n");
    } else if (is(block, "summingJunction")) {
        auto minus = [block](int k) {
            Wart *tab = inputTab(block, k);
            return tab && tab->label == '-';
        };
        int first = 0;
        for (int k = 1; k <= inputs && !first; ++k)
            if (isMatrixInput(k) && !minus(k)) first = k;
        for (int k = 1; k <= inputs && !first; ++k)
            if (isMatrixInput(k)) first = k;
        if (!first) return;
        bool written = false;
        for (int k = 1; k <= inputs; ++k) {
            if (k == first) continue;
            const char *operation = minus(k) ? "Sub" : "Add";
            const char *suffix = isMatrixInput(k) ? "" : "S";
            if (!written && minus(first)) {
                put("  matNeg( " + out + ", ");
                emitInputExpression(block, first);
                put(");\n");
                put(std::string("  mat") + operation + suffix + "( " + out + ", " + out + " , ");
            } else if (!written) {
                put(std::string("  mat") + operation + suffix + "( " + out + ", ");
                emitInputExpression(block, first);
                put(", ");
            } else {
                put(std::string("  mat") + operation + suffix + "( " + out + ", " + out + ", ");
            }
            emitInputExpression(block, k);
            put(");\n");
            written = true;
        }
        if (!written) {
            put("  matCopy( " + out + ", ");
            emitInputExpression(block, first);
            put(");\n");
        }
    } else if (cgIsMatrixBuffer(block)) {
        // Its timing goes with it: the simulator's buffer samples at its own interval.
        put("  matBuffer( " + out + ", ");
        emitInputExpression(block, 1);
        put(", &" + cgBufferInfoName(block) + ");\n");
    } else if (is(block, "fft") || is(block, "ifft") || is(block, "psd")) {
        const char *name = is(block, "fft") ? "matFft2" : is(block, "ifft") ? "matInverseFft2" : "matPSD";
        put(std::string("  ") + name + "( " + out + ", ");
        emitInputExpression(block, 1);
        put(");\n");
    } else {
        refuse();
    }
}

// The kind's own text of a scalar block.
void emitKindForm(Node *block, int n) {
    CodeGenState &cg = cgContext();
    char buffer[160];
    if (cgEmitComplexSplit(block, n) || cgEmitComplexForm(block)) {
    } else if (is(block, "convert") && emitFixedConvert(block)) {
    } else if (cgEmitFixedForm(block)) {
    } else if (cgEmitExport(block)) {
    } else if ((is(block, "min") || is(block, "max")) && block->output.type == T_SCALED_INT) {
        // Every input in the largest format, the pairs nested.
        emitFixedMinMax(block, is(block, "min") ? "MIN" : "MAX", 1, true);
    } else if (cgEmitBlockForm(block)) {
    } else if (is(block, "-X")) {
        put(" -(");
        emitInputExpression(block, 1);
        put(")");
    } else if (is(block, "1/X")) {
        put("1./(");
        emitInputExpression(block, 1);
        put(")");
    } else if (is(block, "gain")) {
        emitInputExpression(block, 1);
        put("*" + numberText(param(block, 1)));
    } else if (is(block, "/") || is(block, "*")) {
        // A scaled output of a quotient or product computed in doubles
        // holds the result's integer part in its format, as the simulator
        // stores it.
        const bool scaled = block->output.type == T_SCALED_INT;
        if (scaled) put("cgTruncInt((CGDOUBLE)cgTruncInt(");
        if (is(block, "/")) {
            put("(");
            emitInputExpression(block, 1);
            put(")/(");
            emitInputExpression(block, 2);
            put(")");
        } else {
            for (int k = 1; k <= inputCount(block); ++k) {
                if (k > 1) put("*");
                emitInputExpression(block, k);
            }
        }
        if (scaled)
            cgOut().print(")*%.17g)", std::ldexp(1.0, int8_t(block->output.v.si.wordLength) -
                                                          int8_t(block->output.v.si.radixPoint)));
    } else if (is(block, "summingJunction")) {
        for (int k = 1; k <= inputCount(block); ++k) {
            Wart *tab = inputTab(block, k);
            bool minus = tab && tab->label == '-';
            if (k > 1) put("+");
            if (minus) put("(- ");
            emitInputExpression(block, k);
            if (minus) put(")");
        }
    } else if (is(block, "const")) {
        put(numberText(param(block, 1)));
    } else if (is(block, "squareWave") && !codeGenSettings().pluginTarget) {
        // The simulator's wave of the time, at every stage's time too.
        std::snprintf(buffer, sizeof buffer,
                      "cgSquareWave(sim->T - sim->startTime - 0.999999999*%.17g, %.17g)",
                      param(block, 1), param(block, 2));
        put(buffer);
    } else if (is(block, "squareWave")) {
        // A board counts steps.
        double f = param(block, 2);
        int n = int(1.0 / (simSettings.timeStep * (f == 0 ? 1.0 : f)) + 0.5);
        std::string c = squareCounterName(block);
        const char *k = c.c_str();
        if (stateList && stateList->count > 0)
            std::snprintf(buffer, sizeof buffer,
                          "(sim->integState?0:++%s,(%s > %d?(%s>=%d?%s=0,1:1):0))", k, k, n / 2, k,
                          n, k);
        else
            std::snprintf(buffer, sizeof buffer, "(++%s > %d?(%s>=%d?%s=0,1:1):0)", k, n / 2, k, n,
                          k);
        put(buffer);
    } else if (is(block, "pulseTrain")) {
        put("pulseTrain(");
        if (inputCount(block) == 0) {
            put(cgExactDoubleText(param(block, 1), 14) + "," + cgExactDoubleText(param(block, 2), 14) + ")");
        } else if (inputCount(block) == 1) {
            emitInputExpression(block, 1);
            put("," + cgExactDoubleText(param(block, 2), 15) + ")");
        } else {
            emitInputExpression(block, 1);
            put(",");
            emitInputExpression(block, 2);
            put(")");
        }
    } else if (cgEmitBoardDelayForm(block)) {
    } else if (is(block, "unitDelay")) {
        std::snprintf(buffer, sizeof buffer, " %s( %d, ", cgUnitDelayName(block).c_str(),
                      cg.delayIndex[block]);
        put(buffer);
        emitInputExpression(block, 1);
        put(", ");
        // The data input is read by the latch at the end of the step; its
        // text here leaves the blocks it names to their own statements.
        std::set<Node *> visited = cg.visited, emitted = cg.emitted;
        emitInputExpression(block, 2);
        cg.visited = visited;
        cg.emitted = emitted;
        put(")");
    } else if (is(block, "sampleHold")) {
        put(" " + outputRef(block, -1) + " ");
    } else if (is(block, "timeDelay")) {
        // The ring's output; its inputs are read by its call at the end of the step.
        std::snprintf(buffer, sizeof buffer, " getTimeDelayVal( %d) ", cg.timeDelayIndex[block]);
        put(buffer);
    } else if (isStateKind(block)) {
        int index = cg.stateIndex[block];
        std::snprintf(buffer, sizeof buffer, "  sim->derivIn[%d] = ", index);
        put(buffer);
        // Wired straight to a time delay of its own function, the state
        // integrates the delay's output after the instant's shift.
        Wart *source = getIndirectInputWart(block, 1);
        Node *from = source ? source->owner : nullptr;
        bool straight = from && is(from, "timeDelay") && !cgIsComplexBlock(from) && cg.timeDelayIndex.count(from) &&
                        getParentSubsystem(from) == getParentSubsystem(block);
        if (straight && cgRefuseComplex(from)) {
            // Refused, and named, as any reader of the delay would find it.
        } else if (straight) {
            std::snprintf(buffer, sizeof buffer, "simDerivFromTimeDelay( %d, %d)", index, cg.timeDelayIndex[from]);
            put(buffer);
        } else {
            emitInputExpression(block, 1);
        }
        put(";\n");
        if (block->kind == KIND_LIMITED_INTEGRATOR) {
            std::snprintf(buffer, sizeof buffer, "  sim->integLimit[%d].high = ", index);
            put(buffer);
            emitInputExpression(block, 2);
            std::snprintf(buffer, sizeof buffer, ";\n  sim->integLimit[%d].low = ", index);
            put(buffer);
            emitInputExpression(block, 3);
            put(";\n");
        }
    } else if (is(block, "expression")) {
        // The text the simulator evaluates: the block's name.
        put("(");
        substituteInputs(block, cgTranslateExpression(block, block->name), '$');
        put(")");
    } else if (cgIsRealTimeBlock(block)) {
        emitRealTimeCall(block);
    } else if (block->kind == KIND_USER_DLL) {
        emitUserBlock(block);
    } else if (block->kind == KIND_COMMENT || block->kind == KIND_LABEL ||
               block->kind == KIND_BEZEL) {
        // Nothing to compute.
    } else if (cgCaseKeepsOutput(block)) {
        // The simulator keeps the last output while the selected input is
        // unconnected.
        std::string last = cgCaseLastValue(block);
        put(" (" + last + " = simCase(");
        for (int k = 1; k <= inputCount(block); ++k) {
            if (k > 1) put(", ");
            if (k >= 2 && !getIndirectInputWart(block, k)) {
                put(last);
            } else {
                // Read by the variadic cgSimCase as doubles.
                put("(CGDOUBLE)(");
                emitInputExpression(block, k);
                put(")");
            }
        }
        put("))");
    } else {
        if (block->outputs.count == 0 && countConnectedInputs(block) == 0) return;
        // What only shows its inputs in a window has nothing to do in a
        // program.
        if (cgOnlyShows(block)) return;
        const char *name = functionName(block);
        if (!cgRuntimeProvides(name)) {
            // The call would not build: the block is named and nothing is written.
            if (cg.errorBlocks.insert(block).second) {
                setNodeErr(block);
                winMsg("Code generation: the %s block %u has no form in generated code",
                       cgTypeName(block), block->id);
            }
            cg.out.print("<cgerr%u>", block->id);
            return;
        }
        put(" ");
        put(name);
        put("(");
        emitInputsAndParameters(block, std::strcmp(name, "simCase") == 0);
    }
    (void)n;
}

} // namespace

bool cgIsMatrixBlock(Node *block) {
    return matrixOutputSignal(block) != nullptr;
}

void emitMatrixDeclarations(const std::vector<Node *> &blocks) {
    CodeGenState &cg = cgContext();
    std::vector<Node *> matrices;
    for (Node *b : blocks)
        if (cgIsMatrixBlock(b) && b->kind != KIND_USER_DLL && b->kind != KIND_VARIABLE &&
            needsOutputVariable(b) && !cg.declared.count(b)) {
            cg.declared.insert(b);
            matrices.push_back(b);
            if (cgInstanceRecords()) {
                // Each instance its own, the held ones of delays and buffers
                // with the rest: made by initMatVars, freed with it.
                if (cg.instanceMatrices == 0) cg.out.put("extern SIM_STATE *sim;\n");
                cg.out.print("#define %s (sim->matrices[%d])\n", outputRef(b, -1).c_str(),
                             cg.instanceMatrices++);
            } else
                cg.out.print("static MATRIX * %s=0;\n", outputRef(b, -1).c_str());
        }
    if (matrices.empty()) return;
    cg.matVarsNeeded = true;
    cg.out.put("\nstatic void initMatVars() {\n");
    for (Node *b : matrices) {
        MATRIX *m = outputMatrixOf(b);
        std::string ref = outputRef(b, -1);
        cg.out.print("  if (!%s) %s = matDecl( %d, %d);\n", ref.c_str(), ref.c_str(),
                     m ? m->rows : 1, m ? m->cols : 1);
    }
    cg.out.put("}\n\n");
}

const char *cgTypeName(Node *block) {
    const char *name = block ? getNodeTypeName(block) : nullptr;
    return name ? name : "";
}

namespace {

// A parameter as the simulator holds it: the digits asked for where they
// read back as the same double, all it needs otherwise; whole numbers get a
// "." so that C computes them as doubles.
std::string parameterText(double value, int digits) {
    std::string text = cgExactDoubleText(value, digits);
    if (std::strspn(text.c_str(), "0123456789") == text.size()) text += ".";
    return text;
}

} // namespace

std::string numberText(double value) {
    return parameterText(value, 14);
}

std::string numberText15(double value) {
    return parameterText(value, 15);
}

// Every block of a diagram-wide name stands for one C variable: named by
// the block that writes it, or by the first of the name when none does.
Node *cgGlobalVariableAnchor(Node *variable) {
    if (getIndirectInputWart(variable, 1)) return variable;
    Node *first = nullptr;
    const List *nodes = getGlobalNodes();
    for (unsigned i = 0; nodes && i < nodes->count; ++i) {
        Node *b = static_cast<Node *>(nodes->items[i]);
        if (!b || b->kind != variable->kind || !isGlobalVariableNode(b) || !b->name ||
            std::strcmp(b->name, variable->name) != 0)
            continue;
        if (getIndirectInputWart(b, 1)) return b;
        if (!first) first = b;
    }
    return first ? first : variable;
}

// The record's fields of the system variables; the integer ones read as
// doubles, as the simulator's cells hold them.
const char *cgSystemVariableField(const char *name) {
    static const char *const fields[][2] = {
        {"$firstPass", "((CGDOUBLE)sim->firstPass)"}, {"$lastPass", "((CGDOUBLE)sim->lastPass)"},
        {"$runCount", "((CGDOUBLE)sim->runCount)"},   {"$randomSeed", "sim->randomSeed"},
        {"$timeStep", "sim->timeStep"},               {"$timeStart", "sim->timeStart"},
        {"$timeEnd", "sim->timeEnd"}};
    for (const auto &f : fields)
        if (name && std::strcmp(name, f[0]) == 0) return f[1];
    return nullptr;
}

// Names of C and of the headers a generated file includes, which a
// variable's or an entry's name must not take.
bool cgIsReservedName(const std::string &name) {
    static const std::set<std::string> reserved = {
        "auto", "break", "case", "char", "const", "continue", "default", "do", "double", "else",
        "enum", "extern", "float", "for", "goto", "if", "inline", "int", "long", "register",
        "restrict", "return", "short", "signed", "sizeof", "static", "struct", "switch",
        "typedef", "union", "unsigned", "void", "volatile", "while", "main", "sim", "tSim",
        "Zed", "abs", "labs", "exit", "system", "free", "malloc", "acos", "asin", "atan", "atan2",
        "ceil", "cos", "cosh", "exp", "fabs", "floor", "fmod", "frexp", "ldexp", "log", "log10",
        "modf", "pow", "sin", "sinh", "sqrt", "tan", "tanh", "y0", "y1", "yn", "j0", "j1", "jn",
        "gamma", "erf", "erfc", "round", "trunc", "rint", "cbrt", "hypot", "expm1", "log1p",
        "log2", "exp2", "fmin", "fmax", "fdim", "fma", "nan", "remainder", "signbit", "isnan",
        "isinf", "lgamma", "tgamma", "drem", "significand", "scalb", "logb", "ilogb", "nearbyint",
        "lround", "llround", "lrint", "llrint", "copysign", "nextafter", "remquo", "asinh",
        "acosh", "atanh", "sincos", "exp10", "pow10", "noIntegrationUsed"};
    return reserved.count(name) > 0;
}

namespace {

// One identifier for each variable name: letters and digits kept, "_"
// doubled, any other character "_" and its two hex digits, so that "a-b"
// and "a+b" stay two variables; the scope's block after "_S".
std::string variableIdentifier(const char *text, const char *scope) {
    std::string out;
    for (const char *c = text; *c; ++c) {
        unsigned char u = static_cast<unsigned char>(*c);
        if (std::isalnum(u) && u < 128) {
            out += *c;
        } else if (*c == '_') {
            out += "__";
        } else {
            char hex[4];
            std::snprintf(hex, sizeof hex, "_%02X", unsigned(u));
            out += hex;
        }
    }
    // A long name keeps its start and a hash of the whole, so that the
    // identifier fits every line the generator writes it into.
    if (out.size() > 40) {
        uint64_t hash = 1469598103934665603ull;
        for (const char *c = text; *c; ++c)
            hash = (hash ^ static_cast<unsigned char>(*c)) * 1099511628211ull;
        char tail[24];
        std::snprintf(tail, sizeof tail, "_H%016llx", static_cast<unsigned long long>(hash));
        out = out.substr(0, 24) + tail;
    }
    out += scope;
    // A name that begins with a digit, is empty, or is one C or the
    // generated code uses gets a prefix no other name has.
    if (out.empty() || std::isdigit(static_cast<unsigned char>(out[0])) || cgIsReservedName(out) ||
        (out[0] == 't' && out.size() > 1 && std::isdigit(static_cast<unsigned char>(out[1]))))
        out = "_V" + out;
    return out;
}

} // namespace

std::string cgVariableName(Node *variable) {
    const char *text = variable && variable->name ? variable->name : "";
    char suffix[32] = "";
    if (*text == '$') {
        // Only the system variables are fields of the record.
        if (const char *field = cgSystemVariableField(text)) return field;
    } else if (isGlobalVariableNode(variable)) {
        Node *anchor = cgGlobalVariableAnchor(variable);
        std::snprintf(suffix, sizeof suffix, "_S%u", anchor ? anchor->id : variable->id);
        text += 2; // the scope's colons say nothing in C
    } else if (isLocalVariableNode(variable)) {
        std::snprintf(suffix, sizeof suffix, "_S%u", variable->parent ? variable->parent->id : 0u);
        text += 1;
    }
    return variableIdentifier(text, suffix);
}

namespace {

int positionIn(const List *list, const Node *block) {
    for (uint32_t i = 0; list && i < list->count; ++i)
        if (list->items[i] == block) return int(i);
    return -1;
}

// An element read of a matrix unit delay that the simulator runs before
// the delay takes its sample (it feeds the delay's clock, say).
bool readsBeforeSample(Node *reader, Node *delay) {
    if (!delay || !is(delay, "unitDelay") || !cgIsMatrixBlock(delay)) return false;
    Node *sub = getParentSubsystem(delay);
    SubsystemExec *rec = sub ? getSubsystemExec(sub) : nullptr;
    const List *list = rec ? &rec->execList : mainExecList;
    int r = positionIn(list, reader), d = positionIn(list, delay);
    return r >= 0 && d >= 0 && r < d;
}

} // namespace

bool cgDelayStartsFromMatrix(Node *block) {
    if (!is(block, "unitDelay") || !cgIsMatrixBlock(block)) return false;
    const char *ic = getNodeParamField(block, 0);
    return ic && isParamMatrixExpression(ic);
}

void emitDelayStartMatrices(const std::vector<Node *> &delays) {
    for (Node *b : delays) {
        if (!cgDelayStartsFromMatrix(b)) continue;
        MATRIX *m = evalParamMatrix(b, 0);
        if (!m) continue;
        emitMatrixLiteral(b, "_vdic", int(b->id), m, true);
        gfree(m);
    }
}

void emitDelayStarts(const std::vector<Node *> &delays) {
    CodeGenState &cg = cgContext();
    for (Node *b : delays) {
        if (!cgDelayStartsFromMatrix(b) || cg.errorBlocks.count(b)) continue;
        // The held matrix and the output start from the values, as the
        // simulator's run start sets both.
        cg.out.print("  if (sim->firstPass && !sim->integState) VUNIT_DELAY_START( %d, "
                     "(MATRIX *)&_vdic%u, %s);\n",
                     cg.delayIndex[b], b->id, outputRef(b, -1).c_str());
    }
}

std::string outputRef(Node *block, int n) {
    CodeGenState &cg = cgContext();
    char buffer[64];
    // A system variable is read from the record at run time, never folded
    // to its value at generation.
    if (block->kind == KIND_VARIABLE)
        if (const char *field = cgSystemVariableField(block->name)) return field;
    if (cgIsConstantMatrix(block)) {
        std::snprintf(buffer, sizeof buffer, "vc%u", block->id);
        return buffer;
    }
    if (block->kind != KIND_CONST && (block->flags3 & NF3_CONST_FOLD)) {
        // A folded block of several outputs keeps each value in its own cell.
        const SIGNAL *cell = block->outputs.count > 0 ? getOutputSignal(block, n > 0 ? n : 1)
                                                      : nullptr;
        const SIGNAL *value = cell ? cell : &block->output;
        if (value->type == T_COMPLEX_SCALAR) return complexValueText(value);
        return numberText15(signalToDouble(value));
    }
    if (isStateKind(block)) {
        std::snprintf(buffer, sizeof buffer, "sim->integOut[%d]", cg.stateIndex[block]);
        return buffer;
    }
    if (cgIsBoardDelay(block) || cgIsBoardHold(block)) return cgBoardBufferName(block, false);
    if (is(block, "sampleHold")) return cgSampleHoldRef(block, cg.sampleHoldIndex[block]);
    if (is(block, "vecToScalar")) {
        Wart *source = getIndirectInputWart(block, 1);
        Node *from = source ? source->owner : nullptr;
        if (!inputTab(block, 1) || !inputTab(block, 1)->source) return "<cgerr11122>";
        if (!from) return "<cgerr11132>";
        std::string matrix = outputRef(from, -1);
        // Read by a block written after the delay's sample, an element the
        // simulator took before it is taken from the matrix shown then.
        if (readsBeforeSample(block, from) && cg.emitted.count(from))
            matrix = "VUNIT_DELAY_SHOWN(" + std::to_string(cg.delayIndex[from]) + ")";
        MATRIX *m = outputMatrixOf(from);
        int k = n > 0 ? n - 1 : 0;
        int cols = m ? colsOf(m) : 2;
        if (!m || cols <= 1)
            std::snprintf(buffer, sizeof buffer, "M1X(%s, %d)", matrix.c_str(), k);
        else
            std::snprintf(buffer, sizeof buffer, "MX(%s, %d, %d)", matrix.c_str(), k / cols,
                          k % cols);
        return buffer;
    }
    if (cgIsMatrixBlock(block) && block->kind != KIND_USER_DLL) {
        std::snprintf(buffer, sizeof buffer, "vt%u", block->id);
        return buffer;
    }
    if (block->kind == KIND_CONST)
        return cgIsComplexBlock(block) ? complexValueText(&block->output)
                                       : numberText(param(block, 1));
    if (block->kind == KIND_VARIABLE) return cgVariableName(block);
    if (block->kind == KIND_USER_DLL && !isInlineUserBlock(block)) return userOutputRef(block, n);
    std::snprintf(buffer, sizeof buffer, "t%u", block->id);
    return buffer;
}

bool needsOutputVariable(Node *block) {
    if (isStateKind(block) || block->kind == KIND_COMPOUND) return false;
    if ((block->kind == KIND_IMPORT && !cgIsMatrixImport(block)) || cgMapForm(block)) return false;
    if (block->kind == KIND_USER_DLL && !isInlineUserBlock(block)) return false;
    if (is(block, "vecToScalar")) return false;
    // Each output of a complex split is its own part of the input.
    if (is(block, "complexToReIm") || is(block, "magPhase")) return false;
    if (cgIsConstantMatrix(block)) return false;
    if (cgIsMatrixBlock(block) || cgIsFixedXfer(block)) return true;
    // A plug-in state moves at the end of the step: its value is taken
    // before, where the simulator reads it.
    if (block->kind == KIND_USER_DLL && listContains(&dllStateList, block)) return true;
    // A board's delay is read from its output buffer.
    if (cgIsBoardDelay(block)) return false;
    if (is(block, "unitDelay") || is(block, "sampleHold") || block->kind == KIND_VARIABLE)
        return true;
    if (block->kind == KIND_CONST || (block->flags3 & NF3_CONST_FOLD)) return false;
    if (cgNeedsFormVariable(block)) return true;
    // Random blocks draw in the simulator's order, read or not.
    if (is(block, "noise") || is(block, "gaussian")) return true;
    return firstOutputFanout(block) > 1;
}

// A block of a subsystem whose function is not the one being written.
static bool writtenInOtherSubsystem(Node *block) {
    CodeGenState &cg = cgContext();
    Node *sub = block ? getParentSubsystem(block) : nullptr;
    return cgIsSubsystem(sub) && sub != cg.rootCompound && sub != cg.currentSubsystem;
}

// The arithmetic blocks and states that read their input's value as it
// stands; the others (conversions, exports, ports, lights...) take a
// scaled input with its format themselves.
static bool readsPlainValue(Node *block) {
    static const char *const names[] = {
        "gain", "summingJunction", "*",          "/",    "min", "max", "limit", "abs",
        "sign", "unitDelay",       "integrator", "merge"};
    for (const char *name : names)
        if (std::strcmp(cgTypeName(block), name) == 0) return true;
    return false;
}

// Input n computes in doubles and is fed a scaled integer.
static const SIGNAL *scaledIntoDouble(Node *block, int n) {
    if (n < 1 || block->kind == KIND_CONVERT || !readsPlainValue(block)) return nullptr;
    Wart *tab = inputTab(block, n);
    if (!tab || tab->dataType != T_DOUBLE) return nullptr;
    Wart *source = getIndirectInputWart(block, n);
    const SIGNAL *cell = source ? getWartSignal(source) : nullptr;
    return cell && cell->type == T_SCALED_INT ? cell : nullptr;
}

int emitInputExpression(Node *block, int n) {
    const SIGNAL *scaled = n <= inputCount(block) ? scaledIntoDouble(block, n) : nullptr;
    if (!scaled) return emitRawInputExpression(block, n);
    put("((CGDOUBLE)(");
    int written = emitRawInputExpression(block, n);
    cgOut().print(")*%.17g)", std::ldexp(1.0, int8_t(scaled->v.si.radixPoint) -
                                                  int8_t(scaled->v.si.wordLength)));
    return written;
}

int emitRawInputExpression(Node *block, int n) {
    if (n > inputCount(block)) {
        setNodeErr(block);
        cgContext().errorBlocks.insert(block);
        put("bad arg ref");
        return 0;
    }
    if (n > 0 && cgEmitDirectSubsystemInput(block, n)) return 1;
    Wart *source = getIndirectInputWart(block, n);
    Node *from = source ? source->owner : nullptr;
    if (from && n > 0 && writtenInOtherSubsystem(from)) {
        // Reached through a variable written in another subsystem's
        // function: the variable, as that function's last pass left it.
        Node *direct = getInputNode(block, n);
        if (direct && direct->kind == KIND_VARIABLE) {
            put(" " + cgVariableName(direct) + " ");
            return 1;
        }
    }
    if (from && cgEmitRootInput(from, source)) return 1;
    if (from && cgEmitSubsystemPort(from, source)) return 1;
    // Read through a variable, a system variable's block is the running
    // record's field, never the value it had at generation.
    for (int i = SYSVAR_FIRST_PASS; from && i <= SYSVAR_TIME_END; ++i)
        if (from == getSysVarNode(i)) {
            put(" ");
            put(cgSystemVariableField(from->name) ? cgSystemVariableField(from->name) : "Zed");
            put(" ");
            return 1;
        }
    // A state of another subsystem's function, wired without a tab: read
    // from that subsystem's record, as its passes left it.
    if (from && writtenInOtherSubsystem(from)) {
        CodeGenState &cg = cgContext();
        Node *sub = getParentSubsystem(from);
        SubsystemExec *rec = getSubsystemExec(sub);
        if (rec && findListMember(&rec->stateList, from) && cg.stateIndex.count(from)) {
            cg.out.print(" %s->integOut[%d] ", subsystemHandle(sub).c_str(), cg.stateIndex[from]);
            return 1;
        }
    }
    if (from) {
        cgEmitBlock(from, source->number > 0 ? source->number : 1);
        return 1;
    }
    Wart *tab = n == 0 ? block->enableWart : inputTab(block, n);
    bool integer = tab && ((tab->dataType >= T_INT && tab->dataType <= T_USHORT) ||
                           tab->dataType == T_SCALED_INT);
    put(integer ? "0" : "Zed");
    return 0;
}

// A constraint is a residual for the implicit solver, a cost, a global
// constraint and a parameter unknown serve the optimizer, and the run-time
// library has neither: their calls would leave the program unlinkable.
// Each is named, counted in error and marked instead.
static bool refuseSolverBlock(Node *block) {
    const char *lacking = nullptr;
    if (block->kind == KIND_CONSTRAINT)
        lacking = "no implicit solver";
    else if (is(block, "cost") || is(block, "globalConstraint") || is(block, "parameterUnknown"))
        lacking = "no optimizer";
    if (!lacking) return false;
    CodeGenState &cg = cgContext();
    if (cg.errorBlocks.insert(block).second) {
        setNodeErr(block);
        winMsg("Code generation: the %s block %u is not supported: generated code has %s",
               cgTypeName(block), block->id, lacking);
    }
    // A reader of a parameter unknown gets the marker in its expression.
    if (block->outputs.count > 0)
        cg.out.print("<cgerr%u>", block->id);
    else
        cg.out.print("  <cgerr%u>;\n", block->id);
    return true;
}

// A value written once into a variable's statement, without its own
// variable, is read from the variable: readers reached through the
// variable block count for no fan-out of the source.
static std::string writtenValueRef(Node *block, int n) {
    CodeGenState &cg = cgContext();
    if (!needsOutputVariable(block) && !(block->flags3 & NF3_CONST_FOLD))
        for (Node *v : cg.assigned) {
            Wart *source = getIndirectInputWart(v, 1);
            if (v->kind == KIND_VARIABLE && source && source->owner == block &&
                (source->number > 0 ? source->number : 1) == (n > 0 ? n : 1))
                return cgVariableName(v);
        }
    return outputRef(block, n);
}

void cgEmitBlock(Node *block, int n) {
    CodeGenState &cg = cgContext();
    // The output sink of a generated compound only keeps sources in the order.
    if (!block || block == getCgOutputSink()) return;
    cg.out.checkLineLength();
    if (refuseSolverBlock(block)) return;
    if (cgRefuseComplex(block)) return;
    if (cgEmitComplexSplit(block, n)) return;
    if (cgEmitImport(block, n)) return; // a function of time, read where it is used
    if (cgEmitXferOutput(block, n)) return;
    if (cgEmitMap(block, n)) return;
    if (cgMapWithoutTable(block)) {
        put(" 0. ");
        return;
    }
    if (cgEmitFixedXferRef(block)) return;
    // An implicit-solver unknown has no solver in generated code to fill it.
    if (block->kind == KIND_TRANSFER_FUNCTION || block->kind == KIND_STATE_SPACE ||
        block->kind == KIND_MAP || is(block, "unknown")) {
        // A form the generator does not write: marked, named, and counted as
        // an error of the generation, never a call of a function that is not there.
        if (cg.errorBlocks.insert(block).second) {
            setNodeErr(block);
            winMsg("Code generation: the %s block %u has no form in generated code",
                   cgTypeName(block), block->id);
        }
        cg.out.print("<cgerr%u>", block->id);
        return;
    }
    if (cgIsConstantMatrix(block)) {
        put(" " + outputRef(block, n) + " ");
        return;
    }
    if (cg.visited.count(block) || cg.emitted.count(block)) {
        if (block->outputs.count == 0) return;
        put(" " + writtenValueRef(block, n) + " ");
        return;
    }
    if (block->kind != KIND_CONST && (block->flags3 & NF3_CONST_FOLD)) {
        put(outputRef(block, n));
        return;
    }
    // A scalar unit delay reached again while its clock is written: the
    // simulator computes the clock before the delay takes its sample, from
    // the output the delay shows until then.
    if (cg.clockPending.count(block) && !cgIsMatrixBlock(block)) {
        char held[64];
        std::snprintf(held, sizeof held, " %s_OUT(%d) ", cgUnitDelayName(block).c_str(),
                      cg.delayIndex[block]);
        put(held);
        return;
    }
    cg.visited.insert(block);
    cg.emitted.insert(block);
    if (block->kind == KIND_VARIABLE) {
        // A variable whose statement is being written is read at its value
        // of the step before.
        if (!cg.assigned.count(block) && !cg.inStatement.count(block) &&
            !cgSystemVariableField(block->name))
            put(" 0 ");
        else
            put(" " + outputRef(block, n) + " ");
        if (block->name && std::strcmp(block->name, "$firstPass") == 0) cg.firstPassUsed = true;
        return;
    }
    if (is(block, "gain") && param(block, 1) == 1.0 && !cgIsMatrixBlock(block)) {
        emitInputExpression(block, 1);
        return;
    }
    if (is(block, "vecToScalar")) {
        put(outputRef(block, n));
        cg.visited.erase(block);
        cg.emitted.erase(block);
        return;
    }
    if (cgEmitMatrixDataFile(block)) return;
    if (cgIsMatrixBlock(block) && block->kind != KIND_USER_DLL) {
        emitMatrixForm(block);
        return;
    }
    bool statement = block->outputs.count == 0;
    bool parenthesis = opensParenthesis(block);
    if (parenthesis) put("(");
    emitKindForm(block, n);
    if (parenthesis) put(")");
    bool called = block->kind == KIND_USER_DLL && !hasOwnCode(block); // a whole statement already
    if (statement && !called && !cgWritesNothing(block) &&
        block->kind != KIND_COMMENT && block->kind != KIND_LABEL)
        put(";\n");
}

namespace {

// Writes first the statements of the variables a block's code reads, so
// that no variable is read before this step assigns it. A unit delay's data
// input is read only by its latch, a time delay's inputs only by its call,
// and they are not followed.
void emitPrerequisites(Node *block, std::set<Node *> &walking) {
    CodeGenState &cg = cgContext();
    if (!walking.insert(block).second) return;
    int last = is(block, "unitDelay") ? 1 : is(block, "timeDelay") ? 0 : inputCount(block);
    for (int k = 1; k <= last; ++k) {
        Wart *source = getIndirectInputWart(block, k);
        Node *from = source ? source->owner : nullptr;
        if (!from || cg.visited.count(from) || cg.emitted.count(from) ||
            (from->kind == KIND_VARIABLE && cg.assigned.count(from)))
            continue;
        // A subsystem's function reads its inputs from its record: what
        // feeds them is written by its caller.
        if (cgIsSubsystemInputTab(from, source)) continue;
        // The inputs of a compound generated as a block come from the program.
        if (cg.interfaceMode && from == cg.rootCompound) continue;
        emitPrerequisites(from, walking);
        if (needsOutputVariable(from)) emitBlockStatement(from);
    }
}

} // namespace

namespace {
void emitStatementOf(Node *block);
} // namespace

// A loop back to a statement being written ends there: the loop reads the
// value of the step before, and the statement is written once.
void emitBlockStatement(Node *block) {
    CodeGenState &cg = cgContext();
    if (!cg.inStatement.insert(block).second) return;
    emitStatementOf(block);
    cg.inStatement.erase(block);
}

namespace {

void emitStatementOf(Node *block) {
    CodeGenState &cg = cgContext();
    if (cgIsSubsystem(block)) {
        emitSubsystemCall(block);
        return;
    }
    if (block->kind == KIND_VARIABLE) {
        if (cg.assigned.count(block)) return;
        // Written by the function of the subsystem that holds it, or that
        // holds its writer's source; read elsewhere as its last pass left it.
        Wart *source = getIndirectInputWart(block, 1);
        if (writtenInOtherSubsystem(block) ||
            (source && writtenInOtherSubsystem(source->owner)))
            return;
    } else if (cg.emitted.count(block)) {
        return;
    }
    if (block->kind == KIND_USER_DLL && !isInlineUserBlock(block)) {
        std::set<Node *> walking;
        emitPrerequisites(block, walking);
        cg.visited.erase(block);
        cgEmitBlock(block, 0);
        return;
    }
    if (cgIsLinearBlock(block)) {
        std::set<Node *> walking;
        emitPrerequisites(block, walking);
        if (cgEmitXferLatch(block)) return;
        if (cgEmitFixedXferStatement(block)) return;
    }
    if (cgIsBoardDelay(block)) {
        std::set<Node *> walking;
        emitPrerequisites(block, walking);
        cgEmitBoardDelayStatement(block);
        cg.emitted.insert(block);
        return;
    }
    if (!needsOutputVariable(block)) return;
    // A folded variable is its number wherever it is read: nothing to assign.
    if (block->kind == KIND_VARIABLE && (block->flags3 & NF3_CONST_FOLD) &&
        !cgSystemVariableField(block->name))
        return;
    if (cgIsMatrixBlock(block) && block->kind != KIND_VARIABLE) {
        std::set<Node *> walking;
        emitPrerequisites(block, walking);
        if (cg.emitted.count(block)) return;
        cg.visited.erase(block);
        cgEmitBlock(block, 1);
        cg.emitted.insert(block);
        return;
    }
    {
        std::set<Node *> walking;
        bool delay = is(block, "unitDelay");
        if (delay) cg.clockPending.insert(block);
        emitPrerequisites(block, walking);
        if (delay) cg.clockPending.erase(block);
        if (cg.emitted.count(block)) return;
    }
    emitNestingComment(block);
    if (is(block, "sampleHold")) {
        put("  if (");
        emitInputExpression(block, 1);
        // A generated block's and a subsystem's stage passes leave their
        // holds alone, as the simulator's do.
        if (cgContext().interfaceMode || cgContext().currentSubsystem || cgBoardStages())
            put("  && !sim->integState");
        put(") " + outputRef(block, -1) + " = ");
        emitInputExpression(block, 2);
        cg.visited.insert(block);
    } else {
        cg.visited.erase(block);
        // A variable's name can be longer than any buffer.
        put("  " + outputRef(block, -1) + " = ");
        if (block->kind == KIND_VARIABLE) {
            emitInputExpression(block, 1);
            cg.visited.insert(block);
        } else {
            cgEmitBlock(block, 1);
        }
    }
    put(";\n");
    cg.emitted.insert(block);
    if (block->kind == KIND_VARIABLE) cg.assigned.insert(block);
}

} // namespace

void emitUnitDelayLatch(Node *block) {
    if (cgEmitBoardDelayLatch(block)) return;
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "  %s( %d, ", cgUnitDelayLatchName(block).c_str(),
                  cgContext().delayIndex[block]);
    put(buffer);
    for (int k = 1; k <= inputCount(block); ++k) {
        if (k > 1) put(", ");
        emitInputExpression(block, k);
    }
    put(");\n");
}

void emitTimeDelayCall(Node *block) {
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "  %s( %d,",
                  cgIsComplexBlock(block) ? "simTimeDelayC" : "simTimeDelay",
                  cgContext().timeDelayIndex[block]);
    put(buffer);
    for (int k = 1; k <= inputCount(block); ++k) {
        if (k > 1) put(", ");
        emitInputExpression(block, k);
    }
    put(");\n");
}

void emitSampleHoldLatch(Node *block) {
    // Only latch-marked blocks get a second write; the statement samples.
    (void)block;
}

void declareStaticState(Node *block) {
    CodeGenState &cg = cgContext();
    cgDeclareBufferInfo(block);
    if (cgDeclareBoardBuffers(block, blockCType(block))) return;
    if (cg.declared.count(block) || block->kind == KIND_VARIABLE || is(block, "sampleHold")) return;
    if (cgIsSubsystem(block)) {
        cgDeclareSubsystemCounter(block);
        return;
    }
    cgDeclareFormState(block);
    if (is(block, "squareWave") && codeGenSettings().pluginTarget && cg.counters.insert(block).second) {
        // The counter lives from step to step; the value may still need a variable.
        cgDeclareStatic(blockCType(block), squareCounterName(block), "0");
    }
    if (block->kind == KIND_USER_DLL && !isInlineUserBlock(block)) {
        cg.declared.insert(block);
        declareUserBlockArrays(block);
        return;
    }
    if (cgDeclareFixedXfer(block)) return;
    if (!needsOutputVariable(block) || cgIsMatrixBlock(block)) return;
    cg.declared.insert(block);
    cg.out.print("  %s %s;\n", blockCType(block), outputRef(block, -1).c_str());
}

// ---- The writer ------------------------------------------------------------------------

void CgWriter::put(const std::string &text) {
    text_ += text;
    size_t line = text.rfind('\n');
    column_ = line == std::string::npos ? column_ + text.size() : text.size() - line - 1;
}

void CgWriter::print(const char *format, ...) {
    char buffer[4096];
    va_list args;
    va_start(args, format);
    std::vsnprintf(buffer, sizeof buffer, format, args);
    va_end(args);
    put(buffer);
}

void CgWriter::checkLineLength() {
    if (column_ > 128) put("\n\t");
}
