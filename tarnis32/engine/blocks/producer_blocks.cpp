// Step functions of the signal producer and random generator blocks and of
// the two value sources of the optimization category.
#include "tarnis32/engine/blocks/producer_blocks.h"

#include "tarnis32/engine/block_execution.h"
#include "tarnis32/engine/blocks/nonlinear_blocks.h"

#include "platform/core/clock.h"
#include "tarnis32/engine/builtin_blocks.h"
#include "tarnis32/engine/execution_order.h"
#include "tarnis32/engine/run_control.h"
#include "tarnis32/engine/run_hooks.h"
#include "tarnis32/engine/signal_access.h"
#include "tarnis32/engine/signal_kinds.h"
#include "tarnis32/engine/variates.h"
#include "tarnis32/model/catalogue.h"
#include "tarnis32/model/diagram_tokens.h"
#include "tarnis32/model/mat.h"
#include "tarnis32/model/node.h"
#include "tarnis32/model/node_record_types.h"
#include "tarnis32/model/shared_output.h"
#include "tarnis32/model/sim_settings.h"
#include "tarnis32/model/text_helpers.h"
#include "tarnis32/sim/expr/mat_expression.h"

#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

namespace {

constexpr double kPi = 3.141592653589793;
// Fraction of a delay or step below which a time counts as reached.
constexpr double kDelayFactor = 0.999999999;

// ---- Module state ---------------------------------------------------------------

// The PRBS shift register, shared by every PRBS block; elements 1..16 used.
int prbsRegister[17];

// The adaptive step control's pulse-time request, and the next-pulse offset.
bool pulseRequestPending = false;
// Meaningful only while pulseRequestPending is set. Several pulse trains may ask before it is
// taken, and the earliest time wins.
double pulseRequestTime = 0.0;
bool pulseOffsetGiven = false;
// The smallest offset reported since takePulseOffset last cleared pulseOffsetGiven.
double pulseOffset = 0.0;

// The realTime block's start tick.
int64_t realTimeStartTick = 0;

// Null selects the real steady clock in readMilliseconds; setProducerClocks puts another source in
// its place.
MillisecondClock millisecondClock = nullptr;
CalendarClock calendarClock = nullptr;

// Function pointers that may be unset, so the callers below test each one before calling it.
ProducerSolverQueries solverQueries;

// ---- Small helpers ---------------------------------------------------------------

double P(Node *block, int n) {
    return *getParamPtr(block, n);
}

void setP(Node *block, int n, double value) {
    setParamValue(block, n, value);
}

void setOutput(Node *block, double value) {
    doubleToSignal(&block->output, value);
}

// Truncation toward zero held to the int range (NaN gives 0).
int truncToInt(double x) {
    // NaN is the one value that differs from itself. It has to be caught here because converting
    // NaN or an out-of-range double to int is undefined, and the range tests below are both false
    // for it.
    if (!(x == x)) return 0;
    if (x >= 2147483647.0) return 2147483647;
    if (x <= -2147483648.0) return -2147483647 - 1;
    return int(x);
}

double now() {
    return simSettings.currentTime;
}

double startTime() {
    return simSettings.startTime;
}

double stepInUse() {
    return simSettings.stepInUse;
}

// A non-zero stage is an evaluation inside an integration step. Sources that pulse, shift or draw
// must not advance there, or one step would consume several samples.
bool intermediateStage() {
    return simSettings.integStage != 0;
}

// The count is held as a double, so the test lies halfway between 1 and 2 rather than on an exact
// value.
bool firstRunOfMultiRun() {
    return getSysVarValue(SYSVAR_RUN_COUNT) < 1.5;
}

int64_t readMilliseconds() {
    return millisecondClock ? millisecondClock() : readSteadyMs();
}

void readCalendar(DateTimeRecord *record) {
    if (calendarClock)
        calendarClock(record);
    else
        getCurrentDateTime(record);
}

// Time since the start of the waveform: t - t0 - (nearly) the delay.
double waveTime(Node *block) {
    // The shortened delay absorbs rounding in the accumulated time. With start 0 and delay 1, a
    // time of 0.9999999999 gives a small positive result, so the wave has begun.
    return now() - startTime() - kDelayFactor * P(block, 1);
}

// The quoted text of a parameter field with its C escapes decoded; the
// closing quote ends it.
std::string unescapeQuoted(const char *field) {
    std::string text;
    const char *c = field;
    // The opening quote is optional; text without one is decoded from its first character.
    if (*c == '"') ++c;
    for (; *c && *c != '"'; ++c) {
        // A backslash that is the last character has nothing to escape and is kept as it is.
        if (*c != '\\' || !c[1]) {
            text += *c;
            continue;
        }
        ++c;
        switch (*c) {
        case 'n': text += '\n'; break;
        case 't': text += '\t'; break;
        case 'r': text += '\r'; break;
        case 'a': text += '\a'; break;
        case 'b': text += '\b'; break;
        case 'f': text += '\f'; break;
        case 'v': text += '\v'; break;
        case 'x': {
            int value = 0;
            int digits = 0;
            // The cursor stays on the last character consumed, since the outer loop steps past it.
            // At most two digits are taken: \x41 gives 4 * 16 + 1 = 65, and a third digit would be
            // ordinary text.
            while (digits < 2 && std::isxdigit(static_cast<unsigned char>(c[1]))) {
                char d = *++c;
                value = value * 16 + (std::isdigit(static_cast<unsigned char>(d))
                                          ? d - '0'
                                          : (std::tolower(static_cast<unsigned char>(d)) - 'a' + 10));
                ++digits;
            }
            // With no hex digit after it, the escape leaves a plain x.
            text += digits ? char(value) : 'x';
            break;
        }
        default:
            if (*c >= '0' && *c <= '7') {
                int value = *c - '0';
                // Up to three octal digits in all, the first already read: \101 runs 1, 8, 65.
                for (int digits = 1; digits < 3 && c[1] >= '0' && c[1] <= '7'; ++digits)
                    value = value * 8 + (*++c - '0');
                text += char(value);
            } else {
                text += *c; // \\, \", \' and any other character stand for themselves
            }
        }
    }
    return text;
}

// The wall-clock stamp text: without a pattern the C run time's ctime text
// (24 characters); with one, its % fields replaced. At most 63 characters.
std::string formatStampText(const DateTimeRecord &t, const char *pattern) {
    static const char *const kDays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
    static const char *const kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                          "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    const char *day = kDays[t.dayOfWeek % 7];
    // A month outside 1..12 falls back to the first name instead of indexing past the table.
    const char *month = kMonths[(t.month >= 1 && t.month <= 12) ? t.month - 1 : 0];
    char piece[32];
    std::string text;
    if (!pattern || !*pattern) {
        std::snprintf(piece, sizeof piece, "%s %s %2d %02d:%02d:%02d %4d", day, month, t.day,
                      t.hour, t.minute, t.second, t.year);
        return piece;
    }
    // The length is tested before each pattern character, but one field can add several
    // characters. With 62 characters present, %D makes 65, which the resize after the loop cuts
    // back to 63.
    for (const char *c = pattern; *c && text.size() < 63; ++c) {
        if (*c != '%' || !c[1]) {
            text += *c;
            continue;
        }
        switch (*++c) {
        case 'D': text += day; break;
        case 'M': text += month; break;
        case 'd': std::snprintf(piece, sizeof piece, "%2d", t.day), text += piece; break;
        case 'h': std::snprintf(piece, sizeof piece, "%02d", t.hour), text += piece; break;
        case 'n': std::snprintf(piece, sizeof piece, "%02d", t.minute), text += piece; break;
        case 's': std::snprintf(piece, sizeof piece, "%02d", t.second), text += piece; break;
        case 'y': std::snprintf(piece, sizeof piece, "%4d", t.year), text += piece; break;
        case 'm': std::snprintf(piece, sizeof piece, "%2d", t.month), text += piece; break;
        // An unknown letter loses its percent sign and stands for itself, so %% gives a single %.
        default: text += *c;
        }
    }
    if (text.size() > 63) text.resize(63);
    return text;
}

// ---- Waveforms -------------------------------------------------------------------

void rampStep(Node *block) {
    setOutput(block, (now() - P(block, 1)) * P(block, 2));
}

void stepStep(Node *block) {
    setOutput(block, waveTime(block) >= 0 ? P(block, 2) : 0.0);
}

void parabolaStep(Node *block) {
    double s = now() - P(block, 1);
    setOutput(block, s * s * P(block, 2));
}

void squareWaveStep(Node *block) {
    double f = P(block, 2);
    double s = waveTime(block);
    // The low half of the period comes first. With f = 2 the period is 0.5 and the output is high
    // from 0.25 up to 0.5. Testing f before the fmod keeps a zero frequency from being divided by.
    bool high = f != 0 && s >= 0 && std::fmod(s, 1.0 / f) >= 0.5 / f;
    setOutput(block, high ? 1.0 : 0.0);
}

void triangleWaveStep(Node *block) {
    double f = P(block, 2);
    double s = waveTime(block);
    if (f == 0 || s < 0) {
        setOutput(block, 0.0);
        return;
    }
    double period = 1.0 / f;
    double r = std::fmod(s, period);
    // The second half of the period is mirrored onto the first. With f = 1 and amplitude 4, r =
    // 0.25 and r = 0.75 both fold to 0.25 and give 1 * 4 * 0.25 * 2 = 2; the peak of 4 is at r =
    // 0.5.
    double folded = r >= period / 2 ? period - r : r;
    setOutput(block, f * P(block, 3) * folded * 2);
}

void sawtoothStep(Node *block) {
    double f = P(block, 2);
    double s = waveTime(block);
    if (f == 0 || s < 0) {
        setOutput(block, 0.0);
        return;
    }
    double r = std::fmod(s, 1.0 / f);
    int samples = truncToInt(1.0 / f / stepInUse() + 0.5);
    // With one sample per period every sample lies at the period's start.
    if (samples == 1) {
        setOutput(block, 0.0);
        return;
    }
    // The last sample of a period falls one step short of its end, so the slope is stretched to
    // make that sample reach the full amplitude. With f = 1, step 0.25 and amplitude 1 there are 4
    // samples, and the last gives 0.75 * 4 / 3 = 1. The single-sample return above also prevents a
    // division by zero here.
    setOutput(block, f * r * P(block, 3) * samples / (samples - 1));
}

// ---- Pulse train ------------------------------------------------------------------

bool adaptiveMethod() {
    int method = simSettings.integrationMethod;
    return method == METHOD_ADAPTIVE_RK5 || method == METHOD_BULIRSCH_STOER;
}

void pulseTrainStep(Node *block) {
    // Cleared first, so that each early return below means "no pulse" and a pulse lasts for one
    // step.
    setOutput(block, 0.0);
    if (intermediateStage()) return;
    double delay;
    double interval;
    // Inputs take the place of parameters in order: one input supplies the delay, a second also
    // supplies the interval.
    switch (block->inputs.count) {
    case 0:
        delay = P(block, 1);
        interval = P(block, 2);
        break;
    case 1:
        delay = getInputValue(block, 1);
        interval = P(block, 2);
        break;
    default:
        delay = getInputValue(block, 1);
        interval = getInputValue(block, 2);
        break;
    }
    double t = now();
    double h = stepInUse();
    double m = 0.999999999999999 * h;
    // Times up to nearly one step before start plus delay are let through. A delay that falls
    // between two steps may be nearer to the earlier one, and the nearest-step test below must be
    // able to choose it.
    if (t - delay < startTime() - m) return;

    // An interval no longer than one step cannot be resolved, so each step pulses. The tiny
    // factors keep an interval equal to the step from being reported as too small through
    // rounding.
    if (1.00000000000001 * h >= interval) {
        if (interval < m)
            blockErrorOnce(block, "PulseTrain interval smaller than simulation step size");
        setOutput(block, 1.0);
        return;
    }
    if (isFirstPass()) {
        if (simSettings.warnNonintegralClock &&
            std::fabs(remainderNearest(interval, h)) > 1e-6 * h)
            blockErrorOnce(block, "PulseTrain interval non-integral multiple of simulation step size");
        // In later runs of a multi-run the first pass gives no pulse.
        if (getSysVarValue(SYSVAR_RUN_COUNT) > 1) return;
    }

    // Pulse only in the step nearest to a multiple of the interval.
    double u = remainderNearest(t - delay, interval);
    // v and w are the same distance taken one step back and one step ahead. With step 0.1,
    // interval 1 and delay 0, t = 1.0 gives u = 0 against about 0.1 on both sides and pulses; at t
    // = 0.9 the step ahead is nearer, and at t = 1.1 the step behind is.
    double v = remainderNearest(t - delay - m, interval);
    double w = remainderNearest(t - delay + m, interval);
    if (!(std::fabs(v) > std::fabs(u) && std::fabs(u) <= std::fabs(w))) return;

    if (adaptiveMethod() && diagramHasStates()) {
        // u is the signed distance from the nearest multiple, so this is the exact pulse time.
        // With delay 0 and interval 1, t = 0.97 has u = -0.03 and gives 1.0.
        double pulseTime = t - u;
        if (pulseTime > getNextSampleTime()) {
            // The step control is to land on the pulse first.
            if (!pulseRequestPending || pulseTime < pulseRequestTime) pulseRequestTime = pulseTime;
            pulseRequestPending = true;
            return;
        }
        // Distance from the run's start to the interval multiple nearest to it. With interval 1, a
        // start of 0.8 gives 0.2 and a start of 0.3 gives -0.3. Values within 1e-9 of a step are
        // taken as 0, so rounding alone does not suppress a pulse.
        double offset = -remainderNearest(simSettings.startTime, interval);
        if (std::fabs(offset) < 1e-9 * h) offset = 0.0;
        if (!pulseOffsetGiven || offset < pulseOffset) pulseOffset = offset;
        pulseOffsetGiven = true;
        if (offset > 0) return;
    }
    setOutput(block, 1.0);
}

int pulseTrainStart(Node *block, int *) {
    if (auto *record = static_cast<PulseTrainRecord *>(block->typeRecord))
        record->lastPulseTime = simSettings.startTime - simSettings.timeStep;
    return START_THEN_DEFAULT;
}

// ---- PRBS -------------------------------------------------------------------------

// The feedback tap of a register length.
int prbsTap(int n) {
    switch (n) {
    case 3: return 1;
    case 5: return 3;
    case 7: return 4;
    case 9: return 5;
    case 10: return 7;
    case 11: return 9;
    case 12: return 11;
    case 13: return 10;
    case 14: return 11;
    case 15: return 13;
    case 16: return 13;
    // Reached by lengths 4 and 6. Length 8 has its own four-tap product in prbsStep and does not
    // come here.
    default: return n - 1;
    }
}

void prbsStep(Node *block) {
    // Working parameter 3 holds the time of the last shift.
    double interval = getNodeParam(block, 3);
    // The interval is read from the node's own parameter because working parameter 3 is taken up
    // by the shift time. The factor 0.999 lets a step count that lands a little early through
    // rounding. Between shifts the output keeps its last value.
    if (0.999 * interval + P(block, 3) > now() || intermediateStage()) return;
    int n = truncToInt(getNodeParam(block, 1));
    // The limits keep the tap and shift indices inside elements 1..16, since the length is read
    // afresh from the node on each shift.
    if (n < 3) n = 3;
    if (n > 16) n = 16;
    int *reg = prbsRegister;
    // Elements are 1 or -1, and the new bit is the negated product of the taps. With length 3 and
    // all ones it is -1, leaving -1, 1, 1; the next bit is then 1. A register of all -1 would
    // reproduce itself for ever and one of zeros would stay zero, which is why prbsInit fills it
    // with ones.
    int bit = n == 8 ? -(reg[2] * reg[3] * reg[5] * reg[8]) : -(reg[prbsTap(n)] * reg[n]);
    // Runs from the top down so that each element is copied before it is overwritten. The new bit
    // has to be computed before this loop.
    for (int i = n; i >= 2; --i)
        reg[i] = reg[i - 1];
    reg[1] = bit;
    setOutput(block, bit * P(block, 2));
    setP(block, 3, now());
}

int prbsStart(Node *block, int *) {
    prbsInit(block);
    return START_THEN_TAIL;
}

// ---- Clocks and interactive sources ------------------------------------------------

void realTimeStep(Node *block) {
    if (isFirstPass()) {
        setOutput(block, 0.0);
        // The start tick is shared, so each realTime block moves it on its first pass.
        realTimeStartTick = readMilliseconds();
        return;
    }
    // The difference is cut to 32 bits, so the output wraps to 0 after 2^32 milliseconds, about
    // 49.7 days.
    uint32_t elapsed = uint32_t(uint64_t(readMilliseconds()) - uint64_t(realTimeStartTick));
    setOutput(block, double(elapsed));
}

void timeOfDayStep(Node *block) {
    DateTimeRecord t{};
    readCalendar(&t);
    const double values[7] = {double(t.year), double(t.month),  double(t.day),      double(t.hour),
                              double(t.minute), double(t.second), double(t.dayOfWeek)};
    for (int k = 1; k <= 7; ++k)
        if (SIGNAL *cell = getOutputSignal(block, k)) doubleToSignal(cell, values[k - 1]);
}

void timeStampStep(Node *block) {
    auto *record = static_cast<TimeStampRecord *>(block->typeRecord);
    uint8_t flags = record ? record->flags : 0;
    // Bit 0x01 limits stamping to the first pass of a run, and without 0x02 to the first run of a
    // multi-run. With 0x01 clear, the stamp is renewed at each step.
    if (flags & 0x01) {
        if (!isFirstPass()) return;
        if (!(flags & 0x02) && !firstRunOfMultiRun()) return;
    }
    DateTimeRecord t{};
    readCalendar(&t);
    // One byte longer than the field, so a pattern that fills the field completely still ends in a
    // zero. sizeof does not evaluate record, so a null record is harmless here.
    char pattern[sizeof record->pattern + 1] = "";
    if (record) {
        std::memcpy(pattern, record->pattern, sizeof record->pattern);
        pattern[sizeof record->pattern] = '\0';
    }
    setStringOutput(block, formatStampText(t, pattern).c_str());
}

void buttonStep(Node *block) {
    auto *record = static_cast<ButtonRecord *>(block->typeRecord);
    setOutput(block, record ? double(record->state) : 0.0);
}

void sliderStep(Node *block) {
    setOutput(block, P(block, 1));
}

void execDialogConstant(Node *block) {
    auto *record = static_cast<DialogConstantRecord *>(block->typeRecord);
    double value = record ? record->value : 0.0;
    // A double output keeps the fraction. For the other types the value is truncated before the
    // conversion, so 2.7 becomes 2.
    if (block->output.type == T_DOUBLE)
        block->output.v.d = value;
    else
        doubleToSignal(&block->output, std::trunc(value));
}

int constStart(Node *block, int *) {
    constInit(block);
    return START_THEN_TAIL;
}

int squareWaveStart(Node *block, int *) {
    // The parameters must be loaded first, since squareWaveCheck reads the frequency from the
    // working values.
    loadWorkingParams(block);
    squareWaveCheck(block);
    return START_THEN_TAIL;
}

// ---- Random generators --------------------------------------------------------------

// Noise and gaussian blocks sample once per step in use; their hidden last
// parameter holds the time of the last sample.
bool sampleDue(Node *block, int timeParam) {
    // With step 0.1 and a last sample at 1.0, the next is due from 1.0999, so a time just short of
    // 1.1 is not missed. The caller must store the new time itself after a true result.
    return 0.999 * stepInUse() + P(block, timeParam) <= now() && !intermediateStage();
}

void noiseStep(Node *block) {
    // Until the delay has passed the output is left untouched and no random number is drawn.
    if (now() - P(block, 1) < startTime()) return;
    if (!sampleDue(block, 2)) return;
    setP(block, 2, now());
    setOutput(block, randomUniform());
}

void gaussianStep(Node *block) {
    if (!sampleDue(block, 3)) return;
    setP(block, 3, now());
    setOutput(block, normalSum12(P(block, 1), P(block, 2)));
}

// A negative shape parameter runs as 1.
double shapeParam(Node *block, int n) {
    double value = P(block, n);
    return value < 0 ? 1.0 : value;
}

void betaStep(Node *block) {
    setOutput(block, betaRandom(shapeParam(block, 1), shapeParam(block, 2)));
}

void gammaStep(Node *block) {
    setOutput(block, gammaRandom(shapeParam(block, 1), shapeParam(block, 2)));
}

void cauchyStep(Node *block) {
    // Inverts the Cauchy distribution: a uniform of 0.5 gives parameter 1 itself, and 0.75 gives
    // tan(pi / 4) = 1, that is parameter 1 plus parameter 2.
    setOutput(block, std::tan((randomUniform() - 0.5) * kPi) * P(block, 2) + P(block, 1));
}

void erlangStep(Node *block) {
    int k = truncToInt(P(block, 1));
    double rate = P(block, 2);
    // Corrections are written to the working parameters so that later steps see them, and to the
    // locals so that this draw does too.
    if (isFirstPass()) {
        if (k < 1) {
            setP(block, 1, 1.0);
            k = 1;
        }
        if (rate <= 0) {
            setP(block, 2, 0.5);
            rate = 0.5;
        }
    }
    // The product of k uniforms, folded into a sum of logarithms before it
    // could underflow (which would make the draw infinite for large k).
    double logSum = 0.0;
    double product = 1.0;
    for (int i = 0; i < k; ++i) {
        product *= randomUniform();
        if (product < 1e-280) {
            logSum += std::log(product);
            product = 1.0;
        }
    }
    // The sum of k exponential draws equals minus the logarithm of the product of k uniforms, over
    // the rate. Two uniforms of 0.5 at rate 1 give -ln(0.25), about 1.386.
    setOutput(block, -(logSum + std::log(product)) / rate);
}

void paretoStep(Node *block) {
    if (isFirstPass()) {
        // The replacements hold for this draw already: a shape of 0 would
        // make it infinite.
        if (P(block, 1) <= 0) setP(block, 1, 0.5);
        if (P(block, 2) <= 0) setP(block, 2, 0.5);
    }
    // Inverts the Pareto distribution. With parameter 1 = 2, parameter 2 = 1 and a uniform of 0.5,
    // the result is 2 / 0.5 = 4.
    setOutput(block, P(block, 1) / std::pow(1.0 - randomUniform(), 1.0 / P(block, 2)));
}

void rayleighStep(Node *block) {
    // The result is the length of a plane vector whose two components are separate normal draws
    // with mean 0 and the same deviation.
    double n1 = normalSum12(0.0, P(block, 1));
    double n2 = normalSum12(0.0, P(block, 1));
    setOutput(block, std::sqrt(n1 * n1 + n2 * n2));
}

void triangularStep(Node *block) {
    if (isFirstPass()) {
        // The mode is corrected before the maximum because the second test uses the raised mode.
        // Three zeros become 0, 0.5 and 1, which also keeps b - a from being zero below.
        if (P(block, 2) <= P(block, 1)) setP(block, 2, P(block, 1) + 0.5);
        if (P(block, 3) <= P(block, 2)) setP(block, 3, P(block, 2) + 0.5);
    }
    double a = P(block, 1);
    double c = P(block, 2);
    double b = P(block, 3);
    double u = randomUniform();
    double split = (c - a) / (b - a);
    // split is the share of the distribution below the mode. With a = 0, c = 1, b = 4 it is 0.25.
    // The lower branch rises from a to c as u goes from 0 to split. The upper one runs backwards:
    // u just above 0.25 gives nearly 4 and u = 1 gives 4 - sqrt(3 * 3) = 1, so it still covers c
    // to b with the right density.
    if (u <= split)
        setOutput(block, a + std::sqrt((c - a) * (b - a)) * std::sqrt(u));
    else
        setOutput(block, b - std::sqrt(((b - a) * u - (c - a)) * (b - c)));
}

void weibullStep(Node *block) {
    // Inverts the Weibull distribution, with parameter 1 as shape and parameter 2 as scale. Shape
    // 1, scale 2 and a uniform of 0.5 give 2 * 0.693, about 1.386.
    setOutput(block, P(block, 2) * std::pow(-std::log(1.0 - randomUniform()), 1.0 / P(block, 1)));
}

// ---- Optimization sources --------------------------------------------------------------

int solverIteration() {
    // Without a solver query the iteration counts as 0, so the unknown blocks still load their
    // input on the first pass.
    return solverQueries.solverIteration ? solverQueries.solverIteration() : 0;
}

void unknownStep(Node *block) {
    // The input is an initial guess, read once. Copying it again in a later iteration would
    // overwrite the value the output has reached.
    if (!isFirstPass() || solverIteration() != 0) return;
    setOutput(block, getInputValue(block, 1));
}

void parameterUnknownStep(Node *block) {
    if (!isFirstPass() || solverIteration() != 0) return;
    bool optimizing = solverQueries.optimizationRunning && solverQueries.optimizationRunning();
    if (!optimizing) {
        // Outside an optimization a non-zero output is kept, and 0 is taken to mean that no value
        // has been set yet.
        if (signalToDouble(&block->output) == 0.0) setOutput(block, getInputValue(block, 1));
        return;
    }
    loadWorkingParams(block);
    int runs = solverQueries.optimizerRunCount ? solverQueries.optimizerRunCount() : 0;
    // From the optimizer's second run on, the output stays as it is instead of going back to the
    // initial guess.
    if (runs <= 1) setOutput(block, getInputValue(block, 1));
}

} // namespace

// ---- Shared helpers and run-start entries ----------------------------------------------

bool takePulseTimeRequest(double *time) {
    // Taking the request clears it, so a second call returns false until a pulse train asks again.
    // On false, time is left unwritten.
    if (!pulseRequestPending) return false;
    *time = pulseRequestTime;
    pulseRequestPending = false;
    return true;
}

bool takePulseOffset(double *offset) {
    // Clearing the flag also lets the search for the smallest offset begin afresh; offset is
    // unwritten on false.
    if (!pulseOffsetGiven) return false;
    *offset = pulseOffset;
    pulseOffsetGiven = false;
    return true;
}

void prbsInit(Node *block) {
    // The amplitude and the interval come from the parameter text like every
    // other block's, the register length as the text gives it now.
    loadWorkingParams(block);
    double length = std::trunc(P(block, 1));
    // Written as a negation so that NaN, which fails each comparison, also becomes 3.
    if (!(length >= 3)) length = 3;
    if (length > 16) length = 16;
    setP(block, 1, length);
    // prbsStep takes the length from the node's parameter, not the working one, so the corrected
    // value is stored in both.
    setNodeParam(block, 1, length);
    // Replaces the interval that loadWorkingParams put here, so it has to follow that call. Lying
    // one time unit before the start, it makes the first shift due at once for an interval such as
    // 0.1: 0.0999 - 1 is below 0.
    setP(block, 3, simSettings.startTime - 1);
    // Later runs of a multi-run carry the sequence on from where the last one left the register.
    if (firstRunOfMultiRun())
        for (int &element : prbsRegister)
            element = 1;
}

void squareWaveCheck(Node *block) {
    double f = P(block, 2);
    if (f == 0) {
        debMsg("Frequency must be > 0");
        stopSimulation(2);
    } else if (f > 2 / simSettings.stepInUse) {
        debMsg("Sim time step must be <= %g", 2 / f);
        stopSimulation(2);
    }
}

void constInit(Node *block) {
    // constInit is the block's step function as well as the work of its start hook, so the
    // parameter text is evaluated anew at each step.
    evalConstParam(block);
    if (block->dataType != T_STRING) loadWorkingParams(block);
    SIGNAL *out = &block->output;
    int type = block->dataType;
    setSignalType(out, type);
    if (isIntegerType(type)) {
        doubleToSignal(out, std::trunc(P(block, 1)));
    } else if (type == T_STRING) {
        const char *field = getNodeParamField(block, 0);
        setStringOutput(block, field ? unescapeQuoted(field).c_str() : "");
    } else if (type == T_MAT_DOUBLE) {
        // evalConstParam has sized the matrix; the text gives its values.
        if (MATRIX *value = evalParamMatrix(block, 0)) {
            // The evaluated matrix belongs to this function and is freed whether or not the output
            // has a matrix to receive it.
            if (out->v.m) matCopy(out->v.m, value);
            gfree(value);
        }
    } else if (type == T_COMPLEX_SCALAR) {
        parseComplexParam(block, out, 1);
    } else {
        doubleToSignal(out, P(block, 1));
    }
}

void parseComplexParam(Node *block, SIGNAL *signal, int n) {
    // Zeroed before parsing, so a missing or unreadable field yields 0 + 0i. n counts from 1,
    // while the field index counts from 0.
    signal->v.d = 0.0;
    signal->x.im = 0.0;
    if (const char *field = getNodeParamField(block, n - 1)) {
        std::string text(field);
        // scanPair moves a cursor through writable text, so it works on the local copy and the
        // node's field stays unchanged.
        char *cursor = text.data();
        double pair[2] = {0.0, 0.0};
        if (scanPair(pair, &cursor) > 0) {
            signal->v.d = pair[0];
            signal->x.im = pair[1];
        }
    }
    signal->type = T_COMPLEX_SCALAR;
}

double normalSum12(double mean, double sd) {
    double sum = 0.0;
    for (int i = 0; i < 12; ++i)
        sum += randomUniform();
    // Twelve uniforms on 0..1 sum to a mean of 6 with variance 12 / 12 = 1, so subtracting 6 gives
    // a nearly standard normal value, bounded to 6 deviations either side. With mean 10 and sd 2,
    // a sum of 7.5 gives 13.
    return mean + sd * (sum - 6.0);
}

ProducerSolverQueries &producerSolverQueries() {
    // A reference to the module's own record, so the caller installs its queries by assigning to
    // the members.
    return solverQueries;
}

void setProducerClocks(MillisecondClock milliseconds, CalendarClock calendar) {
    millisecondClock = milliseconds;
    calendarClock = calendar;
}

void registerProducerBlocks() {
    struct Binding {
        const char *name;
        NodeStepFn step;
    };
    static const Binding kBindings[] = {
        {"ramp", rampStep},
        {"step", stepStep},
        {"parabola", parabolaStep},
        {"sinusoid", sinStep}, // shared with the sin block
        {"squareWave", squareWaveStep},
        {"triangleWave", triangleWaveStep},
        {"sawtooth", sawtoothStep},
        {"pulseTrain", pulseTrainStep},
        {"PRBS", prbsStep},
        {"realTime", realTimeStep},
        {"timeOfDay", timeOfDayStep},
        {"timeStamp", timeStampStep},
        {"button", buttonStep},
        {"slider", sliderStep},
        {"const", constInit},
        {"dialogConstant", execDialogConstant},
        {"noise", noiseStep},
        {"gaussian", gaussianStep},
        {"beta", betaStep},
        {"cauchy", cauchyStep},
        {"erlang", erlangStep},
        {"gamma", gammaStep},
        {"pareto", paretoStep},
        {"rayleigh", rayleighStep},
        {"triangular", triangularStep},
        {"weibull", weibullStep},
        {"unknown", unknownStep},
        {"parameterUnknown", parameterUnknownStep},
    };
    for (const Binding &binding : kBindings)
        bindStepFunction(binding.name, binding.step);

    KindRunHooks prbs;
    prbs.start = prbsStart;
    // Without this hook a new run would keep the last shift time of the previous run, and the
    // block would not shift until the time had passed it again.
    prbs.rerun = prbsInit;
    setKindRunHooks(31, prbs);
    KindRunHooks pulseTrain;
    pulseTrain.start = pulseTrainStart;
    setKindRunHooks(KIND_PULSE_TRAIN, pulseTrain);
    KindRunHooks constant;
    constant.start = constStart;
    setKindRunHooks(KIND_CONST, constant);
    KindRunHooks squareWave;
    squareWave.start = squareWaveStart;
    setKindRunHooks(112, squareWave);
}
