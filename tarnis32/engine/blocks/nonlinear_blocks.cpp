/*
 * Computes the selecting, thresholding, limiting and transcendental blocks, each step reading its
 * inputs and writing output 1. How a value is stored depends on the cell or block type, so
 * strings, matrices, scaled integers and complex numbers go through the copy helpers. Scalar
 * functions share applyScalar with an optional domain test, and those with an element-wise form
 * try applyMatrix first. crossDetect and delayedSwitch keep state between steps in the block's
 * record, reset by their start hooks, and change it only at integration stage 0.
 * registerNonlinearBlocks ties steps to block names and start hooks to kind codes, and must run
 * before either takes effect.
 */
#include "tarnis32/engine/blocks/nonlinear_blocks.h"

#include "tarnis32/engine/block_execution.h"
#include "tarnis32/engine/builtin_blocks.h"
#include "tarnis32/engine/run_hooks.h"
#include "tarnis32/engine/signal_access.h"
#include "tarnis32/engine/signal_kinds.h"
#include "tarnis32/engine/variates.h"
#include "tarnis32/model/catalogue.h"
#include "tarnis32/model/mat.h"
#include "tarnis32/model/messages.h"
#include "tarnis32/model/node.h"
#include "tarnis32/model/node_record_types.h"
#include "tarnis32/model/shared_output.h"
#include "tarnis32/model/sim_settings.h"

#include <cmath>
#include <cstring>

namespace {

// Kind codes of the blocks with run-start parts.
enum : int {
    kKindMerge = 26,
    kKindLimit = 41,
    kKindCrossDetect = 72,
    kKindDelayedSwitch = 126,
};

// |x| above this leaves too few bits for a meaningful sine or cosine.
constexpr double kTrigDomainLimit = 2.14713e9;
// Nudges that keep a quotient lying on a multiple from dropping below it.
constexpr double kQuantizeUp = 1.00000000000001;
constexpr double kQuantizeDown = 0.99999999999998;
// A crossDetect evaluation later than this share of the step is a new step.
constexpr double kNewStepTolerance = 0.01;

// ---- Cells ----------------------------------------------------------------------

SIGNAL *outputOf(Node *block) {
    return getOutputSignal(block, 1);
}

// Working parameter n, 0 for a block without parameters.
double param(Node *block, int n) {
    // A number past the block's parameter count gives 0 as well, so an absent width or bound acts
    // as 0 instead of being read out of range.
    return block->params && n <= getNodeParamCount(block) ? *getParamPtr(block, n) : 0.0;
}

// The matrix a T_MAT_DOUBLE cell holds, sized through its owner when it has
// none yet; null for other cells.
MATRIX *cellMatrix(SIGNAL *cell) {
    if (!cell || cell->type != T_MAT_DOUBLE) return nullptr;
    if (!cell->v.m) sizeSignalMatrix(cell);
    // Read again after the sizing; callers still test the result for null.
    return cell->v.m;
}

// An unconnected input reads no cell or a shared constant cell.
bool isMissingInput(const SIGNAL *cell) {
    return !cell || isConstantInputCell(cell);
}

// An integer output gets the integer part, any other one the double.
void setIntegerOrDouble(SIGNAL *out, double value) {
    // Lets deadband and relay serve both kinds of output: 2.7 is stored as 2 in an integer cell
    // and unchanged in a double one.
    if (isIntegerType(out->type))
        doubleToSignal(out, value);
    else
        out->v.d = value;
}

// A matrix output from a double, an integer or a matrix source; other
// sources leave it.
void copyIntoMatrix(SIGNAL *out, SIGNAL *source) {
    // A scalar source is spread over every element, while a matrix source is copied.
    MATRIX *m = cellMatrix(out);
    if (!m) return;
    int type = source->type;
    if (type == T_DOUBLE || type == T_FLOAT)
        matFill(m, source->v.d);
    else if (isIntegerType(type))
        matFill(m, signalToDouble(source));
    else if (MATRIX *from = cellMatrix(source))
        matCopy(m, from);
}

void copyStringOf(Node *block, const SIGNAL *source) {
    // A source that is no string, or has no text yet, leaves the output's text as it was.
    if (source->type == T_STRING && source->v.s && source->v.s->text)
        setStringOutput(block, source->v.s->text);
}

void copyScaledFormat(SIGNAL *out, const SIGNAL *source) {
    // Changes only how the stored value is read, so the caller must follow with a value in the new
    // format.
    out->v.si.radixPoint = source->v.si.radixPoint;
    out->v.si.wordLength = source->v.si.wordLength;
}

// A scaled output: a scaled source with its format, any other converted into
// the output's own format.
void copyIntoScaled(SIGNAL *out, const SIGNAL *source) {
    // The raw value has a meaning only together with its radix point, so the two are taken over as
    // a pair and no precision is lost in a conversion.
    if (source->type == T_SCALED_INT) {
        copyScaledFormat(out, source);
        out->v.si.value = source->v.si.value;
    } else {
        toFixedFormat(out, signalToDouble(source));
    }
}

void copyComplex(SIGNAL *out, const SIGNAL *source) {
    out->v.d = source->v.d;
    out->x.im = source->x.im;
}

// ---- Functions of one input -------------------------------------------------

// Domain test of a scalar function: the message for x, null when x is in it.
using DomainTest = const char *(*)(double x);

// Output := f(input 1) by the table's rule: a domain error is reported once
// and leaves the output alone.
void applyScalar(Node *block, double (*f)(double), DomainTest domain = nullptr) {
    double x = getInputValue(block, 1);
    if (domain)
        if (const char *message = domain(x)) {
            blockErrorOnce(block, message);
            return;
        }
    doubleToSignal(outputOf(block), f(x));
}

// A matrix block applies its element-wise form; true when it was one.
bool applyMatrix(Node *block, void (*f)(MATRIX *, const MATRIX *)) {
    // True also when one of the matrices is missing: the caller must not fall back to the scalar
    // form and write a number into a matrix cell.
    SIGNAL *out = outputOf(block);
    if (!out || out->type != T_MAT_DOUBLE) return false;
    MATRIX *dst = cellMatrix(out);
    MATRIX *src = cellMatrix(getInputSignal(block, 1));
    if (dst && src) f(dst, src);
    return true;
}

const char *sinDomain(double x) {
    // A NaN fails the comparison, so it counts as in the domain and comes out of the sine as NaN.
    return std::fabs(x) > kTrigDomainLimit ? "Domain error in sin" : nullptr;
}
const char *cosDomain(double x) {
    return std::fabs(x) > kTrigDomainLimit ? "Domain error in cos" : nullptr;
}
const char *lnDomain(double x) {
    // Zero is let through, and its logarithm is minus infinity.
    return x < 0 ? "Domain error in natural log" : nullptr;
}
const char *log10Domain(double x) {
    return x < 0 ? "Negative arg to log10" : nullptr;
}
const char *asinDomain(double x) {
    // Phrased as being inside the range, so that a NaN, for which both comparisons fail, is
    // reported too.
    return x >= -1.0 && x <= 1.0 ? nullptr : "Domain error in arc sin";
}
const char *acosDomain(double x) {
    return x >= -1.0 && x <= 1.0 ? nullptr : "Domain error in arc cos";
}

// The wrappers below give applyScalar one plain function each to point to; the standard names are
// overloaded for several types.
double sinOf(double x) {
    return std::sin(x);
}
double cosOf(double x) {
    return std::cos(x);
}
double tanOf(double x) {
    return std::tan(x);
}
double tanhOf(double x) {
    return std::tanh(x);
}
double sinhOf(double x) {
    return std::sinh(x);
}
double coshOf(double x) {
    return std::cosh(x);
}
double expOf(double x) {
    return std::exp(x);
}
double lnOf(double x) {
    return std::log(x);
}
double log10Of(double x) {
    return std::log10(x);
}
double asinOf(double x) {
    return std::asin(x);
}
double acosOf(double x) {
    return std::acos(x);
}

// ---- Records --------------------------------------------------------------------

CrossDetectRecord *crossRecord(Node *block) {
    // What typeRecord points to depends on the kind, so the kind is tested before the cast.
    // Callers treat null as nothing to do.
    return block->kind == kKindCrossDetect ? static_cast<CrossDetectRecord *>(block->typeRecord)
                                           : nullptr;
}

// The block is made without one; its first run start (or step) gives it one.
DelayedSwitchRecord *switchRecord(Node *block) {
    if (!block->typeRecord) block->typeRecord = galloc(sizeof(DelayedSwitchRecord));
    return static_cast<DelayedSwitchRecord *>(block->typeRecord);
}

// ---- Run-start hooks ----------------------------------------------------------

int mergeStart(Node *block, int *) {
    mergeInit(block);
    return START_THEN_TAIL;
}

int limitStart(Node *block, int *) {
    // The parameters must be loaded first, since limitCheck reads the bounds from the working
    // copy.
    loadWorkingParams(block);
    limitCheck(block);
    return START_THEN_TAIL;
}

int crossDetectStart(Node *block, int *) {
    if (CrossDetectRecord *record = crossRecord(block)) {
        // stepBeforeInput needs no reset here: the first pass of crossDetectStep sets it from
        // previousInput.
        record->previousInput = 0.0;
        record->lastStepTime = simSettings.startTime;
    }
    return START_THEN_DEFAULT;
}

int delayedSwitchStart(Node *block, int *) {
    delayedSwitchInit(block);
    return START_THEN_TAIL;
}

} // namespace

// ---- Routing ------------------------------------------------------------------

void caseStep(Node *block) {
    int n = int(block->inputs.count);
    int i = getInputInt(block, 1);
    // The index is 0-based and the cases start at input 2. With 4 inputs the indices 0 to 2 are
    // valid and select inputs 2 to 4.
    if (i < 0 || i >= n - 1) {
        nodeErrMsg(block, "Case index out of range");
        // After the report the step goes on with index 1, which is input 3, so the output still
        // gets a value if that input is connected.
        i = 1;
    }
    SIGNAL *selected = getInputSignal(block, i + 2);
    if (isMissingInput(selected)) {
        nodeErrMsg(block, "Missing case input");
        return;
    }
    SIGNAL *out = outputOf(block);
    switch (block->dataType) {
    case T_STRING:
        copyStringOf(block, selected);
        break;
    case T_MAT_DOUBLE:
        copyIntoMatrix(out, selected);
        break;
    case T_SCALED_INT:
        copyIntoScaled(out, selected);
        break;
    case T_COMPLEX_SCALAR:
        copyComplex(out, selected);
        break;
    default:
        // The value word is copied bit for bit with no conversion, unlike the default in
        // mergeStep.
        std::memcpy(&out->v, &selected->v, sizeof out->v);
        break;
    }
}

void mergeStep(Node *block) {
    // Any nonzero control selects input 2, and zero selects input 3. Only the selected input has
    // to be connected.
    int source = getInputInt(block, 1) != 0 ? 2 : 3;
    SIGNAL *selected = getInputSignal(block, source);
    if (isMissingInput(selected)) {
        nodeErrMsg(block, "Missing input on merge");
        return;
    }
    SIGNAL *out = outputOf(block);
    int type = block->dataType;
    // Integer types are taken out before the switch, because they are stored in v.i and the
    // default branch writes a double.
    if (isIntegerType(type)) {
        out->v.i = getInputInt(block, source);
        return;
    }
    switch (type) {
    case T_STRING:
        copyStringOf(block, selected);
        break;
    case T_MAT_DOUBLE:
        copyIntoMatrix(out, selected);
        break;
    case T_SCALED_INT:
        copyIntoScaled(out, selected);
        break;
    case T_COMPLEX_SCALAR:
        copyComplex(out, selected);
        break;
    default:
        out->v.d = signalToDouble(selected);
        break;
    }
}

void mergeInit(Node *block) {
    SIGNAL *out = outputOf(block);
    if (!out) return;
    // Strings and matrices have no scalar value to reset, so they keep what they hold.
    switch (block->dataType) {
    case T_STRING:
    case T_MAT_DOUBLE:
        return;
    case T_SCALED_INT: {
        SIGNAL *a = getInputSignal(block, 2), *b = getInputSignal(block, 3);
        // The format depends on both cases; with one missing, the output keeps the format it has.
        if (isMissingInput(a) || isMissingInput(b)) return;
        // Takes the larger word length and the larger radix point of the two cases: radix 4 in 16
        // bits and radix 8 in 32 bits give radix 8 in 32 bits. The word length needs a pass of its
        // own because an integer case uses it as its radix point: radix 4 in 16 bits with an
        // integer gives radix 16. mergeStep converts unscaled sources into this format.
        int wordLength = 0;
        for (SIGNAL *s : {a, b})
            if (s->type == T_SCALED_INT && s->v.si.wordLength > wordLength)
                wordLength = s->v.si.wordLength;
        // An integer case counts as all integer bits.
        int radixPoint = 0;
        for (SIGNAL *s : {a, b}) {
            int r = s->type == T_SCALED_INT ? s->v.si.radixPoint : wordLength;
            if (r > radixPoint) radixPoint = r;
        }
        out->v.si.wordLength = uint8_t(wordLength);
        out->v.si.radixPoint = uint8_t(radixPoint);
        return;
    }
    case T_COMPLEX_SCALAR:
        out->v.d = 0.0;
        out->x.im = 0.0;
        return;
    default:
        out->v.d = 0.0; // zero in every scalar number type
        return;
    }
}

void multiInputFixedFormat(Node *block) {
    if (block->dataType != T_SCALED_INT || block->inputs.count < 2) return;
    SIGNAL *out = outputOf(block);
    if (!out) return;
    int radixPoint = 0, wordLength = 0;
    // Starts at 2 because input 1 is left out of the format. Inputs that are not scaled are
    // skipped, not counted as integers as in mergeInit.
    for (int n = 2; n <= int(block->inputs.count); ++n) {
        SIGNAL *s = getInputSignal(block, n);
        if (!s || s->type != T_SCALED_INT) continue;
        if (s->v.si.radixPoint > radixPoint) radixPoint = s->v.si.radixPoint;
        if (s->v.si.wordLength > wordLength) wordLength = s->v.si.wordLength;
    }
    // No scaled input was found, so the output's own format stands.
    if (!wordLength) return;
    out->v.si.radixPoint = uint8_t(radixPoint);
    out->v.si.wordLength = uint8_t(wordLength);
}

// ---- Nonlinear ------------------------------------------------------------------

void crossDetectStep(Node *block) {
    // Intermediate integration stages must not move the stored inputs on, or a crossing would be
    // judged against a trial value.
    if (simSettings.integStage != 0) return;
    CrossDetectRecord *record = crossRecord(block);
    if (!record) return;
    double crossPoint = param(block, 1);
    double x = getInputValue(block, 1);
    double earlier;
    // Decides whether time has moved on since the stored step: with a step of 0.1, anything more
    // than 0.001 later counts as new.
    if (simSettings.firstPass ||
        simSettings.currentTime > record->lastStepTime + kNewStepTolerance * simSettings.timeStep) {
        // The old input must be saved in both places before x replaces it; a repeated evaluation
        // at this time needs it again.
        earlier = record->previousInput;
        record->stepBeforeInput = record->previousInput;
        record->previousInput = x;
        record->lastStepTime = simSettings.currentTime;
        // There is no real earlier input to compare with yet, so the first pass only stores x and
        // leaves the output alone.
        if (simSettings.firstPass) return;
    } else {
        // Evaluated again at the same time: the same comparison as before.
        earlier = record->stepBeforeInput;
    }
    // Reaching the cross point counts as crossing it, while leaving it does not. With cross point
    // 0, going from -1 to 0 gives 1, from 1 to 0 gives -1, and from 0 to either side gives 0, so a
    // signal that rests on the point is counted once.
    int crossing;
    if (crossPoint < earlier)
        crossing = x > crossPoint ? 0 : -1;
    else
        crossing = crossPoint != earlier && x >= crossPoint ? 1 : 0;
    outputOf(block)->v.i = crossing;
}

void crossDetectSave(Node *block) {
    CrossDetectRecord *record = crossRecord(block);
    if (!record) return;
    // There is room for one saved state, and a second save replaces the first. The output is saved
    // with the inputs because it is not recomputed on restore.
    record->saveArea[0] = record->previousInput;
    record->saveArea[1] = record->stepBeforeInput;
    record->saveArea[2] = record->lastStepTime;
    record->savedOutput = outputOf(block)->v.i;
}

void crossDetectRestore(Node *block) {
    CrossDetectRecord *record = crossRecord(block);
    if (!record) return;
    // Puts back everything crossDetectSave stored, so the next step makes the same comparison it
    // would have made right after the save.
    record->previousInput = record->saveArea[0];
    record->stepBeforeInput = record->saveArea[1];
    record->lastStepTime = record->saveArea[2];
    outputOf(block)->v.i = record->savedOutput;
}

void deadbandStep(Node *block) {
    double a = getInputValue(block, 1);
    // Parameter 1 is the full width, half on each side of zero, and the output starts from 0 at
    // the band's edge. With width 2, an input of 3 gives 2, -3 gives -2 and 0.5 gives 0.
    double b = std::fabs(a) - param(block, 1) / 2;
    double y = b >= 0 ? std::copysign(b, a) : 0.0; // a NaN gives 0 too
    setIntegerOrDouble(outputOf(block), y);
}

void relayStep(Node *block) {
    double a = getInputValue(block, 1);
    double half = param(block, 1) / 2;
    // The edges belong to the middle: with width 2, both 1 and -1 give 0, 1.5 gives 1 and -1.5
    // gives -1. A NaN fails both comparisons and gives -1.
    double y = a > half ? 1.0 : a >= -half ? 0.0 : -1.0;
    setIntegerOrDouble(outputOf(block), y);
}

void quantizeStep(Node *block) {
    double x = getInputValue(block, 1);
    double q = param(block, 1);
    double y = x;
    // A quantum of 0 would divide by zero, so it passes the input through unchanged.
    if (q != 0) {
        // The product has the sign of the quotient. A positive quotient is enlarged and a negative
        // one shrunk, so both move slightly upward before the floor.
        double f = x * q >= 0 ? kQuantizeUp : kQuantizeDown;
        // Rounds the quotient down, not toward zero: with quantum 0.5, 1.3 becomes 0.5 * 2 = 1.0
        // and -1.3 becomes 0.5 * -3 = -1.5.
        y = q * std::floor(x * f / q);
    }
    doubleToSignal(outputOf(block), y);
}

void limitCheck(Node *block) {
    double lo = param(block, 1), hi = param(block, 2);
    // Only an upper bound strictly above the lower one passes; equal bounds are reported as well.
    if (hi > lo) return;
    setNodeErr(block);
    debMsg("Limit lower bound (%g) greater than upper bound (%g)", lo, hi);
}

void limitStep(Node *block) {
    SIGNAL *in = getInputSignal(block, 1);
    SIGNAL *out = outputOf(block);
    if (!in || !out) return;
    double lo = param(block, 1), hi = param(block, 2);
    double x = 0.0;
    switch (in->type) {
    case T_DOUBLE:
    case T_FLOAT:
        x = in->v.d;
        break;
    case T_MAT_DOUBLE: {
        MATRIX *dst = cellMatrix(out);
        MATRIX *src = cellMatrix(in);
        // Matrices are limited element by element and are finished here; the code after the switch
        // handles single values.
        if (dst && src) matLimit(dst, src, lo, hi);
        return;
    }
    case T_SCALED_INT:
        // A bound that the input's format cannot hold is reported, but the limiting still goes on
        // with it.
        if (!fitsFixedFormat(lo, in)) {
            setBlockErr();
            debMsg("Limit lower bound (%g) too small for fixed point radix", lo);
        }
        if (!fitsFixedFormat(hi, in)) {
            setBlockErr();
            debMsg("Limit upper bound (%g) too big for fixed point radix", hi);
        }
        x = signalToDouble(in);
        // The output takes the input's format now, because the limited value is converted by that
        // format at the end.
        if (out->type == T_SCALED_INT) copyScaledFormat(out, in);
        break;
    default:
        // Input types not handled here leave x at 0, so the output becomes 0 held within the
        // bounds.
        if (isIntegerType(in->type)) x = signalToDouble(in);
        break;
    }
    // With bounds -1 and 1, 3 gives 1 and -2 gives -1. A NaN fails both comparisons and comes out
    // as the lower bound.
    double y = x > hi ? hi : x >= lo ? x : lo;
    if (out->type == T_DOUBLE || out->type == T_FLOAT)
        out->v.d = y;
    else if (out->type == T_SCALED_INT)
        out->v.si.value = doubleToFixed(y, out->v.si.radixPoint, out->v.si.wordLength);
    else if (isIntegerType(out->type))
        doubleToSignal(out, y); // the integer part
}

void delayedSwitchInit(Node *block) {
    loadWorkingParams(block);
    DelayedSwitchRecord *record = switchRecord(block);
    // With the control taken as 0 before the run, a control that begins at 0 counts as held from
    // the first step.
    record->previousControl = 0.0;
    record->accumulatedTime = 0.0;
    // Every run starts switched off, whatever the last one ended with.
    if (SIGNAL *out = outputOf(block)) out->v.i = 0;
}

void delayedSwitchStep(Node *block) {
    if (simSettings.integStage != 0) return;
    DelayedSwitchRecord *record = switchRecord(block);
    SIGNAL *out = outputOf(block);
    int c = getInputInt(block, 1);
    // The time adds up only while the integer control keeps exactly the same value; even a change
    // from 1 to 2 starts it again.
    double held = c == int(record->previousControl) ? record->accumulatedTime : 0.0;
    // The present step counts at once: with steps of 0.25 and an on delay of 0.5, the output
    // switches on the second step after the control rises.
    double accumulated = simSettings.stepInUse + held;
    // Parameter 2 is the delay before switching off, parameter 1 the delay before switching on.
    // When the output already matches the control, neither branch applies and the time just keeps
    // adding up.
    if (c <= 0 && out->v.i == 1) {
        if (param(block, 2) <= accumulated) out->v.i = 0;
    } else if (c > 0 && out->v.i == 0) {
        if (param(block, 1) <= accumulated) out->v.i = 1;
    }
    // Stored after the comparison above, which needs the control of the step before.
    record->previousControl = c;
    record->accumulatedTime = accumulated;
}

// ---- Transcendental -------------------------------------------------------------

void sqrtStep(Node *block) {
    if (applyMatrix(block, matSqrt)) return;
    SIGNAL *in = getInputSignal(block, 1);
    SIGNAL *out = outputOf(block);
    if (in && in->type == T_SCALED_INT && out->type == T_SCALED_INT) {
        int radixPoint = in->v.si.radixPoint, wordLength = in->v.si.wordLength;
        int value = in->v.si.value;
        out->v.si.wordLength = uint8_t(wordLength);
        // Integer division: an input radix point of 4 or 5 gives 3. The word length is kept, and
        // it also chooses between the long and the short root, with 16 bits still going to the
        // short one.
        out->v.si.radixPoint = uint8_t((radixPoint + 2) / 2);
        out->v.si.value =
            wordLength > 16 ? fixSqrtLong(value, radixPoint) : fixSqrtShort(value, radixPoint);
        return;
    }
    double x = signalToDouble(in);
    // Needs its own test, since a NaN is not below 0. In both error cases the output keeps its
    // last value.
    if (std::isnan(x)) {
        blockErrorOnce(block, "NAN arg to sqrt");
    } else if (x < 0) {
        blockErrorOnce(block, "Negative arg to sqrt");
    } else {
        doubleToSignal(out, std::sqrt(x));
    }
}

void expStep(Node *block) {
    // No domain test: every number has an exponential, and one too large for a double becomes
    // infinity.
    applyScalar(block, expOf);
}
void lnStep(Node *block) {
    applyScalar(block, lnOf, lnDomain);
}

void log10Step(Node *block) {
    if (!applyMatrix(block, matLog10)) applyScalar(block, log10Of, log10Domain);
}

void sinStep(Node *block) {
    if (block->inputs.count == 0) {
        // The sinusoid producer.
        double t = simSettings.currentTime;
        // Parameter 1 is the time at which the wave passes through 0, parameter 2 the angular
        // frequency and parameter 3 the amplitude. With 1, 2 and 5, time 1 gives 5 * sin(0) = 0.
        doubleToSignal(outputOf(block),
                       std::sin((t - param(block, 1)) * param(block, 2)) * param(block, 3));
        return;
    }
    if (!applyMatrix(block, matSin)) applyScalar(block, sinOf, sinDomain);
}

void cosStep(Node *block) {
    if (!applyMatrix(block, matCos)) applyScalar(block, cosOf, cosDomain);
}

void tanStep(Node *block) {
    applyScalar(block, tanOf);
}
void tanhStep(Node *block) {
    applyScalar(block, tanhOf);
}
void asinStep(Node *block) {
    applyScalar(block, asinOf, asinDomain);
}
void acosStep(Node *block) {
    applyScalar(block, acosOf, acosDomain);
}
void coshStep(Node *block) {
    applyScalar(block, coshOf);
}
void sinhStep(Node *block) {
    applyScalar(block, sinhOf);
}

void atan2Step(Node *block) {
    // Input 1 is the ordinate and input 2 the abscissa: inputs 1 and 0 give pi/2.
    double y = getInputValue(block, 1), x = getInputValue(block, 2);
    // Either sign of zero in both gives 0, not +-pi.
    doubleToSignal(outputOf(block), y == 0 && x == 0 ? 0.0 : std::atan2(y, x));
}

void besselStep(Node *block) {
    double x = getInputValue(block, 1);
    // The order is cut to a whole number toward zero, so 2.9 acts as 2.
    double order = std::trunc(param(block, 1));
    // Orders beyond the int range are clamped so that the conversion stays defined.
    int n = order >= 1e6 ? 1000000 : order <= -1e6 ? -1000000 : std::isnan(order) ? 0 : int(order);
    // For whole orders J of order -n at x equals J of order n at -x, so a negative order is turned
    // positive: order -1 at 2 is computed as jn(1, -2). The clamp above also keeps -n within int.
    double y = n < 0 ? ::jn(-n, -x) : ::jn(n, x);
    doubleToSignal(outputOf(block), y);
}

// ---- Registration ------------------------------------------------------------

void registerNonlinearBlocks() {
    // Each row ties a block name to its step, and a step missing here would never be bound.
    static const struct {
        const char *name;
        NodeStepFn step;
    } rows[] = {
        {"case", caseStep},
        {"merge", mergeStep},
        {"crossDetect", crossDetectStep},
        {"deadband", deadbandStep},
        {"delayedSwitch", delayedSwitchStep},
        {"limit", limitStep},
        {"quantize", quantizeStep},
        {"relay", relayStep},
        {"sqrt", sqrtStep},
        {"exp", expStep},
        {"ln", lnStep},
        {"log10", log10Step},
        {"sin", sinStep},
        {"cos", cosStep},
        {"tan", tanStep},
        {"tanh", tanhStep},
        {"asin", asinStep},
        {"acos", acosStep},
        {"atan2", atan2Step},
        {"bessel", besselStep},
        {"cosh", coshStep},
        {"sinh", sinhStep},
    };
    for (const auto &row : rows)
        bindStepFunction(row.name, row.step);

    // Only these four kinds prepare something at run start: a merge its output format or zero, a
    // limit its bounds, and the other two their records. The remaining blocks carry no state here
    // from one step to the next.
    KindRunHooks merge;
    merge.start = mergeStart;
    setKindRunHooks(kKindMerge, merge);
    KindRunHooks limit;
    limit.start = limitStart;
    setKindRunHooks(kKindLimit, limit);
    KindRunHooks cross;
    cross.start = crossDetectStart;
    setKindRunHooks(kKindCrossDetect, cross);
    KindRunHooks delayedSwitch;
    delayedSwitch.start = delayedSwitchStart;
    setKindRunHooks(kKindDelayedSwitch, delayedSwitch);
}
