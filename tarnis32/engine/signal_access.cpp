// Signal access for step functions, fixed-point conversion, parameter
// evaluation and string outputs.
#include "tarnis32/engine/signal_access.h"

#include "tarnis32/engine/block_execution.h"
#include "tarnis32/engine/execution_order.h"
#include "tarnis32/engine/signal_kinds.h"
#include "tarnis32/model/app_services.h"
#include "tarnis32/model/connections.h"
#include "tarnis32/model/expression_scope.h"
#include "tarnis32/model/lists.h"
#include "tarnis32/model/messages.h"
#include "tarnis32/model/model_hooks.h"
#include "tarnis32/model/node.h"
#include "tarnis32/model/shared_output.h"
#include "tarnis32/model/sim_settings.h"
#include "tarnis32/model/variables.h"
#include "tarnis32/sim/expr/cint.h"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr int kKindConst = 61;
constexpr int kKindUnitDelay = 23;
constexpr int kCintErrorSize = 2048;

// The field buffer and the interpreter's error text: valid until the next
// call.
std::string fieldBuffer;
char cintErrorText[kCintErrorSize];

MatrixExpressionTest matrixExpressionTest = nullptr;

// Truncation toward zero held to the int32 range; NaN gives 0.
int32_t truncToInt32(double x) {
    if (std::isnan(x)) return 0;
    if (x >= 2147483647.0) return INT32_MAX;
    if (x <= -2147483648.0) return INT32_MIN;
    return int32_t(x);
}

int64_t truncToInt64(double x) {
    if (std::isnan(x)) return 0;
    if (x >= 9223372036854775807.0) return INT64_MAX;
    if (x <= -9223372036854775808.0) return INT64_MIN;
    return int64_t(x);
}

// The cell holding the block's first output.
SIGNAL *firstOutputCell(Node *block) {
    if (SharedOutputRecord *record = sharedOutputOf(block)) return &record->cells[0];
    return &block->output;
}

// Field k of text: [*start, *end), end at its separator or the text's end.
bool findField(const char *text, int k, const char **start, const char **end) {
    if (!text || k < 0) return false;
    const char *field = text;
    for (int i = 0; i < k; ++i) {
        const char *separator = nextParamSeparator(field);
        if (!separator) return false;
        field = separator + 1;
    }
    const char *separator = nextParamSeparator(field);
    *start = field;
    *end = separator ? separator : field + std::strlen(field);
    return true;
}

// Evaluates one parameter text for block: its inputs answer $n. An error
// marks the block and is shown unless the block is in error already.
double evaluateParamText(Node *block, const char *text) {
    std::string expression(text); // the field buffer may be reused meanwhile
    resetCintError();
    Node *previous = getExpressionNode();
    setExpressionNode(block);
    double value = C_expression(expression.c_str());
    setExpressionNode(previous);
    cintErrorText[0] = '\0';
    getCintError(cintErrorText, kCintErrorSize);
    if (cintErrorText[0] && !(block->flags & NF_ERROR)) {
        setNodeErr(block);
        debMsg("Error in %s param: '%s'", getNodeTypeName(block), cintErrorText);
    }
    return value;
}

double paramValue(Node *block, int n, bool matrixFieldsGiveZero) {
    if (!block || n < 1) return 0.0;
    if (const char *field = getNodeParamField(block, n - 1)) {
        if (matrixFieldsGiveZero && isParamMatrixExpression(field)) return 0.0;
        return evaluateParamText(block, field);
    }
    int count = getNodeParamCount(block);
    if (n <= count && block->params) return block->params[count + n - 1];
    return 0.0;
}

// The string record a cell holds, or null when it holds none.
SignalText *stringOf(SIGNAL *cell) {
    return cell->type == T_STRING ? cell->v.s : nullptr;
}

// Makes the cell a T_STRING cell whose record fits length characters.
SignalText *prepareString(SIGNAL *cell, unsigned length) {
    if (isMatrixType(cell->type) && cell->v.m) gfree(cell->v.m);
    if (cell->type != T_STRING) cell->v.s = nullptr;
    cell->type = T_STRING;
    SignalText *record = cell->v.s;
    if (!record) {
        record = static_cast<SignalText *>(galloc(sizeof(SignalText)));
        if (!record) return nullptr;
        record->text = static_cast<char *>(galloc(length + 1));
        if (!record->text) {
            gfree(record);
            return nullptr;
        }
        record->size = int32_t(length);
        record->length = 0;
        record->text[0] = '\0';
        cell->v.s = record;
    } else if (!record->text || int64_t(length) > record->size) {
        char *grown = static_cast<char *>(grealloc(record->text, length + 1));
        if (!grown) return nullptr;
        if (!record->text) grown[0] = '\0';
        record->text = grown;
        record->size = int32_t(length);
    }
    return record;
}

bool runActive() {
    auto fn = simStateHooks().isRunning;
    return fn && fn();
}

// The text inside a quoted field: a backslash takes the next character as
// it is; the closing quote ends it.
std::string unquote(const char *field) {
    std::string text;
    for (const char *c = field + 1; *c && *c != '"'; ++c) {
        if (*c == '\\' && c[1]) ++c;
        text += *c;
    }
    return text;
}

} // namespace

// ---- Signal access --------------------------------------------------------------

extern "C" unsigned char getDoubleSignal(Node *block, unsigned n, double *out) {
    if (n < 1 || n > block->inputs.count) {
        nodeWarnMsg(block, "Block not in execution graph");
        return 0;
    }
    *out = signalToDouble(getInputSignal(block, int(n)));
    return 1;
}

SIGNAL *getInputSignal(Node *block, int n) {
    if (n == 0) return getWartSignal(getIndirectInputWart(block, 0));
    if (n < 0 || unsigned(n) > block->inSignals.count) return nullptr;
    return static_cast<SIGNAL *>(block->inSignals.items[n - 1]);
}

double getInputValue(Node *block, int n) {
    if (n > int(block->inputs.count)) return 0.0;
    return signalToDouble(getInputSignal(block, n));
}

int getInputInt(Node *block, int n) {
    return signalToInt(getInputSignal(block, n));
}

int signalToInt(const SIGNAL *signal) {
    if (!signal) return 0;
    switch (signal->type) {
    case T_INT:
    case T_LONG:
    case T_ULONG:
    case T_CHAR:
    case T_UCHAR:
    case T_SHORT:
    case T_USHORT:
        return signal->v.i;
    case T_SCALED_INT:
        return signal->v.si.value;
    default:
        return truncToInt32(signalToDouble(signal));
    }
}

double signalToDouble(const SIGNAL *signal) {
    if (!signal) return 0.0;
    switch (signal->type) {
    case T_DOUBLE:
    case T_FLOAT:
    case T_COMPLEX_SCALAR:
        return signal->v.d;
    case T_INT:
    case T_LONG:
    case T_CHAR:
    case T_UCHAR:
    case T_SHORT:
    case T_USHORT:
        return signal->v.i;
    case T_ULONG:
        return uint32_t(signal->v.i);
    case T_POINTER:
        return double(reinterpret_cast<intptr_t>(signal->v.p));
    case T_STRING:
        return signal->v.s && signal->v.s->text ? std::atof(signal->v.s->text) : 0.0;
    case T_SCALED_INT:
        // ldexp scales by any exponent exactly, large fraction widths included.
        return std::ldexp(double(signal->v.si.value),
                          int(signal->v.si.radixPoint) - int(signal->v.si.wordLength));
    default:
        return 0.0;
    }
}

void doubleToSignal(SIGNAL *signal, double value) {
    if (!signal) return;
    switch (signal->type) {
    case T_DOUBLE:
    case T_FLOAT:
        signal->v.d = value;
        break;
    case T_ULONG:
        // The unsigned range keeps its bits; beyond it the signed rule holds.
        if (value >= 0.0 && value < 4294967296.0)
            signal->v.i = int32_t(uint32_t(value));
        else
            signal->v.i = truncToInt32(value);
        break;
    case T_INT:
    case T_LONG:
    case T_CHAR:
    case T_UCHAR:
    case T_SHORT:
    case T_USHORT:
        signal->v.i = truncToInt32(value);
        break;
    case T_POINTER:
        signal->v.p = reinterpret_cast<void *>(intptr_t(truncToInt64(value)));
        break;
    case T_SCALED_INT:
        toFixedFormat(signal, value);
        break;
    case T_COMPLEX_SCALAR:
        signal->v.d = value;
        signal->x.im = value;
        break;
    default:
        break;
    }
}

double getNodeOutputDouble(Node *block) {
    return signalToDouble(firstOutputCell(block));
}

// ---- Fixed point ------------------------------------------------------------------

int doubleToFixed(double value, int radixPoint, int wordLength) {
    double integral = 0.0;
    std::modf(std::ldexp(value, wordLength - radixPoint), &integral);
    int32_t result;
    if (wordLength > 31) {
        result = truncToInt32(integral);
    } else if (wordLength < 1) {
        result = 0;
    } else {
        // Wrap by the exact remainder, so that even values beyond the int64
        // range wrap as their low bits would.
        double span = std::ldexp(1.0, wordLength);
        double low = std::isfinite(integral) ? std::fmod(integral, span) : 0.0;
        if (low < 0) low += span;
        int64_t r = int64_t(low);
        if (r & (int64_t(1) << (wordLength - 1))) r -= int64_t(1) << wordLength;
        result = int32_t(r);
    }
    if (double(result) != integral) setBlockErr();
    return result;
}

int fitsFixedFormat(double value, const SIGNAL *format) {
    int wordLength = format->v.si.wordLength;
    double x = std::ldexp(value, wordLength - int(format->v.si.radixPoint));
    double top = std::ldexp(1.0, wordLength - 1);
    return x >= -top && x <= top - 1.0 ? 1 : 0;
}

void toFixedFormat(SIGNAL *format, double value) {
    format->v.si.value = truncToInt32(
        std::ldexp(value, int(format->v.si.wordLength) - int(format->v.si.radixPoint)));
}

// ---- Parameters -------------------------------------------------------------------

double *getParamPtr(Node *block, int n) {
    return block->params + (n - 1);
}

void setParamValue(Node *block, int n, double value) {
    block->params[n - 1] = value;
}

double getNodeParam(Node *block, int n) {
    return paramValue(block, n, true);
}

double evalNodeParam(Node *block, int n) {
    return paramValue(block, n, false);
}

void setNodeParam(Node *block, int n, double value) {
    int count = getNodeParamCount(block);
    if (n < 1) return;
    if (n <= count && block->params) block->params[count + n - 1] = value;
    const char *start;
    const char *end;
    if (!findField(block->text, n - 1, &start, &end)) return;
    char number[64];
    std::snprintf(number, sizeof number, "%g", value);
    std::string text(block->text, size_t(start - block->text));
    text += number;
    text += end;
    char *rebuilt = static_cast<char *>(galloc(unsigned(text.size() + 1)));
    if (!rebuilt) return;
    std::memcpy(rebuilt, text.c_str(), text.size() + 1);
    gfree(block->text);
    block->text = rebuilt;
}

void loadWorkingParams(Node *block) {
    if (block->kind == kKindConst && block->dataType > T_STRING) return;
    int count = getNodeParamCount(block);
    if (!block->params) return;
    for (int n = 1; n <= count; ++n)
        block->params[n - 1] = getNodeParam(block, n);
}

char *getNodeParamField(Node *block, int k) {
    const char *start;
    const char *end;
    if (!findField(block->text, k, &start, &end)) return nullptr;
    fieldBuffer.assign(start, size_t(end - start));
    return fieldBuffer.data();
}

const char *nextParamSeparator(const char *text) {
    const char *separator = std::strchr(text, ';');
    if (!separator) return nullptr;
    const char *open = std::strchr(text, '[');
    if (!open || open > separator) return separator;
    const char *close = std::strchr(open, ']');
    return close ? std::strchr(close, ';') : nullptr;
}

MatrixExpressionTest setMatrixExpressionTest(MatrixExpressionTest test) {
    MatrixExpressionTest previous = matrixExpressionTest;
    matrixExpressionTest = test;
    return previous;
}

int isParamMatrixExpression(const char *text) {
    if (matrixExpressionTest) return matrixExpressionTest(text);
    while (*text == ' ' || *text == '\t')
        ++text;
    return *text == '[' ? T_MAT_DOUBLE : 0;
}

void evalConstParam(Node *block) {
    bool isConst = block->kind == kKindConst;
    if (!isConst && block->kind != kKindUnitDelay) return;
    const char *buffered = getNodeParamField(block, 0);
    if (!buffered) {
        if (isConst) resetOutputToDouble(block);
        return;
    }
    std::string field(buffered);
    if (field[0] == '"') {
        setStringOutput(block, unquote(field.c_str()).c_str());
        return;
    }
    if (int matrixType = isParamMatrixExpression(field.c_str())) {
        setNodeDataType(block, matrixType);
        if (runActive()) sizeNodeMatrices(block, 1);
        if (Wart *tab = getOutputWart(block, 1)) {
            tab->dataType = uint32_t(matrixType);
            tab->flags &= uint8_t(~WF_SCALAR_ONLY);
        }
        return;
    }
    if (!isConst) return;
    resetCintError();
    int type = T_DOUBLE;
    Node *previous = getExpressionNode();
    setExpressionNode(block);
    double value = C_expressionTyped(field.c_str(), &type);
    setExpressionNode(previous);
    cintErrorText[0] = '\0';
    getCintError(cintErrorText, kCintErrorSize);
    if (runActive() && cintErrorText[0] && !(block->flags & NF_ERROR)) {
        setNodeErr(block);
        debMsg("Error in %s param: '%s'", getNodeTypeName(block), cintErrorText);
    }
    // A string the output held would be lost by the retyping.
    if (type != T_STRING && !(block->flags2 & NF2_SHARED_OUTPUT)) freeSignalString(&block->output);
    setNodeDataType(block, type);
    doubleToSignal(&block->output, value);
}

void resetOutputToDouble(Node *block) {
    SIGNAL *cell = &block->output;
    if (!(block->flags2 & NF2_SHARED_OUTPUT)) {
        if (cell->type == T_STRING)
            freeSignalString(cell);
        else if (isMatrixType(cell->type) && cell->v.m)
            gfree(cell->v.m);
        cell->v.d = 0.0;
        cell->type = T_DOUBLE;
    }
    if (Wart *tab = getOutputWart(block, 1)) {
        tab->dataType = T_DOUBLE;
        tab->flags |= WF_SCALAR_ONLY;
    }
    block->dataType = T_DOUBLE;
}

// ---- Strings ------------------------------------------------------------------------

void setStringSignal(Node *block, int n, const char *text) {
    if (block->kind == KIND_VARIABLE) return;
    SIGNAL *cell;
    if (Wart *tab = getOutputWart(block, n)) {
        tab->dataType = T_STRING;
        cell = getWartSignal(tab);
    } else {
        // The embedded cell of a block that shares its outputs points to
        // the record and must stay so.
        cell = (block->flags2 & NF2_SHARED_OUTPUT) ? nullptr : &block->output;
    }
    if (!cell) return;
    if (block->outputs.count == 1) block->dataType = T_STRING;
    size_t length = std::strlen(text);
    SignalText *own = stringOf(cell);
    std::string copy;
    if (own && own->text && text >= own->text && text <= own->text + own->size) {
        copy = text; // the text is the cell's own
        text = copy.c_str();
    }
    SignalText *record = prepareString(cell, unsigned(length));
    if (!record) return;
    std::memcpy(record->text, text, length + 1);
    record->length = int32_t(length);
}

void setStringOutput(Node *block, const char *text) {
    setStringSignal(block, 1, text);
}

void catStringValue(Node *block, const SignalText *src) {
    if (!src || !src->text) return;
    SIGNAL *cell = firstOutputCell(block);
    SignalText *own = stringOf(cell);
    if (!own || !own->text) {
        setStringOutput(block, src->text);
        return;
    }
    std::string copy;
    const char *added = src->text;
    size_t addedLength = size_t(src->length);
    if (src == own) {
        copy.assign(added, addedLength);
        added = copy.c_str();
    }
    size_t length = size_t(own->length) + addedLength;
    SignalText *record = prepareString(cell, unsigned(length));
    if (!record) return;
    std::memcpy(record->text + record->length, added, addedLength);
    record->text[length] = '\0';
    record->length = int32_t(length);
}

void freeSignalString(SIGNAL *signal) {
    if (signal->type != T_STRING || !signal->v.s) return;
    gfreeIfSet(signal->v.s->text);
    gfree(signal->v.s);
    signal->v.s = nullptr;
}

// ---- Step helpers -------------------------------------------------------------------

void blockErrorOnce(Node *block, const char *message) {
    if (block->flags & NF_ERROR) return;
    setBlockErr();
    debMsg("%s", message);
}

double remainderNearest(double a, double b) {
    double c = std::fmod(a, b);
    if (std::fabs(c) <= std::fabs(std::fabs(c) - std::fabs(b))) return c;
    // The nearer remainder lies on the other side of zero.
    return c - std::copysign(std::fabs(b), c);
}

int isFirstPass() {
    return getSysVarValue(SYSVAR_FIRST_PASS) > 0 ? 1 : 0;
}

int getRunCount() {
    return truncToInt32(getSysVarValue(SYSVAR_RUN_COUNT));
}

int valueFitsType(int type, double value) {
    switch (type) {
    case T_DOUBLE:
        return 1;
    case T_LONG:
        return value >= -2147483648.0 && value <= 2147483647.0;
    case T_CHAR:
        return value >= -128.0 && value <= 127.0;
    case T_SHORT:
        return value >= -32768.0 && value <= 32767.0;
    case T_FLOAT: {
        // Zero and either sign of the normal float range.
        double magnitude = std::fabs(value);
        return value == 0.0 || (magnitude >= 1.1754944e-38 && magnitude <= 3.4028235e38);
    }
    default:
        return 0;
    }
}

// ---- Sample storage -------------------------------------------------------------

namespace {

bool steppingFlag = false;

// The step that applies to the block: while running the step in use (a
// locally stepped subsystem puts its own there while it runs), otherwise
// the configured time step.
double blockTimeStep(Node *) {
    return isSimulationActive() ? simSettings.stepInUse : simSettings.timeStep;
}

// floor held to the int32 range; NaN gives 0.
int32_t floorToInt32(double x) {
    return truncToInt32(std::floor(x));
}

} // namespace

void setSteppingFlag(int on) {
    steppingFlag = on != 0;
}

int getSteppingFlag() {
    return steppingFlag ? 1 : 0;
}

void computeStorageInterval(Node *block, StorageInterval *record) {
    if (record->points <= 0) {
        record->interval = 0;
        return;
    }
    // A zero or missing step gives an unbounded sample count, held to the
    // int range rather than overflowing the conversion.
    double samples = (simSettings.endTime - simSettings.startTime) / blockTimeStep(block) + 1.5;
    // Users add 1 to the interval: kept one below the int range.
    record->interval = std::min(floorToInt32(samples / (double(record->points) + 1.0)),
                                std::numeric_limits<int32_t>::max() - 1);
    if (steppingFlag || (AppOptions & AO_EXTERNALLY_DRIVEN)) return;
    record->count = record->points == 1 ? truncToInt32(samples) : 0;
}

// ---- Connector probe ----------------------------------------------------------------

namespace {

// Probes through matrices without one follow the connection; a loop of
// such tabs ends here.
constexpr int kProbeDepth = 64;
int probeDepth = 0;

namespace {
bool listed(const List *list, Node *block) {
    return list && findListIndex(list, block) >= 0;
}

// Integrators and unit delays leave the main list for lists of their own
// (a subsystem keeps its own pair); they run all the same.
bool isOrderedStateBlock(Node *block) {
    if (listed(stateList, block) || listed(delayList, block)) return true;
    for (uint32_t i = 0; i < subsystemList.count; ++i) {
        std::vector<const SubsystemExec *> pending;
        if (auto *rec = getSubsystemExec(static_cast<Node *>(subsystemList.items[i])))
            pending.push_back(rec);
        while (!pending.empty()) {
            const SubsystemExec *rec = pending.back();
            pending.pop_back();
            if (listed(&rec->stateList, block) || listed(&rec->delayList, block)) return true;
            for (uint32_t k = 0; k < rec->nestedList.count; ++k)
                if (auto *inner = getSubsystemExec(static_cast<Node *>(rec->nestedList.items[k])))
                    pending.push_back(inner);
        }
    }
    return false;
}
} // namespace

bool inExecutionOrder(Node *block) {
    return getExecOrderIndex(block, nullptr) >= 0 || getConstListIndex(block) >= 0 ||
           (sinkExecList && findListIndex(sinkExecList, block) >= 0) || isOrderedStateBlock(block);
}

// The cell an input tab reads: during a run the bound one, otherwise the
// output that really feeds it.
SIGNAL *inputTabSignal(Wart *input) {
    Node *block = input->owner;
    int n = (input->flags & WF_ENABLE) ? 0 : input->number;
    if (n >= 1 && isSimulationActive() && unsigned(n) <= block->inSignals.count &&
        block->inSignals.items[n - 1])
        return static_cast<SIGNAL *>(block->inSignals.items[n - 1]);
    if (n == 0) return getInputSignal(block, 0);
    return getIndirectInputSignal(block, n);
}

// The tab at the other end of tab's connection, or null.
Wart *connectedTab(Wart *tab) {
    if (tab->flags & WF_INPUT) return tab->source;
    return getWartTarget(tab, 1);
}

// A cell's number: a matrix's first element; false for a matrix without one.
bool cellValue(const SIGNAL *cell, double *out) {
    if (isMatrixType(cell->type)) {
        if (!cell->v.m) return false;
        *out = cell->v.m->elements[0];
        return true;
    }
    *out = signalToDouble(cell);
    return true;
}

struct ProbeNesting {
    ProbeNesting() { ++probeDepth; }
    ~ProbeNesting() { --probeDepth; }
};

} // namespace

int getWartSourceValue(Wart *output, double *out, SIGNAL **signal) {
    *out = 0.0;
    if (signal) *signal = nullptr;
    if (!output || (output->flags & WF_INPUT) || !output->owner) return 0;
    Node *block = output->owner;
    if (output->fanOut.count == 0 && !isVariableNode(block)) return 0;
    Wart *source = output;
    if (!inExecutionOrder(block)) {
        // Traced as the probe traces, a split's matrix tab stays the source.
        int previous = setTraceElementSwitch(1);
        source = getSourceWart(output);
        setTraceElementSwitch(previous);
    }
    if (!source || !source->owner) return 0;
    Node *sourceBlock = source->owner;
    // A split in the order has computed its cell; one outside it has not.
    bool computed = (source->flags & WF_INPUT) || inExecutionOrder(sourceBlock);
    if (sourceBlock->kind == KIND_SCALAR_TO_VEC && !computed) {
        // Nothing runs it outside the order: its vector is made here.
        bindNodeInputs(sourceBlock);
        sizeNodeMatrices(sourceBlock, 0);
        executeSingleNode(sourceBlock);
    } else if (sourceBlock->kind == KIND_VEC_TO_SCALAR && !computed) {
        int previous = setTraceElementSwitch(0);
        source = getVecConnect(source, source->number);
        setTraceElementSwitch(previous);
        if (!source || !source->owner) return 0;
    }
    SIGNAL *cell = (source->flags & WF_INPUT) ? inputTabSignal(source) : getWartSignal(source);
    if (signal) *signal = cell;
    if (!cell) return 0;
    return cellValue(cell, out) ? 1 : 0;
}

int getWartValue(Wart *tab, double *out, SIGNAL **signal) {
    *out = 0.0;
    if (signal) *signal = nullptr;
    if (!tab || !tab->owner || probeDepth >= kProbeDepth) return 0;
    ProbeNesting nesting;
    Node *block = tab->owner;
    bool split = block->kind == KIND_VEC_TO_SCALAR || block->kind == KIND_SCALAR_TO_VEC;
    SIGNAL *cell = nullptr;
    if ((tab->flags & WF_PASS_THROUGH) || block->kind == KIND_COMPOUND || isVariableNode(block) ||
        block->kind == KIND_WIRE_POSITIONER || (split && !inExecutionOrder(block))) {
        int element = block->kind == KIND_VEC_TO_SCALAR ? tab->number : 1;
        // Traced with the element switch on, a vector split's matrix tab is
        // its own answer, so the vector it carries can be shown.
        int previous = setTraceElementSwitch(1);
        Wart *driver = getVecConnect(tab, element);
        setTraceElementSwitch(previous);
        if (!driver || !driver->owner) return 0;
        if (!(driver->flags & WF_INPUT)) return getWartSourceValue(driver, out, signal);
        cell = inputTabSignal(driver);
    } else if (inExecutionOrder(block)) {
        // An output of an ordered block carries its own value.
        if (!(tab->flags & WF_INPUT)) return getWartSourceValue(tab, out, signal);
        cell = inputTabSignal(tab);
    } else {
        return 0;
    }
    if (signal) *signal = cell;
    if (!cell) return 0;
    if (cellValue(cell, out)) return 1;
    Wart *other = connectedTab(tab);
    return other ? getWartValue(other, out, signal) : 0;
}
