/*
 * Steps four signal blocks that remember earlier input: a clocked one-sample delay, a delay line
 * over a ring buffer, a level-controlled hold and a backward difference. The two delays work in
 * two halves: the step function decides whether this instant is a sample, and a later latch or
 * shift takes the input over, so blocks in a feedback loop read old values first. Start hooks load
 * the initial values, and rerun hooks only re-arm the sampling times. Save and restore pairs put
 * back the state when a step is retried. The states stand still during the intermediate stages of
 * an integrator. Two module flags, shared by all clocked delays, report that a sample was taken.
 */
#include "tarnis32/engine/blocks/delay_blocks.h"

#include "tarnis32/engine/block_execution.h"

#include "tarnis32/engine/blocks/producer_blocks.h"
#include "tarnis32/engine/builtin_blocks.h"
#include "tarnis32/engine/execution_order.h"
#include "tarnis32/engine/run_control.h"
#include "tarnis32/engine/run_hooks.h"
#include "tarnis32/engine/signal_access.h"
#include "tarnis32/engine/signal_kinds.h"
#include "tarnis32/model/catalogue.h"
#include "tarnis32/model/mat.h"
#include "tarnis32/model/node.h"
#include "tarnis32/model/node_record_types.h"
#include "tarnis32/model/sim_settings.h"
#include "tarnis32/sim/expr/mat_expression.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstddef>
#include <cstring>

namespace {

// One pair for all unitDelay blocks. unitDelayStep only ever raises them, so whoever reads them
// has to clear them through the setters, or an old sample goes on being reported.
bool unitDelaySampled = false;
bool reEvaluate = false;

// Run-start sentinels: the first clock edge, and the first step, always sample.
constexpr double kNoClockYet = -1e300;
// Run start and rerun store these in the record. Adding a fraction of a step still leaves a hugely
// negative number, so the "too soon" tests in the step functions fail and the sample is taken.
constexpr double kNoSampleYet = -1e50;

constexpr int kMinBufferSize = 2;
constexpr int kMaxBufferSize = 4000000;

// The two bits must stay neighbours: unitDelaySave shifts UD_PENDING left by one to get
// UD_SAVED_PENDING, and unitDelayRestore shifts it back.
enum : uint8_t {
    UD_PENDING = 0x01, // a clock sample waits for its latch
    UD_SAVED_PENDING = 0x02,
};
enum : uint8_t {
    TD_SHIFTED = 0x04, // the pending sample is in the ring
    TD_WIDE = 0x08,    // 16-byte slots (complex block)
};

// The value block the adaptive step control saves: held to heldComplex.
constexpr size_t kSavedBytes = offsetof(UnitDelayRecord, heldComplex) +
                               sizeof(UnitDelayRecord::heldComplex) -
                               offsetof(UnitDelayRecord, held);
// Save and restore copy this span as raw bytes, so the order of the record's fields matters: a
// field moved into or out of the span changes what a retried step gets back.
static_assert(kSavedBytes == sizeof(UnitDelayRecord::saveArea), "unitDelay save area");

// ---- Helpers ----------------------------------------------------------------------

template <class T> T *recordOf(Node *block) {
    return static_cast<T *>(block->typeRecord);
}

bool isComplexBlock(const Node *block) {
    return block->dataType == T_COMPLEX_SCALAR;
}

// The initial-condition parameter: the checkpoint state when the run
// starts from a checkpoint.
int icParam() {
    return simSettings.checkpointed ? 3 : 1;
}
// The same parameter counted from 0, as the calls on parameter text take it; getNodeParam counts
// from 1.
int icField() {
    return icParam() - 1;
}

bool icFieldIsMatrix(Node *block) {
    const char *text = getNodeParamField(block, icField());
    return text && isParamMatrixExpression(text);
}

// A matrix initial value: the values its text gives, into dst and, when
// given, into also.
void loadInitialMatrix(Node *block, MATRIX *dst, MATRIX *also) {
    // The evaluated matrix belongs to this function and is freed below, so dst and also need
    // copies. With no value, both keep what they held.
    MATRIX *value = evalParamMatrix(block, icField());
    if (!value) return;
    matCopy(dst, value);
    if (also) matCopy(also, value);
    gfree(value);
}

double workingParam(Node *block, int n) {
    // n counts from 1. A block without parameters, or with fewer than n, reads as 0.0 instead of
    // reaching past the list.
    return block->params && n <= getNodeParamCount(block) ? *getParamPtr(block, n) : 0.0;
}

// The intermediate passes of multi-stage integrators never move a state.
bool inIntermediateStage() {
    return simSettings.integStage != 0;
}

// A parameter truncated as the 32-bit program did: out of range or NaN
// gives the integer indefinite (INT_MIN).
int32_t truncParam(double x) {
    // The limits are those of the truncated result: -2147483648.5 still truncates to INT32_MIN and
    // passes. The test is negated so that NaN, which fails every comparison, takes the early
    // return.
    if (!(x > -2147483649.0 && x < 2147483648.0)) return INT32_MIN;
    return int32_t(x);
}

// Max Buffer Size as the run uses it: taken as unsigned, held to 2..4000000.
int clampBufferSize(double value) {
    // Through unsigned, a negative size counts as huge: -1 becomes 4294967295 and is held to
    // 4000000, not to 2. NaN arrives as INT_MIN and also ends at the upper limit.
    uint32_t n = uint32_t(truncParam(value));
    if (n <= uint32_t(kMinBufferSize)) return kMinBufferSize;
    if (n >= uint32_t(kMaxBufferSize)) return kMaxBufferSize;
    return int(n);
}

// A count from a quotient; a delay too long for an int saturates instead
// of wrapping, so the ring stays within its limit.
int toCount(double x) {
    // NaN also gives 0 here, because the comparison with it is false.
    if (!(x > 0)) return 0;
    if (x >= double(INT_MAX)) return INT_MAX;
    return int(x);
}

// The matrix of a matrix cell, sized through its owner when it has none.
MATRIX *cellMatrix(SIGNAL *cell) {
    if (!cell || cell->type != T_MAT_DOUBLE) return nullptr;
    if (!cell->v.m) sizeSignalMatrix(cell);
    return cell->v.m;
}

// ---- The ring ---------------------------------------------------------------------

struct WideSlot {
    double re;
    double im;
};

size_t slotBytes(const TimeDelayRecord *r) {
    return (r->flags & TD_WIDE) ? 16 : 8;
}

// Room for slots slots of the record's width; grealloc keeps the contents.
void reserveSlots(TimeDelayRecord *r, int slots) {
    size_t bytes = size_t(slots) * slotBytes(r);
    // The ring never shrinks. ringCapacity counts slots, not bytes, so it holds only for the
    // present slot width; setSlotWidth recounts it when the width changes.
    if (!r->ring)
        r->ring = galloc(unsigned(bytes));
    else if (size_t(gsize(r->ring)) < bytes)
        r->ring = grealloc(r->ring, unsigned(bytes));
    if (slots > r->ringCapacity) r->ringCapacity = slots;
}

// The slot width follows the block's type while the ring holds nothing;
// the capacity is then counted in slots of the new width.
void setSlotWidth(TimeDelayRecord *r, bool wide) {
    if (bool(r->flags & TD_WIDE) == wide) return;
    // Samples already stored would be misread at another width, so a ring in use keeps the width
    // it has until it is emptied.
    if (r->ringLength > 0) return;
    r->flags = uint8_t(wide ? (r->flags | TD_WIDE) : (r->flags & ~TD_WIDE));
    r->ringCapacity = r->ring ? int(size_t(gsize(r->ring)) / slotBytes(r)) : 0;
}

template <class T> T *slots(TimeDelayRecord *r) {
    return static_cast<T *>(r->ring);
}

// Copies the raw bytes of the value with no conversion, so integer and scaled values travel
// through the ring unchanged. For a WideSlot the copy runs on past v, which relies on the
// imaginary part lying directly behind it in SIGNAL.
template <class T> T slotValue(const SIGNAL &signal) {
    T value;
    std::memcpy(&value, &signal.v, sizeof(T));
    return value;
}

// Keeps every v-th slot, aligned so that the newest sample is among them. With length 6, write
// position 4 and v = 2, first is 0 and slots 0, 2 and 4 remain, with the write position now 2.
template <class T> void decimateSlots(TimeDelayRecord *r, int v) {
    T *ring = slots<T>(r);
    int first = r->ringIndex % v;
    int length = r->ringLength / v;
    int index = r->ringIndex / v;
    // The write position holds the newest sample: it stays in the ring.
    if (index >= length) length = index + 1;
    // Copying upwards in place works because the source index is never below the target index.
    for (int j = 0; j < length; ++j)
        ring[j] = ring[first + j * v];
    r->ringLength = length;
    r->ringIndex = index;
}

// Drops the oldest samples until n are left; with n or fewer stored, nothing changes.
template <class T> void compactSlots(TimeDelayRecord *r, int n) {
    int length = r->ringLength;
    if (n >= length) return;
    if (n <= 0) {
        r->ringLength = 0;
        r->ringIndex = 0;
        return;
    }
    // The newest n end at the write position; rotating the oldest of them to
    // slot 0 leaves them in order.
    T *ring = slots<T>(r);
    // The remainder of a negative number is negative in C++, hence the added length and second
    // remainder. With length 5, write position 1 and n = 3, the sum is -1 and start becomes 4:
    // slots 4, 0, 1 move to 0, 1, 2.
    int start = ((r->ringIndex - n + 1) % length + length) % length;
    std::rotate(ring, ring + start, ring + length);
    r->ringLength = n;
    r->ringIndex = n - 1;
}

// Repeats each sample v times so that the ring covers the same time at a finer interval. It does
// not allocate: when the result would not fit the capacity, the oldest samples are dropped first.
template <class T> void expandSlots(TimeDelayRecord *r, int v) {
    if (r->ringCapacity < v * r->ringLength) compactSlots<T>(r, r->ringCapacity / v);
    int length = r->ringLength;
    if (length == 0) return;
    T *ring = slots<T>(r);
    // Runs from the back so that no slot is overwritten before it is read. With slots a, b, v = 3
    // and write position 0, the result is a a a b b b and the write position 2, the last copy of
    // a.
    for (int i = length - 1; i >= 0; --i) {
        T value = ring[i];
        for (int k = v - 1; k >= 0; --k)
            ring[i * v + k] = value;
    }
    r->ringLength = v * length;
    r->ringIndex = v * (r->ringIndex + 1) - 1;
}

// Steps 4 and 5 of a delay change: the ring brought to n slots.
template <class T>
void resizeSlots(TimeDelayRecord *r, int n, const SIGNAL &initial, int maxSlots) {
    int length = r->ringLength;
    T fill = slotValue<T>(initial);
    if (length < n) {
        // Doubling keeps a slowly growing delay from reallocating at each change. maxSlots caps
        // the growth, and the caller has already held n to it.
        reserveSlots(r, r->ringCapacity < n ? std::min(std::max(2 * length, n), maxSlots) : n);
        T *ring = slots<T>(r);
        if (length == 0) {
            std::fill(ring, ring + n, fill);
            r->ringIndex = 0;
            return;
        }
        // The slot after the write position is the oldest and the next to be output. The fill goes
        // in there, so it leaves the ring before the stored samples. With slots b c a, write
        // position 1 and n = 5, the ring becomes b c F F a. The new length is left to
        // timeDelaySetDelay.
        int after = r->ringIndex + 1;
        int added = n - length;
        std::memmove(ring + after + added, ring + after, size_t(length - after) * sizeof(T));
        std::fill(ring + after, ring + after + added, fill);
    } else if (n > 0 && n < length) {
        compactSlots<T>(r, n);
    } else if (n == 0) {
        r->ringIndex = 0;
    }
}

// Reads the oldest slot into the output before overwriting it with the pending sample. A ring of 4
// slots therefore returns a sample on the fourth shift after the one that stored it.
template <class T> void shiftSlots(Node *block, TimeDelayRecord *r) {
    reserveSlots(r, 1);
    T *ring = slots<T>(r);
    T pending = slotValue<T>(r->pending);
    // An empty ring still uses slot 0: the index wraps to 0 below, and the pending sample goes
    // straight to the output. This is why one slot is reserved even at length 0.
    if (r->ringLength == 0) ring[0] = pending;
    int i = r->ringIndex + 1;
    if (i >= r->ringLength) i = 0;
    std::memcpy(&block->output.v, &ring[i], sizeof(T));
    ring[i] = pending;
    r->ringIndex = i;
}

// ---- Output by type ---------------------------------------------------------------

// The unitDelay output takes the held value in its own type.
void outputHeld(Node *block, UnitDelayRecord *r) {
    SIGNAL *out = &block->output;
    // Which held field is read depends on the output's type, while unitDelayLatch picks the field
    // to write by the input's type. A type added to one switch needs its match in the other.
    switch (out->type) {
    case T_DOUBLE:
    case T_FLOAT:
        out->v.d = r->held;
        break;
    case T_MAT_DOUBLE:
        if (MATRIX *m = cellMatrix(out); m && r->heldMatrix) matCopy(m, r->heldMatrix);
        break;
    case T_SCALED_INT:
        out->v.si.radixPoint = r->heldScaled.radixPoint;
        out->v.si.wordLength = r->heldScaled.wordLength;
        out->v.si.value = r->heldScaled.value;
        break;
    case T_COMPLEX_SCALAR:
        out->v.d = r->heldComplex[0];
        out->x.im = r->heldComplex[1];
        break;
    default:
        if (isIntegerType(out->type)) doubleToSignal(out, std::trunc(r->held));
        break;
    }
}

// ---- Run start ----------------------------------------------------------------------

void unitDelayInit(Node *block) {
    auto *r = recordOf<UnitDelayRecord>(block);
    evalConstParam(block);
    SIGNAL *out = &block->output;
    if (block->dataType == T_MAT_DOUBLE) {
        if (!out->v.m) sizeNodeMatrices(block, 1);
        if (MATRIX *m = cellMatrix(out)) {
            // The held matrix takes the size of the output before the initial value is loaded, so
            // that later copies between the two fit.
            r->heldMatrix = matReDecl(r->heldMatrix, m->rows, m->cols);
            matCopy(r->heldMatrix, m);
            if (!icFieldIsMatrix(block))
                matFill(r->heldMatrix, getNodeParam(block, icParam()));
            else
                loadInitialMatrix(block, r->heldMatrix, m);
        }
    } else if (isComplexBlock(block)) {
        parseComplexParam(block, out, icParam());
        r->heldComplex[0] = out->v.d;
        r->heldComplex[1] = out->x.im;
    } else {
        double v = getNodeParam(block, icParam());
        out->x.im = v; // the derivative slot
        r->held = v;
        if (block->dataType == T_SCALED_INT) {
            // The data input sets the number format. It must be in the output before the initial
            // value is converted, as the conversion works on a copy of that cell.
            const SIGNAL *data = getInputSignal(block, 2);
            if (data && data->type == T_SCALED_INT) {
                out->v.si.radixPoint = data->v.si.radixPoint;
                out->v.si.wordLength = data->v.si.wordLength;
            }
            SIGNAL format = *out;
            toFixedFormat(&format, v);
            r->heldScaled.radixPoint = format.v.si.radixPoint;
            r->heldScaled.wordLength = format.v.si.wordLength;
            r->heldScaled.value = format.v.si.value;
        }
        doubleToSignal(out, v);
    }
    r->lastClock = kNoClockYet;
    // A clock sample left over from an earlier run must not be latched into the fresh initial
    // value.
    r->flags &= uint8_t(~UD_PENDING);
}

int unitDelayStart(Node *block, int *) {
    unitDelayInit(block);
    return START_THEN_TAIL;
}

// Re-arms the clock but leaves the held value alone, so the first clock edge of the rerun outputs
// what was last latched.
void unitDelayRerun(Node *block) {
    auto *r = recordOf<UnitDelayRecord>(block);
    r->lastClock = kNoClockYet;
    r->flags &= uint8_t(~UD_PENDING);
}

// A run from a checkpoint keeps the whole ring and its delay.
int timeDelayStart(Node *block, int *) {
    if (simSettings.checkpointed) return START_THEN_TAIL;
    auto *r = recordOf<TimeDelayRecord>(block);
    int n = clampBufferSize(getNodeParam(block, 2));
    // The clamped size goes back into the parameter, so what the block holds agrees with the size
    // the run uses.
    setParamValue(block, 2, n);
    r->delay = 0.0;
    r->lastTime = kNoSampleYet;
    r->ringIndex = 0;
    r->ringLength = 0;
    if (isComplexBlock(block)) {
        parseComplexParam(block, &block->output, 1);
    } else {
        double ic = getNodeParam(block, 1);
        setParamValue(block, 1, ic);
        doubleToSignal(&block->output, ic);
    }
    // Has to come after ringLength is set to 0, since the width changes only while the ring is
    // empty.
    setSlotWidth(r, isComplexBlock(block));
    return START_THEN_TAIL;
}

// The ring and its delay stay as they are; only the sampling time is re-armed, so the next step
// takes a sample at once.
void timeDelayRerun(Node *block) {
    recordOf<TimeDelayRecord>(block)->lastTime = kNoSampleYet;
}

int sampleHoldStart(Node *block, int *) {
    sampleHoldInit(block);
    return START_THEN_TAIL;
}

int derivativeStart(Node *block, int *) {
    derivativeInit(block);
    return START_THEN_TAIL;
}

} // namespace

// ---- unitDelay ----------------------------------------------------------------------

void unitDelayStep(Node *block) {
    auto *r = recordOf<UnitDelayRecord>(block);
    if (getInputInt(block, 1) == 0) return;
    double now = simSettings.currentTime;
    // Under 0.49 of a step since the last accepted edge counts as the same instant, so evaluating
    // the block twice there samples once.
    if (0.49 * simSettings.timeStep + r->lastClock > now || inIntermediateStage()) return;
    r->interval = now - r->lastClock;
    r->lastClock = now;
    r->flags |= UD_PENDING;
    unitDelaySampled = true;
    if (block->flags2 & NF2_LOOP_SEEN) reEvaluate = true;
    // Outputs the held value before the latch replaces it, which makes the delay of one clock.
    // With initial value 0 and inputs 5 then 7 at two edges, the outputs are 0 and then 5.
    outputHeld(block, r);
}

void unitDelayLatch(Node *block) {
    auto *r = recordOf<UnitDelayRecord>(block);
    // During an implicit solve the pending bit stays set, so the sample is not lost but latched by
    // a later call.
    if (!(r->flags & UD_PENDING) || isImplicitSolving()) return;
    SIGNAL *data = getInputSignal(block, 2);
    if (data) {
        switch (data->type) {
        case T_DOUBLE:
            r->held = data->v.d;
            break;
        case T_MAT_DOUBLE:
            if (MATRIX *m = cellMatrix(data)) {
                if (r->heldMatrix)
                    matCopy(r->heldMatrix, m);
                else
                    r->heldMatrix = matDup(m);
            }
            break;
        case T_SCALED_INT:
            r->heldScaled.radixPoint = data->v.si.radixPoint;
            r->heldScaled.wordLength = data->v.si.wordLength;
            r->heldScaled.value = data->v.si.value;
            break;
        case T_COMPLEX_SCALAR:
            r->heldComplex[0] = data->v.d;
            r->heldComplex[1] = data->x.im;
            break;
        default:
            r->held = signalToDouble(data);
            break;
        }
    }
    r->flags &= uint8_t(~UD_PENDING);
}

void unitDelaySave(Node *block) {
    auto *r = recordOf<UnitDelayRecord>(block);
    std::memcpy(r->saveArea, &r->held, kSavedBytes);
    r->flags = uint8_t((r->flags & ~UD_SAVED_PENDING) | ((r->flags & UD_PENDING) << 1));
}

void unitDelayRestore(Node *block) {
    auto *r = recordOf<UnitDelayRecord>(block);
    std::memcpy(&r->held, r->saveArea, kSavedBytes);
    r->flags = uint8_t((r->flags & ~UD_PENDING) | ((r->flags & UD_SAVED_PENDING) >> 1));
}

// ---- timeDelay ----------------------------------------------------------------------

void timeDelayStep(Node *block) {
    if (isImplicitSolving()) return;
    auto *r = recordOf<TimeDelayRecord>(block);
    // A negative delay counts as none.
    double delay = getInputValue(block, 1);
    if (delay < 0) delay = 0.0;
    // Inside a compound of its own step the ring counts that step's samples.
    double h = block->localStepNode ? getNodeTimeStep(block) : simSettings.stepInUse;
    if (simSettings.firstPass && simSettings.warnNonintegralDelay &&
        std::fabs(remainderNearest(delay, h)) > 1e-6 * h)
        blockErrorOnce(block, "Delay interval non-integral multiple of simulation step size");
    SIGNAL *data = getInputSignal(block, 2);
    if (!data) return;
    // The ring holds scalars: a matrix's cell is a pointer, never a value.
    if (isMatrixType(data->type)) {
        blockErrorOnce(block, "Matrix input to scalar op");
        r->flags |= TD_SHIFTED; // nothing taken, nothing to shift in
        return;
    }

    SIGNAL initial{};
    // The stages of a step see the ring as the step's instant left it.
    bool changed = delay != r->delay && !inIntermediateStage();
    if (changed) {
        // On the first pass, new slots get the initial-condition parameter. When the delay grows
        // later in the run, they get the present input.
        if (!simSettings.firstPass) {
            initial = *data;
        } else if (isComplexBlock(block)) {
            parseComplexParam(block, &initial, 1);
        } else {
            initial.type = T_DOUBLE;
            initial.v.d = workingParam(block, 1);
        }
        setSlotWidth(r, isComplexBlock(block));
        timeDelaySetDelay(r, delay, initial, clampBufferSize(workingParam(block, 2)), h);
    }
    double now = simSettings.currentTime;
    // The 0.9999 leaves room for rounding in the accumulated time, which could otherwise skip a
    // sample. slotInterval can be several steps long when the buffer limit stretches it, and the
    // steps in between take nothing.
    if (0.9999 * r->slotInterval + r->lastTime > now || inIntermediateStage()) return;
    r->lastTime = now;
    // Clearing the bit lets timeDelayShift move this sample into the ring exactly once, however
    // often it is called before the next sample.
    r->flags &= uint8_t(~TD_SHIFTED);
    r->pending = changed && simSettings.firstPass ? initial : *data;
}

void timeDelayShift(Node *block) {
    auto *r = recordOf<TimeDelayRecord>(block);
    if (r->flags & TD_SHIFTED) return;
    setSlotWidth(r, isComplexBlock(block));
    if (r->flags & TD_WIDE)
        shiftSlots<WideSlot>(block, r);
    else
        shiftSlots<uint64_t>(block, r);
    r->flags |= TD_SHIFTED;
}

// Chooses a slot interval and count for the delay, brings the stored samples to that interval,
// then resizes the ring. initial fills any slots added.
void timeDelaySetDelay(TimeDelayRecord *r, double delay, SIGNAL initial, int maxSlots,
                       double step) {
    double h = step > 0 ? step : simSettings.stepInUse;
    if (!(h > 0) || maxSlots < 1) return; // no step to count the delay in
    // 1.
    int k = toCount(delay / h + 0.4999999);
    // m is the number of steps per slot that keeps the ring within maxSlots. With delay 10, step
    // 0.001 and maxSlots 4000, k is 10000 and m is 3, so s is 0.003; n comes to 3333 and then
    // 3332.
    int m = k > 0 ? int(unsigned(k - 1) / unsigned(maxSlots)) + 1 : 1;
    double s = h * m;
    int n = toCount(delay / s + 0.49);
    // One slot fewer than the rounded quotient: a delay of one step needs no stored slot, only the
    // pending sample.
    if (n > 0) --n;
    // 2.
    if (n == r->ringLength) return;
    // 3.
    n = std::min(n, maxSlots);
    // Stored samples are brought to the new spacing before the resize, so that they keep their
    // place in time. Going from 0.25 to 0.5 keeps every second one; going from 0.5 to 0.25 doubles
    // each.
    if (r->ringLength > 0 && r->slotInterval > 0) {
        double old = r->slotInterval;
        if (s > old) {
            int v = toCount(s / old + 0.5);
            if (v > 1) timeDelayDecimate(r, v);
        } else if (s < old) {
            int v = toCount(old / s);
            if (v > 1) timeDelayExpand(r, v);
        }
    }
    // 4. and 5.
    if (r->flags & TD_WIDE)
        resizeSlots<WideSlot>(r, n, initial, maxSlots);
    else
        resizeSlots<uint64_t>(r, n, initial, maxSlots);
    // 6.
    r->slotInterval = s;
    r->delay = delay;
    // Stored last because resizeSlots works from the old length.
    r->ringLength = n;
}

void timeDelayDecimate(TimeDelayRecord *r, int factor) {
    // factor is a divisor in decimateSlots, so zero must not get that far.
    if (factor <= 1 || r->ringLength <= 0) return;
    if (r->flags & TD_WIDE)
        decimateSlots<WideSlot>(r, factor);
    else
        decimateSlots<uint64_t>(r, factor);
}

void timeDelayExpand(TimeDelayRecord *r, int factor) {
    if (factor <= 1 || r->ringLength <= 0) return;
    if (r->flags & TD_WIDE)
        expandSlots<WideSlot>(r, factor);
    else
        expandSlots<uint64_t>(r, factor);
}

void timeDelayCompact(TimeDelayRecord *r, int slots) {
    if (r->flags & TD_WIDE)
        compactSlots<WideSlot>(r, slots);
    else
        compactSlots<uint64_t>(r, slots);
}

// ---- sampleHold ---------------------------------------------------------------------

void sampleHoldStep(Node *block) {
    // Follows the input for as long as the control is nonzero, not just at its edge. Otherwise
    // nothing is written and the output cell itself is the memory.
    if (getInputInt(block, 1) == 0 || inIntermediateStage()) return;
    SIGNAL *in = getInputSignal(block, 2);
    if (!in) return;
    SIGNAL *out = &block->output;
    switch (out->type) {
    case T_MAT_DOUBLE: {
        MATRIX *from = cellMatrix(in);
        MATRIX *to = cellMatrix(out);
        // Input and output may share one matrix, and then there is nothing to copy.
        if (from && to && from != to) matCopy(to, from);
        break;
    }
    case T_SCALED_INT:
        if (in->type == T_SCALED_INT)
            out->v.si = in->v.si;
        else
            doubleToSignal(out, signalToDouble(in));
        break;
    case T_COMPLEX_SCALAR:
        // A real input has no imaginary part to pass on.
        out->v.d = signalToDouble(in);
        out->x.im = in->type == T_COMPLEX_SCALAR ? in->x.im : 0.0;
        break;
    default:
        if (isIntegerType(out->type))
            doubleToSignal(out, std::trunc(signalToDouble(in)));
        else
            doubleToSignal(out, signalToDouble(in));
        break;
    }
}

void sampleHoldSave(Node *block) {
    std::memcpy(&recordOf<SampleHoldRecord>(block)->saved, &block->output.v, sizeof(double));
}

void sampleHoldRestore(Node *block) {
    std::memcpy(&block->output.v, &recordOf<SampleHoldRecord>(block)->saved, sizeof(double));
}

void sampleHoldInit(Node *block) {
    SIGNAL *out = &block->output;
    if (block->dataType == T_MAT_DOUBLE) {
        if (!out->v.m) sizeNodeMatrices(block, 1);
        if (MATRIX *m = cellMatrix(out); m && !icFieldIsMatrix(block))
            matFill(m, getNodeParam(block, icParam()));
        else if (m)
            loadInitialMatrix(block, m, nullptr);
    } else if (block->dataType == T_SCALED_INT) {
        // The format has to be in the output cell before the initial value is written at the end.
        // Without a data input the output is left as it is.
        const SIGNAL *data = getInputSignal(block, 2);
        if (!data) return;
        out->v.si = data->v.si;
    }
    doubleToSignal(out, getNodeParam(block, 1));
}

// ---- derivative ---------------------------------------------------------------------

void derivativeInit(Node *block) {
    auto *r = recordOf<DerivativeRecord>(block);
    doubleToSignal(&block->output, getNodeParam(block, icParam()));
    r->previousInput = 0.0;
    r->stepUsed = simSettings.startTime;
}

namespace {

// The run loop's adaptive mode (its step is not the sample interval).
bool adaptiveLoopWithStates() {
    int method = simSettings.integrationMethod;
    return diagramHasStates() && (method == METHOD_ADAPTIVE_RK5 || method == METHOD_BULIRSCH_STOER);
}

// Backward difference over the step in use: with the previous input 2, x = 2.5 and h = 0.1, the
// output is 5. Each call moves previousInput on, so a second call with the same x would give 0.
void derivativeUpdate(Node *block, DerivativeRecord *r, double x) {
    double h = simSettings.stepInUse;
    r->inputBefore = r->previousInput;
    r->previousInput = x;
    r->stepUsed = h;
    doubleToSignal(&block->output, (x - r->inputBefore) / h);
}

} // namespace

void derivativeStep(Node *block) {
    auto *r = recordOf<DerivativeRecord>(block);
    double x = getInputValue(block, 1);
    // The first pass only records the input, and the output keeps its initial condition. Without
    // this the first difference would be taken from 0 and show a false spike.
    if (simSettings.firstPass && !inIntermediateStage()) {
        r->previousInput = r->inputBefore = x;
        return;
    }
    if (diagramHasStates()) {
        int method = simSettings.integrationMethod;
        // An adaptive loop updates at its sample instants only
        // (derivativeSampleStep): the pass that lands on an instant and the
        // instant itself see the same input, and a second update would give 0.
        if (adaptiveLoopWithStates()) return;
        // These methods may evaluate the block between sample instants, so an update waits until
        // the next sample time is reached. The group below needs only to skip its intermediate
        // stages; for other methods each call updates.
        if (method >= METHOD_BACKWARD_EULER && method <= METHOD_BDF) {
            if (inIntermediateStage() || simSettings.currentTime < getNextSampleTime()) return;
        } else if (method >= METHOD_TRAPEZOIDAL && method <= METHOD_RK4) {
            if (inIntermediateStage()) return;
        }
    }
    derivativeUpdate(block, r, x);
}

void derivativeSampleStep(Node *block) {
    if (!adaptiveLoopWithStates()) {
        derivativeStep(block);
        return;
    }
    // The first pass is left to derivativeStep, which records the starting input.
    if (simSettings.firstPass || inIntermediateStage()) return;
    derivativeUpdate(block, recordOf<DerivativeRecord>(block), getInputValue(block, 1));
}

void derivativeSave(Node *block) {
    auto *r = recordOf<DerivativeRecord>(block);
    // previousInput is all the next difference depends on, as derivativeUpdate overwrites
    // inputBefore. Restoring it makes a retried step measure from the same starting point.
    r->savedInput = r->previousInput;
}

void derivativeRestore(Node *block) {
    auto *r = recordOf<DerivativeRecord>(block);
    r->previousInput = r->savedInput;
}

// ---- Module flags -------------------------------------------------------------------

bool getUnitDelaySampled() {
    return unitDelaySampled;
}
void setUnitDelaySampled(bool on) {
    unitDelaySampled = on;
}
bool getReEvaluateFlag() {
    return reEvaluate;
}
void setReEvaluateFlag(bool on) {
    reEvaluate = on;
}

// Only the two blocks that keep a last sample time get a rerun hook. The steps bound here are just
// the first half of the two delays: without unitDelayLatch and timeDelayShift after them, no
// sample is taken over.
void registerDelayBlocks() {
    bindStepFunction("unitDelay", unitDelayStep);
    bindStepFunction("timeDelay", timeDelayStep);
    bindStepFunction("sampleHold", sampleHoldStep);
    bindStepFunction("derivative", derivativeStep);

    KindRunHooks unitDelay;
    unitDelay.start = unitDelayStart;
    unitDelay.rerun = unitDelayRerun;
    setKindRunHooks(KIND_UNIT_DELAY, unitDelay);

    KindRunHooks timeDelay;
    timeDelay.start = timeDelayStart;
    timeDelay.rerun = timeDelayRerun;
    setKindRunHooks(KIND_TIME_DELAY, timeDelay);

    KindRunHooks sampleHold;
    sampleHold.start = sampleHoldStart;
    setKindRunHooks(KIND_SAMPLE_HOLD, sampleHold);

    KindRunHooks derivative;
    derivative.start = derivativeStart;
    setKindRunHooks(KIND_DERIVATIVE, derivative);
}
