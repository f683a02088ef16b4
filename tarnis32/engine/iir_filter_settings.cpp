/*
 * Keeps the filter settings in a linear block's record consistent and builds the label a designed
 * filter shows. applyIirDefaults fills a record whose order is 0, and convertIirUnits later
 * rescales its frequencies; both keep the Hz option bit in step with the stored numbers.
 * showsFilterLabel decides whether the text from filterBlockLabel applies.
 */
#include "tarnis32/engine/iir_filter_settings.h"

#include "tarnis32/model/node_record_types.h"
#include "tarnis32/model/plot_axes.h"

#include <cstdio>

namespace {

constexpr double kTwoPi = 6.283185307179586;

// These tables are indexed by the values of IirBand, IirMethod and FirKind, so their order must
// follow those enums.
const char *const kBandNames[] = {"Low Pass", "High Pass", "Band Pass", "Band Stop"};
const char *const kMethodNames[] = {"Butterworth", "Bessel", "Chebyshev", "Inverse Chebyshev"};
const char *const kFirKindNames[] = {"FIR Filter", "Differentiator", "Hilbert Transform"};

const char *nameOf(const char *const *names, int count, int index) {
    return index >= 0 && index < count ? names[index] : "";
}

} // namespace

void applyIirDefaults(LinearBlockRecord *r, bool hertz) {
    // An order other than 0 marks settings worth keeping. Setting it to 1 below makes a second
    // call do nothing.
    if (!r || r->analysisInts[FILTER_INT_ORDER] != 0) return;
    r->gain = 1.0;
    r->analysisInts[FILTER_INT_METHOD] = 0;
    r->analysisInts[FILTER_INT_BAND] = 0;
    r->analysisInts[FILTER_INT_ORDER] = 1;
    r->iirSpecMethod = FILTER_SPEC_ORDER;
    r->analysisReals[FILTER_HIGH_CUTOFF] = 10.0;
    // The attenuation frequency lies below the cutoff for a high pass and above it for a low pass,
    // both half a unit away.
    r->analysisReals[FILTER_HIGH_ATTEN_FREQ] = 9.5;
    r->analysisReals[FILTER_HIGH_ATTEN] = 0;
    r->analysisReals[FILTER_LOW_CUTOFF] = 1.0;
    r->analysisReals[FILTER_LOW_ATTEN_FREQ] = 1.5;
    r->analysisReals[FILTER_LOW_ATTEN] = 0;
    r->iirEpsilon = 0;
    r->iirRipple = 0;
    r->iirRippleChoice = FILTER_CHOICE_EPSILON;
    r->iirDecibels = 0;
    if (hertz)
        r->options |= LINEAR_OPT_H;
    else
        r->options &= uint8_t(~LINEAR_OPT_H);
}

void convertIirUnits(LinearBlockRecord *r, bool hertz) {
    if (!r) return;
    bool stored = (r->options & LINEAR_OPT_H) != 0;
    // Without this check a repeated call would scale the frequencies twice.
    if (stored == hertz) return;
    // Going to Hz, 10 rad/s becomes about 1.59; the way back multiplies by 2 pi.
    double factor = hertz ? 1 / kTwoPi : kTwoPi;
    // The two attenuation slots are not frequencies and stay as they are.
    for (int i : {FILTER_HIGH_CUTOFF, FILTER_HIGH_ATTEN_FREQ, FILTER_LOW_CUTOFF, FILTER_LOW_ATTEN_FREQ})
        r->analysisReals[i] *= factor;
    if (hertz)
        r->options |= LINEAR_OPT_H;
    else
        r->options &= uint8_t(~LINEAR_OPT_H);
}

bool showsFilterLabel(const LinearBlockRecord *r) {
    if (!r) return false;
    // Each condition can be recorded in either the flags or the options, so both are tested.
    bool designed = (r->flags & LINEAR_DESIGNED) || (r->options & LINEAR_OPT_C);
    bool shown = (r->flags & LINEAR_SHOW_METHOD) || (r->options & LINEAR_OPT_N);
    return designed && shown;
}

std::string filterBlockLabel(const LinearBlockRecord *r) {
    if (!r) return "";
    std::string text = std::to_string(r->analysisInts[FILTER_INT_ORDER]) + " state ";
    int band = r->analysisInts[FILTER_INT_BAND];
    const double *f = r->analysisReals;
    // Besides marking an FIR design, this keeps the kBandNames lookup below in range. Order 31
    // with 3 rows and kind 0 gives "31 state 3 band FIR Filter".
    if (band < 0 || band > 3) {
        char fir[96];
        std::snprintf(fir, sizeof fir, "%d band %s", int(r->analysisRows),
                      nameOf(kFirKindNames, 3, r->analysisInts[FILTER_INT_FIR_KIND]));
        return text + fir;
    }
    if (band == 0) {
        text += floatToString(f[FILTER_LOW_CUTOFF]);
    } else if (band == 1) {
        text += floatToString(f[FILTER_HIGH_CUTOFF]);
    } else {
        text += floatToString(f[FILTER_LOW_CUTOFF]);
        text += "-";
        text += floatToString(f[FILTER_HIGH_CUTOFF]);
    }
    text += (r->options & LINEAR_OPT_H) ? "Hz " : "rad/sec ";
    text += kBandNames[band];
    text += " ";
    text += nameOf(kMethodNames, 4, r->analysisInts[FILTER_INT_METHOD]);
    return text;
}
