// The IIR filter settings kept in the transfer-function block's record:
// which of the record's analysis slots hold which field, the defaults of a
// block that was never designed, the frequency unit, and the label a
// designed filter block shows.
#pragma once

#include <string>

struct LinearBlockRecord;

// analysisInts. The order is shared with the FIR design (its length).
enum : int {
    FILTER_INT_ORDER = 0,
    FILTER_INT_FIR_KIND = 1,
    FILTER_INT_METHOD = 2,
    FILTER_INT_BAND = 3,
};
// A band type past the four IIR bands: the FIR dialog made the design.
constexpr int FILTER_BAND_FIR = 4;

// analysisReals: frequencies in the unit the record's Hz option says.
enum : int {
    FILTER_HIGH_CUTOFF = 0,
    FILTER_HIGH_ATTEN_FREQ = 1,
    FILTER_HIGH_ATTEN = 2,
    FILTER_LOW_CUTOFF = 3,
    FILTER_LOW_ATTEN_FREQ = 4,
    FILTER_LOW_ATTEN = 5,
};

// The radio buttons whose ids the record keeps.
enum : int {
    FILTER_SPEC_ATTENUATION = 710,
    FILTER_SPEC_ORDER = 711,
    FILTER_CHOICE_RIPPLE = 1013,
    FILTER_CHOICE_EPSILON = 1014,
};

// A record never designed (order 0) gets the dialog's defaults: Butterworth
// low pass of order 1 by order, cutoffs 1 and 10, attenuation frequencies
// 1.5 and 9.5, epsilon chosen, gain 1, frequencies in the unit hertz says.
void applyIirDefaults(LinearBlockRecord *record, bool hertz);
// The four frequencies moved to the unit hertz says when they are stored in
// the other one; the record's Hz option follows.
void convertIirUnits(LinearBlockRecord *record, bool hertz);
// True when the block shows filterBlockLabel in place of its polynomials: a
// designed filter with Display Filter Method set.
bool showsFilterLabel(const LinearBlockRecord *record);
// "<order> state <cutoff>Hz Low Pass Butterworth" for the IIR bands,
// "<order> state <bands> band FIR Filter" for an FIR design.
std::string filterBlockLabel(const LinearBlockRecord *record);
