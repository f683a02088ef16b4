// Inline forms of the comparison, logic, selection, bounding and source
// blocks: each is one C expression where a consumer reads it, except the
// limit, whose bounds follow its variable's assignment.
#include "tarnis32/codegen/cg_block_forms.h"

#include "tarnis32/codegen/cg_context.h"
#include "tarnis32/codegen/cg_settings.h"
#include "tarnis32/codegen/cg_fixed.h"
#include "tarnis32/codegen/cg_fixed_forms.h"
#include "tarnis32/codegen/cg_tables.h"

#include "tarnis32/engine/execution_order.h"
#include "tarnis32/engine/run_control.h"
#include "tarnis32/engine/signal_access.h"
#include "tarnis32/model/connections.h"
#include "tarnis32/model/lists.h"
#include "tarnis32/model/messages.h"
#include "tarnis32/model/node.h"
#include "tarnis32/model/node_record_types.h"
#include "tarnis32/model/shared_output.h"
#include "tarnis32/model/sim_settings.h"
#include "tarnis32/model/unit_table.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

// cgTypeName turns a null block or a missing type name into "", so a null block matches no kind
// here and needs no test of its own.
bool is(Node *block, const char *name) {
    return std::strcmp(cgTypeName(block), name) == 0;
}

bool isRelational(Node *block) {
    // Each entry is both a type name and a C operator: cgEmitBlockForm hands the type name itself
    // to emitComparison as the text between the operands. A kind added here must therefore be
    // spelled as C spells the operator.
    static const char *const names[] = {">", "<", ">=", "<=", "==", "!="};
    for (const char *name : names)
        if (is(block, name)) return true;
    return false;
}

// cgEmitIntegerOperand also relies on this list and writes such a source without a truncating
// call, so a kind belongs here only if its C text yields an integer.
bool isLogic(Node *block) {
    return is(block, "and") || is(block, "or") || is(block, "xor") || is(block, "not");
}

int inputCount(Node *block) {
    return int(block->inputs.count);
}

double param(Node *block, int k) {
    return getNodeParam(block, k);
}

void put(const std::string &text) {
    cgOut().put(text);
}

// A null cell counts as not scaled, so callers can pass the result of a cell lookup straight in.
bool isScaled(const SIGNAL *cell) {
    return cell && cell->type == T_SCALED_INT;
}

// The first output's own cell where there is one, otherwise the block's shared output; the result
// is never null.
const SIGNAL *outputCellOf(Node *block) {
    if (block->outputs.count > 0)
        if (const SIGNAL *cell = getOutputSignal(block, 1)) return cell;
    return &block->output;
}

// A cast of the whole operand: "(int)" before an operand such as
// "sin(sim->T)*2." would cut only its first factor.
void emitIntOperand(Node *block, int k) {
    put("(int)(");
    emitInputExpression(block, k);
    put(")");
}

void emitLogic(Node *block) {
    // The one-input case must return before the operator is looked up: cgBlockFormName has no text
    // for "not" and gives null, which put could not turn into a string.
    if (inputCount(block) == 1) {
        put("!");
        emitIntOperand(block, 1);
        return;
    }
    const char *op = cgBlockFormName(block);
    // Two inputs give "(int)(a)&(int)(b)". The operators are bitwise on truncated operands, so 0.7
    // counts as 0. No brackets are written round the chain here; for a block with an output and
    // two or more inputs cgEmitBlock adds them, as opensParenthesis tells it to.
    for (int k = 1; k <= inputCount(block); ++k) {
        if (k > 1) put(op);
        emitIntOperand(block, k);
    }
}

// " MIN(a, MIN(b, c))": the run-time macros take two operands.
void emitNestedMinMax(Node *block) {
    const char *name = is(block, "min") ? "MIN" : "MAX";
    int last = inputCount(block);
    char head[16];
    std::snprintf(head, sizeof head, " %s(", name);
    put(head);
    // The first input opens the outer call, each middle input opens another, and the last one only
    // needs a comma. Inputs a, b, c give " MIN(a, MIN(b, c" before the brackets are closed.
    for (int k = 1; k <= last; ++k) {
        if (k > 1 && k < last) {
            std::snprintf(head, sizeof head, ", %s(", name);
            put(head);
        } else if (k > 1) {
            put(", ");
        }
        emitInputExpression(block, k);
    }
    // For three inputs two calls were opened, and k running from 2 to 3 closes both.
    for (int k = 2; k <= last; ++k)
        put(")");
}

// The integer form of a limit bound in the input's format.
std::string fixedBoundText(double bound, const SIGNAL *in) {
    int value = doubleToFixed(bound, int8_t(in->v.si.radixPoint), int8_t(in->v.si.wordLength));
    char text[32];
    // The magnitude is taken as a double because the most negative int has no positive int
    // counterpart. A value of 65535 stays plain, while 70000 becomes "70000L".
    std::snprintf(text, sizeof text, "%d%s", value, std::abs(double(value)) > 65535 ? "L" : "");
    return text;
}

// The limit's bounds applied to its variable, which the statement has just
// assigned the input.
void emitLimit(Node *block) {
    // emitStatementOf has already written the variable and " = ", so the input completes that
    // assignment and the bounds follow as further statements. This works only because
    // cgNeedsFormVariable lists limit; inside a larger expression the ";" would cut it in two.
    emitInputExpression(block, 1);
    std::string out = outputRef(block, -1);
    const SIGNAL *in = getInputSignalCell(block, 1);
    char buffer[256];
    if (isScaled(in)) {
        // Parameter 2 is the upper bound and parameter 1 the lower. The upper one is applied first
        // here and in the floating form below, so if the two are crossed the lower bound wins in
        // both.
        std::snprintf(buffer, sizeof buffer, ";\n  %s = MIN(%s,%s);\n", out.c_str(), out.c_str(),
                      fixedBoundText(param(block, 2), in).c_str());
        put(buffer);
        std::snprintf(buffer, sizeof buffer, "  %s = MAX(%s,%s);\n", out.c_str(), out.c_str(),
                      fixedBoundText(param(block, 1), in).c_str());
        put(buffer);
        return;
    }
    std::string high = cgExactDoubleText(param(block, 2), 15), low = cgExactDoubleText(param(block, 1), 15);
    std::snprintf(buffer, sizeof buffer, ";\n  if ( %s > %s) %s = %s;\n", out.c_str(), high.c_str(),
                  out.c_str(), high.c_str());
    put(buffer);
    // This last statement is left without its ";", which emitStatementOf adds after the form.
    std::snprintf(buffer, sizeof buffer, "  if ( %s < %s) %s = %s", out.c_str(), low.c_str(), out.c_str(),
                  low.c_str());
    put(buffer);
}

bool isIntegerCell(const SIGNAL *cell) {
    return cell && ((cell->type >= T_INT && cell->type <= T_USHORT) || cell->type == T_LONG ||
                    cell->type == T_ULONG);
}

// radixPoint counts the bits above the binary point, so the rest of the word is fraction. A 16-bit
// word with radixPoint 4 has 12 fraction bits, and its raw value 4096 stands for 1.0.
int fractionBits(CgFixedFormat f) {
    return f.wordLength - f.radixPoint;
}

// A scaled operand as the real number it stands for.
void emitRealOperand(Node *block, int k, const SIGNAL *cell) {
    if (!isScaled(cell)) {
        emitRawInputExpression(block, k);
        return;
    }
    // The raw expression is wanted here, since emitInputExpression may apply a scale factor of its
    // own and the value would then be scaled twice. With 12 fraction bits the factor is 2^-12, so
    // raw 2048 reads as 0.5.
    put("((CGDOUBLE)(");
    emitRawInputExpression(block, k);
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, ") * %.17g)",
                  std::ldexp(1.0, -fractionBits(cgCellFormat(cell, false))));
    put(buffer);
}

// An integer operand moved up to the given fraction bits, in 64 bits.
void emitShiftedOperand(Node *block, int k, int bits) {
    if (bits <= 0) {
        emitRawInputExpression(block, k);
        return;
    }
    // The cast comes before the shift, and the operand is bracketed so that the cast covers all of
    // it; a narrower operand could lose its top bits when moved up.
    put("((long)(");
    emitRawInputExpression(block, k);
    put(")" + shiftText(bits) + ")");
}

// Inputs 1 and 2 around a comparison. Two scaled operands are aligned to
// their common format, as the simulator converts them; an integer against a
// scaled value moves up into the scaled format in 64 bits, and a floating
// value meets a scaled one as a real number, so neither is cut to the
// other's raw integer.
void emitComparison(Node *block, const char *op) {
    const SIGNAL *p = getInputSignalCell(block, 1), *q = getInputSignalCell(block, 2);
    bool ps = isScaled(p), qs = isScaled(q);
    if (!ps && !qs) {
        emitAlignedBinary(block, op, 1);
        return;
    }
    // One side is scaled and the other is neither scaled nor an integer. A null cell also fails
    // isIntegerCell, so it is handled here as a real number.
    if ((ps && !qs && !isIntegerCell(q)) || (qs && !ps && !isIntegerCell(p))) {
        emitRealOperand(block, 1, p);
        put(op);
        emitRealOperand(block, 2, q);
        return;
    }
    if (ps && qs) {
        emitAlignedBinary(block, op, 1);
        return;
    }
    // Only a scaled value against an integer is left. If one side has 12 fraction bits and the
    // other none, finest is 12 and the shifts are 0 and 12: the integer 3 is compared as 12288,
    // the raw value of 3.0 in that format.
    CgFixedFormat a = cgCellFormat(p, false), b = cgCellFormat(q, false);
    int finest = std::max(fractionBits(a), fractionBits(b));
    emitShiftedOperand(block, 1, finest - fractionBits(a));
    put(op);
    emitShiftedOperand(block, 2, finest - fractionBits(b));
}

// The time of the step: counted in steps under tick timing.
std::string timeText() {
    CodeGenState &cg = cgContext();
    if (!(codeGenSettings().modeBits & 1)) return "sim->T";
    // The flag records that the generated text reads sim->tickCount. Every form that writes the
    // counter by name has to set it, as emitStep, emitSawtooth and emitTriangleWave do themselves.
    cg.tickCountUsed = true;
    return "sim->tickCount*sim->timeStep";
}

// Counts made with this are in the block's own steps, falling back to the run's step when the
// block has none; stepsIn always uses the run's step.
double blockStep(Node *block) {
    double step = getNodeTimeStep(block);
    return step > 0 ? step : simSettings.timeStep;
}

void emitStep(Node *block) {
    char buffer[128];
    // Without a delay the output is a plain constant. numberText15 gives a whole number a ".", so
    // that C treats it as a double in the reader's expression.
    if (param(block, 1) == 0) {
        put(numberText15(param(block, 2)));
    } else if (codeGenSettings().modeBits & 1) {
        // Adding 0.5 before the cut to int rounds to the nearest step. A delay of 0.05 with a step
        // of 0.01 gives "sim->tickCount<5", so counts 0 to 4 read 0 and count 5 is the first to
        // show the level.
        cgContext().tickCountUsed = true;
        std::snprintf(buffer, sizeof buffer, "(sim->tickCount<%d?0:%.15g)",
                      int(param(block, 1) / blockStep(block) + 0.5), param(block, 2));
        put(buffer);
    } else {
        // The simulator's test, operation for operation: on from the
        // start plus (nearly) the delay, to the step.
        std::snprintf(buffer, sizeof buffer, "(sim->T - sim->startTime - 0.999999999*%.17g >= 0?%s:0)",
                      param(block, 1), cgExactDoubleText(param(block, 2), 15).c_str());
        put(buffer);
    }
}

void emitRamp(Node *block) {
    char buffer[128];
    // The simulator's (t - delay) * slope.
    std::string t = timeText();
    // The brackets keep the difference whole when the slope multiplies it. Without a delay none
    // are needed, because the time text is a single name or a product.
    if (param(block, 1) != 0) t = "(" + t + " - " + cgExactDoubleText(param(block, 1), 15) + ")";
    if (param(block, 2) == 1.0)
        std::snprintf(buffer, sizeof buffer, "(%s)", t.c_str());
    else
        std::snprintf(buffer, sizeof buffer, "(%s*%s)", t.c_str(), cgExactDoubleText(param(block, 2), 15).c_str());
    put(buffer);
}

void emitSinusoid(Node *block) {
    char buffer[128];
    put("sin(");
    // Every digit the simulator's doubles hold (a frequency in hertz is
    // multiplied by 2 pi).
    if (param(block, 1) == 0)
        put(timeText());
    else
        std::snprintf(buffer, sizeof buffer, "(%s - %s)", timeText().c_str(),
                      cgExactDoubleText(param(block, 1), 15).c_str()),
            put(buffer);
    if (param(block, 2) != 1.0) put("*" + cgExactDoubleText(param(block, 2), 14));
    put(")");
    // The amplitude trails the call as a bare factor, so the text as a whole is a product without
    // brackets. A reader that puts a cast in front must bracket it, as emitIntOperand does.
    if (param(block, 3) != 1.0) put("*" + cgExactDoubleText(param(block, 3), 14));
}

// The text that uses the counter and cgDeclareFormState, which declares it, both take the name
// from here, so they cannot drift apart. The block's id keeps the counters of different blocks
// separate.
std::string pulseCounter(Node *block) {
    return "_pulseCnt" + std::to_string(block->id);
}

// "(++_pulseCnt7 > 9?_pulseCnt7=0,1:0)": true once a period.
void emitCounterTest(Node *block, double period) {
    // A period of 0.1 with a step of 0.01 gives n = 10 and the test "> 9": nine passes read 0, and
    // the tenth resets the counter and reads 1.
    int n = int(period / blockStep(block) + 0.5);
    // A period that rounds to one step or none is on at every pass. Such a block needs no counter,
    // and cgDeclareFormState declares none for it unless it has a second input.
    if (n < 2) {
        put("1");
        return;
    }
    std::string c = pulseCounter(block);
    char buffer[128];
    std::snprintf(buffer, sizeof buffer, "(++%s > %d?%s=0,1:0)", c.c_str(), n - 1, c.c_str());
    put(buffer);
}

// Gives the block feeding input k when its value is already known at generation, as a constant or
// a folded block, and null when it is not or when nothing is connected.
Node *constantSource(Node *block, int k) {
    Wart *source = getIndirectInputWart(block, k);
    Node *from = source ? source->owner : nullptr;
    return from && (from->kind == KIND_CONST || (from->flags3 & NF3_CONST_FOLD)) ? from : nullptr;
}

void emitPulseCount(Node *block);

// A pulse train counted in steps on a board; the host library keeps time.
// The stages of a step read 0 and count nothing, as in the simulator.
bool emitTargetPulseTrain(Node *block) {
    // On false, cgEmitBlockForm finds no other match and also returns false, and emitKindForm then
    // writes the call to the library's pulseTrain.
    if (!codeGenSettings().pluginTarget) return false;
    bool stages = cgBoardStages();
    if (stages) put("(sim->integState?0:");
    emitPulseCount(block);
    if (stages) put(")");
    return true;
}

void emitPulseCount(Node *block) {
    double period = param(block, 2);
    if (inputCount(block) >= 2) {
        if (Node *c = constantSource(block, 2)) {
            // A constant period replaces the parameter, so the count can be worked out now and the
            // shorter test at the end serves both cases.
            period = signalToDouble(c->outputs.count > 0 ? getOutputSignal(c, 1) : &c->output);
        } else {
            std::string counter = pulseCounter(block);
            // The period is known only at run time, so n is the number of steps in one unit of
            // time and the generated code multiplies it by the period. With a step of 0.01, n is
            // 100, and a period of 0.05 gives the limit 5.
            int n = int(1.0 / blockStep(block) + 0.5);
            const SIGNAL *cell = getInputSignalCell(block, 2);
            char buffer[128];
            if (isScaled(cell)) {
                // The product is formed in long before the fraction is shifted out, and the shift
                // takes a 16-bit word. With radixPoint 4 a period of 0.5 is raw 2048: 100 * 2048 =
                // 204800, and shifted right by 12 that is 50 steps.
                std::snprintf(buffer, sizeof buffer, "(++%s > (((long)%d*", counter.c_str(), n);
                put(buffer);
                emitInputExpression(block, 2);
                std::snprintf(buffer, sizeof buffer, ")>>%d)?%s=0,1:0)",
                              16 - int8_t(cell->v.si.radixPoint), counter.c_str());
            } else {
                std::snprintf(buffer, sizeof buffer, "(++%s > ((%d*", counter.c_str(), n);
                put(buffer);
                emitInputExpression(block, 2);
                std::snprintf(buffer, sizeof buffer, "))?%s=0,1:0)", counter.c_str());
            }
            put(buffer);
            return;
        }
    }
    emitCounterTest(block, period);
}

// The smallest type that counts n steps.
const char *counterType(int n) {
    // The limits are those of an 8-bit and a 16-bit signed type, so the generated code does not
    // count on int being wider than 16 bits.
    return n < 128 ? "char" : n < 32768 ? "int" : "CGLONG";
}

// Periods counted in steps of the run.
int listIndex(const List *list, Node *block) {
    // A null list, or a block that is not in the list, gives -1.
    for (uint32_t i = 0; list && i < list->count; ++i)
        if (list->items[i] == block) return int(i);
    return -1;
}

// The added 0.5 rounds to the nearest step: a quotient of 2.9999999 counts as 3, where a plain cut
// would give 2.
int stepsIn(double seconds) {
    return int(seconds / simSettings.timeStep + 0.5);
}

void emitParabola(Node *block) {
    // The time shifted by the delay, squared, then scaled.
    char shifted[96];
    // The text is pasted twice to form the square, so the difference needs its own brackets;
    // "t-1*t-1" would multiply first.
    if (param(block, 1) != 0)
        std::snprintf(shifted, sizeof shifted, "(%s-%s)", timeText().c_str(),
                      cgExactDoubleText(param(block, 1), 15).c_str());
    else
        std::snprintf(shifted, sizeof shifted, "%s", timeText().c_str());
    char buffer[256];
    std::snprintf(buffer, sizeof buffer, "(%s*%s)", shifted, shifted);
    put(buffer);
    if (param(block, 2) != 1.0) {
        put("*" + cgExactDoubleText(param(block, 2), 15));
    }
}

// Parameter 2 is a frequency: 4 with a step of 0.01 gives 25 steps. Zero gives 0 rather than a
// division by zero, and both callers handle that count themselves.
int periodSteps(Node *block) {
    double f = param(block, 2);
    return f == 0 ? 0 : stepsIn(1.0 / f);
}

// The simulator's wave of the time since its start and delay, at every
// stage's time too; a board counts steps.
bool emitWaveOfTime(Node *block, const char *function, bool amplitude) {
    // False tells the caller that nothing was written and that it must go on to its step-counting
    // form.
    if (codeGenSettings().pluginTarget) return false;
    char buffer[160];
    // Taking off slightly less than the delay lets a time that falls short of it only by rounding
    // count as having reached it.
    std::snprintf(buffer, sizeof buffer, "%s(%s - sim->startTime - 0.999999999*%.17g, %.17g", function,
                  timeText().c_str(), param(block, 1), param(block, 2));
    put(buffer);
    if (amplitude) {
        std::snprintf(buffer, sizeof buffer, ", %.17g", param(block, 3));
        put(buffer);
    }
    put(")");
    return true;
}

void emitSawtooth(Node *block) {
    if (emitWaveOfTime(block, "cgSawtooth", true)) return;
    CodeGenState &cg = cgContext();
    int n = periodSteps(block);
    // This also keeps n - 1, the divisor below, from being zero.
    if (n <= 1) {
        put("1");
        return;
    }
    char buffer[128];
    // Dividing by n - 1 makes the last step of the period reach the full amplitude: 5 steps and
    // amplitude 8 give 0, 2, 4, 6, 8.
    std::snprintf(buffer, sizeof buffer, "(sim->tickCount%%%d)*%.15g", n, param(block, 3) / (n - 1));
    put(buffer);
    cg.tickCountUsed = true;
}

void emitTriangleWave(Node *block) {
    if (emitWaveOfTime(block, "cgTriangleWave", true)) return;
    CodeGenState &cg = cgContext();
    int n = periodSteps(block);
    // The slope climbs to the amplitude in half a period. With 10 steps and amplitude 1 it is 0.2:
    // counts 0 to 4 give 0 to 0.8, and counts 5 to 9 give 2 - 0.2 * count, from 1 down to 0.2.
    double slope = n > 0 ? 2 * param(block, 3) / n : 0;
    char buffer[256];
    // The phase is stored in __itmp by the condition, which C finishes before either branch reads
    // it. A period of no steps uses 1 as the divisor, since a remainder by zero is undefined.
    std::snprintf(buffer, sizeof buffer,
                  "((__itmp=sim->tickCount%%%d)<%d?__itmp*%.15g:%.15g-__itmp*%.15g)", n > 0 ? n : 1,
                  n / 2, slope, 2 * param(block, 3), slope);
    put(buffer);
    cg.tickCountUsed = true;
}

// The C name of a data type.
const char *typeCName(int type) {
    switch (type) {
    case T_FLOAT: return "float";
    case T_INT: return "int";
    case T_LONG: return "CGLONG";
    case T_CHAR: return "char";
    case T_UCHAR: return "unsigned char";
    case T_SHORT: return "short";
    case T_USHORT: return "unsigned short";
    case T_STRING: return "char *";
    case T_MAT_DOUBLE: return "MATRIX *";
    case T_POINTER: return "void *";
    case T_SCALED_INT: return "int";
    default: return "CGDOUBLE";
    }
}

bool isWindowDisplay(Node *block) {
    return is(block, "plot") || is(block, "meter") || is(block, "video");
}

bool isMatrixInput(Node *block, int k) {
    const SIGNAL *cell = getInputSignalCell(block, k);
    return cell && cell->type == T_MAT_DOUBLE;
}

// " plot2(a, b)": the inputs that have a source, counted in the name.
void emitWindowDisplay(Node *block) {
    // Unconnected inputs are dropped rather than passed as zero, so the number in the name matches
    // the arguments: a plot with inputs 1 and 3 wired becomes " plot2(a, c)".
    std::vector<int> connected;
    for (int k = 1; k <= inputCount(block); ++k)
        if (getIndirectInputWart(block, k)) connected.push_back(k);
    if (connected.empty()) return;
    char head[48];
    std::snprintf(head, sizeof head, " %s%d(", cgTypeName(block), int(connected.size()));
    put(head);
    for (size_t i = 0; i < connected.size(); ++i) {
        if (i > 0) put(", ");
        emitInputExpression(block, connected[i]);
    }
    put(")");
}

std::string switchCounter(Node *block) {
    return "_delayedSwitchCnt" + std::to_string(block->id);
}
std::string switchLastValue(Node *block) {
    return "_delayedSwitchLastVal" + std::to_string(block->id);
}

// The switch follows its input once the input has held its new value for
// the on (rising) or off (falling) delay, counted in the block's steps.
void emitDelayedSwitch(Node *block) {
    // When the run has states, the generated test returns the last value during integration
    // stages, so that a stage neither counts nor flips the switch.
    bool states = stateList && stateList->count > 0;
    std::string c = switchCounter(block), v = switchLastValue(block);
    double step = getNodeTimeStep(block);
    if (step <= 0) step = simSettings.timeStep;
    int on = int(param(block, 1) / step + 0.5), off = int(param(block, 2) / step + 0.5);
    char buffer[512];
    if (states) put("sim->integState?" + v + ":(");
    emitInputExpression(block, 1);
    // An input equal to the last value clears the counter. Otherwise the counter grows until it
    // exceeds the delay that applies to the present value: off while it is 1, on while it is 0.
    // With an on delay of 3 steps, three passes still read 0 and the fourth flips to 1.
    std::snprintf(buffer, sizeof buffer, " == %s?%s=0,%s:(++%s > (%s?%d:%d)?%s=!%s:%s)", v.c_str(),
                  c.c_str(), v.c_str(), c.c_str(), v.c_str(), off, on, v.c_str(), v.c_str(),
                  v.c_str());
    put(buffer);
    if (states) put(")");
}

// "-1+(int)(" the index ")": an index is counted from 1.
void emitIndexOperand(Node *block, int k) {
    put(",-1+(int)(");
    emitInputExpression(block, k);
    put(")");
}

// An element of the matrix on the last input.
void emitIndexedElement(Node *block) {
    int last = inputCount(block);
    Wart *source = last > 0 ? getIndirectInputWart(block, last) : nullptr;
    Node *from = source ? source->owner : nullptr;
    if (!from) {
        put("Zed");
        return;
    }
    std::string matrix =
        outputRef(from, from->kind == KIND_COMPOUND ? (source->number > 0 ? source->number : 1) : -1)
            .substr(0, 64);
    // v.m is a valid member only while the type says matrix, so the type is tested first. A null m
    // means that the dimensions are not known here.
    const MATRIX *m = from->output.type == T_MAT_DOUBLE ? from->output.v.m : nullptr;
    if (!m && from->kind != KIND_COMPOUND && !cgIsMatrixBlock(from)) {
        // The simulator reports a scalar where a matrix is taken; the
        // element of a scalar's variable would not build.
        CodeGenState &cg = cgContext();
        // insert reports true only the first time, so a block read in several places gives one
        // message, while the marker is written at every place.
        if (cg.errorBlocks.insert(block).second) {
            setNodeErr(block);
            winMsg("Code generation: the %s block %u reads a scalar where it takes a matrix",
                   cgTypeName(block), block->id);
        }
        cg.out.print("<cgerr%u>", block->id);
        return;
    }
    // A single row is addressed by one index. With more rows, or an unknown shape, and fewer than
    // three inputs, input 1 selects the row and the column is fixed at 0.
    if (m && m->rows <= 1) {
        put("M1X( " + matrix);
        emitIndexOperand(block, 1);
    } else if (last < 3) {
        put("MX( " + matrix);
        emitIndexOperand(block, 1);
        put(",0");
    } else {
        // MX takes the row before the column, so input 2 is written first. Inputs 3 and 2 ahead of
        // the matrix pick the third column of the second row.
        put("MX( " + matrix);
        emitIndexOperand(block, 2);
        emitIndexOperand(block, 1);
    }
    put(")");
}

} // namespace

void cgDeclareFormState(Node *block) {
    CodeGenState &cg = cgContext();
    // The insert stands last in the condition, so a block is marked as declared only when this
    // branch really handles it, and a second call declares nothing.
    if (is(block, "pulseTrain") && codeGenSettings().pluginTarget &&
        cg.counters.insert(block).second) {
        int n = int(param(block, 2) / blockStep(block) + 0.5);
        // The start value places the first pulse. With a period of 10 steps and no delay it is 9,
        // and the first increment passes the limit at once; with a delay of 3 steps it is 6, and
        // the fourth pass is the first to pulse.
        if (n > 1 || inputCount(block) >= 2)
            cg.out.print("static %s %s=%d;\n", counterType(n), pulseCounter(block).c_str(),
                         n - int(param(block, 1) / blockStep(block) + 1.5));
        return;
    }
    if (cgCaseKeepsOutput(block) && cg.counters.insert(block).second) {
        // The static starts at 0, so that is what the block shows if an unconnected input is
        // selected before any connected one.
        cgDeclareStatic("CGDOUBLE", cgCaseLastValue(block), "0");
        return;
    }
    if (!is(block, "delayedSwitch") || !cg.counters.insert(block).second) return;
    cgDeclareStatic("CGDOUBLE", switchCounter(block), "0");
    cgDeclareStatic("CGDOUBLE", switchLastValue(block), "0");
}

bool cgOnlyShows(Node *block) {
    return block->outputs.count == 0 &&
           (is(block, "stripChart") || is(block, "histogram") || is(block, "spectrumDisplay") ||
            is(block, "plot3D") || is(block, "animation3D") ||
            // Its events reach no file: they are only shown.
            (is(block, "eventLog") && !cgEventsReachAFile()));
}

// cgEmitBlockForm uses this to write no text, and cgEmitBlock uses it to leave out the ";". Both
// must ask the same question, or a lone ";" or an unfinished statement would result.
bool cgWritesNothing(Node *block) {
    return (is(block, "display") || isWindowDisplay(block)) && !block->window;
}

bool cgCaseKeepsOutput(Node *block) {
    if (!block || !is(block, "case") || cgIsMatrixBlock(block) ||
        block->dataType == T_SCALED_INT)
        return false;
    // Input 1 is the selector, so the search for an unconnected data input starts at 2.
    for (int k = 2; k <= inputCount(block); ++k)
        if (!getIndirectInputWart(block, k)) return true;
    return false;
}

std::string cgCaseLastValue(Node *block) {
    return "_caseLast" + std::to_string(block->id);
}

// needsOutputVariable asks this before it looks at the fan-out, so these kinds get a variable even
// when a single block reads them.
bool cgNeedsFormVariable(Node *block) {
    return block && (is(block, "limit") || is(block, "case") || is(block, "derivative") ||
                     is(block, "crossDetect"));
}

void cgEmitIntegerOperand(Node *block, int k) {
    Wart *source = getIndirectInputWart(block, k);
    Node *from = source ? source->owner : nullptr;
    const SIGNAL *cell = source ? getWartSignal(source) : nullptr;
    // The kind of the source is checked as well as its cell, because a comparison or logic block
    // writes an integer expression whatever type its cell has.
    bool whole = (cell && cgIsIntegerType(cell->type)) ||
                 (from && (isRelational(from) || isLogic(from)));
    if (!whole) put("cgTruncInt(");
    // The raw form is needed: for a merge, emitInputExpression could turn a scaled selector into a
    // double.
    emitRawInputExpression(block, k);
    if (!whole) put(")");
}

void cgEmitEnableTest(Node *block) {
    Wart *source = getIndirectInputWart(block, 0);
    const SIGNAL *cell = source ? getWartSignal(source) : nullptr;
    // The value is written bare, so whatever is not 0 enables. Other cells go through cgEnableOn,
    // which receives a scaled integer as its real value.
    if (block->kind == KIND_COMPOUND && cell &&
        (cell->type == T_INT || cell->type == T_SCALED_INT)) {
        emitInputExpression(block, 0);
        return;
    }
    put("cgEnableOn(");
    emitRealOperand(block, 0, cell);
    put(")");
}

// Null means that the kind has no special name here; functionName then tries its own table and
// finally the type name. An abs that is not an integer thus becomes "fabs" there.
const char *cgBlockFormName(Node *block) {
    if (is(block, "and")) return "&";
    if (is(block, "or")) return "|";
    if (is(block, "xor")) return "^";
    if (is(block, "case")) return "simCase";
    if (is(block, "display")) return isMatrixInput(block, 1) ? "vdisplay" : "display";
    bool integer = (block->dataType >= T_INT && block->dataType <= T_USHORT) ||
                   block->dataType == T_POINTER || block->dataType == T_COMBO_ITEM ||
                   block->dataType == T_SCALED_INT;
    if (is(block, "sign") && integer) return "ISIGN";
    if (is(block, "abs") && integer) {
        const SIGNAL *out = outputCellOf(block);
        // abs takes an int, which may be only 16 bits wide on a target, so wider values go to
        // labs.
        bool wide = block->dataType == T_LONG || block->dataType == T_ULONG ||
                    (isScaled(out) && int8_t(out->v.si.wordLength) > 16);
        return wide ? "labs" : "abs";
    }
    return nullptr;
}

void cgDeclareFileTemporaries(const std::vector<Node *> &blocks) {
    CodeGenState &cg = cgContext();
    // One temporary serves all triangle waves of the file, and itmpDeclared keeps it to a single
    // declaration. Without a plug-in target the wave is a function call and needs none.
    for (Node *b : blocks)
        if (is(b, "triangleWave") && codeGenSettings().pluginTarget && !cg.itmpDeclared) {
            cg.itmpDeclared = true;
            cg.out.put("static  unsigned __itmp;\n");
        }
}

bool cgEmitBlockForm(Node *block) {
    char buffer[64];
    // An empty branch still ends in true: the block has been dealt with, and emitKindForm must not
    // look for another form.
    if (cgWritesNothing(block)) {
    } else if (is(block, "display")) {
        put(" ");
        put(cgBlockFormName(block));
        put("(");
        for (int k = 1; k <= inputCount(block); ++k) {
            if (k > 1) put(", ");
            emitInputExpression(block, k);
        }
        put(")");
    } else if (isWindowDisplay(block)) {
        emitWindowDisplay(block);
    } else if (isRelational(block)) {
        emitComparison(block, cgTypeName(block));
    } else if (isLogic(block)) {
        emitLogic(block);
    } else if (is(block, "min") || is(block, "max")) {
        emitNestedMinMax(block);
    } else if (is(block, "limit")) {
        emitLimit(block);
    } else if (is(block, "pow")) {
        put("pow(");
        emitInputExpression(block, 1);
        put(",");
        if (inputCount(block) >= 2) {
            emitInputExpression(block, 2);
        } else {
            put(cgExactDoubleText(param(block, 1), 15));
        }
        put(")");
    } else if (is(block, "slider")) {
        // Written as a real number: "(5)/(2)" would divide integers.
        put(numberText(param(block, 1)));
    } else if (is(block, "dialogConstant")) {
        auto *record = static_cast<DialogConstantRecord *>(block->typeRecord);
        put(numberText(record ? record->value : 0.0));
    } else if (is(block, "button")) {
        auto *record = static_cast<ButtonRecord *>(block->typeRecord);
        put(numberText(record ? double(record->state) : 0.0));
    } else if (is(block, "index") || is(block, "indexedAssign")) {
        emitIndexedElement(block);
    } else if (is(block, "delayedSwitch")) {
        emitDelayedSwitch(block);
    } else if (is(block, "step")) {
        emitStep(block);
    } else if (is(block, "ramp")) {
        emitRamp(block);
    } else if (is(block, "sinusoid")) {
        emitSinusoid(block);
    } else if (is(block, "pulseTrain") && emitTargetPulseTrain(block)) {
    } else if (is(block, "crossDetect") || is(block, "derivative")) {
        // Its row in the record's table: what it keeps from pass to pass.
        bool cross = is(block, "crossDetect");
        // The first argument is the block's position in the list of its kind, so the order of that
        // list must not change between generating the call and laying out the table it indexes.
        std::snprintf(buffer, sizeof buffer, " %s( %d, ", cgTypeName(block),
                      listIndex(cross ? &crossDetectList : &derivativeList, block));
        put(buffer);
        for (int k = 1; k <= inputCount(block); ++k) {
            if (k > 1) put(", ");
            emitInputExpression(block, k);
        }
        for (int k = 1; k <= getNodeParamCount(block); ++k)
            put(", " + numberText(param(block, k)));
        put(")");
    } else if (is(block, "vsum")) {
        put("  matSum( ");
        emitInputExpression(block, 1);
        put(")");
    } else if (is(block, "dotProduct")) {
        put("  matDotProd(  ");
        emitInputExpression(block, 1);
        put(",");
        emitInputExpression(block, 2);
        put(")");
    } else if (is(block, "parabola")) {
        emitParabola(block);
    } else if (is(block, "sawtooth")) {
        emitSawtooth(block);
    } else if (is(block, "triangleWave")) {
        emitTriangleWave(block);
    } else if (is(block, "gaussian")) {
        // The block's own row keeps its draw through the step.
        put("gaussian(" + std::to_string(block->id) + ", " + numberText(param(block, 1)) + ", " +
            numberText(param(block, 2)) + ")");
    } else if (is(block, "noise")) {
        put("noise(" + std::to_string(block->id) + ", " + numberText(param(block, 1)) + ")");
    } else if (is(block, "unitConversion")) {
        // Three brackets are opened here and only two are closed, so the conversion text itself
        // has to close the third.
        put("(((");
        emitInputExpression(block, 1);
        put(")");
        const char *text = unitConvertCodeText(block);
        put(text ? text : "");
        put(")");
    } else if (is(block, "convert") && outputCellOf(block)->type != T_STRING) {
        // Scaled inputs and outputs have their own forms; this is the cast.
        put("((");
        put(typeCName(outputCellOf(block)->type));
        put(")");
        emitInputExpression(block, 1);
        put(")");
    } else {
        // Nothing has been written at this point, so emitKindForm can safely go on to its own
        // forms. Conversions to a string also end up here.
        return false;
    }
    return true;
}
