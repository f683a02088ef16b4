// Fixed-point forms of generated code. A scaled integer holds its value
// times 2^(word length - radix point); a fixed-point transfer function keeps
// its states in its own format and multiplies them by its coefficients with
// MUL_SHIFT, as the simulator's tapped form does.
#include "tarnis32/codegen/cg_fixed_forms.h"
#include "tarnis32/codegen/cg_block_forms.h"
#include "tarnis32/codegen/cg_context.h"
#include "tarnis32/codegen/cg_fixed.h"
#include "tarnis32/codegen/cg_settings.h"

#include "tarnis32/engine/execution_order.h"
#include "tarnis32/engine/run_control.h"
#include "tarnis32/engine/signal_access.h"
#include "tarnis32/model/connections.h"
#include "tarnis32/model/node.h"
#include "tarnis32/model/node_record_types.h"
#include "tarnis32/model/shared_output.h"
#include "tarnis32/model/sim_settings.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <vector>

namespace {

bool is(Node *block, const char *name) {
    return std::strcmp(cgTypeName(block), name) == 0;
}

const SIGNAL *outputCell(Node *block) {
    if (block->outputs.count > 0)
        if (const SIGNAL *cell = getOutputSignal(block, 1)) return cell;
    return &block->output;
}

bool isScaledCell(const SIGNAL *cell) {
    return cell && cell->type == T_SCALED_INT;
}

int wordLengthOf(const SIGNAL *cell) {
    return int8_t(cell->v.si.wordLength);
}

// A real value as a cell of that format holds it at run start (the
// integer part, as the simulator converts).
double scaledIntegerOf(const SIGNAL *format, double value) {
    SIGNAL cell = *format;
    toFixedFormat(&cell, value);
    return cell.v.si.value;
}

void put(const std::string &text) {
    cgOut().put(text);
}

// ---- Transfer functions ---------------------------------------------------------------

struct FixedXfer {
    Node *block;
    int index; // its row in its own record's table
    int order;
    int decimation;
    bool feedsThrough;
    CgFixedFormat format;
    Node *owner; // the subsystem compound that steps it (null: the top level)
    double step; // the step it integrates and samples at
};

std::vector<FixedXfer> xfers;
std::map<Node *, size_t> xferAt;

LinearBlockRecord *recordOf(Node *block) {
    return block && block->kind == KIND_TRANSFER_FUNCTION
               ? static_cast<LinearBlockRecord *>(block->typeRecord)
               : nullptr;
}

const FixedXfer *fixedXferOf(Node *block) {
    auto at = xferAt.find(block);
    return at == xferAt.end() ? nullptr : &xfers[at->second];
}

// The block's polynomials as its tapped form steps them: the denominator
// gives the order, the numerator at most one term more.
bool writable(Node *block) {
    LinearBlockRecord *r = recordOf(block);
    if (!r || !cgIsFixedXfer(block) || !r->A) return false;
    int n = r->A->rows;
    return n >= 1 && r->denominator.count == n + 1 && r->numerator.count >= 1 &&
           r->numerator.count <= n + 1 && block->inputs.count >= 1;
}

std::string stateName(Node *block, int k) {
    return "_xfi_X_" + std::to_string(block->id) + "[" + std::to_string(k) + "]";
}

std::string nextName(Node *block) {
    return "_xfi_Xdot_" + std::to_string(block->id);
}

std::string outputName(Node *block) {
    return "_Y_" + std::to_string(block->id);
}

// Input 1 in the states' format: a scaled or integer input shifted, a
// floating one scaled and cut to its integer part.
void emitInputInFormat(Node *block, CgFixedFormat to) {
    const SIGNAL *in = getInputSignalCell(block, 1);
    if (!in || isScaledCell(in) || cgIsIntegerType(in->type)) {
        emitRescaled(block, in ? cgCellFormat(in, false) : to, to, 1);
        return;
    }
    put(to.wordLength > 16 ? "(CGLONG)(" : "(int)(");
    emitInputExpression(block, 1);
    cgOut().print(" * %.17g)", std::ldexp(1.0, to.wordLength - to.radixPoint));
}

// "  next = gain u - den[1] x0 - ... ;" and the division by den[0].
void emitFixedXferUpdate(const FixedXfer &x) {
    LinearBlockRecord *r = recordOf(x.block);
    CgFixedFormat f = x.format;
    std::string next = nextName(x.block);
    put("  " + next + " = ");
    if (r->gain != 1.0) {
        put(mulShiftName(f) + "(");
        emitInputInFormat(x.block, f);
        put(coefficientText(f, f, cgFitCoefficient(r->gain, f.wordLength), nullptr));
    } else {
        emitInputInFormat(x.block, f);
    }
    for (int k = 0; k < x.order; ++k) {
        CgCoefficient c = cgFitCoefficient(r->denominator.values[k + 1], f.wordLength);
        if (c.value == 0) continue;
        put("- " + coefficientText(f, f, c, stateName(x.block, k).c_str()));
    }
    put(";\n");
    double lead = r->denominator.values[0];
    if (lead != 1.0 && lead != 0)
        put("  " + next + " = " +
            coefficientText(f, f, cgFitCoefficient(1.0 / lead, f.wordLength), next.c_str()) +
            ";\n");
}

// The states moved: a delay line, or each integrating the next.
void emitFixedXferShift(const FixedXfer &x) {
    LinearBlockRecord *r = recordOf(x.block);
    CgFixedFormat f = x.format;
    bool discrete = r->flags & LINEAR_DISCRETE;
    CgCoefficient h = cgFitCoefficient(x.step, f.wordLength);
    for (int k = x.order - 1; k >= 1; --k) {
        std::string state = stateName(x.block, k), newer = stateName(x.block, k - 1);
        if (discrete)
            put("  " + state + " = " + newer + ";\n");
        else
            put("  " + state + " += " + coefficientText(f, f, h, newer.c_str()) + ";\n");
    }
    std::string first = stateName(x.block, 0), next = nextName(x.block);
    if (discrete)
        put("  " + first + " = " + next + ";\n");
    else
        put("  " + first + " += " + coefficientText(f, f, h, next.c_str()) + ";\n");
}

// "if (!sim->integState ...) {": the sample instants of the block, or the
// last instant before each (last set). Inside a compound they are counted
// in its own passes, which share their caller's tick count.
void openInstantGuard(const FixedXfer &x, bool last) {
    if (x.decimation <= 1)
        put("  if (!sim->integState) {\n");
    else
        cgOut().print("  if (!sim->integState && sim->%s%%%d==%d) {\n",
                      x.owner ? "passCount" : "tickCount", x.decimation,
                      last ? x.decimation - 1 : 0);
}

} // namespace

bool cgIsIntegerType(int type) {
    return (type >= T_INT && type <= T_USHORT) || type == T_POINTER || type == T_COMBO_ITEM ||
           type == T_SCALED_INT;
}

const char *cgFixedCType(Node *block) {
    const SIGNAL *cell = outputCell(block);
    if (!isScaledCell(cell)) return nullptr;
    return wordLengthOf(cell) > 16 ? "CGLONG" : "int";
}

bool cgIsIntegerDelay(Node *block) {
    return block && cgIsIntegerType(outputCell(block)->type);
}

namespace {

// A subsystem keeps all its delays in its one list of doubles.
bool integerDelayForms(Node *block) {
    return cgIsIntegerDelay(block) && !cgContext().currentSubsystem;
}

} // namespace

std::string cgUnitDelayName(Node *block) {
    const SIGNAL *cell = outputCell(block);
    if (!integerDelayForms(block)) return "UNIT_DELAY";
    return isScaledCell(cell) && wordLengthOf(cell) > 16 ? "IUNIT_DELAY32" : "IUNIT_DELAY";
}

std::string cgUnitDelayLatchName(Node *block) {
    const SIGNAL *cell = outputCell(block);
    if (cell->type == T_MAT_DOUBLE) return "VLATCH_UNIT_DELAY";
    if (!integerDelayForms(block)) return "LATCH_UNIT_DELAY";
    return isScaledCell(cell) && wordLengthOf(cell) > 16 ? "ILATCH_UNIT_DELAY32"
                                                         : "ILATCH_UNIT_DELAY";
}

std::string cgSampleHoldRef(Node *block, int index) {
    const SIGNAL *cell = outputCell(block);
    char buffer[48];
    std::snprintf(buffer, sizeof buffer, "%sSAMPLE_HOLD%s(%d)",
                  cgIsIntegerType(cell->type) ? "I" : "",
                  isScaledCell(cell) && wordLengthOf(cell) > 16 ? "32" : "", index);
    return buffer;
}

double cgDelayInitialValue(Node *block) {
    double value = getNodeParam(block, 1);
    const SIGNAL *cell = outputCell(block);
    if (isScaledCell(cell)) return scaledIntegerOf(cell, value);
    if (cgIsIntegerType(cell->type)) return std::trunc(value);
    return value;
}

bool cgEmitFixedForm(Node *block) {
    CgWriter &out = cgOut();
    if (is(block, "merge") && block->inputs.count == 3) {
        // The two cases in one format when they are fixed point; the
        // selector is an integer to the simulator (0.5 takes input 3).
        cgEmitIntegerOperand(block, 1);
        out.put("?");
        // Cases taken as doubles get a scaled input as its real value.
        auto *tab = static_cast<Wart *>(block->inputs.items[1]);
        if (tab && tab->dataType == T_DOUBLE) {
            emitInputExpression(block, 2);
            out.put(":");
            emitInputExpression(block, 3);
        } else {
            emitAlignedBinary(block, ":", 2);
        }
        return true;
    }
    bool sqrtBlock = is(block, "sqrt");
    bool fixed = sqrtBlock ? isScaledCell(outputCell(block)) : block->dataType == T_SCALED_INT;
    if (!fixed || !(sqrtBlock || is(block, "constraint") || is(block, "light"))) return false;
    const SIGNAL *first = block->inputs.count > 0 ? getInputSignalCell(block, 1) : nullptr;
    const char *name = cgTypeName(block);
    if (sqrtBlock)
        name = first && isScaledCell(first) && wordLengthOf(first) > 16 ? "fxSqrt32" : "fxSqrt";
    out.print(" %s(", name);
    int inputs = int(block->inputs.count);
    for (int k = 1; k <= inputs; ++k) {
        if (k > 1) out.put(", ");
        emitInputExpression(block, k);
    }
    int params = getNodeParamCount(block);
    for (int k = 1; k <= params; ++k) {
        if (k > 1 || inputs > 0) out.put(", ");
        out.put(numberText(getNodeParam(block, k)));
    }
    out.print(", %d)", isScaledCell(first) ? int(int8_t(first->v.si.radixPoint)) : 0);
    return true;
}

bool cgIsFixedXfer(Node *block) {
    return block && block->kind == KIND_TRANSFER_FUNCTION && isScaledCell(outputCell(block));
}

namespace {

// The subsystem compound whose function steps the block (null: the top
// level's step function), as its double neighbours' rows are held.
Node *fixedXferOwner(Node *block) {
    Node *sub = getParentSubsystem(block);
    return cgIsSubsystem(sub) && sub != cgContext().rootCompound ? sub : nullptr;
}

// The compound, or one it lies in, runs only while its enable input says.
bool enabledWithin(Node *compound) {
    for (Node *c = compound; c; c = fixedXferOwner(c))
        if (c->enableWart) return true;
    return false;
}

// A compound's rows, in the order its table lists them.
std::map<Node *, std::vector<size_t>> subsystemRows;
std::vector<Node *> subsystemOrder;

void emitFixedInfoTable(const std::vector<size_t> &rows, const std::string &name) {
    CgWriter &out = cgOut();
    out.print("XFERFUN_INFO_FX %s[]={\n", name.c_str());
    for (size_t i = 0; i < rows.size(); ++i) {
        const FixedXfer &x = xfers[rows[i]];
        out.print(" {%d, %d, (int*)_xfi_X_%u, ", x.decimation, x.order, x.block->id);
        if (codeGenSettings().pluginTarget)
            out.put("0}");
        else
            out.print("(int*)_xfi_ic%u}", x.block->id);
        out.put(i + 1 == rows.size() ? " \n" : ",\n");
    }
    out.put("};\n");
}

} // namespace

void emitFixedXferTables() {
    xfers.clear();
    xferAt.clear();
    subsystemRows.clear();
    subsystemOrder.clear();
    CgWriter &out = cgOut();
    std::vector<size_t> topRows;
    for (uint32_t i = 0; i < linearBlockList.count; ++i) {
        Node *b = static_cast<Node *>(linearBlockList.items[i]);
        // Their tables were made ready with the double ones.
        if (!writable(b)) continue;
        LinearBlockRecord *r = recordOf(b);
        const SIGNAL *cell = outputCell(b);
        FixedXfer x{};
        x.block = b;
        x.owner = fixedXferOwner(b);
        // Inside a compound it integrates and samples at the compound's
        // step, as the simulator steps it there.
        x.step = x.owner ? getNodeTimeStep(b) : simSettings.timeStep;
        x.order = r->A->rows;
        x.format = cgCellFormat(cell, false);
        x.feedsThrough = r->numerator.count > x.order;
        x.decimation = 1;
        if ((r->flags & LINEAR_DISCRETE) && x.step > 0) {
            x.decimation = int(r->delay / x.step + 0.5);
            if (x.decimation < 1) x.decimation = 1;
        }
        // Sampled more slowly than its compound's passes, it counts them:
        // the run-time library counts the passes of a compound it steps at
        // regular instants. A board's target calls the compound's function
        // itself, and an enabled compound's passes come when its input
        // says: neither counts the instants, so the block is not written.
        if (x.owner && x.decimation > 1 &&
            (codeGenSettings().pluginTarget || enabledWithin(x.owner)))
            continue;
        std::vector<size_t> &rows = x.owner ? subsystemRows[x.owner] : topRows;
        if (x.owner && rows.empty()) subsystemOrder.push_back(x.owner);
        x.index = int(rows.size());
        rows.push_back(xfers.size());
        const char *type = cgFixedCType(b);
        // A board's states start from their initialiser; the host's library
        // sets them from their initial values at each run start.
        bool board = codeGenSettings().pluginTarget;
        if (board)
            out.print("static %s _xfi_X_%u[%d]={", type, b->id, x.order);
        else
            out.print("static %s _xfi_ic%u[%d]={", type, b->id, x.order);
        // State k is the simulator's k-th newest.
        for (int k = 0; k < x.order; ++k) {
            int j = x.order - 1 - k;
            double v = r->x && j < r->x->rows ? r->x->elements[j] : 0.0;
            out.print("%c%d", k ? ',' : ' ', int(scaledIntegerOf(cell, v)));
        }
        out.put("};\n");
        if (!board) out.print("static %s _xfi_X_%u[%d];\n", type, b->id, x.order);
        if (cgInstanceRecords())
            cgDeclareStatic(type, nextName(b), "0");
        else
            out.print("static %s _xfi_Xdot_%u;\n", type, b->id);
        xferAt[b] = xfers.size();
        xfers.push_back(x);
    }
    if (!topRows.empty()) emitFixedInfoTable(topRows, "xferFunInfoFx0");
    for (Node *compound : subsystemOrder)
        emitFixedInfoTable(subsystemRows[compound], cgFixedXferTableName(compound));
    // Instances stepped in turn each step their own states: the library's
    // copies of the rows above, in the record running the block's function.
    if (cgInstanceRecords())
        for (const FixedXfer &x : xfers)
            out.print("#define _xfi_X_%u ((%s *)sim->xferFunInfoFx[%d].state)\n", x.block->id,
                      cgFixedCType(x.block), x.index);
}

std::string cgFixedXferTableName(Node *compound) {
    if (!compound) return cgFixedXferCount() > 0 ? "xferFunInfoFx0" : "0";
    if (!subsystemRows.count(compound)) return "0";
    return "xferFunInfoFx" + std::to_string(compound->id);
}

int cgFixedXferCountOf(Node *compound) {
    auto at = subsystemRows.find(compound);
    return at == subsystemRows.end() ? 0 : int(at->second.size());
}

bool cgFixedXferWritten(Node *block) {
    return fixedXferOf(block) != nullptr;
}

int cgFixedXferCount() {
    int count = 0;
    for (const FixedXfer &x : xfers)
        if (!x.owner) ++count;
    return count;
}

bool cgEmitFixedXferRef(Node *block) {
    if (!fixedXferOf(block)) return false;
    put(" " + outputName(block) + " ");
    return true;
}

bool cgDeclareFixedXfer(Node *block) {
    if (!fixedXferOf(block)) return false;
    CodeGenState &cg = cgContext();
    if (!cg.declared.insert(block).second) return true;
    // The output holds between sample instants: an instance's own.
    if (cgInstanceRecords())
        cgDeclareStatic(cgFixedCType(block), outputName(block), "0");
    else
        cg.out.print("  static  %s %s;\n", cgFixedCType(block), outputName(block).c_str());
    return true;
}

bool cgEmitFixedXferStatement(Node *block) {
    const FixedXfer *x = fixedXferOf(block);
    if (!x) return false;
    CodeGenState &cg = cgContext();
    if (cg.emitted.count(block)) return true;
    cg.emitted.insert(block);
    cg.visited.insert(block);
    LinearBlockRecord *r = recordOf(block);
    CgFixedFormat f = x->format;
    // A block that feeds through takes its input at its sample instants only,
    // as the simulator does; the output holds between them.
    if (x->feedsThrough) {
        openInstantGuard(*x, false);
        emitFixedXferUpdate(*x);
    }
    put("  " + outputName(block) + " =");
    bool written = false;
    if (x->feedsThrough) {
        std::string next = nextName(block);
        double lead = r->numerator.values[0];
        put(" " + (lead == 1.0 ? next
                               : coefficientText(f, f, cgFitCoefficient(lead, f.wordLength),
                                                 next.c_str())));
        written = true;
    }
    int terms = r->numerator.count;
    // The numerator's last coefficient goes with the oldest state.
    for (int k = 1; k <= terms && k <= x->order; ++k) {
        CgCoefficient c = cgFitCoefficient(r->numerator.values[terms - k], f.wordLength);
        if (c.value == 0) continue;
        put(std::string(written ? "+" : " ") + " " +
            coefficientText(f, f, c, stateName(block, x->order - k).c_str()));
        written = true;
    }
    if (!written) put(" 0");
    put(";\n");
    if (x->feedsThrough) put("  }\n");
    return true;
}

void emitFixedXferStates(Node *compound) {
    for (const FixedXfer &x : xfers) {
        if (x.owner != compound) continue;
        if (!x.feedsThrough && x.decimation > 1) {
            // The input of the sample instant, taken into the next state
            // there; the states move at the last instant before the next one.
            openInstantGuard(x, false);
            emitFixedXferUpdate(x);
            put("  }\n");
            openInstantGuard(x, true);
            emitFixedXferShift(x);
            put("  }\n");
            continue;
        }
        openInstantGuard(x, false);
        if (!x.feedsThrough) emitFixedXferUpdate(x);
        emitFixedXferShift(x);
        put("  }\n");
    }
}

// ---- Delays and holds on a board -------------------------------------------------------
// A board's library keeps no delay tables: a unit delay is two statics of
// the step function, the value moved out at a clock step and the value
// latched in at its end; a hold is one static.

namespace {

bool boardForms(Node *block) {
    return block && codeGenSettings().pluginTarget &&
           (is(block, "unitDelay") || is(block, "sampleHold")) &&
           outputCell(block)->type != T_MAT_DOUBLE;
}

std::string withId(const char *name, Node *block) {
    return name + std::to_string(block->id);
}

void putInput(Node *block, int n) {
    emitInputExpression(block, n);
}

} // namespace

bool cgIsBoardDelay(Node *block) {
    return boardForms(block) && is(block, "unitDelay");
}

bool cgIsBoardHold(Node *block) {
    return boardForms(block) && is(block, "sampleHold");
}

bool cgClockIsConstant(Node *block) {
    Wart *source = getIndirectInputWart(block, 1);
    Node *from = source ? source->owner : nullptr;
    if (!from) return false;
    if (from->kind == KIND_CONST) return getNodeParam(from, 1) > 0;
    if (from->flags3 & NF3_CONST_FOLD) {
        const SIGNAL *cell = from->outputs.count > 0
                                 ? getOutputSignal(from, source->number > 0 ? source->number : 1)
                                 : nullptr;
        return signalToDouble(cell ? cell : &from->output) > 0;
    }
    return false;
}

std::string cgBoardBufferName(Node *block, bool in) {
    if (is(block, "sampleHold")) return withId("_sampBuf", block);
    return withId(in ? "_delayInBuf" : "_delayOutBuf", block);
}

std::string cgTypedValueText(Node *block, double value) {
    const SIGNAL *cell = outputCell(block);
    char buffer[64];
    switch (cell->type) {
    case T_ULONG:
    case T_UCHAR:
    case T_USHORT:
        std::snprintf(buffer, sizeof buffer, "%u", unsigned(int64_t(value)));
        break;
    case T_STRING:
        std::snprintf(buffer, sizeof buffer, "\"%.15g\"", value);
        break;
    case T_MAT_DOUBLE:
        return outputRef(block, -1);
    case T_SCALED_INT: {
        long long v = (long long)scaledIntegerOf(cell, value);
        std::snprintf(buffer, sizeof buffer, "%lld%s", v, v > 65535 || v < -65536 ? "L" : "");
        break;
    }
    case T_INT:
    case T_LONG:
    case T_CHAR:
    case T_SHORT:
        std::snprintf(buffer, sizeof buffer, "%d", int(value));
        break;
    default:
        std::snprintf(buffer, sizeof buffer, "%.15g", value);
    }
    return buffer;
}

bool cgDeclareBoardBuffers(Node *block, const char *type) {
    if (!boardForms(block)) return false;
    CodeGenState &cg = cgContext();
    if (!cg.declared.insert(block).second) return true;
    std::string initial = cgTypedValueText(block, getNodeParam(block, 1));
    cg.out.print("static %s %s=%s;\n", type, cgBoardBufferName(block, false).c_str(),
                 initial.c_str());
    if (is(block, "unitDelay"))
        cg.out.print("static %s %s=%s;\n", type, cgBoardBufferName(block, true).c_str(),
                     initial.c_str());
    if (is(block, "sampleHold")) cg.visited.insert(block);
    return true;
}

bool cgBoardStages() {
    return codeGenSettings().pluginTarget && cgContext().integrationMethod != 0;
}

bool cgEmitBoardDelayForm(Node *block) {
    if (!cgIsBoardDelay(block)) return false;
    std::string out = cgBoardBufferName(block, false), in = cgBoardBufferName(block, true);
    // Read before its statement: the value of this step, held when the
    // clock is off; a method's stages read the instant's value.
    bool stages = cgBoardStages();
    if (cgClockIsConstant(block)) {
        put(stages ? "(sim->integState?" + out + ":(" + out + "=" + in + "))" : out + "=" + in);
        return true;
    }
    put(stages ? "(!sim->integState && (" : "(");
    putInput(block, 1);
    put(stages ? "))?" : ")?");
    put(out + "=" + in + ":" + out);
    return true;
}

bool cgEmitBoardDelayStatement(Node *block) {
    if (!cgIsBoardDelay(block)) return false;
    CodeGenState &cg = cgContext();
    bool stages = cgBoardStages();
    if (!cgClockIsConstant(block)) {
        put(stages ? "if (!sim->integState && (" : "if (");
        putInput(block, 1);
        put(stages ? ")) " : ") ");
    } else if (stages) {
        put("if (!sim->integState) ");
    }
    put(cgBoardBufferName(block, false) + "=" + cgBoardBufferName(block, true) + ";\n");
    cg.visited.insert(block);
    return true;
}

bool cgEmitBoardDelayLatch(Node *block) {
    if (!cgIsBoardDelay(block)) return false;
    bool constant = cgClockIsConstant(block), stages = cgBoardStages();
    // Only at the sample instants: the stages of a step leave it alone.
    if (!constant) {
        put(stages ? "  if (!sim->integState && (" : "  if (");
        putInput(block, 1);
        put(stages ? "))\n  " : ")\n  ");
    } else if (stages) {
        put("  if (!sim->integState)\n  ");
    }
    // Into the input buffer even when the clock is always on: the
    // derivatives after the latches still read this step's output.
    put("  " + cgBoardBufferName(block, true) + "=");
    putInput(block, 2);
    put(";\n");
    return true;
}
